// Comparisons of node values: two nodes, the nodes of node list 0 against a value, and those
// nodes against every row of a subselect under ALL, ANY or neither. Each node is read by its
// own value type; numbers compare as numbers, texts by the engine's byte order with equality
// needing equal lengths, and a node without a value satisfies nothing.
#include "xquery/node_compare.h"

#include "interp/interpreter.h"
#include "interp/subselects.h"
#include "interp/value_compare.h"
#include "interp/value_view.h"
#include "parser/opcodes.h"
#include "storage/local_store.h"
#include "xquery/node_access.h"

namespace qarn {
namespace {

bool IsOperator(int32_t op) {
    return op == TK_LT || op == TK_LE || op == TK_EQ || op == TK_NE || op == TK_GE || op == TK_GT;
}

// The view of a value record for the value type the nodes are read by; false for the types
// no comparison takes (2, 3 and those above 14).
bool ViewOfTypedValue(const TokenRecord& value, int32_t type, ValueView* out) {
    if (type == 2 || type == 3 || type > XV_NODE_ID) return false;
    if (type == XV_DOUBLE) {
        *out = ValueView{VIEW_DOUBLE, 0, value.DoubleValue, nullptr, 0};
    } else if (ValueTypeIsNumberLike(type) || type == XV_DATE || type == XV_TIME || type == XV_DATETIME) {
        *out = ValueView{VIEW_INT, value.IntValue, 0, nullptr, 0};
    } else {
        if (value.Type != TK_STRING_LITERAL && value.Type != TK_XML_TEXT) return false;
        *out = ValueView{VIEW_TEXT, 0, 0, value.Text != nullptr ? value.Text : "", value.Length};
    }
    return true;
}

// What a subselect's value is read as for nodes of a value type: texts as texts, every other
// type as the number it compares by.
uint32_t KindOfValueType(int32_t type) {
    if (type == XV_DOUBLE) return SC_DOUBLE;
    return ValueTypeIsNumberLike(type) || type >= XV_DATE ? SC_INT64 : SC_STRING;
}

}  // namespace

int32_t NodeValuesEqual(Interpreter& in, const StoredRow* a, const StoredRow* b, int32_t typeA, int32_t typeB) {
    return CompareNodeValues(in, a, b, typeA, typeB, TK_EQ);
}

int32_t CompareNodeValues(Interpreter& in, const StoredRow* a, const StoredRow* b, int32_t typeA, int32_t typeB,
                          int32_t op) {
    if (!IsOperator(op)) return 0;
    ValueView x, y;
    if (!NodeValueOf(in, a, typeA, XML_VALUE, &x) || !NodeValueOf(in, b, typeB, XML_VALUE, &y)) return 0;
    return ViewHolds(x, y, op) ? 1 : 0;
}

namespace {

int32_t NodesAgainstValue(Interpreter& in, const TokenRecord& given, int32_t type, int32_t op, uint32_t testedColumn) {
    if (!IsOperator(op)) return 0;
    const TokenRecord* value = &given;
    if (IsSubselectRecord(value)) {
        if (!ScalarSubselectValue(in, given, KindOfValueType(type), &value)) return 0;
    }
    // NULL compares with nothing; the NULL tests read only the nodes.
    if (value->Type == TK_NULL && type != XV_IS_NULL && type != XV_IS_NOT_NULL) return 0;
    ValueView right;
    if (!ViewOfTypedValue(*value, type, &right)) return 0;
    const NodeListState& nodes = in.Xml.NodeLists[in.Xml.NodeListPair];
    for (uint32_t i = 0; i < nodes.Count; ++i) {
        ValueView left;
        if (!NodeValueOf(in, nodes.Data[i], type, testedColumn, &left)) {
            if (in.RunError != 0) return 0;
            continue;
        }
        if (type == XV_IS_NULL || type == XV_IS_NOT_NULL) {
            if (left.Int == 1) return 1;
            continue;
        }
        if (ViewHolds(left, right, op)) return 1;
    }
    return 0;
}

}  // namespace

int32_t CompareNodesWithValue(Interpreter& in, const TokenRecord& value, int32_t valueType, int32_t op,
                              uint32_t testedColumn) {
    return NodesAgainstValue(in, value, valueType, op, testedColumn);
}

int32_t CompareValueWithNodes(Interpreter& in, const TokenRecord& value, int32_t valueType, int32_t op,
                              uint32_t testedColumn) {
    return NodesAgainstValue(in, value, valueType, MirrorOperator(op), testedColumn);
}

namespace {

int32_t NodesAgainstSubselect(Interpreter& in, int32_t type, const TokenRecord& subselect, int32_t op) {
    const uint32_t quantifier = in.Subselects.PendingQuantifier;
    in.Subselects.PendingQuantifier = 0;
    RowSet* rows = nullptr;
    RowSet* release = nullptr;
    if (!SubselectRows(in, subselect, &rows, &release)) return 0;
    in.Subselects.SetIndex++;
    int32_t result = 0;
    const uint32_t error = ForEachFirstColumn(rows, KindOfValueType(type), [&](const TokenRecord& fetched) {
        if (fetched.Type == TK_NULL) {
            if (quantifier != OP_ALL) return true;
            result = 0;
            return false;
        }
        result = NodesAgainstValue(in, fetched, type, op, XML_VALUE);
        if (in.RunError != 0) return false;
        if (quantifier == OP_ALL) return result != 0;
        return quantifier != OP_ANY || result == 0;
    });
    FreeRowSet(release);
    if (error != 0) in.RunError = error;
    return in.RunError != 0 ? 0 : result;
}

}  // namespace

int32_t CompareNodesWithSubselect(Interpreter& in, int32_t valueType, const TokenRecord& subselect, int32_t op) {
    return NodesAgainstSubselect(in, valueType, subselect, op);
}

int32_t CompareSubselectWithNodes(Interpreter& in, int32_t valueType, const TokenRecord& subselect, int32_t op) {
    return NodesAgainstSubselect(in, valueType, subselect, MirrorOperator(op));
}

}  // namespace qarn
