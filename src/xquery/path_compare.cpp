// The general comparison of XQuery: two operands of which either, both or neither is a path
// below a variable. With paths it is existential: true when some node of a path side, paired
// with the other side, satisfies the operator, each node read by its path's value type. A
// subselect under a pending ALL or ANY is compared row by row (the quantifier then cleared),
// and two plain values compare as in SQL. The boolean is pushed also when an error stops the
// run.
#include "interp/interpreter.h"
#include "interp/subselects.h"
#include "interp/value_compare.h"
#include "util/error_list.h"
#include "xml/xml_table.h"
#include "xquery/node_access.h"
#include "xquery/node_compare.h"
#include "xquery/node_selection.h"
#include "xquery/node_value_test.h"
#include "xquery/path_predicates.h"
#include "xquery/xql_operands.h"

namespace qarn {

bool PopXqlOperand(Interpreter& in, XqlOperand* out) {
    const auto* top = reinterpret_cast<const TokenRecord*>(in.StackTop != in.ValueStack ? in.StackTop[-1] : 0);
    if (top == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    out->IsPath = top->Type == TK_IDENTIFIER && IsPathOperand(top, PathSlots::OwnOrOuter);
    if (!out->IsPath) {
        // A column of another kind of table has no nodes to compare.
        if (top->Type == TK_IDENTIFIER) return in.Fail(ERR_INTERPRETER_OPERAND);
        out->Value = reinterpret_cast<const TokenRecord*>(in.PopValue());
        return true;
    }
    if (!PopPathOperands(in, &out->Paths, true, PathSlots::OwnOrOuter)) return false;
    if (!IsXmlTable(out->Paths.First().Descriptor)) return in.Fail(ERR_INTERPRETER_OPERAND);
    ResolvePathValueType(out->Paths.First(), &out->Type, &out->Tested, &out->ByName);
    return true;
}

bool CollectPathNodes(Interpreter& in, uint32_t list, const XqlOperand& operand) {
    if (HoldsLetNodes(operand.Paths.First())) {
        CurrentNodeWalk nodes(in, operand.Paths.Paths, operand.Paths.Count);
        for (StoredRow* node; (node = nodes.Next()) != nullptr;)
            if (!AppendNodeList(in, in.Xml.NodeListPair + list, node)) return false;
        return true;
    }
    StoredRow* node = PathContextRow(in, operand.Paths.First());
    if (node == nullptr) return true;
    uint32_t prefix;
    NodePath(node, &prefix);
    return CollectMatchingDescendants(in, list, node, node, operand.Paths.Paths, operand.Paths.Count, NodeLevel(node),
                                      prefix);
}

namespace {

bool IsNullValue(const XqlOperand& operand) { return !operand.IsPath && operand.Value->Type == TK_NULL; }

}  // namespace

int32_t OpXqlCompare(Interpreter& in, int32_t op) {
    XqlOperand right, left;
    if (!PopXqlOperand(in, &right) || !PopXqlOperand(in, &left)) {
        in.Subselects.PendingQuantifier = 0;
        return PushTestResult(in, false);
    }
    const bool quantified = in.Subselects.PendingQuantifier != 0;

    // Two plain values, as in SQL; a subselect among them by its value or, quantified, by its rows.
    if (!left.IsPath && !right.IsPath) {
        if (quantified || IsSubselectRecord(left.Value) || IsSubselectRecord(right.Value)) {
            uintptr_t* const base = in.StackTop;
            if (CompareWithSubselect(in, const_cast<TokenRecord*>(left.Value), const_cast<TokenRecord*>(right.Value),
                                        op) != 0)
                return 1;
            in.Subselects.PendingQuantifier = 0;
            in.StackTop = base;
            if (in.RunError == 0) in.RunError = ERR_INTERPRETER_OPERAND;
            return PushTestResult(in, false);
        }
        const bool nulls = left.Value->Type == TK_NULL || right.Value->Type == TK_NULL;
        return PushTestResult(in, !nulls && CompareValues(*left.Value, *right.Value, op) != 0);
    }

    // NULL meets everything as false, but for a path = NULL: the NULL tests.
    const bool nullTest = left.IsPath && IsNullValue(right) && op == TK_EQ;
    if (IsNullValue(left) || (IsNullValue(right) && !nullTest)) {
        in.Subselects.PendingQuantifier = 0;
        return PushTestResult(in, false);
    }

    // A lone path's nodes go to the first list, where the comparisons with a value read them.
    in.Xml.ResetNodeLists();
    const bool bothPaths = left.IsPath && right.IsPath;
    const NodeListState& first = in.Xml.NodeLists[in.Xml.NodeListPair];
    const NodeListState& second = in.Xml.NodeLists[in.Xml.NodeListPair + 1];
    bool collected = left.IsPath ? CollectPathNodes(in, 0, left) : true;
    if (collected && right.IsPath) collected = CollectPathNodes(in, bothPaths ? 1 : 0, right);
    int32_t result = 0;
    if (!collected) {
        result = 0;
    } else if (nullTest && right.Value->IntValue != 1 && left.ByName) {
        // A node's name is never NULL: IS NULL on name() asks whether the path has no node.
        result = first.Count == 0 ? 1 : 0;
    } else if (first.Count == 0 || (bothPaths && second.Count == 0)) {
        result = 0;
    } else if (bothPaths) {
        for (uint32_t i = 0; i < first.Count && result == 0 && in.RunError == 0; ++i)
            for (uint32_t j = 0; j < second.Count && result == 0 && in.RunError == 0; ++j)
                result = op == TK_EQ ? NodeValuesEqual(in, first.Data[i], second.Data[j], left.Type, right.Type)
                                     : CompareNodeValues(in, first.Data[i], second.Data[j], left.Type, right.Type, op);
    } else if (left.IsPath) {
        if (quantified) {
            result = CompareNodesWithSubselect(in, left.Type, *right.Value, op);
        } else if (nullTest) {
            const int32_t type = right.Value->IntValue == 1 ? XV_IS_NOT_NULL : XV_IS_NULL;
            result = CompareNodesWithValue(in, *right.Value, type, TK_EQ, left.Tested);
        } else {
            result = CompareNodesWithValue(in, *right.Value, left.Type, op, left.Tested);
        }
    } else {
        result = quantified ? CompareSubselectWithNodes(in, right.Type, *left.Value, op)
                            : CompareValueWithNodes(in, *left.Value, right.Type, op, right.Tested);
    }
    in.Subselects.PendingQuantifier = 0;
    return PushTestResult(in, result != 0);
}

}  // namespace qarn
