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

bool RunGroup(Interpreter& in, RowSet* group, RowSet* output, const uintptr_t* having, const uintptr_t* selectList) {
    in.ResultSet = group;
    in.Aggregates.TempCount = 0;
    bool kept = true;
    if (having != nullptr) {
        // The HAVING block's own aggregates re-run their arguments from its start.
        in.Aggregates.ArgumentsFrom = having;
        int32_t holds = in.BlockIsTrue(having);
        if (holds < 0) return false;
        kept = holds != 0;
        // A dropped group still runs the select list, over no rows, to pass it.
        if (!kept)
            while (group->Nodes.First != nullptr) DropRowNode(group, group->Nodes.First);
    }
    if (in.RunCodeReset(selectList) == 0) return false;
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
            if (!fit) {
                ListAppend(&output->Nodes, node);
            } else if (!AppendProjectedRow(output, node, result->ColumnTypes)) {
                LocalStoreFree(node);
                return in.Fail(ERR_INTERPRETER_OPERAND);
            }
        }
        NodeList rows = output->Nodes;
        // Every group's select list defines the same columns.
        const size_t kindBytes = static_cast<size_t>(result->ColumnCount > 0 ? result->ColumnCount : 0) * sizeof(int32_t);
        int32_t kinds[kMaxResultColumns];
        if (fit) std::memcpy(kinds, output->ColumnTypes, kindBytes);
        CopyRowSetShape(output, result);
        if (fit) std::memcpy(output->ColumnTypes, kinds, kindBytes);
        output->Nodes = rows;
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
    if (having) in.SkipBlock();
    const uintptr_t* selectList = in.ProgramCounter;
    const uintptr_t* end = selectList;
    const uint32_t slots = static_cast<uint32_t>(tuples->SlotCount);
    for (uint32_t b = 0; b < bucketCount; ++b) {
        while (buckets[b].First != nullptr) {
            RowSet* group = EmptyCopyOf(in, tuples);
            bool ok = group != nullptr || in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
            if (ok) {
                group->BorrowedNodes = 1;
                TakeKeyGroup(&buckets[b], keys, &group->Nodes);
                // HAVING reads the keys from the group's first row, which stands last.
                for (uint32_t s = 0;
                     s < slots && s < kMaxTableSlots && (s + 1) * sizeof(StoredRow*) <= in.TuplePayloadSize; ++s)
                    in.SetCurrentRow(s, TupleRows(group->Nodes.Last)[s]);
                ok = RunGroup(in, group, output, havingBlock, selectList);
                end = in.ProgramCounter;
            }
            if (!ok) {
                DropResultSet(in);
                LocalStoreFree(buckets);
                FreeRowSet(output);
                FreeRowSet(tuples);
                return 0;
            }
        }
    }
    LocalStoreFree(buckets);
    FreeRowSet(tuples);
    in.ResultSet = output;
    in.ProgramCounter = end;
    return 1;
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
    if (having) in.SkipBlock();
    const uintptr_t* selectList = in.ProgramCounter;
    const uintptr_t* end = selectList;
    for (uint32_t g = 0; g < count; ++g) {
        RowSet* group = EmptyCopyOf(in, tuples);
        bool ok = group != nullptr || in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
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
        if (ok) {
            ok = RunGroup(in, group, output, havingBlock, selectList);
            end = in.ProgramCounter;
        }
        if (!ok) {
            DropResultSet(in);
            releaseHeads();
            FreeRowSet(output);
            FreeRowSet(tuples);
            return 0;
        }
    }
    releaseHeads();
    FreeRowSet(tuples);
    in.ResultSet = output;
    in.ProgramCounter = end;
    return 1;
}

}  // namespace qarn
