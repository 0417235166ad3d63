// The node sets of XQuery variables: binding a variable to its table with no nodes, selecting
// its nodes by a scan or through the PATH or TOKEN index, keeping the nodes for which a
// condition holds (per node, or once per group of nodes inside one enclosing node's subtree),
// and, inside a step predicate, making the node at a relative path the current row. A list
// with a table is bound, even when empty; these handlers look at paths and structure only,
// never at node values.
#include <cstring>

#include "interp/interpreter.h"
#include "interp/node_access.h"
#include "interp/node_selection.h"
#include "storage/table_access.h"
#include "util/like_pattern.h"
#include "util/number_text.h"

namespace qarn {
namespace {

// Runs a condition block for the current rows: 1 when it left a true value, 0 when it left a
// false one or none, -1 when the run failed. The stack is as before afterwards.
int32_t ConditionHolds(Interpreter& in, const uintptr_t* block) {
    uintptr_t* top = in.StackTop;
    if (in.RunCodeReset(block) == 0) return -1;
    if (in.StackTop == top) return 0;
    auto* result = reinterpret_cast<const TokenRecord*>(in.PopValue());
    in.StackTop = top;
    return result != nullptr && result->IntValue != 0 ? 1 : 0;
}

bool PathEquals(const StoredRow* row, const TokenRecord& path) {
    uint32_t length = 0;
    const char* text = NodePath(row, &length);
    return PathTextEquals(text, length, path);
}

bool PathMatches(const StoredRow* row, const TokenRecord& path) {
    uint32_t length = 0;
    const char* text = NodePath(row, &length);
    return MatchNodeName(text, path.PathText) != 0;
}

// "*" at the end of a single path: elements only, never a name row.
bool ElementMatches(const StoredRow* row, const TokenRecord& path) {
    return !NodeIsAttribute(row) && NodeLevel(row) > 0 && PathMatches(row, path);
}

bool AcceptedByName(const StoredRow* row, const PathOperands& paths) {
    if (!paths.IsList()) {
        const TokenRecord& path = paths.First();
        return path.ContextName == kStepElementsOnly ? ElementMatches(row, path) : PathMatches(row, path);
    }
    for (uint32_t i = 0; i < paths.Count; ++i) {
        const TokenRecord& path = *paths.Paths[i];
        if (!paths.HasWildcard() ? PathEquals(row, path)
            : path.ContextName == kStepElementsOnly ? ElementMatches(row, path)
                                                    : PathMatches(row, path))
            return true;
    }
    return false;
}

}  // namespace

int32_t Interpreter::OpResetNodeVariable() {
    auto* path = reinterpret_cast<const TokenRecord*>(PopValue());
    if (path == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList* list = VariableList(*this, *path);
    if (list == nullptr) return 0;
    BindEmpty(*list, path->Descriptor);
    return 1;
}

int32_t Interpreter::OpFilterNodesByCondition() {
    auto* variable = reinterpret_cast<const TokenRecord*>(PopValue());
    const uintptr_t* block = ProgramCounter;
    if (variable == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList* list = VariableList(*this, *variable);
    if (list == nullptr) return 0;
    const uint32_t slot = static_cast<uint32_t>(variable->Slot);
    const uint32_t count = list->Count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SetCurrentRow(slot, list->Rows[i]);
        int32_t holds = ConditionHolds(*this, block);
        if (holds < 0) {
            KeepUntested(*list, kept, i);
            return 0;
        }
        if (holds > 0) list->Rows[kept++] = list->Rows[i];
    }
    list->Count = kept;
    SkipBlockUnlessRan(block, count > 0);
    return 1;
}

int32_t Interpreter::OpSelectNodesByName() {
    PathOperands paths;
    if (!PopPathOperands(*this, &paths, false)) return 0;
    SlotRowList* list = VariableList(*this, paths.First());
    if (list == nullptr) return 0;
    return SelectByScan(*this, *list, paths.First().Descriptor,
                        [&](const StoredRow* row) { return AcceptedByName(row, paths); });
}

int32_t Interpreter::OpSelectNodesByIndex() {
    PathOperands paths;
    if (!PopPathOperands(*this, &paths, false)) return 0;
    TokenRecord& first = paths.Records[0];
    SlotRowList* list = VariableList(*this, first);
    if (list == nullptr) return 0;
    TableDescriptor* table = first.Descriptor;
    if (first.PathLength == 0 && first.ContextName == 0) return SelectTopElements(*this, *list, table);
    if (first.PathLength == 0) {
        char key[24];
        const uint32_t length = static_cast<uint32_t>(Int64ToDecimal(first.ContextName, key));
        return SelectByPath(*this, *list, table, key, length);
    }
    if (!paths.IsList()) {
        if (!paths.HasWildcard()) return SelectByPath(*this, *list, table, first.PathText, first.PathLength);
        // A path ending in "*" has no last name to look up: it is found by a scan.
        if (first.ContextName <= 0)
            return SelectByScan(*this, *list, table, [&](const StoredRow* row) { return AcceptedByName(row, paths); });
        return SelectByToken(*this, *list, table, first.ContextName, first.PathText);
    }
    // Alternatives: the rows of the first popped alternative's last name that some alternative
    // accepts.
    if (!SelectByToken(*this, *list, table, first.ContextName, nullptr)) return 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list->Count; ++i) {
        const StoredRow* row = list->Rows[i];
        bool accepted = false;
        for (uint32_t a = 0; a < paths.Count && !accepted; ++a)
            accepted = paths.HasWildcard() ? PathMatches(row, *paths.Paths[a]) : PathEquals(row, *paths.Paths[a]);
        if (accepted) list->Rows[kept++] = list->Rows[i];
    }
    list->Count = kept;
    return 1;
}

int32_t Interpreter::OpFilterNodesBySubtree() {
    PathOperands paths;
    if (!PopPathOperands(*this, &paths, true)) return 0;
    const uintptr_t* block = ProgramCounter;
    SlotRowList* list = VariableList(*this, paths.First());
    if (list == nullptr) return 0;
    const TableDescriptor* table = paths.First().Descriptor;
    const uint32_t slot = static_cast<uint32_t>(paths.First().Slot);
    const uint32_t count = list->Count;
    uint32_t i = 0, kept = 0;
    while (i < count) {
        MarkEnclosingSubtree(list->Rows[i], paths.Paths, paths.Count);
        // Without an enclosing node the marks reach the table's first row, and the group has
        // no node to test: it goes.
        StoredRow* anchor = SubtreeAnchor;
        int32_t holds = 0;
        if (anchor != nullptr) {
            SetCurrentRow(slot, anchor);
            holds = ConditionHolds(*this, block);
        }
        const uint32_t groupStart = i;
        while (i < count && (list->Rows[i]->RowFlags & ROW_MARKED) != 0) {
            if (holds > 0) list->Rows[kept++] = list->Rows[i];
            ++i;
        }
        if (i == groupStart) ++i;  // a node that is no row of the table any more
        ClearRowMarks(table, anchor != nullptr ? anchor : FirstRow(table), SubtreeEnd);
        if (holds < 0) {
            KeepUntested(*list, kept, groupStart);
            return 0;
        }
    }
    list->Count = kept;
    SkipBlockUnlessRan(block, count > 0);
    return 1;
}

int32_t Interpreter::OpSelectRelativeNodes() {
    PathOperands paths;
    // The predicate of an enclosing statement's path, run in a subselect, tests that
    // statement's variable: its slot is negative.
    if (!PopPathOperands(*this, &paths, true, PathSlots::OwnOrOuter)) return 0;
    const int32_t slot = paths.First().Slot;
    if (paths.First().PathLength == 0) {
        SetStepRow(slot, const_cast<StoredRow*>(StepContextNode));
        return 1;
    }
    if (StepContextNode == nullptr || StepCandidateNode == nullptr) {
        SetStepRow(slot, nullptr);
        return 1;
    }
    uint32_t contextLength;
    const char* context = NodePath(StepContextNode, &contextLength);
    for (uint32_t a = 0; a < paths.Count; ++a) {
        TokenRecord& path = paths.Records[a];
        // The wildcard of a relative path stands for one more level only.
        const bool open = path.PathLength > 0 && path.PathText[path.PathLength - 1] == '*';
        const uint32_t length = contextLength + path.PathLength + (open ? 1 : 0);
        if (length > kMaxNodePathBytes) return FailRun(ERR_NODE_PATH_TOO_LONG);
        char* text = paths.Texts[a];
        std::memmove(text + contextLength, path.PathText, path.PathLength);
        std::memcpy(text, context, contextLength);
        if (open) text[length - 1] = '.';
        text[length] = 0;
        path.PathText = text;
        path.PathLength = length;
    }
    StoredRow* candidate = const_cast<StoredRow*>(StepCandidateNode);
    StoredRow* found = FindPrecedingNodeByPaths(candidate, paths.Paths, paths.Count);
    // A row of that PATH before the context node lies in another node's subtree.
    const TableDescriptor* table = paths.First().Descriptor;
    bool inside = false;
    for (const StoredRow* row = candidate; found != nullptr && row != nullptr && !inside; row = PrevRow(table, row)) {
        inside = row == found;
        if (row == StepContextNode) break;
    }
    SetStepRow(slot, inside ? found : nullptr);
    return 1;
}

}  // namespace qarn
