// The handlers that turn the table slots into the first tuple set: an empty result, the
// product of the slots' restricted lists, a nested-loop scan under a whole predicate, and the
// filter of a finished tuple set by a predicate block.
#include <bit>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

void ClearTuple(RowNode* node, uint32_t payloadBytes) {
    StoredRow** rows = TupleRows(node);
    for (uint32_t s = 0; s < payloadBytes / sizeof(StoredRow*); ++s) rows[s] = nullptr;
}

bool Restricted(const Interpreter& in, uint32_t slot) {
    return in.SlotRows[slot].Table != nullptr && in.SlotRows[slot].Table == in.SlotTables[slot];
}

}  // namespace

bool Interpreter::NewResultSet() {
    RowSet* set = TakeRowSet();
    if (set == nullptr) return false;
    set->SlotCount = static_cast<int32_t>(SlotCount);
    std::memcpy(set->SlotTables, SlotTables, sizeof SlotTables);
    GiveBackRowSet(ResultSet);
    ResultSet = set;
    return true;
}

int32_t Interpreter::OpNewRowSet() { return NewResultSet() ? 1 : 0; }

int32_t Interpreter::OpBuildTupleSet() {
    if (SlotCount * sizeof(StoredRow*) > TuplePayloadSize) return FailRun(ERR_INTERPRETER_OPERAND);
    if (!NewResultSet()) return 0;
    RowSet* set = ResultSet;
    std::memset(set->SlotTables, 0, sizeof set->SlotTables);
    // The smallest restricted slot seeds the set; the others are crossed in.
    int32_t seed = -1;
    for (uint32_t s = 0; s < SlotCount; ++s)
        if (Restricted(*this, s) && (seed < 0 || SlotRows[s].Count < SlotRows[seed].Count)) seed = static_cast<int32_t>(s);
    uint32_t first = seed < 0 ? 0 : static_cast<uint32_t>(seed);
    if (SlotCount > 0) {
        const SlotRowList& list = SlotRows[first];
        TableDescriptor* table = seed < 0 ? SlotTables[0] : list.Table;
        set->SlotTables[first] = table;
        uint32_t perBlock = seed < 0 ? (table != nullptr ? TableRowCount(table) : 0) : list.Count;
        uint32_t index = 0;
        StoredRow* row = seed < 0 ? (table != nullptr ? FirstRow(table) : nullptr) : (list.Count > 0 ? list.Rows[0] : nullptr);
        while (row != nullptr) {
            RowNode* node = AllocRowNode(set, perBlock, TuplePayloadSize);
            if (node == nullptr) return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
            ClearTuple(node, TuplePayloadSize);
            TupleRows(node)[first] = row;
            ListAppend(&set->Nodes, node);
            row = seed < 0 ? NextRow(table, row) : (++index < list.Count ? list.Rows[index] : nullptr);
        }
    }
    for (uint32_t s = 0; s < SlotCount; ++s) {
        if (s == first) continue;
        if (!CrossTupleSetWithSlot(set, s, Restricted(*this, s) ? SlotRows[s] : SlotRowList{}, SlotTables[s],
                                   TuplePayloadSize))
            return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    return 1;
}

int32_t Interpreter::NestedLoopScan(uint32_t level, const uintptr_t* block, bool* ran) {
    TableDescriptor* table = SlotTables[level];
    if (table == nullptr) return 1;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        SetCurrentRow(level, row);
        if (level + 1 < SlotCount) {
            if (NestedLoopScan(level + 1, block, ran) == 0) return 0;
            continue;
        }
        *ran = true;
        int32_t result = BlockIsTrue(block);
        if (result < 0) return 0;
        if (result == 0) continue;
        RowNode* node = AllocRowNode(ResultSet, 64, TuplePayloadSize);
        if (node == nullptr) return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        ClearTuple(node, TuplePayloadSize);
        for (uint32_t s = 0; s < SlotCount; ++s) TupleRows(node)[s] = CurrentRows[s];
        ListAppend(&ResultSet->Nodes, node);
    }
    return 1;
}

int32_t Interpreter::OpScanWithPredicate() {
    const uintptr_t* block = ProgramCounter;
    if (SlotCount * sizeof(StoredRow*) > TuplePayloadSize) return FailRun(ERR_INTERPRETER_OPERAND);
    if (!NewResultSet()) return 0;
    bool ran = false;
    if (SlotCount > 0 && NestedLoopScan(0, block, &ran) == 0) return 0;
    SkipBlockUnlessRan(block, ran);
    return 1;
}

int32_t Interpreter::OpFilterTupleSet() {
    const uintptr_t* block = ProgramCounter;
    if (ResultSet == nullptr && MaterializeJoinResult() == 0) return 0;
    bool ran = false;
    for (RowNode* tuple = ResultSet->Nodes.First; tuple != nullptr;) {
        RowNode* next = tuple->Next;
        for (uint32_t s = 0; s < SlotCount; ++s) SetCurrentRow(s, TupleRows(tuple)[s]);
        ran = true;
        int32_t result = BlockIsTrue(block);
        if (result < 0) return 0;
        if (result == 0) DropRowNode(ResultSet, tuple);
        tuple = next;
    }
    SkipBlockUnlessRan(block, ran);
    return 1;
}

int32_t Interpreter::OpJoinOperand() {
    uint64_t slots = static_cast<uint64_t>(PopValue());
    if (SlotCount * sizeof(StoredRow*) > TuplePayloadSize) return FailRun(ERR_INTERPRETER_OPERAND);
    if (SlotCount < 64) slots &= (uint64_t{1} << SlotCount) - 1;
    // The tuple sets that hold slots of the operand; the first of them takes in the others.
    RowSet* target = nullptr;
    uint64_t loose = slots;
    for (uint32_t i = 0; i < kTupleSetEntries; ++i) {
        RowSet* set = TupleSets[i];
        if (set == nullptr) continue;
        uint64_t covered = 0;
        for (uint64_t m = slots; m != 0; m &= m - 1) {
            uint32_t s = static_cast<uint32_t>(std::countr_zero(m));
            if (set->SlotTables[s] != nullptr) covered |= uint64_t{1} << s;
        }
        if (covered == 0) continue;
        loose &= ~covered;
        if (target == nullptr) {
            target = set;
            continue;
        }
        bool crossed = CrossTupleSets(target, set, TuplePayloadSize);
        target->NullSlotMask |= set->NullSlotMask;
        FreeRowSet(set);
        TupleSets[i] = nullptr;
        if (!crossed) return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    if (target != nullptr && loose == 0) return 1;
    if (target == nullptr) {
        // One empty tuple that the first slot's rows fill in place.
        for (uint32_t i = 0; i < kTupleSetEntries && target == nullptr; ++i) {
            if (TupleSets[i] != nullptr) continue;
            target = NewRowSet();
            if (target == nullptr) return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
            target->SlotCount = static_cast<int32_t>(SlotCount);
            TupleSets[i] = target;
        }
        if (target == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
        RowNode* seed = AllocRowNode(target, 1, TuplePayloadSize);
        if (seed == nullptr) return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        ClearTuple(seed, TuplePayloadSize);
        ListAppend(&target->Nodes, seed);
    }
    for (uint64_t m = loose; m != 0; m &= m - 1) {
        uint32_t s = static_cast<uint32_t>(std::countr_zero(m));
        if (!CrossTupleSetWithSlot(target, s, Restricted(*this, s) ? SlotRows[s] : SlotRowList{}, SlotTables[s],
                                   TuplePayloadSize))
            return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    }
    return 1;
}

int32_t Interpreter::MaterializeJoinResult() {
    const uintptr_t* saved = ProgramCounter;
    RowSet* result = nullptr;
    uint32_t first = 0;
    for (; first < kTupleSetEntries && result == nullptr; ++first) result = TupleSets[first];
    if (SlotCount < 1 || result == nullptr) {
        int32_t built = OpBuildTupleSet();
        ProgramCounter = saved;
        return built;
    }
    for (uint32_t i = first; i < kTupleSetEntries; ++i) {
        if (TupleSets[i] == nullptr) continue;
        bool crossed = CrossTupleSets(result, TupleSets[i], TuplePayloadSize);
        FreeRowSet(TupleSets[i]);
        TupleSets[i] = nullptr;
        if (!crossed) {
            ProgramCounter = saved;
            return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        }
    }
    for (uint32_t s = 0; s < SlotCount; ++s) {
        if (result->SlotTables[s] != nullptr) continue;
        if (!CrossTupleSetWithSlot(result, s, Restricted(*this, s) ? SlotRows[s] : SlotRowList{}, SlotTables[s],
                                   TuplePayloadSize)) {
            ProgramCounter = saved;
            return FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        }
    }
    FreeRowSet(ResultSet == result ? nullptr : ResultSet);
    ResultSet = result;
    // The set is the result now, owned as the result: no tuple-set entry may free it again.
    TupleSets[first - 1] = nullptr;
    ProgramCounter = saved;
    return 1;
}

}  // namespace qarn
