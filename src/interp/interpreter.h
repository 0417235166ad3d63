// The interpreter that runs threaded programs, and the pointer through which the opcode thunks
// find the interpreter whose program is running (one per thread: each host thread runs its own
// instance's statements). An Interpreter owns everything one run needs: the value stack, the
// run error, the result row set, the table slots with their row lists and current rows, the
// temporary value records that handlers produce, and each feature's state, a struct of the
// header that declares the feature's handlers. It lives in the local heap; each instance
// keeps one, and handlers that run a subselect make short-lived ones.
#pragma once

#include <cstdint>

#include "interp/aggregates.h"
#include "interp/data_changes.h"
#include "interp/join_candidate.h"
#include "interp/kept_indexes.h"
#include "interp/path_step_state.h"
#include "interp/row_set.h"
#include "interp/slot_rows.h"
#include "interp/subselects.h"
#include "parser/statement_context.h"
#include "parser/token_record.h"
#include "storage/node_rows.h"
#include "storage/table_model.h"
#include "util/number_text.h"
#include "xml/xml_run_state.h"

namespace qarn {

struct StoredRow;

constexpr uint32_t kValueStackEntries = 256;
constexpr uint32_t kTemporaryCount = 256;
constexpr uint32_t kTupleSetEntries = 16;

class Interpreter {
public:
    uint32_t RunError;   // error number of the run, 0 = none

    // A zeroed interpreter in the local heap with the statement's context, or null when the
    // heap is exhausted; Free gives it back with the nested ones it kept (null is ignored).
    static Interpreter* Create(const StatementContext& context);
    static void Free(Interpreter* interpreter);

    // Runs one program (word 0 the tuple payload word, instructions from word 1). The result
    // set goes to *cursor and the run error to *error in every case; a failed run hands out no
    // set. outerRows, when given, are the enclosing statement's rows (32 entries). The run
    // takes the statement's context; a nested run is given its parent's.
    int32_t RunProgram(const uintptr_t* program, uint32_t* error, RowSet** cursor, StoredRow* const* outerRows,
                       const StatementContext& context);
    uint32_t GetAffectedRowCount() const { return RunAffectedRows; }
    // Run instructions from code until one returns 0; 1 when the run error is still 0. The
    // first resets the temporaries and the subselect counters of the fragment.
    int32_t RunCodeReset(const uintptr_t* code);
    int32_t RunCodeKeepTemps(const uintptr_t* code);

    // The value stack: a push beyond 256 entries fails the run with 803; a pop from the empty
    // stack gives 0.
    bool PushValue(uintptr_t word);
    uintptr_t PopValue() { return StackTop == ValueStack ? 0 : *--StackTop; }
    // The next free temporary, zeroed, or null with 811 when all 256 are taken. A text buffer
    // it held before is freed.
    TokenRecord* TakeTemporary();
    // A zero-terminated copy of bytes (and of more bytes after them) owned by the temporary,
    // freed when it is taken again.
    char* TemporaryText(TokenRecord* temporary, const char* bytes, uint32_t length, const char* more = nullptr,
                        uint32_t moreLength = 0);
    // Pushes a text value of the two runs of bytes joined, in a temporary of its own.
    bool PushText(const char* first, uint32_t firstLength, const char* second = nullptr, uint32_t secondLength = 0);
    // Pushes a text value that stands on bytes of a row of the statement's tables (a cut of a
    // column's text), with no copy: the row outlives every use of the value, and whatever keeps
    // a value beyond its row (a projected row, a DISTINCT key, the row an INSERT or UPDATE
    // writes) copies it as it takes it. The bytes need not end in a zero byte.
    bool PushTextView(const char* text, uint32_t length);

    // The current row of a column reference's slot (negative slots: the enclosing
    // statements'), null when there is none.
    const StoredRow* CurrentRowOf(const TokenRecord& column) const;
    // A value the run computed (a temporary or an aggregate's result), not one of the program.
    bool IsRunValue(const TokenRecord* value) const;
    // Set the run error; for `return Fail(n);` in methods that return a flag or a handler result.
    bool Fail(uint32_t error) {
        RunError = error;
        return false;
    }
    int32_t FailRun(uint32_t error) {
        RunError = error;
        return 0;
    }
    // Pushes a boolean value record.
    bool PushBoolean(bool value);

    // Makes a row the current row of a slot, at the slot and at its outer-row index.
    void SetCurrentRow(uint32_t slot, StoredRow* row);
    // The rows of the enclosing statements, for a nested run.
    StoredRow* const* OuterRowArray() const { return RowPointers; }

    // OP_PUSH: the operand word that follows goes onto the stack. The other handlers are
    // functions over the interpreter, declared beside their features' state (SQL's in interp/,
    // XQuery's in xquery/); each returns nonzero to go on, 0 after setting RunError (OP_END's
    // own thunk returns 0 with nothing set).
    int32_t OpPushOperand();

    // The interpreter whose caches keep uncorrelated subselect results and whose spares the
    // nested runs take; handlers called outside a run (the keeper not yet set) keep their own.
    Interpreter* Keeper() { return Subselects.ResultKeeper != nullptr ? Subselects.ResultKeeper : this; }
    // A run is going on; handlers called outside one keep no nested interpreter and no set.
    bool Running;
    // Row sets given back during a run of the keeper, emptied, for the next ones its runs
    // make: per outer row of a correlated subselect and per group of a GROUP BY a set of some
    // 21 KB is made and freed. The keeper's clean-up frees them.
    static constexpr uint32_t kSpareRowSets = 2;
    RowSet* SpareRowSets[kSpareRowSets];
    // A set as NewRowSet makes it, or null with RunError 7 when the heap has no room.
    RowSet* TakeRowSet();
    // FreeRowSet, or the set emptied and kept for TakeRowSet while the keeper runs.
    void GiveBackRowSet(RowSet* set);
    // The earlier cursor's set, emptied and kept for the next run to take instead of a new
    // one (freed when no spare place is left); the run's clean-up frees it when no run took
    // it, and FreeSpareRowSets does where no run follows.
    void KeepRowSetForNextRun(RowSet* set);
    void FreeSpareRowSets();

    // The state of the SQL features, each in the header of its handlers.
    RowSlotValues RowValues;    // data_changes.h
    SubselectState Subselects;  // subselects.h
    AggregateState Aggregates;  // aggregates.h
    JoinState Joins;            // join_candidate.h
    KeptIndexes Indexes;        // kept_indexes.h
    // The FOR expansion whose block is running, null outside one (xquery/flwor_tuples.h).
    struct ForExpansion* Expansion;
    // The kind of an aggregate, of the SQL handlers and of the XQuery ones alike.
    enum AggregateKind : uint32_t { AGG_COUNT, AGG_AVG, AGG_SUM, AGG_MIN, AGG_MAX };

    // Fields.
    StatementContext Context;
    const uintptr_t* CodeStart;
    const uintptr_t* ProgramCounter;
    uintptr_t ValueStack[kValueStackEntries];
    uintptr_t* StackTop;
    RowSet* ResultSet;
    RowSet* TupleSets[kTupleSetEntries];
    uint32_t TuplePayloadSize;  // bytes of a tuple node's payload: a row pointer per FROM table
    uint32_t SlotCount;
    TableDescriptor* SlotTables[kMaxTableSlots];
    SlotRowList SlotRows[kMaxTableSlots];
    int32_t SlotRowIndex[kMaxTableSlots];
    // Indexes -32..-1 of CurrentRows are the enclosing statements' rows, 0..31 the slots'.
    StoredRow* RowPointers[2 * kMaxTableSlots];
    StoredRow** CurrentRows;
    TokenRecord Temporaries[kTemporaryCount];
    char* TemporaryTexts[kTemporaryCount];  // the text buffer each temporary owns, or null
    uint32_t TemporaryCount;
    uint32_t TemporaryHighWater;  // temporaries taken at least once in this run
    uint32_t RunAffectedRows;
    // The values of one projected row, in result-column order, and their count.
    TokenRecord* ProjectionItems[kMaxResultColumns];
    uint32_t ProjectionCount;
    // What the run keeps of the XML tables it works on, and the rows its path steps stand on.
    XmlRunState Xml;
    PathStepState Steps;

    // A column reference's storage class and field offset, by its table.
    static uint32_t StorageClassOf(const TokenRecord& column) {
        return column.Column < kMaxColumns ? column.Descriptor->StorageClasses[column.Column] : 0;
    }
    static uint32_t FieldOffsetOf(const TokenRecord& column) {
        return column.Column < kMaxColumns ? column.Descriptor->FieldOffsets[column.Column] : 0;
    }
    // Skips a block up to and past its OP_END.
    void SkipBlock();
    // After a handler ran its block per row, the program counter stands past it already.
    void SkipBlockUnlessRan(const uintptr_t* block, bool ran) {
        if (ran) return;
        ProgramCounter = block;
        SkipBlock();
    }
    // Runs a predicate block for the current rows: 1 true, 0 false, -1 failed.
    int32_t BlockIsTrue(const uintptr_t* block);
    // A new empty result set of the statement's slots in place of the current one.
    bool NewResultSet();

private:
    int32_t RunFrom(const uintptr_t* code);
    void CleanupRun();
    // Frees the node-list arrays and the position counters.
    void ReleaseWorkArrays();
};

extern thread_local Interpreter* CurrentInterpreter;

// Frees the result set, which no tuple-set entry then points at; ResultSet is null after.
void DropResultSet(Interpreter& in);

}  // namespace qarn
