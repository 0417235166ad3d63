// The handlers that turn the table slots into the first tuple set: an empty result, the
// product of the slots' restricted lists, a nested-loop scan under a whole predicate, and the
// filter of a finished tuple set by a predicate block.
#include "interp/tuple_handlers.h"

#include <bit>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// Sets every StoredRow pointer that fits in the payload to null, so any slot not yet crossed into
// the tuple reads as having no row; with 8-byte pointers, a 24-byte payload clears three slots.
void ClearTuple(RowNode* node, uint32_t payloadBytes) {
    StoredRow** rows = TupleRows(node);
    for (uint32_t s = 0; s < payloadBytes / sizeof(StoredRow*); ++s) rows[s] = nullptr;
}

// A slot counts as restricted only when its row list was made for the very table the slot holds
// now; a list left over from another table is ignored, and callers pass an empty SlotRowList in
// its place.
bool Restricted(const Interpreter& in, uint32_t slot) {
    return in.SlotRows[slot].Table != nullptr && in.SlotRows[slot].Table == in.SlotTables[slot];
}

}  // namespace

int32_t OpNewRowSet(Interpreter& in) { return in.NewResultSet() ? 1 : 0; }

int32_t OpBuildTupleSet(Interpreter& in) {
    // Each tuple stores one StoredRow pointer per slot, so the payload must hold them all; for
    // example, 3 slots need 24 bytes with 8-byte pointers.
    if (in.SlotCount * sizeof(StoredRow*) > in.TuplePayloadSize) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (!in.NewResultSet()) return 0;
    RowSet* set = in.ResultSet;
    std::memset(set->SlotTables, 0, sizeof set->SlotTables);
    // The smallest restricted slot seeds the set; the others are crossed in.
    int32_t seed = -1;
    // The strict < keeps the lowest slot on ties; with restricted counts 5 at slot 0 and 2 at slot
    // 2, slot 2 seeds the set.
    for (uint32_t s = 0; s < in.SlotCount; ++s)
        if (Restricted(in, s) && (seed < 0 || in.SlotRows[s].Count < in.SlotRows[seed].Count))
            seed = static_cast<int32_t>(s);
    // With no restricted slot, slot 0 seeds the set instead by walking its whole table.
    uint32_t first = seed < 0 ? 0 : static_cast<uint32_t>(seed);
    if (in.SlotCount > 0) {
        const SlotRowList& list = in.SlotRows[first];
        TableDescriptor* table = seed < 0 ? in.SlotTables[0] : list.Table;
        set->SlotTables[first] = table;
        // The number of seed rows about to be appended, passed to AllocRowNode with every node of
        // this loop.
        uint32_t perBlock = seed < 0 ? (table != nullptr ? TableRowCount(table) : 0) : list.Count;
        uint32_t index = 0;
        StoredRow* row = seed < 0 ? (table != nullptr ? FirstRow(table) : nullptr) : (list.Count > 0 ? list.Rows[0] : nullptr);
        while (row != nullptr) {
            RowNode* node = AllocRowNode(set, perBlock, in.TuplePayloadSize);
            if (node == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
            ClearTuple(node, in.TuplePayloadSize);
            TupleRows(node)[first] = row;
            ListAppend(&set->Nodes, node);
            // Advances along the table when no slot is restricted, and along the row list
            // otherwise; both end on nullptr.
            row = seed < 0 ? NextRow(table, row) : (++index < list.Count ? list.Rows[index] : nullptr);
        }
    }
    for (uint32_t s = 0; s < in.SlotCount; ++s) {
        // The seed slot already stands in every tuple, so only the other slots are crossed in.
        if (s == first) continue;
        if (!CrossTupleSetWithSlot(set, s, Restricted(in, s) ? in.SlotRows[s] : SlotRowList{}, in.SlotTables[s],
                                   in.TuplePayloadSize))
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    return 1;
}

namespace {

// Recurses one level per slot, so the innermost call sees one row fixed for every slot, evaluates
// the block there, and appends a tuple when it holds. A slot without a table returns at once, so
// no tuple comes from that branch. A 0 returned at any depth stops every level above it.
int32_t NestedLoopScan(Interpreter& in, uint32_t level, const uintptr_t* block, bool* ran) {
    TableDescriptor* table = in.SlotTables[level];
    if (table == nullptr) return 1;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        in.SetCurrentRow(level, row);
        if (level + 1 < in.SlotCount) {
            if (NestedLoopScan(in, level + 1, block, ran) == 0) return 0;
            continue;
        }
        *ran = true;
        int32_t result = in.BlockIsTrue(block);
        // A negative result ends the whole scan with 0, and the tuples appended so far stay in the
        // result set.
        if (result < 0) return 0;
        if (result == 0) continue;
        RowNode* node = AllocRowNode(in.ResultSet, 64, in.TuplePayloadSize);
        if (node == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        ClearTuple(node, in.TuplePayloadSize);
        // The tuple copies the rows that SetCurrentRow fixed at each level.
        for (uint32_t s = 0; s < in.SlotCount; ++s) TupleRows(node)[s] = in.CurrentRows[s];
        ListAppend(&in.ResultSet->Nodes, node);
    }
    return 1;
}

}  // namespace

int32_t OpScanWithPredicate(Interpreter& in) {
    // The predicate block begins at the program counter as this handler finds it.
    const uintptr_t* block = in.ProgramCounter;
    if (in.SlotCount * sizeof(StoredRow*) > in.TuplePayloadSize) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (!in.NewResultSet()) return 0;
    bool ran = false;
    if (in.SlotCount > 0 && NestedLoopScan(in, 0, block, &ran) == 0) return 0;
    in.SkipBlockUnlessRan(block, ran);
    return 1;
}

int32_t OpFilterTupleSet(Interpreter& in) {
    const uintptr_t* block = in.ProgramCounter;
    // A filter with no result yet first builds one from the tuple sets and slots.
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    bool ran = false;
    for (RowNode* tuple = in.ResultSet->Nodes.First; tuple != nullptr;) {
        // The next node is read before the block is evaluated, because DropRowNode may take the
        // current node out of the list.
        RowNode* next = tuple->Next;
        // Each tuple's rows become the current rows, so the block reads this tuple's values.
        for (uint32_t s = 0; s < in.SlotCount; ++s) in.SetCurrentRow(s, TupleRows(tuple)[s]);
        ran = true;
        int32_t result = in.BlockIsTrue(block);
        if (result < 0) return 0;
        if (result == 0) DropRowNode(in.ResultSet, tuple);
        tuple = next;
    }
    in.SkipBlockUnlessRan(block, ran);
    return 1;
}

int32_t OpJoinOperand(Interpreter& in) {
    uint64_t slots = static_cast<uint64_t>(in.PopValue());
    if (in.SlotCount * sizeof(StoredRow*) > in.TuplePayloadSize) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // Bits beyond the slot count are cleared; with 3 slots, the mask 0b1101 becomes 0b101. With 64
    // or more slots the mask is kept whole, because the shift would overflow.
    if (in.SlotCount < 64) slots &= (uint64_t{1} << in.SlotCount) - 1;
    // The tuple sets that hold slots of the operand; the first of them takes in the others.
    RowSet* target = nullptr;
    uint64_t loose = slots;
    for (uint32_t i = 0; i < kTupleSetEntries; ++i) {
        RowSet* set = in.TupleSets[i];
        if (set == nullptr) continue;
        uint64_t covered = 0;
        // Visits each set bit once: countr_zero gives the index of the lowest set bit, and m & (m
        // - 1) then clears that bit.
        for (uint64_t m = slots; m != 0; m &= m - 1) {
            uint32_t s = static_cast<uint32_t>(std::countr_zero(m));
            if (set->SlotTables[s] != nullptr) covered |= uint64_t{1} << s;
        }
        if (covered == 0) continue;
        // Slots that some tuple set already holds need no crossing with their rows later on.
        loose &= ~covered;
        if (target == nullptr) {
            target = set;
            continue;
        }
        bool crossed = CrossTupleSets(target, set, in.TuplePayloadSize);
        // The freed set's null-slot marks are carried over to the target before that set goes.
        target->NullSlotMask |= set->NullSlotMask;
        // The set is freed and its entry cleared even when the crossing failed, so no entry keeps
        // a set that is half merged.
        FreeRowSet(set);
        in.TupleSets[i] = nullptr;
        if (!crossed) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    // Every slot of the mask already lies in the target, so nothing remains to cross.
    if (target != nullptr && loose == 0) return 1;
    if (target == nullptr) {
        // One empty tuple that the first slot's rows fill in place.
        for (uint32_t i = 0; i < kTupleSetEntries && target == nullptr; ++i) {
            if (in.TupleSets[i] != nullptr) continue;
            target = NewRowSet();
            if (target == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
            target->SlotCount = static_cast<int32_t>(in.SlotCount);
            in.TupleSets[i] = target;
        }
        if (target == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
        // A single all-null tuple, so that crossing it with each slot in turn gives the plain
        // product of those slots.
        RowNode* seed = AllocRowNode(target, 1, in.TuplePayloadSize);
        if (seed == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        ClearTuple(seed, in.TuplePayloadSize);
        ListAppend(&target->Nodes, seed);
    }
    for (uint64_t m = loose; m != 0; m &= m - 1) {
        uint32_t s = static_cast<uint32_t>(std::countr_zero(m));
        if (!CrossTupleSetWithSlot(target, s, Restricted(in, s) ? in.SlotRows[s] : SlotRowList{}, in.SlotTables[s],
                                   in.TuplePayloadSize))
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    return 1;
}

int32_t MaterializeJoinResult(Interpreter& in) {
    // Restored on every return, so the calling handler goes on from the program counter it had.
    const uintptr_t* saved = in.ProgramCounter;
    // first stands past the entry that holds the first tuple set.
    uint32_t first = 0;
    // The four-at-a-time scan below reads entries first to first + 3, so the entry count must be a
    // multiple of four.
    static_assert(kTupleSetEntries % 4 == 0);
    // Skips four empty entries at a time by ORing their pointers, then steps one by one; if entry
    // 9 is the first set, the scan stops at 8, then at 9, and first ends as 10.
    while (first < kTupleSetEntries &&
           (reinterpret_cast<uintptr_t>(in.TupleSets[first]) | reinterpret_cast<uintptr_t>(in.TupleSets[first + 1]) |
            reinterpret_cast<uintptr_t>(in.TupleSets[first + 2]) |
            reinterpret_cast<uintptr_t>(in.TupleSets[first + 3])) == 0)
        first += 4;
    while (first < kTupleSetEntries && in.TupleSets[first] == nullptr) ++first;
    RowSet* result = first < kTupleSetEntries ? in.TupleSets[first++] : nullptr;
    // With no slots or no tuple set, the result is built straight from the slots.
    if (in.SlotCount < 1 || result == nullptr) {
        int32_t built = OpBuildTupleSet(in);
        in.ProgramCounter = saved;
        return built;
    }
    for (uint32_t i = first; i < kTupleSetEntries; ++i) {
        if (in.TupleSets[i] == nullptr) continue;
        // Every later tuple set is crossed into the first set and freed, which leaves the entries
        // empty.
        bool crossed = CrossTupleSets(result, in.TupleSets[i], in.TuplePayloadSize);
        FreeRowSet(in.TupleSets[i]);
        in.TupleSets[i] = nullptr;
        if (!crossed) {
            in.ProgramCounter = saved;
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        }
    }
    // Slots that no tuple set held are crossed in last, with their restricted rows or their whole
    // tables.
    for (uint32_t s = 0; s < in.SlotCount; ++s) {
        if (result->SlotTables[s] != nullptr) continue;
        if (!CrossTupleSetWithSlot(result, s, Restricted(in, s) ? in.SlotRows[s] : SlotRowList{}, in.SlotTables[s],
                                   in.TuplePayloadSize)) {
            in.ProgramCounter = saved;
            return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        }
    }
    // The previous result set is freed, unless it is the same set that becomes the result.
    FreeRowSet(in.ResultSet == result ? nullptr : in.ResultSet);
    in.ResultSet = result;
    // The set is the result now, owned as the result: no tuple-set entry may free it again.
    in.TupleSets[first - 1] = nullptr;
    in.ProgramCounter = saved;
    return 1;
}

}  // namespace qarn
