// Node-value predicates on a variable's node set: the six comparisons, IN, LIKE and BETWEEN
// and their negations between the value of a node at a relative path and constants. A node
// stays when some row at the path below it satisfies the test (NOT IN: when none has a value
// in the list). A bound set is narrowed node by node. An unbound set is built from the index
// of the full path instead: the rows there are tested and each one that passes names the
// variable's node above it, once, in the order of the rows. Where the index cannot give
// every node the bound form would keep (alternatives, a path ending in "*", a variable path
// with a wildcard, a key the dictionary cannot hold, NOT IN and IS NULL on name(), which keep
// nodes without rows), the variable's nodes are selected first and narrowed as a bound set,
// so both forms always give the same nodes.
#include <cstring>
#include <utility>

#include "instance/instance.h"
#include "interp/interpreter.h"
#include "interp/node_access.h"
#include "interp/node_selection.h"
#include "interp/path_rows.h"
#include "interp/subselects.h"
#include "interp/value_view.h"
#include "parser/opcodes.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/like_pattern.h"
#include "util/number_text.h"
#include "util/strings.h"

namespace qarn {
namespace {

enum Form : int32_t { F_LT, F_LE, F_EQ, F_GE, F_GT, F_NE, F_IN, F_NOT_IN, F_LIKE, F_NOT_LIKE, F_BETWEEN, F_NOT_BETWEEN };

constexpr int32_t kOperators[] = {TK_LT, TK_LE, TK_EQ, TK_GE, TK_GT, TK_NE};
constexpr uint32_t kMaxListValues = kValueStackEntries;

bool IsComparisonForm(Form f) { return f <= F_NE; }
bool IsNegated(Form f) { return f == F_NE || f == F_NOT_IN || f == F_NOT_LIKE || f == F_NOT_BETWEEN; }

// What one row is tested against.
struct NodeTest {
    Form Kind;
    int32_t Type;        // the value type, after the path's result function
    uint32_t Tested;     // the column a NULL test reads
    bool ByName;         // under name(): names, as NameIds
    ValueView Constant;  // comparisons; Kind VIEW_NONE when nothing compares with it
    ValueView Low, High;
    ValueView Values[kMaxListValues];
    uint32_t ValueCount;
    const char* Pattern;
    int32_t IgnoreCase;
    uint8_t* Names;      // LIKE and BETWEEN under name(): 1 for each NameId that satisfies
    uint64_t NameLimit;
};

struct NameListHolder {
    uint8_t* Names = nullptr;
    ~NameListHolder() { LocalStoreFree(Names); }
};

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
    if (in.OwnerInstance != nullptr && in.OwnerInstance->XmlNodesIgnoreCase != 0) StrToUpper(buffer);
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

// 1 when the row satisfies the test, 0 when not (or when it has no value), -1 when its value
// could not be read (a date that does not convert; the error is the run's).
int32_t RowHolds(Interpreter& in, const NodeTest& t, const StoredRow* row) {
    const bool negated = IsNegated(t.Kind);
    if (t.Names != nullptr) {
        const int64_t token = NodeToken(row);
        const bool listed = token > 0 && static_cast<uint64_t>(token) < t.NameLimit && t.Names[token] != 0;
        return listed != negated ? 1 : 0;
    }
    if (t.Kind == F_LIKE || t.Kind == F_NOT_LIKE) {
        if (NodeValueIsNull(row)) return 0;
        uint32_t length;
        const bool match = MatchLike(GetNodeValueString(row, &length), t.Pattern, t.IgnoreCase) == 1;
        return match != negated ? 1 : 0;
    }
    ValueView v;
    if (!in.NodeValueOf(row, t.Type, t.Tested, &v)) return in.RunError != 0 ? -1 : 0;
    if (t.Type == XV_IS_NULL || t.Type == XV_IS_NOT_NULL) return t.Kind == F_EQ && v.Int == 1 ? 1 : 0;
    switch (t.Kind) {
        case F_IN: case F_NOT_IN:
            for (uint32_t i = 0; i < t.ValueCount; ++i)
                if (ViewHolds(v, t.Values[i], TK_EQ)) return 1;
            return 0;
        case F_BETWEEN: case F_NOT_BETWEEN: {
            if (t.Type == XV_BOOLEAN || t.Type == XV_NODE_ID) return 0;
            if (negated) return ViewHolds(v, t.Low, TK_LT) || ViewHolds(v, t.High, TK_GT) ? 1 : 0;
            return ViewHolds(v, t.Low, TK_GE) && ViewHolds(v, t.High, TK_LE) ? 1 : 0;
        }
        default: {
            const int32_t order = OrderOfViews(v, t.Constant);
            if (order == kIncomparable) return 0;
            if (t.Kind == F_NE) return ViewHolds(v, t.Constant, TK_EQ) ? 0 : 1;
            if (t.Type == XV_NODE_ID && t.Kind != F_EQ) return 0;
            return ViewHolds(v, t.Constant, kOperators[t.Kind]) ? 1 : 0;
        }
    }
}

// The NameIds of the table's names that a LIKE pattern or BETWEEN bounds admit, from the name
// rows at the head of the table (the newest, first, holds the highest NameId). False with 7;
// *empty for a table without rows.
template <class Admits>
bool BuildNameList(Interpreter& in, const TableDescriptor* table, NodeTest* t, NameListHolder* holder, bool* empty,
                   Admits admits) {
    const TableStore store = StoreOf(table);
    StoredRow* first = store.FirstRow(table);
    *empty = first == nullptr;
    if (first == nullptr) return true;
    const int64_t highest = NodeLevel(first) == 0 ? NodeToken(first) : 0;
    t->NameLimit = static_cast<uint64_t>(highest > 0 ? highest : 0) + 1;
    if (t->NameLimit > 0xFFFF0000u) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    holder->Names = static_cast<uint8_t*>(LocalStoreAlloc(static_cast<uint32_t>(t->NameLimit)));
    if (holder->Names == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    std::memset(holder->Names, 0, static_cast<size_t>(t->NameLimit));
    for (StoredRow* row = first; row != nullptr && NodeLevel(row) == 0; row = store.NextRow(table, row)) {
        uint32_t length;
        const int64_t token = NodeToken(row);
        if (token > 0 && static_cast<uint64_t>(token) < t->NameLimit && admits(NodeValue(row, &length)))
            holder->Names[token] = 1;
    }
    t->Names = holder->Names;
    return true;
}

// A zero-terminated copy of a constant's text, held by a temporary; folded as node names are
// when it names nodes.
const char* ConstantText(Interpreter& in, const TokenRecord& c, bool asNodeName) {
    TokenRecord* holder = in.TakeTemporary();
    if (holder == nullptr) return nullptr;
    char* text = in.TemporaryText(holder, c.Text != nullptr ? c.Text : "", c.Text != nullptr ? c.Length : 0);
    if (text != nullptr && asNodeName && in.OwnerInstance != nullptr && in.OwnerInstance->XmlNodesIgnoreCase != 0)
        StrToUpper(text);
    return text;
}

bool IsNull(const TokenRecord* c) { return c == nullptr || c->Type == TK_NULL; }

bool NarrowNodeSet(Interpreter& in, const PathOperands& paths, const NodeTest& test, bool keepsWithoutRows) {
    SlotRowList& list = in.SlotRows[paths.First().Slot];
    const bool notIn = test.Kind == F_NOT_IN;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.Count; ++i) {
        StoredRow* node = list.Rows[i];
        bool any = false, found = false;
        PathRows rows(in, paths, node);
        for (StoredRow* row; (row = rows.Next()) != nullptr;) {
            any = true;
            const int32_t holds = RowHolds(in, test, row);
            if (holds < 0) break;
            if (holds > 0) {
                found = true;
                break;
            }
        }
        if (in.RunError != 0) {
            KeepUntested(list, kept, i);
            return false;
        }
        const bool keep = notIn ? !found : found || (keepsWithoutRows && !any);
        if (keep) list.Rows[kept++] = node;
    }
    list.Count = kept;
    return true;
}

int32_t NodeSetFromIndex(Interpreter& in, const PathOperands& paths, const NodeTest& test, const char* own,
                                      uint32_t ownLength, bool ownWildcard, bool keepsWithoutRows) {
    const TokenRecord& path = paths.First();
    const bool wildcard = paths.HasWildcard();
    if (paths.IsList() || ownWildcard || keepsWithoutRows || ownLength == 0 || (wildcard && path.ContextName <= 0))
        return 0;
    const uint64_t fullLength = uint64_t{ownLength} + path.PathLength;
    if (fullLength > kMaxNodePathBytes) return 0;
    char full[kMaxNodePathBytes + 1];
    std::memcpy(full, own, ownLength);
    std::memcpy(full + ownLength, path.PathText, path.PathLength);
    full[fullLength] = 0;
    const uint32_t length = static_cast<uint32_t>(fullLength);
    SlotRowList& list = in.SlotRows[path.Slot];
    TableDescriptor* table = path.Descriptor;
    if (wildcard) {
        if (!SelectByToken(in, list, table, path.ContextName, full)) return -1;
    } else {
        if (!PathKeyFits(table, full, length)) return 0;
        if (!SelectByPath(in, list, table, full, length)) return -1;
    }

    // Each row that passes names the node at the variable's own path above it, once.
    TokenRecord variable{};
    variable.PathText = full;
    variable.PathLength = ownLength;
    full[ownLength] = 0;
    const bool predicate = path.PathLength > 0 && StepPredicateCode(path) != nullptr;
    uint32_t kept = 0;
    bool failed = false;
    for (uint32_t i = 0; i < list.Count && !failed; ++i) {
        StoredRow* candidate = list.Rows[i];
        StoredRow* node = nullptr;
        if (predicate) {
            node = in.FindPrecedingNodeByPath(table, candidate, variable);
            if (node == nullptr || (node->RowFlags & ROW_MARKED) != 0) continue;
            if (in.EvalStepPredicate(node, candidate, path) == 0) {
                failed = in.RunError != 0;
                continue;
            }
        }
        const int32_t holds = RowHolds(in, test, candidate);
        if (holds == 0) continue;
        if (node == nullptr) node = in.FindPrecedingNodeByPath(table, candidate, variable);
        if (holds < 0) {
            // A node already kept stopped its walk at an earlier row: this one is never read.
            if (node == nullptr || (node->RowFlags & ROW_MARKED) == 0) failed = true;
            else in.RunError = 0;
            continue;
        }
        if (node == nullptr || (node->RowFlags & ROW_MARKED) != 0) continue;
        node->RowFlags |= ROW_MARKED;
        list.Rows[kept++] = node;
    }
    for (uint32_t i = 0; i < kept; ++i) list.Rows[i]->RowFlags &= ~uint64_t{ROW_MARKED};
    list.Count = kept;
    return failed ? -1 : 1;
}

}  // namespace

int32_t Interpreter::OpNodePredicate(int32_t opcode) {
    const Form form = static_cast<Form>(opcode - OP_NODE_LT);
    if (form < F_LT || form > F_NOT_BETWEEN) return FailRun(ERR_INTERPRETER_OPERAND);

    // 1. The operands: the constants on top, the path operand and its alternatives below.
    const TokenRecord* values[kMaxListValues];
    uint32_t valueCount = 0;
    const TokenRecord *constant = nullptr, *low = nullptr, *high = nullptr;
    if (form == F_IN || form == F_NOT_IN) {
        while (StackTop != ValueStack && StackTop[-1] != 0 &&
               !IsPathOperand(reinterpret_cast<const TokenRecord*>(StackTop[-1])))
            values[valueCount++] = reinterpret_cast<const TokenRecord*>(PopValue());
    } else if (form == F_BETWEEN || form == F_NOT_BETWEEN) {
        high = reinterpret_cast<const TokenRecord*>(PopValue());
        low = reinterpret_cast<const TokenRecord*>(PopValue());
    } else {
        constant = reinterpret_cast<const TokenRecord*>(PopValue());
    }
    if ((constant == nullptr && valueCount == 0 && low == nullptr && form != F_IN && form != F_NOT_IN) ||
        ((form == F_BETWEEN || form == F_NOT_BETWEEN) && (low == nullptr || high == nullptr)))
        return FailRun(ERR_INTERPRETER_OPERAND);
    PathOperands paths;
    if (!PopPathOperands(*this, &paths, false)) return 0;
    const TokenRecord& path = paths.First();
    SlotRowList* list = VariableList(*this, path);
    if (list == nullptr) return 0;
    TableDescriptor* table = path.Descriptor;
    const bool bound = list->Table != nullptr;

    NodeTest test{};
    test.Kind = form;
    test.Type = path.DeclaredType;
    test.Tested = XML_VALUE;
    const int32_t declared = path.DeclaredType;
    const uint32_t kind =
        declared == XV_INTEGER || declared == XV_TEXT || declared == XV_DOUBLE || declared == XV_BOOLEAN ||
                declared == XV_NAME || (declared >= XV_POSITION && declared <= XV_NODE_ID)
            ? static_cast<uint32_t>(declared)
            : 0;
    // A scalar subselect stands for its value, read for the declared type.
    if (constant != nullptr && IsComparisonForm(form) && IsSubselectRecord(constant)) {
        if (!ScalarSubselectValue(*constant, kind, &constant)) return 0;
        if (constant->Type == TK_NULL) {
            BindEmpty(*list, table);
            return 1;
        }
    }
    // The result function of the path decides the value type.
    const uint32_t flags = path.Flags;
    if (flags & TF_PATH_NODE) test.Type = XV_NODE_ID;
    else if (flags & TF_PATH_DATE) test.Type = XV_DATE;
    else if (flags & TF_PATH_TIME) test.Type = XV_TIME;
    else if (flags & TF_PATH_DATETIME) test.Type = XV_DATETIME;
    else if (flags & TF_PATH_POSITION) test.Type = XV_POSITION, test.Tested = XML_POSITION;
    else if (flags & TF_PATH_NAME) test.Type = XV_NAME, test.Tested = XML_TOKEN, test.ByName = true;

    // 2. The constants.
    bool keepAll = false;  // NOT IN over a subselect without rows
    NameListHolder names;
    SubselectListHolder held;
    if (IsComparisonForm(form)) {
        if (IsNull(constant)) {
            // Only = tests for NULL: IS NOT NULL carries 1, IS NULL anything else.
            if (form != F_EQ || constant == nullptr) {
                BindEmpty(*list, table);
                return 1;
            }
            test.Type = constant->IntValue == 1 ? XV_IS_NOT_NULL : XV_IS_NULL;
        } else {
            test.Constant = TestView(*this, table, test, *constant);
        }
    } else if (form == F_IN || form == F_NOT_IN) {
        if (valueCount > 0 && IsSubselectRecord(values[0])) {
            if (!FetchSubselectList(*values[0], test.ByName ? SC_STRING : kind, &held.List)) return 0;
            if (held.List.NoRows && form == F_IN) {
                BindEmpty(*list, table);
                return 1;
            }
            keepAll = held.List.NoRows;
            valueCount = held.List.Count;
            for (uint32_t i = 0; i < valueCount; ++i) values[i] = &held.List.Values[i];
        }
        // A NULL in the list equals nothing.
        for (uint32_t i = 0; i < valueCount; ++i)
            if (!IsNull(values[i])) test.Values[test.ValueCount++] = TestView(*this, table, test, *values[i]);
    } else if (form == F_LIKE || form == F_NOT_LIKE) {
        if (IsNull(constant)) {
            BindEmpty(*list, table);
            return 1;
        }
        test.Pattern = ConstantText(*this, *constant, test.ByName);
        if (test.Pattern == nullptr) return 0;
        test.IgnoreCase = OwnerInstance != nullptr ? OwnerInstance->GetIgnoreCaseOnLike() : 0;
        if (test.ByName) {
            bool empty = false;
            if (!BuildNameList(*this, table, &test, &names, &empty,
                               [&](const char* name) { return MatchLike(name, test.Pattern, test.IgnoreCase) == 1; }))
                return 0;
            if (empty) {
                if (!bound) BindEmpty(*list, table);
                return 1;
            }
        }
    } else {
        if (IsNull(low) || IsNull(high)) {
            BindEmpty(*list, table);
            return 1;
        }
        if (test.ByName) {
            const char* lo = ConstantText(*this, *low, true);
            const char* hi = lo != nullptr ? ConstantText(*this, *high, true) : nullptr;
            if (hi == nullptr) return 0;
            if (StrCompare(lo, hi) > 0) std::swap(lo, hi);
            bool empty = false;
            if (!BuildNameList(*this, table, &test, &names, &empty, [&](const char* name) {
                    return StrCompare(name, lo) >= 0 && StrCompare(name, hi) <= 0;
                }))
                return 0;
            if (empty) {
                if (!bound) BindEmpty(*list, table);
                return 1;
            }
        } else {
            test.Low = ConstantView(*low, test.Type);
            test.High = ConstantView(*high, test.Type);
            // Bounds given the wrong way round mean the same range.
            if (OrderOfViews(test.Low, test.High) == 1) std::swap(test.Low, test.High);
        }
    }
    // IS NULL on name() keeps the nodes without a row at the path; NOT IN keeps those too.
    const bool keepsWithoutRows = form == F_NOT_IN || (form == F_EQ && test.Type == XV_IS_NULL && test.ByName);

    // 3. The unbound set: by the index when it can give every node, else selected first.
    if (!bound) {
        char variablePath[24];
        const char* own = path.Text;
        uint32_t ownLength = path.Text != nullptr ? path.Length : 0;
        if (own == nullptr && path.IntValue > 0) {
            ownLength = static_cast<uint32_t>(Int64ToDecimal(path.IntValue, variablePath));
            own = variablePath;
        }
        const bool ownWildcard = (path.ExtraFlags & kVariablePathWildcard) != 0;
        int32_t served = NodeSetFromIndex(*this, paths, test, own, ownLength, ownWildcard, keepsWithoutRows || keepAll);
        if (served != 0) return served > 0 ? 1 : 0;
        if (!SelectByVariablePath(*this, *list, table, own, ownLength, ownWildcard)) return 0;
    }
    if (keepAll) return 1;
    return NarrowNodeSet(*this, paths, test, keepsWithoutRows) ? 1 : 0;
}

}  // namespace qarn
