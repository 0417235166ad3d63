// The interpreter object, the run loop, the value stack and the temporaries, and the clean-up
// after a run (see interpreter.h).
#include "interp/interpreter.h"

#include <cstring>

#include "interp/data_changes.h"
#include "interp/subselects.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

Interpreter* Interpreter::Create(const StatementContext& context) {
    auto* interpreter = static_cast<Interpreter*>(LocalStoreAlloc(sizeof(Interpreter)));
    if (interpreter == nullptr) return nullptr;
    // Zeroed whole: fields a run does not set up (the saved program counter of a fragment that
    // never ran) hold no garbage.
    std::memset(static_cast<void*>(interpreter), 0, sizeof(Interpreter));
    interpreter->Context = context;
    interpreter->Xml.Init();
    return interpreter;
}

void Interpreter::Free(Interpreter* interpreter) {
    while (interpreter != nullptr) {
        Interpreter* spare = interpreter->Subselects.SpareNested;
        LocalStoreFree(interpreter);
        interpreter = spare;
    }
}

int32_t Interpreter::RunFrom(const uintptr_t* code) {
    ProgramCounter = code;
    for (;;) {
        auto handler = reinterpret_cast<OpcodeHandler>(*ProgramCounter++);
        if (handler() == 0) break;
    }
    return RunError == 0 ? 1 : 0;
}

int32_t Interpreter::RunProgram(const uintptr_t* program, uint32_t* error, RowSet** cursor, StoredRow* const* outerRows,
                                const StatementContext& context) {
    Context = context;
    // Whatever arrays were taken outside a run go first.
    Xml.BeginRun();
    Steps.TupleNodeSlots = 0;
    RunError = 0;
    ResultSet = nullptr;
    Subselects.PendingQuantifier = TemporaryCount = Subselects.SetIndex = Subselects.ValueIndex = SlotCount = 0;
    RunAffectedRows = 0;
    Joins.ProbeMode = 0;
    Aggregates.Found = 0;
    ProjectionCount = 0;
    // Aggregates: no result taken, and no argument code to re-run before a select list starts.
    Aggregates.TempCount = 0;
    Aggregates.ArgumentsFrom = nullptr;
    // The slots' lists are empty: the interpreter starts zeroed and every run's clean-up
    // clears them.
    std::memset(SlotTables, 0, sizeof SlotTables);
    std::memset(SlotRowIndex, 0, sizeof SlotRowIndex);
    // Temporaries are cleared as they are taken, and no text is left on one between runs.
    TemporaryHighWater = 0;
    std::memset(Subselects.SetCache, 0, sizeof Subselects.SetCache);
    std::memset(Subselects.ValueCache, 0, sizeof Subselects.ValueCache);
    if (Subselects.ResultKeeper == nullptr) Subselects.ResultKeeper = this;
    Subselects.Runs = 0;
    // The tuple sets are null, as the last run's clean-up left them.
    std::memset(RowPointers, 0, sizeof RowPointers);
    // Data-changing statements: no entry of an earlier statement reaches this one's rows.
    if (RowValues.InUse) ClearRowSlots(*this);
    StackTop = ValueStack;
    CurrentRows = RowPointers + kMaxTableSlots;
    if (outerRows != nullptr) std::memcpy(RowPointers, outerRows, kMaxTableSlots * sizeof(StoredRow*));
    // Word 0 counts 4 per FROM table; a tuple carries one row pointer per table.
    TuplePayloadSize = TuplePayloadBytes(static_cast<uint32_t>(program[0] / 4));
    CodeStart = program + 1;

    Interpreter* saved = CurrentInterpreter;
    CurrentInterpreter = this;
    Running = true;
    RunFrom(CodeStart);
    // Code placed after the statement's end (ORDER BY after a select list) runs as a second
    // section when it starts with a push.
    if (RunError == 0 && *ProgramCounter == HandlerWord(OP_PUSH)) RunFrom(ProgramCounter);
    if (RunError != 0) {
        // A failed statement leaves no cursor, whatever it had built. A result that is still a
        // tuple set goes once, here, not again with the other tuple sets.
        for (RowSet*& set : TupleSets)
            if (set == ResultSet) set = nullptr;
        FreeRowSet(ResultSet);
        ResultSet = nullptr;
    }
    *cursor = ResultSet;
    *error = RunError;
    Running = false;
    CurrentInterpreter = saved;
    CleanupRun();
    return RunError == 0 ? 1 : 0;
}

int32_t Interpreter::RunCodeReset(const uintptr_t* code) {
    TemporaryCount = 0;
    Subselects.ValueIndex = 0;
    Subselects.SetIndex = 0;
    return RunFrom(code);
}

int32_t Interpreter::RunCodeKeepTemps(const uintptr_t* code) { return RunFrom(code); }

void Interpreter::CleanupRun() {
    Xml.EndRun();
    // What the run's handlers built for the statement or for one run of a block.
    Indexes.ReleaseAll();
    // Only a list with an array has anything to free, and most runs leave few or none: the
    // lists are looked at four at a time, and then cleared whole, which leaves them as the next
    // run expects them.
    static_assert(kMaxTableSlots % 4 == 0 && kTupleSetEntries % 4 == 0);
    for (uint32_t s = 0; s < kMaxTableSlots; s += 4) {
        if ((reinterpret_cast<uintptr_t>(SlotRows[s].Rows) | reinterpret_cast<uintptr_t>(SlotRows[s + 1].Rows) |
             reinterpret_cast<uintptr_t>(SlotRows[s + 2].Rows) | reinterpret_cast<uintptr_t>(SlotRows[s + 3].Rows)) == 0)
            continue;
        for (uint32_t k = s; k < s + 4; ++k)
            if (SlotRows[k].Rows != nullptr) LocalStoreFree(SlotRows[k].Rows);
    }
    std::memset(SlotRows, 0, sizeof SlotRows);
    for (uint32_t i = 0; i < TemporaryHighWater; ++i) {
        LocalStoreFree(TemporaryTexts[i]);
        TemporaryTexts[i] = nullptr;
    }
    // Subselect results and values kept for the run, which only a keeper keeps: a nested run
    // keeps them in its keeper's caches. Only a nested run fills them.
    if (Subselects.Runs != 0 && (Subselects.ResultKeeper == this || Subselects.ResultKeeper == nullptr))
        ReleaseSubselectCaches(*this);
    // Tuple sets that no handler made the result are the run's own; most runs leave none.
    for (uint32_t i = 0; i < kTupleSetEntries; i += 4) {
        if ((reinterpret_cast<uintptr_t>(TupleSets[i]) | reinterpret_cast<uintptr_t>(TupleSets[i + 1]) |
             reinterpret_cast<uintptr_t>(TupleSets[i + 2]) | reinterpret_cast<uintptr_t>(TupleSets[i + 3])) == 0)
            continue;
        for (uint32_t k = i; k < i + 4; ++k)
            if (TupleSets[k] != nullptr && TupleSets[k] != ResultSet) FreeRowSet(TupleSets[k]);
    }
    std::memset(TupleSets, 0, sizeof TupleSets);
    // The statement is over: the interpreters and sets its runs kept go with it.
    if (Subselects.ResultKeeper == this) {
        Free(Subselects.SpareNested);
        Subselects.SpareNested = nullptr;
        FreeSpareRowSets();
    }
}

void Interpreter::FreeSpareRowSets() {
    for (RowSet*& set : SpareRowSets) {
        FreeRowSet(set);
        set = nullptr;
    }
}

void Interpreter::KeepRowSetForNextRun(RowSet* set) {
    if (set == nullptr) return;
    for (RowSet*& spare : SpareRowSets)
        if (spare == nullptr) {
            EmptyRowSet(set);
            spare = set;
            return;
        }
    FreeRowSet(set);
}

RowSet* Interpreter::TakeRowSet() {
    Interpreter* keeper = Keeper();
    for (RowSet*& spare : keeper->SpareRowSets) {
        if (spare == nullptr) continue;
        RowSet* set = spare;
        spare = nullptr;
        return set;
    }
    RowSet* set = NewRowSet();
    if (set == nullptr) Fail(ERR_OUT_OF_LOCAL_MEMORY);
    return set;
}

void Interpreter::GiveBackRowSet(RowSet* set) {
    if (set == nullptr) return;
    Interpreter* keeper = Keeper();
    if (keeper->Running)
        for (RowSet*& spare : keeper->SpareRowSets)
            if (spare == nullptr) {
                EmptyRowSet(set);
                spare = set;
                return;
            }
    FreeRowSet(set);
}

bool Interpreter::NewResultSet() {
    RowSet* set = TakeRowSet();
    if (set == nullptr) return false;
    set->SlotCount = static_cast<int32_t>(SlotCount);
    std::memcpy(set->SlotTables, SlotTables, sizeof SlotTables);
    GiveBackRowSet(ResultSet);
    ResultSet = set;
    return true;
}

void DropResultSet(Interpreter& in) {
    for (RowSet*& set : in.TupleSets)
        if (set == in.ResultSet) set = nullptr;
    in.GiveBackRowSet(in.ResultSet);
    in.ResultSet = nullptr;
}

bool Interpreter::PushValue(uintptr_t word) {
    if (StackTop == ValueStack + kValueStackEntries) return Fail(ERR_VALUE_STACK_OVERFLOW);
    *StackTop++ = word;
    return true;
}

TokenRecord* Interpreter::TakeTemporary() {
    if (TemporaryCount == kTemporaryCount) {
        Fail(ERR_TEMPORARIES_EXHAUSTED);
        return nullptr;
    }
    uint32_t index = TemporaryCount++;
    if (TemporaryCount > TemporaryHighWater) TemporaryHighWater = TemporaryCount;
    if (TemporaryTexts[index] != nullptr) {
        LocalStoreFree(TemporaryTexts[index]);
        TemporaryTexts[index] = nullptr;
    }
    Temporaries[index] = TokenRecord{};
    return &Temporaries[index];
}

char* Interpreter::TemporaryText(TokenRecord* temporary, const char* bytes, uint32_t length, const char* more,
                                 uint32_t moreLength) {
    uint32_t index = static_cast<uint32_t>(temporary - Temporaries);
    const uint64_t total = uint64_t{length} + moreLength;
    if (total >= 0xFFFF0000u) {
        Fail(ERR_OUT_OF_LOCAL_MEMORY);
        return nullptr;
    }
    auto* text = static_cast<char*>(LocalStoreRealloc(TemporaryTexts[index], static_cast<size_t>(total) + 1));
    if (text == nullptr) {
        Fail(ERR_OUT_OF_LOCAL_MEMORY);
        return nullptr;
    }
    if (length > 0) std::memcpy(text, bytes, length);
    if (moreLength > 0) std::memcpy(text + length, more, moreLength);
    text[total] = 0;
    TemporaryTexts[index] = text;
    return text;
}

bool Interpreter::PushText(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength) {
    TokenRecord* result = TakeTemporary();
    if (result == nullptr) return false;
    char* text = TemporaryText(result, first, firstLength, second, secondLength);
    if (text == nullptr) return false;
    result->Type = TK_STRING_LITERAL;
    result->Text = text;
    result->Length = firstLength + secondLength;
    return PushValue(reinterpret_cast<uintptr_t>(result));
}

bool Interpreter::PushTextView(const char* text, uint32_t length) {
    TokenRecord* result = TakeTemporary();
    if (result == nullptr) return false;
    result->Type = TK_STRING_LITERAL;
    result->Text = const_cast<char*>(text);
    result->Length = length;
    return PushValue(reinterpret_cast<uintptr_t>(result));
}

bool Interpreter::PushBoolean(bool value) {
    TokenRecord* result = TakeTemporary();
    if (result == nullptr) return false;
    result->Type = TK_BOOLEAN_LITERAL;
    result->IntValue = value ? 1 : 0;
    result->DoubleValue = value ? 1.0 : 0.0;
    return PushValue(reinterpret_cast<uintptr_t>(result));
}

void Interpreter::SetCurrentRow(uint32_t slot, StoredRow* row) {
    CurrentRows[slot] = row;
    int32_t outer = SlotRowIndex[slot];
    if (outer < 0 && outer >= -static_cast<int32_t>(kMaxTableSlots)) CurrentRows[outer] = row;
}

const StoredRow* Interpreter::CurrentRowOf(const TokenRecord& column) const {
    int32_t slot = column.Slot;
    if (slot < -static_cast<int32_t>(kMaxTableSlots) || slot >= static_cast<int32_t>(kMaxTableSlots)) return nullptr;
    return CurrentRows[slot];
}

bool Interpreter::IsRunValue(const TokenRecord* value) const {
    const auto at = reinterpret_cast<uintptr_t>(value);
    auto within = [at](const TokenRecord* first, uint32_t count) {
        return at >= reinterpret_cast<uintptr_t>(first) && at < reinterpret_cast<uintptr_t>(first + count);
    };
    return within(Temporaries, kTemporaryCount) || within(Aggregates.Temps, kAggregateTempCount);
}

int32_t Interpreter::OpPushOperand() {
    uintptr_t word = *ProgramCounter++;
    return PushValue(word) ? 1 : 0;
}

void Interpreter::SkipBlock() {
    const uintptr_t end = HandlerWord(OP_END), push = HandlerWord(OP_PUSH);
    for (;;) {
        uintptr_t word = *ProgramCounter++;
        if (word == end) return;
        // An operand word is an address, which may equal a handler word only by chance.
        if (word == push) ++ProgramCounter;
    }
}

int32_t Interpreter::BlockIsTrue(const uintptr_t* block) {
    if (RunCodeReset(block) == 0) return -1;
    auto* result = reinterpret_cast<TokenRecord*>(PopValue());
    return result != nullptr && result->IntValue != 0 ? 1 : 0;
}

}  // namespace qarn
