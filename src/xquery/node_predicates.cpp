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
#include <cstddef>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/subselects.h"
#include "parser/opcodes.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "util/number_text.h"
#include "xquery/node_access.h"
#include "xquery/node_selection.h"
#include "xquery/node_sets.h"
#include "xquery/node_value_test.h"

namespace qarn {
namespace {

bool NarrowNodeSet(Interpreter& in, const PathOperands& paths, const NodeTest& test) {
    return KeepRowsThatHold(in.SlotRows[paths.First().Slot], [&](StoredRow* node) {
        CurrentNodeWalk rows(in, paths.Paths, paths.Count, node);
        return NodeHolds(in, test, rows);
    });
}

// The rows of a path lie apart in a big table, each test a wait for memory: the rows some
// tests ahead are asked for meanwhile, the header (the NULL bits), the VALUE field and the
// bytes after it, where a short value's text lies.
constexpr uint32_t kRowsAhead = 12;
void PrefetchNodeValue(const StoredRow* row) {
    const auto* bytes = reinterpret_cast<const char*>(row);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + offsetof(NodeRow, ValueBlock));
    __builtin_prefetch(bytes + offsetof(NodeRow, ValueBlock) + 64);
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
        if (i + kRowsAhead < list.Count) PrefetchNodeValue(list.Rows[i + kRowsAhead]);
        StoredRow* node = nullptr;
        if (predicate) {
            node = FindPrecedingNodeByPath(table, candidate, variable);
            if (node == nullptr || (node->RowFlags & ROW_MARKED) != 0) continue;
            if (EvalStepPredicate(in, node, candidate, path) == 0) {
                failed = in.RunError != 0;
                continue;
            }
        }
        const int32_t holds = RowHolds(in, test, candidate);
        if (holds == 0) continue;
        if (node == nullptr) node = FindPrecedingNodeByPath(table, candidate, variable);
        if (holds < 0) {
            // A node already kept stopped its walk at an earlier row: this one is never read.
            if (node == nullptr || (node->RowFlags & ROW_MARKED) == 0) failed = true;
            else in.RunError = 0;
            continue;
        }
        if (node == nullptr || (node->RowFlags & ROW_MARKED) != 0) continue;
        MarkRow(node, true);
        list.Rows[kept++] = node;
    }
    for (uint32_t i = 0; i < kept; ++i) MarkRow(list.Rows[i], false);
    list.Count = kept;
    return failed ? -1 : 1;
}

}  // namespace

int32_t OpNodePredicate(Interpreter& in, int32_t opcode) {
    const NodeTestForm form = static_cast<NodeTestForm>(opcode - OP_NODE_LT);
    if (form < NT_LT || form > NT_NOT_BETWEEN) return in.FailRun(ERR_INTERPRETER_OPERAND);

    // 1. The operands: the constants on top, the path operand and its alternatives below.
    const TokenRecord* values[kMaxNodeTestValues];
    NodeTestOperands operands;
    if (form == NT_IN || form == NT_NOT_IN) {
        while (in.StackTop != in.ValueStack && in.StackTop[-1] != 0 &&
               !IsPathOperand(reinterpret_cast<const TokenRecord*>(in.StackTop[-1])))
            values[operands.ValueCount++] = reinterpret_cast<const TokenRecord*>(in.PopValue());
        operands.Values = values;
    } else if (form == NT_BETWEEN || form == NT_NOT_BETWEEN) {
        operands.High = reinterpret_cast<const TokenRecord*>(in.PopValue());
        operands.Low = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (operands.Low == nullptr || operands.High == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    } else {
        operands.Constant = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (operands.Constant == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    }
    PathOperands paths;
    if (!PopPathOperands(in, &paths, false)) return 0;
    const TokenRecord& path = paths.First();
    SlotRowList* list = VariableList(in, path);
    if (list == nullptr) return 0;
    TableDescriptor* table = path.Descriptor;
    const bool bound = list->Table != nullptr;

    // 2. The constants.
    NodeTest test;
    NodeTestLists lists;
    bool keepAll = false;  // NOT IN over a subselect without rows
    switch (PrepareNodeTest(in, form, path, operands, &test, &lists)) {
        case NodeTestSetUp::Ready: break;
        case NodeTestSetUp::Failed: return 0;
        case NodeTestSetUp::NoneHolds: BindEmpty(*list, table); return 1;
        case NodeTestSetUp::NoNames:
            if (!bound) BindEmpty(*list, table);
            return 1;
        case NodeTestSetUp::EveryNodeHolds: keepAll = true; break;
    }

    // 3. The unbound set: by the index when it can give every node, else selected first.
    if (!bound) {
        char variablePath[24];
        const char* own = path.Text;
        uint32_t ownLength = path.Text != nullptr ? path.Length : 0;
        if (own == nullptr && path.IntValue > 0) {
            ownLength = static_cast<uint32_t>(Int64ToDecimal(path.IntValue, variablePath));
            own = variablePath;
        }
        const bool ownWildcard = (path.ExtraFlags & TX_VARIABLE_WILDCARD) != 0;
        int32_t served =
            NodeSetFromIndex(in, paths, test, own, ownLength, ownWildcard, test.KeepsWithoutRows || keepAll);
        if (served != 0) return served > 0 ? 1 : 0;
        if (!SelectByVariablePath(in, *list, table, own, ownLength, ownWildcard)) return 0;
    }
    if (keepAll) return 1;
    return NarrowNodeSet(in, paths, test) ? 1 : 0;
}

}  // namespace qarn
