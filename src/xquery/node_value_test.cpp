// The value rules of the node predicates (see node_value_test.h): a row's value read by the
// path's value type against constants read the same way, and the NULL tests of the column a
// result function names.
#include "xquery/node_value_test.h"

#include <cstring>
#include <utility>

#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "util/like_pattern.h"
#include "util/strings.h"
#include "xquery/node_access.h"

namespace qarn {
namespace {

constexpr int32_t kOperators[] = {TK_LT, TK_LE, TK_EQ, TK_GE, TK_GT, TK_NE};

bool IsNegated(NodeTestForm f) { return f == NT_NE || f == NT_NOT_IN || f == NT_NOT_LIKE || f == NT_NOT_BETWEEN; }

// The view of a constant for nodes of a value type; Kind VIEW_NONE when a text type meets a
// constant without text.
ValueView ConstantView(const TokenRecord& c, int32_t type) {
    if (type == XV_DOUBLE)
        return c.Type == TK_INTEGER_LITERAL ? ValueView{VIEW_INT, c.IntValue, 0, nullptr, 0}
                                            : ValueView{VIEW_DOUBLE, 0, c.DoubleValue, nullptr, 0};
    if (ValueTypeIsNumberLike(type)) return ValueView{VIEW_INT, c.IntValue, 0, nullptr, 0};
    if (c.Type != TK_STRING_LITERAL && c.Type != TK_XML_TEXT) return ValueView{VIEW_NONE, 0, 0, nullptr, 0};
    return ValueView{VIEW_TEXT, 0, 0, c.Text != nullptr ? c.Text : "", c.Text != nullptr ? c.Length : 0};
}

// A name as the table holds it: folded to upper case when the instance folds node names.
bool NodeNameText(const Interpreter& in, const TokenRecord& c, char* buffer) {
    if (c.Text == nullptr || c.Length > kMaxNodeNameLength) return false;
    std::memcpy(buffer, c.Text, c.Length);
    buffer[c.Length] = 0;
    if (in.Context.Settings.XmlNodesIgnoreCase) StrToUpper(buffer);
    return true;
}

// The NameId a name() constant stands for: its text's, 0 for a name the table does not hold.
int64_t NameIdOf(const Interpreter& in, const TableDescriptor* table, const TokenRecord& c) {
    if (c.Type != TK_STRING_LITERAL && c.Type != TK_XML_TEXT) return c.IntValue;
    char name[kMaxNodeNameLength + 1];
    if (!NodeNameText(in, c, name)) return 0;
    return LookupNodeName(table, name);
}

ValueView TestView(const Interpreter& in, const TableDescriptor* table, const NodeTest& t, const TokenRecord& c) {
    if (t.ByName) return ValueView{VIEW_INT, NameIdOf(in, table, c), 0, nullptr, 0};
    return ConstantView(c, t.Type);
}

// The NameIds of the table's names that a LIKE pattern or BETWEEN bounds admit, from the name
// rows at the head of the table (the newest, first, holds the highest NameId). False with 7;
// *empty for a table without rows.
template <class Admits>
bool BuildNameList(Interpreter& in, const TableDescriptor* table, NodeTest* t, NodeTestLists* lists, bool* empty,
                   Admits admits) {
    const TableStore store = StoreOf(table);
    StoredRow* first = store.FirstRow(table);
    *empty = first == nullptr;
    if (first == nullptr) return true;
    const int64_t highest = NodeLevel(first) == 0 ? NodeToken(first) : 0;
    t->NameLimit = static_cast<uint64_t>(highest > 0 ? highest : 0) + 1;
    if (t->NameLimit > 0xFFFF0000u) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    lists->Names = static_cast<uint8_t*>(LocalStoreAlloc(static_cast<uint32_t>(t->NameLimit)));
    if (lists->Names == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    std::memset(lists->Names, 0, static_cast<size_t>(t->NameLimit));
    for (StoredRow* row = first; row != nullptr && NodeLevel(row) == 0; row = store.NextRow(table, row)) {
        uint32_t length;
        const int64_t token = NodeToken(row);
        if (token > 0 && static_cast<uint64_t>(token) < t->NameLimit && admits(NodeValue(row, &length)))
            lists->Names[token] = 1;
    }
    t->Names = lists->Names;
    return true;
}

// A zero-terminated copy of a constant's text, held by a temporary; folded as node names are
// when it names nodes.
const char* ConstantText(Interpreter& in, const TokenRecord& c, bool asNodeName) {
    TokenRecord* holder = in.TakeTemporary();
    if (holder == nullptr) return nullptr;
    char* text = in.TemporaryText(holder, c.Text != nullptr ? c.Text : "", c.Text != nullptr ? c.Length : 0);
    if (text != nullptr && asNodeName && in.Context.Settings.XmlNodesIgnoreCase) StrToUpper(text);
    return text;
}

bool IsNull(const TokenRecord* c) { return c == nullptr || c->Type == TK_NULL; }

}  // namespace

NodeTestLists::~NodeTestLists() {
    LocalStoreFree(Names);
    ReleaseSubselectList(List);
}

int32_t DeclaredValueType(const TokenRecord& path) {
    if (path.DeclaredType >= XV_INTEGER && path.DeclaredType <= XV_NODE_ID) return path.DeclaredType;
    // A column type word in place of a value type: number(), real(), bool() and text() say how
    // the nodes are read.
    const uint32_t flags = path.Flags;
    if (flags & TF_PATH_NUMBER) return XV_INTEGER;
    if (flags & TF_PATH_REAL) return XV_DOUBLE;
    if (flags & TF_PATH_BOOL) return XV_BOOLEAN;
    if (flags & TF_PATH_TEXT) return XV_TEXT;
    return path.DeclaredType;
}

void ResolvePathValueType(const TokenRecord& path, int32_t* type, uint32_t* tested, bool* byName) {
    *type = DeclaredValueType(path);
    *tested = XML_VALUE;
    *byName = false;
    const uint32_t flags = path.Flags;
    if (flags & TF_PATH_NODE) *type = XV_NODE_ID;
    else if (flags & TF_PATH_DATE) *type = XV_DATE;
    else if (flags & TF_PATH_TIME) *type = XV_TIME;
    else if (flags & TF_PATH_DATETIME) *type = XV_DATETIME;
    else if (flags & TF_PATH_POSITION) *type = XV_POSITION, *tested = XML_POSITION;
    else if (flags & TF_PATH_NAME) *type = XV_NAME, *tested = XML_TOKEN, *byName = true;
}

NodeTestSetUp PrepareNodeTest(Interpreter& in, NodeTestForm form, const TokenRecord& path,
                              const NodeTestOperands& operands, NodeTest* test, NodeTestLists* lists) {
    constexpr NodeTestSetUp kFailed = NodeTestSetUp::Failed;
    const TableDescriptor* table = path.Descriptor;
    *test = NodeTest{};
    test->Kind = form;
    const TokenRecord* constant = operands.Constant;
    const TokenRecord* low = operands.Low;
    const TokenRecord* high = operands.High;
    const int32_t declared = DeclaredValueType(path);
    const uint32_t kind =
        declared == XV_INTEGER || declared == XV_TEXT || declared == XV_DOUBLE || declared == XV_BOOLEAN ||
                declared == XV_NAME || (declared >= XV_POSITION && declared <= XV_NODE_ID)
            ? static_cast<uint32_t>(declared)
            : 0;
    // A scalar subselect stands for its value, read for the declared type.
    if (constant != nullptr && IsComparisonForm(form) && IsSubselectRecord(constant)) {
        if (!ScalarSubselectValue(in, *constant, kind, &constant)) return kFailed;
        if (constant->Type == TK_NULL) return NodeTestSetUp::NoneHolds;
    }
    ResolvePathValueType(path, &test->Type, &test->Tested, &test->ByName);

    if (IsComparisonForm(form)) {
        if (IsNull(constant)) {
            // Only = tests for NULL: IS NOT NULL carries 1, IS NULL anything else.
            if (form != NT_EQ || constant == nullptr) return NodeTestSetUp::NoneHolds;
            test->Type = constant->IntValue == 1 ? XV_IS_NOT_NULL : XV_IS_NULL;
        } else {
            test->Constant = TestView(in, table, *test, *constant);
        }
    } else if (form == NT_IN || form == NT_NOT_IN) {
        const TokenRecord* const* values = operands.Values;
        uint32_t count = operands.ValueCount;
        const TokenRecord* fetched[kMaxNodeTestValues];
        const bool fromSubselect = count > 0 && IsSubselectRecord(values[0]);
        if (fromSubselect) {
            if (!FetchSubselectList(in, *values[0], test->ByName ? SC_STRING : kind, &lists->List)) return kFailed;
            if (lists->List.NoRows) return form == NT_IN ? NodeTestSetUp::NoneHolds : NodeTestSetUp::EveryNodeHolds;
            // At most 255 values: a longer result failed with 802.
            count = lists->List.Count;
        }
        // Checked before either array is filled, whichever list the values came from.
        if (count > kMaxNodeTestValues) {
            in.Fail(ERR_INTERPRETER_OPERAND);
            return kFailed;
        }
        if (fromSubselect) {
            for (uint32_t i = 0; i < count; ++i) fetched[i] = &lists->List.Values[i];
            values = fetched;
        }
        // A NULL in the list equals nothing.
        for (uint32_t i = 0; i < count; ++i)
            if (!IsNull(values[i])) test->Values[test->ValueCount++] = TestView(in, table, *test, *values[i]);
    } else if (form == NT_LIKE || form == NT_NOT_LIKE) {
        if (IsNull(constant)) return NodeTestSetUp::NoneHolds;
        test->Pattern = ConstantText(in, *constant, test->ByName);
        if (test->Pattern == nullptr) return kFailed;
        test->IgnoreCase = in.Context.Settings.LikeIgnoreCase ? 1 : 0;
        if (test->ByName) {
            bool empty = false;
            if (!BuildNameList(in, table, test, lists, &empty,
                               [&](const char* name) { return MatchLike(name, test->Pattern, test->IgnoreCase) == 1; }))
                return kFailed;
            if (empty) return NodeTestSetUp::NoNames;
        }
    } else {
        if (IsNull(low) || IsNull(high)) return NodeTestSetUp::NoneHolds;
        if (test->ByName) {
            const char* lo = ConstantText(in, *low, true);
            const char* hi = lo != nullptr ? ConstantText(in, *high, true) : nullptr;
            if (hi == nullptr) return kFailed;
            if (StrCompare(lo, hi) > 0) std::swap(lo, hi);
            bool empty = false;
            if (!BuildNameList(in, table, test, lists, &empty, [&](const char* name) {
                    return StrCompare(name, lo) >= 0 && StrCompare(name, hi) <= 0;
                }))
                return kFailed;
            if (empty) return NodeTestSetUp::NoNames;
        } else {
            test->Low = ConstantView(*low, test->Type);
            test->High = ConstantView(*high, test->Type);
            // Bounds given the wrong way round mean the same range.
            if (OrderOfViews(test->Low, test->High) == 1) std::swap(test->Low, test->High);
        }
    }
    test->KeepsWithoutRows = form == NT_NOT_IN || (form == NT_EQ && test->Type == XV_IS_NULL && test->ByName);
    return NodeTestSetUp::Ready;
}

int32_t RowHolds(Interpreter& in, const NodeTest& t, const StoredRow* row) {
    const bool negated = IsNegated(t.Kind);
    if (t.Names != nullptr) {
        const int64_t token = NodeToken(row);
        const bool listed = token > 0 && static_cast<uint64_t>(token) < t.NameLimit && t.Names[token] != 0;
        return listed != negated ? 1 : 0;
    }
    if (t.Kind == NT_LIKE || t.Kind == NT_NOT_LIKE) {
        if (NodeValueIsNull(row)) return 0;
        uint32_t length;
        const bool match = MatchLike(GetNodeValueString(row, &length), t.Pattern, t.IgnoreCase) == 1;
        return match != negated ? 1 : 0;
    }
    ValueView v;
    if (!NodeValueOf(in, row, t.Type, t.Tested, &v)) return in.RunError != 0 ? -1 : 0;
    if (t.Type == XV_IS_NULL || t.Type == XV_IS_NOT_NULL) return t.Kind == NT_EQ && v.Int == 1 ? 1 : 0;
    switch (t.Kind) {
        case NT_IN: case NT_NOT_IN:
            for (uint32_t i = 0; i < t.ValueCount; ++i)
                if (ViewHolds(v, t.Values[i], TK_EQ)) return 1;
            return 0;
        case NT_BETWEEN: case NT_NOT_BETWEEN: {
            if (t.Type == XV_BOOLEAN || t.Type == XV_NODE_ID) return 0;
            if (negated) return ViewHolds(v, t.Low, TK_LT) || ViewHolds(v, t.High, TK_GT) ? 1 : 0;
            return ViewHolds(v, t.Low, TK_GE) && ViewHolds(v, t.High, TK_LE) ? 1 : 0;
        }
        default: {
            const int32_t order = OrderOfViews(v, t.Constant);
            if (order == kIncomparable) return 0;
            if (t.Kind == NT_NE) return ViewHolds(v, t.Constant, TK_EQ) ? 0 : 1;
            if (t.Type == XV_NODE_ID && t.Kind != NT_EQ) return 0;
            return ViewHolds(v, t.Constant, kOperators[t.Kind]) ? 1 : 0;
        }
    }
}

int32_t NodeHolds(Interpreter& in, const NodeTest& t, CurrentNodeWalk& rows) {
    bool any = false, found = false;
    for (StoredRow* row; (row = rows.Next()) != nullptr;) {
        any = true;
        const int32_t holds = RowHolds(in, t, row);
        if (holds < 0) return -1;
        if (holds > 0) {
            found = true;
            break;
        }
    }
    if (in.RunError != 0) return -1;
    if (t.Kind == NT_NOT_IN) return found ? 0 : 1;
    return found || (t.KeepsWithoutRows && !any) ? 1 : 0;
}

int32_t PushTestResult(Interpreter& in, bool result) {
    const uint32_t error = in.RunError;
    in.RunError = 0;
    const bool pushed = in.PushBoolean(error == 0 && result);
    if (error != 0) return in.FailRun(error);
    return pushed ? 1 : 0;
}

}  // namespace qarn
