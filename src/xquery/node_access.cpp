// Node access of the XQuery handlers: typed values of node rows, the search for rows by PATH
// before a row, the marking of a node's enclosing subtree, the walk over the rows of a
// context node's subtree that match a step, and the test of a step's predicate. Path tests
// are text tests on PATH; subtree walks follow LEVEL and ATTRIB only, so one pass over the
// subtree serves any step.
#include "xquery/node_access.h"

#include "interp/interpreter.h"
#include "interp/value_view.h"
#include "storage/table_access.h"
#include "util/date_parse.h"
#include "util/error_list.h"
#include "util/like_pattern.h"
#include "util/strings.h"

namespace qarn {

bool AppendNodeList(Interpreter& in, uint32_t list, StoredRow* row) {
    const uint32_t error = in.Xml.AppendNode(list, row);
    return error == 0 || in.Fail(error);
}

bool PathTextEquals(const char* path, uint32_t length, const TokenRecord& record) {
    if (length != record.PathLength) return false;
    if (length == 0) return true;
    return MemCompareFromEnd(path, record.PathText, static_cast<int32_t>(length)) < 0;
}

bool PathTextMatches(const char* path, uint32_t length, const TokenRecord& record, bool pattern) {
    if (pattern) return record.PathText != nullptr && MatchNodeName(path, record.PathText) != 0;
    return PathTextEquals(path, length, record);
}

namespace {

// A parse of VALUE by one of the date readers; errors go to the run.
int64_t ParseNodeDate(Interpreter& in, const StoredRow* node, int32_t type) {
    uint32_t length;
    const char* text = GetNodeValueString(node, &length);
    DateTimeText scratch;
    int32_t error = 0;
    const int32_t order = in.Context.Settings.InputDateOrder;
    DateTimeTicks ticks = type == XV_DATE   ? ParseDate(&scratch, text, static_cast<int32_t>(length), order, &error)
                          : type == XV_TIME ? ParseTime(&scratch, text, static_cast<int32_t>(length), &error)
                                            : ParseDateTime(&scratch, text, static_cast<int32_t>(length), order, &error);
    if (ticks == INVALID_TICKS) in.RunError = error != 0 ? static_cast<uint32_t>(error) : uint32_t{ERR_DATE_VALUE};
    return ticks;
}

// An element-only or attribute-only step: each alternative's own, of which only the
// elements-only kind holds among several alternatives.
bool KindFits(const StoredRow* row, const TokenRecord& path, uint32_t count) {
    if (path.ContextName == kStepElementsOnly) return !NodeIsAttribute(row);
    if (path.ContextName == kStepAttributesOnly && count == 1) return NodeIsAttribute(row);
    return true;
}

bool PathListIsPattern(const TokenRecord& first) { return (first.Flags & TF_PATH_WILDCARD) != 0; }

// A row lies in the context's subtree while its PATH is longer than the context's and it is
// deeper, or one of the context's attribute rows.
bool InSubtree(const StoredRow* row, int64_t level, uint32_t prefixLength) {
    uint32_t length;
    NodePath(row, &length);
    if (length <= prefixLength) return false;
    const int64_t rowLevel = NodeLevel(row);
    return rowLevel > level || (rowLevel == level && NodeIsAttribute(row));
}

}  // namespace

int64_t GetNodeValueDate(Interpreter& in, const StoredRow* node) { return ParseNodeDate(in, node, XV_DATE); }
int64_t GetNodeValueTime(Interpreter& in, const StoredRow* node) { return ParseNodeDate(in, node, XV_TIME); }
int64_t GetNodeValueDateTime(Interpreter& in, const StoredRow* node) { return ParseNodeDate(in, node, XV_DATETIME); }

bool NodeValueOf(Interpreter& in, const StoredRow* node, int32_t type, uint32_t testedColumn, ValueView* out) {
    *out = ValueView{VIEW_INT, 0, 0, nullptr, 0};
    if (ValueTypeReadsValue(type) && NodeValueIsNull(node)) return false;
    switch (type) {
        case XV_INTEGER: out->Int = GetNodeValueInt64(node); return true;
        case XV_DOUBLE: out->Kind = VIEW_DOUBLE; out->Double = GetNodeValueDouble(node); return true;
        case XV_BOOLEAN: out->Int = GetNodeValueBool(node) ? 1 : 0; return true;
        case XV_NAME: out->Int = NodeToken(node); return true;
        case XV_IS_NULL: out->Int = RowIsNull(node, testedColumn) ? 1 : 0; return true;
        case XV_IS_NOT_NULL: out->Int = RowIsNull(node, testedColumn) ? 0 : 1; return true;
        case XV_POSITION: out->Int = NodePosition(node); return true;
        case XV_NODE_ID: out->Int = NodeId(node); return true;
        case XV_DATE: case XV_TIME: case XV_DATETIME:
            out->Int = ParseNodeDate(in, node, type);
            return out->Int != INVALID_TICKS;
        default:
            out->Kind = VIEW_TEXT;
            out->Text = GetNodeValueString(node, &out->Length);
            return true;
    }
}

StoredRow* FindPrecedingNodeByPath(const TableDescriptor* table, StoredRow* row, const TokenRecord& path) {
    const bool pattern = (path.ExtraFlags & TX_VARIABLE_WILDCARD) != 0;
    for (; row != nullptr; row = PrevRow(table, row)) {
        uint32_t length;
        const char* text = NodePath(row, &length);
        if (PathTextMatches(text, length, path, pattern)) return row;
    }
    return nullptr;
}

StoredRow* FindPrecedingNodeByPaths(StoredRow* row, const TokenRecord* const* paths, uint32_t count) {
    if (count == 0) return nullptr;
    const TableDescriptor* table = paths[0]->Descriptor;
    const bool pattern = PathListIsPattern(*paths[0]);
    for (; row != nullptr; row = PrevRow(table, row)) {
        uint32_t length;
        const char* text = NodePath(row, &length);
        for (uint32_t i = 0; i < count; ++i)
            if (PathTextMatches(text, length, *paths[i], pattern)) return row;
    }
    return nullptr;
}

void MarkEnclosingSubtree(Interpreter& in, StoredRow* start, const TokenRecord* const* paths, uint32_t count) {
    in.Steps.SubtreeAnchor = in.Steps.SubtreeEnd = nullptr;
    if (start == nullptr || count == 0) return;
    const TableDescriptor* table = paths[0]->Descriptor;
    const bool pattern = PathListIsPattern(*paths[0]);
    StoredRow* row = start;
    for (; row != nullptr; row = PrevRow(table, row)) {
        MarkRow(row, true);
        uint32_t length;
        const char* text = NodePath(row, &length);
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i) found = PathTextMatches(text, length, *paths[i], pattern);
        if (found) break;
    }
    // No row on the paths: the whole table up to the start row is the subtree, and so is the
    // rest of it.
    in.Steps.SubtreeAnchor = row;
    const int64_t anchorLevel = row != nullptr ? NodeLevel(row) : 0;
    row = NextRow(table, start);
    while (row != nullptr && NodeIsAttribute(row)) {
        MarkRow(row, true);
        row = NextRow(table, row);
    }
    while (row != nullptr && NodeLevel(row) > anchorLevel) {
        MarkRow(row, true);
        row = NextRow(table, row);
    }
    in.Steps.SubtreeEnd = row;
}

namespace {

bool NodeMatchesStep(Interpreter& in, const StoredRow* context, StoredRow* row, const TokenRecord* const* paths,
                     uint32_t count, uint32_t prefixLength) {
    const TokenRecord& first = *paths[0];
    uint32_t length;
    const char* text = NodePath(row, &length);
    const bool pattern = PathListIsPattern(first);
    bool matched = false;
    for (uint32_t i = 0; i < count && !matched; ++i)
        matched = KindFits(row, *paths[i], count) &&
                  PathTextMatches(text + prefixLength, length - prefixLength, *paths[i], pattern);
    if (!matched) return false;
    return StepPredicateCode(first) == nullptr || EvalStepPredicate(in, context, row, first) != 0;
}

}  // namespace

StoredRow* FindNextMatchingDescendant(Interpreter& in, const StoredRow* context, StoredRow* row,
                                      const TokenRecord* const* paths, uint32_t count, int64_t* level,
                                      uint32_t prefixLength) {
    if (count == 0 || row == nullptr) return nullptr;
    // An empty step is the context itself, once.
    if (paths[0]->PathLength == 0) {
        if (*level == 0) return nullptr;
        *level = 0;
        return row;
    }
    const TableDescriptor* table = paths[0]->Descriptor;
    for (StoredRow* next = NextRow(table, row); next != nullptr; next = NextRow(table, next)) {
        if (!InSubtree(next, *level, prefixLength)) return nullptr;
        if (NodeMatchesStep(in, context, next, paths, count, prefixLength)) return next;
        if (in.RunError != 0) return nullptr;
    }
    return nullptr;
}

bool CollectMatchingDescendants(Interpreter& in, uint32_t list, const StoredRow* context, StoredRow* start,
                                const TokenRecord* const* paths, uint32_t count, int64_t level, uint32_t prefixLength) {
    if (count == 0 || start == nullptr) return true;
    const uint32_t index = in.Xml.NodeListPair + list;
    if (paths[0]->PathLength == 0) {
        const uintptr_t* code = StepPredicateCode(*paths[0]);
        if (code != nullptr && EvalStepPredicate(in, context, start, *paths[0]) == 0) return in.RunError == 0;
        return AppendNodeList(in, index, start);
    }
    const TableDescriptor* table = paths[0]->Descriptor;
    for (StoredRow* row = NextRow(table, start); row != nullptr; row = NextRow(table, row)) {
        if (!InSubtree(row, level, prefixLength)) break;
        if (NodeMatchesStep(in, context, row, paths, count, prefixLength)) {
            if (!AppendNodeList(in, index, row)) return false;
        } else if (in.RunError != 0) {
            return false;
        }
    }
    return true;
}

StoredRow* PathContextRow(const Interpreter& in, const TokenRecord& path) {
    const int32_t slot = path.Slot;
    if (slot < -static_cast<int32_t>(kMaxTableSlots) || slot >= static_cast<int32_t>(kMaxTableSlots)) return nullptr;
    const uint32_t index = static_cast<uint32_t>(slot + static_cast<int32_t>(kMaxTableSlots));
    if ((path.ExtraFlags & TX_TUPLE_NODE) != 0 && (in.Steps.TupleNodeSlots & (uint64_t{1} << index)) != 0)
        return in.Steps.TupleNodes[index];
    return in.CurrentRows[slot];
}

void SetStepRow(Interpreter& in, int32_t slot, StoredRow* row) {
    if (slot >= 0) in.SetCurrentRow(static_cast<uint32_t>(slot), row);
    else in.CurrentRows[slot] = row;
}

int32_t EvalStepPredicate(Interpreter& in, const StoredRow* context, StoredRow* candidate, const TokenRecord& path) {
    const uintptr_t* code = StepPredicateCode(path);
    // A negative slot is a variable of an enclosing statement: its node under test stands
    // among the outer rows of this run.
    const int32_t slot = path.Slot;
    if (code == nullptr || slot < -static_cast<int32_t>(kMaxTableSlots) || slot >= static_cast<int32_t>(kMaxTableSlots))
        return 0;
    // A predicate inside a predicate takes the next pair of node lists.
    if (in.Xml.NodeListPair + 2 >= kNodeListCount) {
        in.RunError = ERR_STEP_PREDICATES_TOO_DEEP;
        return 0;
    }
    StoredRow* savedRow = in.CurrentRows[slot];
    // The first predicate to put a node under test in the slot keeps the variable's own node;
    // a predicate nested in it finds that one kept already.
    const uint64_t bit = uint64_t{1} << static_cast<uint32_t>(slot + static_cast<int32_t>(kMaxTableSlots));
    const uint64_t savedSlots = in.Steps.TupleNodeSlots;
    if ((in.Steps.TupleNodeSlots & bit) == 0) {
        in.Steps.TupleNodes[slot + static_cast<int32_t>(kMaxTableSlots)] = savedRow;
        in.Steps.TupleNodeSlots |= bit;
    }
    const uint32_t savedTemporaries = in.TemporaryCount;
    const uintptr_t* savedCounter = in.ProgramCounter;
    const uint32_t savedValueIndex = in.Subselects.ValueIndex, savedSetIndex = in.Subselects.SetIndex;
    const uint32_t savedPair = in.Xml.NodeListPair;
    const StoredRow* savedContext = in.Steps.StepContextNode;
    const StoredRow* savedCandidate = in.Steps.StepCandidateNode;
    uintptr_t* savedTop = in.StackTop;
    const StepEnclosingChoice savedChoice = in.Steps.StepEnclosing;

    in.Steps.StepContextNode = context;
    in.Steps.StepCandidateNode = candidate;
    in.Xml.NodeListPair = savedPair + 2;
    in.Steps.StepEnclosing = StepEnclosingChoice{};
    int32_t result = 0;
    for (;;) {
        SetStepRow(in, slot, candidate);
        in.Steps.StepEnclosing.Count = 0;
        in.Steps.StepEnclosing.Missed = false;
        if (in.RunCodeKeepTemps(code) != 0 && in.StackTop != savedTop) {
            auto* value = reinterpret_cast<const TokenRecord*>(in.PopValue());
            result = value != nullptr && value->IntValue != 0 ? 1 : 0;
        }
        // A run whose step stood on no node, its enclosing nodes used up, tried none: what
        // its terms answer over no node ("not(x)" holds there) is no answer.
        if (in.Steps.StepEnclosing.Missed) result = 0;
        in.StackTop = savedTop;
        in.TemporaryCount = savedTemporaries;
        in.Subselects.ValueIndex = savedValueIndex;
        in.Subselects.SetIndex = savedSetIndex;
        if (result != 0 || in.RunError != 0) break;
        // The predicate holds when it holds on some of the nodes it may stand on: the last
        // selection that has a further one takes it, and those after it start again.
        uint32_t i = in.Steps.StepEnclosing.Count < StepEnclosingChoice::kSelections ? in.Steps.StepEnclosing.Count
                                                                                     : StepEnclosingChoice::kSelections;
        while (i > 0 && !in.Steps.StepEnclosing.MayGoOn[i - 1]) --i;
        if (i == 0) break;
        ++in.Steps.StepEnclosing.Rank[i - 1];
        for (uint32_t j = i; j < StepEnclosingChoice::kSelections; ++j) in.Steps.StepEnclosing.Rank[j] = 0;
    }
    SetStepRow(in, slot, savedRow);
    in.Steps.TupleNodeSlots = savedSlots;
    in.ProgramCounter = savedCounter;
    in.Xml.NodeListPair = savedPair;
    in.Steps.StepContextNode = savedContext;
    in.Steps.StepCandidateNode = savedCandidate;
    in.Steps.StepEnclosing = savedChoice;
    return result;
}

bool PopPathList(Interpreter& in, const TokenRecord** paths, uint32_t* count) {
    auto* top = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (top == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    uint32_t n = 1;
    if ((top->Flags & TF_PATH_ALTERNATIVES) != 0) {
        if (top->IntValue < 1 || top->IntValue > static_cast<int64_t>(kMaxPathAlternatives))
            return in.Fail(ERR_INTERPRETER_OPERAND);
        n = static_cast<uint32_t>(top->IntValue);
    }
    paths[n - 1] = top;
    for (uint32_t i = n - 1; i-- > 0;) {
        paths[i] = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (paths[i] == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    }
    // A negative slot names a variable of the enclosing statement, whose current node an SQL
    // subselect reads from the rows its run was given.
    if (paths[0]->Slot < -static_cast<int32_t>(kMaxTableSlots) || paths[0]->Slot >= static_cast<int32_t>(kMaxTableSlots) ||
        paths[0]->Descriptor == nullptr)
        return in.Fail(ERR_INTERPRETER_OPERAND);
    *count = n;
    return true;
}

namespace {

StoredRow* CurrentNodeOfPaths(const Interpreter& in, const TokenRecord* const* paths, uint32_t count) {
    // A negative slot is a variable of an enclosing statement, its node among the outer rows.
    return count == 0 ? nullptr : PathContextRow(in, *paths[0]);
}

bool LetHoldsNodes(const TokenRecord* const* paths, uint32_t count) { return count > 0 && HoldsLetNodes(*paths[0]); }

}  // namespace

CurrentNodeWalk::CurrentNodeWalk(Interpreter& in, const TokenRecord* const* paths, uint32_t count)
    : CurrentNodeWalk(in, paths, count, LetHoldsNodes(paths, count) ? nullptr : CurrentNodeOfPaths(in, paths, count)) {
    // The LET variable's current row is the first row of its run, no node of the table.
    if (!LetHoldsNodes(paths, count)) return;
    Let_ = true;
    LetNodes_ = LetNodeWalk(paths[0]->LetTable, CurrentNodeOfPaths(in, paths, count));
}

CurrentNodeWalk::CurrentNodeWalk(Interpreter& in, const TokenRecord* const* paths, uint32_t count, StoredRow* context)
    : In_(in), Paths_(paths), Count_(count), Context_(context), Row_(context), Level_(0), PrefixLength_(0) {
    if (Context_ == nullptr) return;
    NodePath(Context_, &PrefixLength_);
    Level_ = NodeLevel(Context_);
}

StoredRow* CurrentNodeWalk::Next() {
    if (Let_) return LetNodes_.Next();
    if (Row_ == nullptr) return nullptr;
    Row_ = FindNextMatchingDescendant(In_, Context_, Row_, Paths_, Count_, &Level_, PrefixLength_);
    return Row_;
}

}  // namespace qarn
