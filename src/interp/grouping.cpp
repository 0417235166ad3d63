// The GROUP BY handlers: they cut the result into groups of equal keys, by hashing the key
// columns or by walking the duplicate chains of a non-unique index, and run the select list
// that follows (after the HAVING block, when there is one) once per group; each group that
// HAVING keeps gives the first row of its select list's result. The groups' results become the
// statement's result, and the handler leaves the program counter behind the select list.
#include "interp/grouping.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/projection.h"
#include "interp/row_buckets.h"
#include "interp/tuple_handlers.h"
#include "parser/opcode_table.h"
#include "storage/dictionary.h"
#include "storage/local_store.h"
#include "storage/shared_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// A set of the template's slots and columns with no rows, or null when the heap is exhausted.
RowSet* EmptyCopyOf(Interpreter& in, const RowSet* templateSet) {
    RowSet* set = in.TakeRowSet();
    if (set != nullptr) CopyRowSetShape(set, templateSet);
    return set;
}

bool IsSlotKey(const TokenRecord* key, uint32_t payloadBytes) {
    return key->Type == TK_IDENTIFIER && key->Descriptor != nullptr && key->Column < kMaxColumns && key->Slot >= 0 &&
           static_cast<uint64_t>(key->Slot + 1) * sizeof(StoredRow*) <= payloadBytes;
}

// What the groups of one statement share: the output set that their rows go to and the code
// that runs per group. A select list of computed values (OP_PROJECT_ROWS with no DISTINCT of an
// item before its items) is run here: its result columns are defined once, into Shape, and every
// group's tuples pass through one group set, so that a group of one tuple costs little more than
// its items' code. Any other select list runs whole, as a nested program, over a set per group.
struct GroupRun {
    RowSet* Output = nullptr;
    const uintptr_t* Having = nullptr;
    const uintptr_t* SelectList = nullptr;
    const uintptr_t* End = nullptr;  // behind the select list, once a group ran it
    const uintptr_t* Items = nullptr;  // the items of a select list of computed values, or null
    RowSet* Group = nullptr;  // the set every group's tuples pass through
    RowSet* Shape = nullptr;  // the result columns the items define
    // The items that defined Shape: a table column's record, null for a computed value.
    const TokenRecord* ColumnItems[kMaxResultColumns];
    uint32_t ItemCount = 0;
    bool Defined = false;
};

// Sets the run up for the select list at the program counter; for one of computed values it
// takes the group set (whose tuples are the nodes of another set when borrowed) and the shape.
// False with the run error set when the heap has no room.
bool StartGroups(Interpreter& in, GroupRun& run, const RowSet* tuples, bool borrowed) {
    run.SelectList = run.End = in.ProgramCounter;
    const uintptr_t* list = run.SelectList;
    if (list[0] != HandlerWord(OP_PROJECT_ROWS) || list[1] != HandlerWord(OP_END)) return true;
    in.ProgramCounter = list + 2;
    in.SkipBlock();
    const uintptr_t* itemsEnd = in.ProgramCounter;
    in.ProgramCounter = run.SelectList;
    // Whatever follows the items runs in the select list's run: only its end is done here.
    if (*itemsEnd != HandlerWord(OP_END)) return true;
    run.Group = EmptyCopyOf(in, tuples);
    run.Shape = run.Group != nullptr ? EmptyCopyOf(in, tuples) : nullptr;
    if (run.Shape == nullptr) {
        in.GiveBackRowSet(run.Group);
        run.Group = nullptr;
        return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    }
    run.Group->BorrowedNodes = borrowed ? 1 : 0;
    run.Shape->Projected = 1;
    run.Shape->ColumnCount = 0;
    run.Items = list + 2;
    run.End = itemsEnd + 1;
    return true;
}

// The set the next group's tuples go into: the run's group set, or a set of its own that the
// group's run takes; null with the run error set when the heap has no room.
RowSet* NextGroupSet(Interpreter& in, GroupRun& run, const RowSet* tuples) {
    if (run.Group != nullptr) return run.Group;
    RowSet* set = EmptyCopyOf(in, tuples);
    if (set == nullptr) in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    return set;
}

// After the last group, or a failed one: the output becomes the result, or goes.
void EndGroups(Interpreter& in, GroupRun& run, bool ok) {
    if (run.Group != nullptr) {
        if (in.ResultSet == run.Group) in.ResultSet = nullptr;
        in.GiveBackRowSet(run.Group);
        in.GiveBackRowSet(run.Shape);
    }
    if (!ok) {
        DropResultSet(in);
        FreeRowSet(run.Output);
        return;
    }
    in.ResultSet = run.Output;
    in.ProgramCounter = run.End;
}

// Appends a group's row, whose fields have the given kinds, to the output. fit: the output
// holds projected rows of groups before, which fixed the kinds of the computed columns, and the
// row fits them; false when it cannot, with the row freed.
bool AppendGroupRow(RowSet* output, RowNode* row, const int32_t* kinds, bool fit) {
    if (!fit) {
        ListAppend(&output->Nodes, row);
        return true;
    }
    if (AppendProjectedRow(output, row, kinds)) return true;
    FreeUnlinkedRowNode(output, row);
    return false;
}

// Gives the output the result columns of a group's shape, keeping its rows and blocks. Every
// group's select list defines the same columns; their kinds are the group's (kinds) for the
// first row, after that (fit) the ones the output's rows have been fitted to. Kept out of line:
// a select list of computed values gives the shape once, and its per-group loop stays small.
[[gnu::noinline]] void GiveGroupShape(RowSet* output, const RowSet* shape, const int32_t* kinds, bool fit) {
    const NodeList rows = output->Nodes;
    NodeBlock* const blocks = output->NodeBlocks;
    BlockPageMap* const pages = output->BlockPages;
    const size_t kindBytes = static_cast<size_t>(shape->ColumnCount > 0 ? shape->ColumnCount : 0) * sizeof(int32_t);
    int32_t fixed[kMaxResultColumns];
    std::memcpy(fixed, fit ? output->ColumnTypes : kinds, kindBytes);
    CopyRowSetShape(output, shape);
    std::memcpy(output->ColumnTypes, fixed, kindBytes);
    output->Nodes = rows;
    output->NodeBlocks = blocks;
    output->BlockPages = pages;
}

// The kinds of the fields of the row of ProjectionItems into kinds, when the items are those
// that defined the shape: a table column's field has its column's type, a computed one the
// kind of its value. False for other items.
bool KindsOfShapeItems(const Interpreter& in, const GroupRun& run, int32_t* kinds) {
    if (!run.Defined || in.ProjectionCount != run.ItemCount) return false;
    const RowSet* shape = run.Shape;
    int32_t c = 0;
    for (uint32_t i = 0; i < in.ProjectionCount; ++i) {
        const TokenRecord* item = in.ProjectionItems[i];
        const TokenRecord* column = run.ColumnItems[i];
        if (column == nullptr) {
            if (IsColumnItem(item)) return false;
            kinds[c++] = ProjectedKindOf(item->Type);
            continue;
        }
        if (item != column) return false;
        const int32_t width = item->Type == TK_ALL_COLUMNS ? static_cast<int32_t>(item->Descriptor->ColumnCount) : 1;
        for (int32_t w = 0; w < width; ++w, ++c) kinds[c] = shape->ColumnTypes[c];
    }
    return true;
}

// The items over the group's tuples as OP_PROJECT_ROWS runs them, the row of the first tuple
// kept: one tuple when an aggregate ran, else every tuple, whose rows are not kept but still
// fit the kinds of the computed columns (and turn the kept row's integers to doubles). The row
// goes to the output as a group's result does. Inlined into its one caller, which runs per group.
[[gnu::always_inline]] inline bool ProjectGroup(Interpreter& in, GroupRun& run, RowSet* group) {
    RowSet* shape = run.Shape;
    in.Aggregates.Found = 0;
    in.Aggregates.ArgumentsFrom = run.Items;
    in.Aggregates.TempCount = 0;
    RowNode* row = nullptr;
    // The kinds of the group's result columns.
    int32_t kinds[kMaxResultColumns];
    bool redefined = false;
    const uint32_t slots = static_cast<uint32_t>(group->SlotCount);
    for (RowNode* tuple = group->Nodes.First; tuple != nullptr; tuple = tuple->Next) {
        for (uint32_t s = 0; s < slots && s < kMaxTableSlots; ++s) in.SetCurrentRow(s, TupleRows(tuple)[s]);
        bool ok = in.RunCodeReset(run.Items) != 0 && PopProjectionItems(in);
        if (ok && row == nullptr) {
            // Nearly always the items of the groups before, whose columns the shape has.
            if (!KindsOfShapeItems(in, run, kinds)) {
                shape->ColumnCount = 0;
                ok = DefineProjectionColumns(in, shape);
                run.Defined = redefined = ok;
                run.ItemCount = in.ProjectionCount;
                for (uint32_t i = 0; ok && i < in.ProjectionCount; ++i)
                    run.ColumnItems[i] = IsColumnItem(in.ProjectionItems[i]) ? in.ProjectionItems[i] : nullptr;
                if (ok && !KindsOfShapeItems(in, run, kinds)) ok = in.Fail(ERR_INTERPRETER_OPERAND);
            }
            if (ok) {
                row = BuildProjectedRow(in, run.Output);
                ok = row != nullptr || in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
            }
        } else if (ok) {
            int32_t rowKinds[kMaxResultColumns];
            if (ProjectionKinds(in, rowKinds) != shape->ColumnCount || !FitRowKinds(shape, kinds, row, nullptr, rowKinds))
                ok = in.Fail(ERR_INTERPRETER_OPERAND);
        }
        if (!ok) {
            FreeUnlinkedRowNode(run.Output, row);
            return false;
        }
        in.ProjectionCount = 0;
        if (in.Aggregates.Found != 0) break;
    }
    if (row == nullptr) return true;
    const bool fit = run.Output->Nodes.First != nullptr;
    if (!AppendGroupRow(run.Output, row, kinds, fit)) return in.Fail(ERR_INTERPRETER_OPERAND);
    // The output has the shape's columns already, unless this group defined them anew.
    if (!fit || redefined) GiveGroupShape(run.Output, shape, kinds, fit);
    return true;
}

// Runs HAVING, when there is one, and the select list over a group; each group that HAVING
// keeps gives the output the first row of its select list's result. The group's set is the
// run's, whose tuples it lets go of, or one of the group's own, which the select list's run
// takes.
bool RunGroup(Interpreter& in, GroupRun& run, RowSet* group) {
    in.ResultSet = group;
    in.Aggregates.TempCount = 0;
    bool kept = true;
    if (run.Having != nullptr) {
        // The HAVING block's own aggregates re-run their arguments from its start.
        in.Aggregates.ArgumentsFrom = run.Having;
        int32_t holds = in.BlockIsTrue(run.Having);
        if (holds < 0) return false;
        kept = holds != 0;
        // A dropped group still runs the select list, over no rows, to pass it.
        if (!kept)
            while (group->Nodes.First != nullptr) DropRowNode(group, group->Nodes.First);
    }
    if (run.Items != nullptr) {
        // Over no rows, a select list of computed values gives no row and leaves the output as it is.
        const bool ok = !kept || ProjectGroup(in, run, group);
        if (group->BorrowedNodes != 0) group->Nodes = NodeList{};
        while (group->Nodes.First != nullptr) DropRowNode(group, group->Nodes.First);
        return ok;
    }
    RowSet* output = run.Output;
    const bool ran = in.RunCodeReset(run.SelectList) != 0;
    run.End = in.ProgramCounter;
    if (!ran) return false;
    RowSet* result = in.ResultSet;
    if (kept && result != nullptr) {
        // Groups before this one fixed the kinds of the computed columns; its row fits them.
        const bool fit = result->Projected != 0 && output->Nodes.First != nullptr;
        if (RowNode* first = result->Nodes.First) {
            RowNode* node = first;
            if (result->NodeBlocks == nullptr && result->BorrowedNodes == 0) {
                ListUnlink(&result->Nodes, first);
            } else {
                // A node of a block lives as long as its block; the output set needs its own.
                node = CloneRowNode(first, in.TuplePayloadSize);
                if (node == nullptr) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
            }
            if (!AppendGroupRow(output, node, result->ColumnTypes, fit)) return in.Fail(ERR_INTERPRETER_OPERAND);
        }
        GiveGroupShape(output, result, result->ColumnTypes, fit);
    }
    DropResultSet(in);
    return true;
}

}  // namespace

int32_t GroupByHash(Interpreter& in, int32_t having) {
    TupleKeys keys;
    while (in.StackTop != in.ValueStack) {
        auto* key = reinterpret_cast<TokenRecord*>(in.PopValue());
        if (key == nullptr) break;
        if (keys.Count == static_cast<int32_t>(kMaxResultColumns) || !IsSlotKey(key, in.TuplePayloadSize))
            return in.FailRun(ERR_INTERPRETER_OPERAND);
        keys.Slots[keys.Count] = static_cast<uint32_t>(key->Slot);
        keys.Classes[keys.Count] = Interpreter::StorageClassOf(*key);
        keys.Offsets[keys.Count] = Interpreter::FieldOffsetOf(*key);
        keys.Columns[keys.Count] = key->Column;
        ++keys.Count;
    }
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    const uintptr_t* havingBlock = having ? in.ProgramCounter : nullptr;
    if (in.ResultSet->Nodes.First == nullptr) {
        // The main program runs the select list once, over the empty result.
        if (having) in.SkipBlock();
        return 1;
    }
    if (in.ResultSet->Projected != 0) return in.FailRun(ERR_INTERPRETER_OPERAND);

    // The rows go into blocks of a set of their own, which every group borrows its nodes from:
    // a group's set frees none of them, and the blocks go when the last group has run.
    RowSet* tuples = EmptyCopyOf(in, in.ResultSet);
    if (tuples == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    const uint32_t rowCount = in.ResultSet->Nodes.Count;
    for (RowNode* node = in.ResultSet->Nodes.First; node != nullptr; node = node->Next) {
        RowNode* copy = AllocRowNode(tuples, rowCount, in.TuplePayloadSize);
        if (copy == nullptr) {
            FreeRowSet(tuples);
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        }
        CopyTupleRows(copy, node, in.TuplePayloadSize);
        ListAppend(&tuples->Nodes, copy);
    }
    DropResultSet(in);
    uint32_t bucketCount = 0;
    NodeList* buckets = SpreadIntoBuckets(&tuples->Nodes, keys, &bucketCount);
    RowSet* output = buckets != nullptr ? EmptyCopyOf(in, tuples) : nullptr;
    if (output == nullptr) {
        LocalStoreFree(buckets);
        FreeRowSet(tuples);
        return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    GroupRun run;
    run.Output = output;
    run.Having = havingBlock;
    if (having) in.SkipBlock();
    if (!StartGroups(in, run, tuples, true)) {
        LocalStoreFree(buckets);
        FreeRowSet(output);
        FreeRowSet(tuples);
        return 0;
    }
    const uint32_t slots = static_cast<uint32_t>(tuples->SlotCount);
    bool ok = true;
    for (uint32_t b = 0; ok && b < bucketCount; ++b) {
        while (ok && buckets[b].First != nullptr) {
            RowSet* group = NextGroupSet(in, run, tuples);
            ok = group != nullptr;
            if (!ok) break;
            group->BorrowedNodes = 1;
            TakeKeyGroup(&buckets[b], keys, &group->Nodes);
            // HAVING reads the keys from the group's first row, which stands last.
            for (uint32_t s = 0; s < slots && s < kMaxTableSlots && (s + 1) * sizeof(StoredRow*) <= in.TuplePayloadSize;
                 ++s)
                in.SetCurrentRow(s, TupleRows(group->Nodes.Last)[s]);
            ok = RunGroup(in, run, group);
        }
    }
    LocalStoreFree(buckets);
    EndGroups(in, run, ok);
    FreeRowSet(tuples);
    return ok ? 1 : 0;
}

int32_t GroupByIndex(Interpreter& in, int32_t having) {
    auto* key = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (key == nullptr || !IsSlotKey(key, in.TuplePayloadSize)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    TableDescriptor* table = key->Descriptor;
    // The index holds one table's rows: the rows of a product, or a key whose index has gone
    // since the program was built, are grouped by hashing.
    if (in.SlotCount != 1 || !ColumnSetHas(table->MultiSet, key->Column)) {
        if (!in.PushValue(reinterpret_cast<uintptr_t>(key))) return 0;
        return GroupByHash(in, having);
    }
    const uint32_t slot = static_cast<uint32_t>(key->Slot);
    DropResultSet(in);
    RowSet* tuples = NewRowSet();
    RowSet* output = tuples != nullptr ? NewRowSet() : nullptr;
    if (output == nullptr) {
        FreeRowSet(tuples);
        return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    tuples->SlotCount = output->SlotCount = 1;
    tuples->SlotTables[slot] = output->SlotTables[slot] = table;

    uint32_t count = 0;
    uint8_t* base = nullptr;
    int error = 0;
    void** heads = ScanIndexGroups(table, key->Column, &count, &base, &error);
    auto releaseHeads = [&]() {
        if (heads == nullptr) return;
        if (table->Shared != 0)
            SharedStoreFree(heads);
        else
            LocalStoreFree(heads);
    };
    if (heads == nullptr && error != 0) {
        FreeRowSet(tuples);
        FreeRowSet(output);
        return in.FailRun(static_cast<uint32_t>(error));
    }
    const uintptr_t* havingBlock = having ? in.ProgramCounter : nullptr;
    if (count == 0) {
        // The main program runs the select list once, over the empty result.
        releaseHeads();
        FreeRowSet(tuples);
        in.ResultSet = output;
        if (having) in.SkipBlock();
        return 1;
    }
    GroupRun run;
    run.Output = output;
    run.Having = havingBlock;
    if (having) in.SkipBlock();
    bool ok = StartGroups(in, run, tuples, false);
    for (uint32_t g = 0; ok && g < count; ++g) {
        RowSet* group = NextGroupSet(in, run, tuples);
        ok = group != nullptr;
        in.ResultSet = group;
        for (auto* dup = static_cast<const DupNode*>(heads[g]); ok && dup != nullptr;) {
            if (dup->Row != 0) {
                auto* row = reinterpret_cast<StoredRow*>(base + dup->Row);
                auto* node = static_cast<RowNode*>(LocalStoreAlloc(sizeof(RowNode) + in.TuplePayloadSize));
                if (node == nullptr) {
                    ok = in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
                    break;
                }
                std::memset(NodePayload(node), 0, in.TuplePayloadSize);
                TupleRows(node)[slot] = row;
                ListAppend(&group->Nodes, node);
                if (having) in.SetCurrentRow(slot, row);
            }
            dup = dup->Next != 0 ? reinterpret_cast<const DupNode*>(base + dup->Next) : nullptr;
        }
        if (ok) ok = RunGroup(in, run, group);
    }
    releaseHeads();
    EndGroups(in, run, ok);
    FreeRowSet(tuples);
    return ok ? 1 : 0;
}

}  // namespace qarn
