// The node sets of XQuery variables: binding a variable to its table with no nodes, selecting
// its nodes by a scan or through the PATH or TOKEN index, keeping the nodes for which a
// condition holds (per node, once per group of nodes inside one enclosing node's subtree, or,
// after "//", on the enclosing nodes among each node's ancestors), and, inside a step
// predicate, making the node at a relative path the current row. A list
// with a table is bound, even when empty; these handlers look at paths and structure only,
// never at node values.
#include "xquery/node_sets.h"

#include <cstring>

#include "interp/interpreter.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "util/like_pattern.h"
#include "util/number_text.h"
#include "xquery/node_access.h"
#include "xquery/node_selection.h"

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

// The enclosing nodes a step predicate after "//" may stand on: a node's ancestors, each at
// its own level, found by walking back from the node. A walk that meets the node tested
// before it takes that node's ancestors below the levels it has not passed, so nodes in
// document order cost one walk over the rows between them.
class AncestorWalk {
public:
    static constexpr int64_t kLevels = 256;

    explicit AncestorWalk(const TableDescriptor* table) : table_(table) {}

    // The ancestors of the node (with its own element, for an attribute); false for a node
    // deeper than the walk keeps.
    bool Reach(const StoredRow* node) {
        const int64_t level = NodeLevel(node);
        if (level < 1 || level > kLevels - 1) return false;
        const bool attribute = NodeIsAttribute(node);
        int64_t limit = attribute ? level + 1 : level;
        for (int64_t l = 1; l <= level; ++l) rows_[l] = nullptr;
        if (!attribute) rows_[level] = node;
        for (const StoredRow* row = PrevRow(table_, node); row != nullptr && limit > 1; row = PrevRow(table_, row)) {
            const int64_t at = NodeLevel(row);
            if (at < 1) break;   // the name rows before the nodes
            if (!NodeIsAttribute(row) && at < limit) {
                rows_[at] = row;
                limit = at;
            }
            if (row == last_) {
                // The rest of the chain is the earlier node's, below the levels passed.
                for (int64_t l = 1; l < limit && l <= lastTop_; ++l) rows_[l] = lastRows_[l];
                limit = 1;
            }
        }
        top_ = level;
        last_ = node;
        lastTop_ = top_;
        for (int64_t l = 1; l <= top_; ++l) lastRows_[l] = rows_[l];
        return true;
    }
    int64_t Top() const { return top_; }
    const StoredRow* At(int64_t level) const { return rows_[level]; }

private:
    const TableDescriptor* table_;
    const StoredRow* rows_[kLevels] = {};
    const StoredRow* lastRows_[kLevels] = {};
    const StoredRow* last_ = nullptr;
    int64_t top_ = 0;
    int64_t lastTop_ = 0;
};

// The rest of a variable's path after a step predicate holds from an enclosing node to the
// node: the PATH below the enclosing node's matches it.
bool RestMatches(const StoredRow* node, const StoredRow* enclosing, const char* rest, uint32_t restLength,
                 bool pattern) {
    uint32_t nodeLength, enclosingLength;
    const char* path = NodePath(node, &nodeLength);
    NodePath(enclosing, &enclosingLength);
    if (nodeLength < enclosingLength) return false;
    const char* below = path + enclosingLength;
    const uint32_t belowLength = nodeLength - enclosingLength;
    if (restLength == 0) return belowLength == 0;
    if (!pattern) return belowLength == restLength && std::memcmp(below, rest, restLength) == 0;
    return MatchNodeName(below, rest) != 0;
}

// The rest of the path after the predicate, as RestMatches reads it.
struct PathRest {
    const char* Text;
    uint32_t Length;
    bool Pattern;
    char Copy[kMaxNodePathBytes + 1];

    bool Take(Interpreter& in, const TokenRecord& context) {
        Text = context.Text;
        Length = context.Length;
        Pattern = std::memchr(Text, '*', Length) != nullptr;
        if (!Pattern) return true;
        if (!CopyPathText(in, Text, Length, Copy)) return false;
        Text = Copy;
        return true;
    }
    bool Holds(const StoredRow* node, const StoredRow* enclosing) const {
        return RestMatches(node, enclosing, Text, Length, Pattern);
    }
};

bool StandsOnAncestors(const PathOperands& paths) {
    // An exact context path names one ancestor of each node, the nearest row of that PATH
    // before it, and a subtree groups the nodes below it. After "//" the nearest matching row
    // may be a node nested in that ancestor, or in another subtree before the node.
    const TokenRecord& context = paths.First();
    return paths.HasWildcard() && context.Text != nullptr &&
           std::memchr(context.Text, '|', context.Length) == nullptr;
}

bool FilterNodesByAncestors(Interpreter& in, const PathOperands& paths, SlotRowList& list, const uintptr_t* block) {
    const TokenRecord& context = paths.First();
    const uint32_t slot = static_cast<uint32_t>(context.Slot);
    PathRest rest;
    if (!rest.Take(in, context)) return false;
    AncestorWalk walk(context.Descriptor);
    // Nodes side by side share their enclosing nodes: each is tested once per level.
    struct Tested {
        const StoredRow* Row;
        int32_t Holds;
    };
    Tested tested[AncestorWalk::kLevels] = {};
    return KeepRowsThatHold(list, [&](StoredRow* node) {
        int32_t holds = 0;
        // The node itself first, then its ancestors from the nearest out: with an attribute
        // node its own row is no ancestor, but may be what the context path names.
        if (NodeIsAttribute(node) && AcceptedByName(node, paths) && rest.Holds(node, node)) {
            in.SetCurrentRow(slot, node);
            holds = ConditionHolds(in, block);
        }
        if (holds == 0 && walk.Reach(node)) {
            for (int64_t level = walk.Top(); level >= 1 && holds == 0; --level) {
                const StoredRow* enclosing = walk.At(level);
                if (enclosing == nullptr || !AcceptedByName(enclosing, paths) || !rest.Holds(node, enclosing))
                    continue;
                Tested& t = tested[level];
                if (t.Row != enclosing) {
                    in.SetCurrentRow(slot, const_cast<StoredRow*>(enclosing));
                    t = Tested{enclosing, ConditionHolds(in, block)};
                }
                holds = t.Holds;
            }
        }
        return holds;
    });
}

// A node a step predicate inside a node's subtree stands on for one candidate: of the
// candidate's own row and its ancestors below the context node, those that the path up to the
// predicate names and from which the rest of the path reaches the candidate, the one of that
// rank, counted from the nearest; null when there are fewer. Only a rest with "//" lets more
// than one of them reach the candidate.
StoredRow* EnclosingNodeOfRank(Interpreter& in, const PathOperands& paths, StoredRow* candidate,
                               const StoredRow* context, uint32_t rank, bool* mayGoOn) {
    *mayGoOn = false;
    PathRest rest;
    if (!rest.Take(in, paths.First())) return nullptr;
    const TableDescriptor* table = paths.First().Descriptor;
    int64_t limit = NodeLevel(candidate) + (NodeIsAttribute(candidate) ? 1 : 0);
    for (StoredRow* row = candidate; row != nullptr && row != context; row = PrevRow(table, row)) {
        if (row != candidate) {
            const int64_t level = NodeLevel(row);
            if (level < 1) break;
            if (NodeIsAttribute(row) || level >= limit) continue;
            limit = level;
        }
        if (!AcceptedByName(row, paths) || !rest.Holds(candidate, row)) continue;
        if (rank-- == 0) {
            *mayGoOn = rest.Pattern;
            return row;
        }
    }
    return nullptr;
}

}  // namespace

int32_t OpResetNodeVariable(Interpreter& in) {
    auto* path = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (path == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList* list = VariableList(in, *path);
    if (list == nullptr) return 0;
    BindEmpty(*list, path->Descriptor);
    return 1;
}

int32_t OpFilterNodesByCondition(Interpreter& in) {
    auto* variable = reinterpret_cast<const TokenRecord*>(in.PopValue());
    const uintptr_t* block = in.ProgramCounter;
    if (variable == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    SlotRowList* list = VariableList(in, *variable);
    if (list == nullptr) return 0;
    const uint32_t slot = static_cast<uint32_t>(variable->Slot);
    const uint32_t count = list->Count;
    if (!KeepRowsThatHold(*list, [&](StoredRow* node) {
            in.SetCurrentRow(slot, node);
            return ConditionHolds(in, block);
        }))
        return 0;
    in.SkipBlockUnlessRan(block, count > 0);
    return 1;
}

int32_t OpSelectNodesByName(Interpreter& in) {
    PathOperands paths;
    if (!PopPathOperands(in, &paths, false)) return 0;
    SlotRowList* list = VariableList(in, paths.First());
    if (list == nullptr) return 0;
    return SelectByScan(in, *list, paths.First().Descriptor,
                        [&](const StoredRow* row) { return AcceptedByName(row, paths); });
}

int32_t OpSelectNodesByIndex(Interpreter& in) {
    PathOperands paths;
    if (!PopPathOperands(in, &paths, false)) return 0;
    TokenRecord& first = paths.Records[0];
    SlotRowList* list = VariableList(in, first);
    if (list == nullptr) return 0;
    TableDescriptor* table = first.Descriptor;
    if (first.PathLength == 0 && first.ContextName == 0) return SelectTopElements(in, *list, table);
    if (first.PathLength == 0) {
        char key[24];
        const uint32_t length = static_cast<uint32_t>(Int64ToDecimal(first.ContextName, key));
        return SelectByPath(in, *list, table, key, length);
    }
    if (!paths.IsList()) {
        if (!paths.HasWildcard()) return SelectByPath(in, *list, table, first.PathText, first.PathLength);
        // A path ending in "*" has no last name to look up: it is found by a scan.
        if (first.ContextName <= 0)
            return SelectByScan(in, *list, table, [&](const StoredRow* row) { return AcceptedByName(row, paths); });
        return SelectByToken(in, *list, table, first.ContextName, first.PathText);
    }
    // Alternatives: the rows of the first popped alternative's last name that some alternative
    // accepts.
    if (!SelectByToken(in, *list, table, first.ContextName, nullptr)) return 0;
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

int32_t OpFilterNodesBySubtree(Interpreter& in) {
    PathOperands paths;
    if (!PopPathOperands(in, &paths, true)) return 0;
    const uintptr_t* block = in.ProgramCounter;
    SlotRowList* list = VariableList(in, paths.First());
    if (list == nullptr) return 0;
    const TableDescriptor* table = paths.First().Descriptor;
    const uint32_t slot = static_cast<uint32_t>(paths.First().Slot);
    const uint32_t count = list->Count;
    if (StandsOnAncestors(paths)) {
        if (!FilterNodesByAncestors(in, paths, *list, block)) return 0;
        in.SkipBlockUnlessRan(block, count > 0);
        return 1;
    }
    uint32_t i = 0, kept = 0;
    while (i < count) {
        MarkEnclosingSubtree(in, list->Rows[i], paths.Paths, paths.Count);
        // Without an enclosing node the marks reach the table's first row, and the group has
        // no node to test: it goes.
        StoredRow* anchor = in.Steps.SubtreeAnchor;
        int32_t holds = 0;
        if (anchor != nullptr) {
            in.SetCurrentRow(slot, anchor);
            holds = ConditionHolds(in, block);
        }
        const uint32_t groupStart = i;
        while (i < count && (list->Rows[i]->RowFlags & ROW_MARKED) != 0) {
            if (holds > 0) list->Rows[kept++] = list->Rows[i];
            ++i;
        }
        if (i == groupStart) ++i;  // a node that is no row of the table any more
        ClearRowMarks(table, anchor != nullptr ? anchor : FirstRow(table), in.Steps.SubtreeEnd);
        if (holds < 0) {
            KeepUntested(*list, kept, groupStart);
            return 0;
        }
    }
    list->Count = kept;
    in.SkipBlockUnlessRan(block, count > 0);
    return 1;
}

int32_t OpSelectRelativeNodes(Interpreter& in) {
    PathOperands paths;
    // The predicate of an enclosing statement's path, run in a subselect, tests that
    // statement's variable: its slot is negative.
    if (!PopPathOperands(in, &paths, true, PathSlots::OwnOrOuter)) return 0;
    const int32_t slot = paths.First().Slot;
    if (paths.First().PathLength == 0) {
        SetStepRow(in, slot, const_cast<StoredRow*>(in.Steps.StepContextNode));
        return 1;
    }
    if (in.Steps.StepContextNode == nullptr || in.Steps.StepCandidateNode == nullptr) {
        SetStepRow(in, slot, nullptr);
        return 1;
    }
    uint32_t contextLength;
    const char* context = NodePath(in.Steps.StepContextNode, &contextLength);
    for (uint32_t a = 0; a < paths.Count; ++a) {
        TokenRecord& path = paths.Records[a];
        const uint32_t length = contextLength + path.PathLength;
        if (length > kMaxNodePathBytes) return in.FailRun(ERR_NODE_PATH_TOO_LONG);
        char* text = paths.Texts[a];
        std::memmove(text + contextLength, path.PathText, path.PathLength);
        std::memcpy(text, context, contextLength);
        text[length] = 0;
        path.PathText = text;
        path.PathLength = length;
    }
    StoredRow* candidate = const_cast<StoredRow*>(in.Steps.StepCandidateNode);
    if (StandsOnAncestors(paths)) {
        const uint32_t selection = in.Steps.StepEnclosing.Count++;
        const bool chosen = selection < StepEnclosingChoice::kSelections;
        bool mayGoOn = false;
        StoredRow* node = EnclosingNodeOfRank(in, paths, candidate, in.Steps.StepContextNode,
                                              chosen ? in.Steps.StepEnclosing.Rank[selection] : 0, &mayGoOn);
        if (chosen) in.Steps.StepEnclosing.MayGoOn[selection] = mayGoOn;
        if (node == nullptr) in.Steps.StepEnclosing.Missed = true;
        SetStepRow(in, slot, node);
        return in.RunError == 0 ? 1 : 0;
    }
    StoredRow* found = FindPrecedingNodeByPaths(candidate, paths.Paths, paths.Count);
    // A row of that PATH before the context node lies in another node's subtree.
    const TableDescriptor* table = paths.First().Descriptor;
    bool inside = false;
    for (const StoredRow* row = candidate; found != nullptr && row != nullptr && !inside; row = PrevRow(table, row)) {
        inside = row == found;
        if (row == in.Steps.StepContextNode) break;
    }
    SetStepRow(in, slot, inside ? found : nullptr);
    return 1;
}

}  // namespace qarn
