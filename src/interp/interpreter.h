// The interpreter that runs threaded programs, and the pointer through which the opcode thunks
// find the interpreter whose program is running (one per thread: each host thread runs its own
// instance's statements). An Interpreter owns everything one run needs: the value stack, the
// run error, the result row set, the table slots with their row lists and current rows, and
// the temporary value records that handlers produce. It lives in the local heap; each
// instance keeps one, and handlers that run a subselect make short-lived ones.
#pragma once

#include <cstdint>

#include "interp/join_candidate.h"
#include "interp/path_step_state.h"
#include "interp/row_set.h"
#include "interp/slot_rows.h"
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
constexpr uint32_t kAggregateTempCount = 256;
constexpr uint32_t kSubselectCacheEntries = 16;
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
    uintptr_t PopValue();
    // The next free temporary, zeroed, or null with 811 when all 256 are taken. A text buffer
    // it held before is freed.
    TokenRecord* TakeTemporary();
    // A zero-terminated copy of bytes (and of more bytes after them) owned by the temporary,
    // freed when it is taken again.
    char* TemporaryText(TokenRecord* temporary, const char* bytes, uint32_t length, const char* more = nullptr,
                        uint32_t moreLength = 0);
    // Pushes a text value of the two runs of bytes joined, in a temporary of its own.
    bool PushText(const char* first, uint32_t firstLength, const char* second = nullptr, uint32_t secondLength = 0);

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

    // Handlers (opcode thunks enter these). Each returns nonzero to go on, 0 after setting
    // RunError (OP_END's own thunk returns 0 with nothing set).
    int32_t OpPushOperand();
    int32_t OpCompare(int32_t op);
    int32_t OpSetFromTables();
    int32_t OpNewRowSet();
    int32_t OpBuildTupleSet();
    int32_t OpFilterTupleSet();
    int32_t OpScanWithPredicate();
    int32_t OpRestrictLess() { return RestrictCompare(TK_LT); }
    int32_t OpRestrictLessEqual() { return RestrictCompare(TK_LE); }
    int32_t OpRestrictEqual() { return RestrictCompare(TK_EQ); }
    int32_t OpRestrictGreaterEqual() { return RestrictCompare(TK_GE); }
    int32_t OpRestrictGreater() { return RestrictCompare(TK_GT); }
    int32_t OpRestrictNotEqual() { return RestrictCompare(TK_NE); }
    int32_t OpRestrictIn() { return RestrictInList(false); }
    int32_t OpRestrictNotIn() { return RestrictInList(true); }
    int32_t OpRestrictLike() { return RestrictLike(false); }
    int32_t OpRestrictNotLike() { return RestrictLike(true); }
    int32_t OpRestrictBetween() { return RestrictBetween(false); }
    int32_t OpRestrictNotBetween() { return RestrictBetween(true); }
    int32_t OpRestrictNear();
    int32_t OpRestrictByExpression();
    int32_t OpDefineResultColumns();
    int32_t OpProjectRows();
    // ORDER BY (order_by.cpp).
    int32_t OpOrderBy();

    // Data-changing statements and arithmetic (data_changes.cpp, arithmetic.cpp).
    int32_t OpAdd() { return Arithmetic(TK_PLUS); }
    int32_t OpSubtract() { return Arithmetic(TK_MINUS); }
    int32_t OpMultiply() { return Arithmetic(TK_ASTERISK); }
    int32_t OpDivide() { return Arithmetic(TK_SLASH); }
    int32_t OpModulo() { return Arithmetic(TK_MOD); }
    int32_t OpInsertValues();
    int32_t OpInsertSelect();
    int32_t OpDeleteRows();
    int32_t OpDeleteAllRows();
    int32_t OpSetColumnSlot();
    int32_t OpUpdateRowsConst();
    int32_t OpUpdateRowsEval();
    int32_t OpDeleteResultRows();
    int32_t OpLoadTableFromFiles();
    int32_t OpSaveTableToFile();
    // The row values an insert or an update hands to the store, one entry per column, and the
    // 8 bytes each numeric entry points to; cleared before and after every statement.
    ColumnValue RowSlots[kMaxColumns];
    uint64_t RowSlotWords[kMaxColumns];
    bool RowSlotsInUse;  // a handler may have filled entries since they were last cleared
    uint32_t RowSlotsUsed;  // entries at or above this are clear
    void ClearRowSlots();
    // End of data-changing statements and arithmetic.

    // Builds the result from the tuple sets and the slots when no handler has made one.
    int32_t MaterializeJoinResult();
    // OP_JOIN_OPERAND: the slots of a mask (popped) as one tuple set, the product of their
    // tuple sets and rows, so that the join after it meets one operand of its JOIN whole.
    int32_t OpJoinOperand();

    // --- Subselects, expressions and builtins (subselects.cpp, expressions.cpp).
    int32_t OpSetSubqueryQuantifier(int32_t quantifier);
    int32_t OpExists(int32_t opcode);
    int32_t OpInList(int32_t opcode);
    int32_t OpBetween(int32_t opcode);
    int32_t OpLike(int32_t opcode);
    int32_t OpNear();
    int32_t OpToNumber();
    int32_t OpLtrim();
    int32_t OpRtrim();
    int32_t OpUpper();
    int32_t OpLower();
    int32_t OpToDate();
    int32_t OpRegexp();
    int32_t OpNchar();
    int32_t OpSubstring();
    int32_t OpCharindex();
    int32_t OpRegindex();
    int32_t OpLeft();
    int32_t OpRight();
    int32_t OpMid();
    // The value of a scalar subselect converted to a requested kind (a storage class, or 0 for
    // its column's own type): TK_NULL for no row or a NULL column, 800 for two rows, 801 for a
    // value the kind cannot take. The record lasts until the run ends (an uncorrelated result,
    // kept by subselect) or until the fragment's temporaries are taken again.
    bool ScalarSubselectValue(const TokenRecord& subselect, uint32_t kind, const TokenRecord** value);
    // The non-NULL values of an IN subselect, converted to the tested column's class; 802 for
    // 256 rows or more. ReleaseSubselectList gives back what the list holds.
    bool FetchSubselectList(const TokenRecord& subselect, uint32_t storageClass, struct SubselectList* list);
    // A comparison whose operands hold a subselect: quantified by ALL or ANY, or scalar.
    int32_t CompareWithSubselect(TokenRecord* left, TokenRecord* right, int32_t op);
    // Frees the subselect results and values the run kept.
    void ReleaseSubselectCaches();
    // The interpreter whose caches keep uncorrelated results: the statement's outermost run,
    // so a subselect nested in a correlated one is still run once per statement. A run that
    // no enclosing run handed its keeper keeps its own.
    Interpreter* ResultKeeper;
    // Handlers called outside a run (the keeper not yet set) keep their own results.
    Interpreter* Keeper() { return ResultKeeper != nullptr ? ResultKeeper : this; }
    // Nested runs made for the keeper's statement, at every depth.
    uint32_t SubselectRuns;
    // The interpreter of the last nested run, kept for the next one until the statement's
    // outermost run ends: a correlated subselect runs once per outer row, and a new
    // interpreter is far more to clear than what one run uses. Each kept one may keep its own.
    // Handlers called outside a run (Running false) keep none.
    Interpreter* SpareNested;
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
    // --- End of subselects, expressions and builtins.

    // Aggregates, grouping, DISTINCT and TOP (aggregates.cpp, grouping.cpp, distinct_top.cpp).
    enum AggregateKind : uint32_t { AGG_COUNT, AGG_AVG, AGG_SUM, AGG_MIN, AGG_MAX };
    int32_t OpAggCount() { return RunAggregate(AGG_COUNT); }
    int32_t OpAggAvg() { return RunAggregate(AGG_AVG); }
    int32_t OpAggSum() { return RunAggregate(AGG_SUM); }
    int32_t OpAggMin() { return RunAggregate(AGG_MIN); }
    int32_t OpAggMax() { return RunAggregate(AGG_MAX); }
    int32_t OpGroupByHash() { return GroupByHash(false); }
    int32_t OpGroupByHashHaving() { return GroupByHash(true); }
    int32_t OpGroupByIndex() { return GroupByIndex(false); }
    int32_t OpGroupByIndexHaving() { return GroupByIndex(true); }
    int32_t OpDistinctOnColumns();
    int32_t OpDistinctRows();
    // Before a projection: keeps one tuple of each value that the inline block that follows
    // computes for it (the expression under a select item's DISTINCT).
    int32_t OpDistinctByValue();
    int32_t OpTopRows();
    // The next aggregate result record, zeroed, or null with 811 when all are taken.
    TokenRecord* TakeAggregateTemp();
    TokenRecord AggregateTemps[kAggregateTempCount];
    uint32_t AggregateTempCount;

    // Joins (join_planning.cpp, join_engines.cpp): the rounds of WHERE joins, one ON pair,
    // one ON predicate block; planning of a candidate and its run by one of the engines.
    int32_t OpRunJoins();
    int32_t OpEquiJoin();
    int32_t OpPredicateJoin();
    bool PlanJoin(JoinCandidate& candidate, JoinClause clause);
    bool RunJoin(JoinCandidate& candidate);
    bool ExecEquiJoin(JoinCandidate& candidate);
    bool ExecMultiColumnEquiJoin(JoinCandidate& candidate);
    bool ExecPredicateJoin(JoinCandidate& candidate);
    JoinCandidate JoinCandidates[kJoinCandidateCount];
    JoinSide JoinSides[2];

    // Runs a subselect operand's program (SubselectCode) in an interpreter of its own (SpareNested) that gets this
    // run's rows as its enclosing rows, so a correlated subselect reads the current rows. The
    // result set goes to *result, the caller's to free (FreeRowSet); it is never kept for the
    // run, so every call runs the program again. False with RunError 7 when no interpreter can
    // be had, 18 for an operand without code, else the nested run's own error.
    bool RunSubselect(const TokenRecord& subselect, RowSet** result);

    // Fields.
    StatementContext Context;
    const uintptr_t* CodeStart;
    const uintptr_t* ProgramCounter;
    const uintptr_t* SavedProgramCounter;
    uintptr_t ValueStack[kValueStackEntries];
    uintptr_t* StackTop;
    RowSet* SubselectSetCache[kSubselectCacheEntries];
    TokenRecord* SubselectValueCache[kSubselectCacheEntries];
    uint32_t SubselectValueIndex;
    uint32_t SubselectSetIndex;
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
    uint32_t GroupHasAggregates;
    uint32_t PendingQuantifier;
    uint32_t RunAffectedRows;
    int32_t CompareProbeMode;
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
    // The values of one projected row, popped into ProjectionItems, and the row they make in a
    // result set (the XQuery RETURN builds its rows so too).
    bool PopProjectionItems();
    RowNode* BuildProjectedRow(RowSet* set);

private:
    int32_t RunFrom(const uintptr_t* code);
    void CleanupRun();
    // Frees the node-list arrays and the position counters.
    void ReleaseWorkArrays();
    int32_t RestrictCompare(int32_t op);
    int32_t RestrictInList(bool negated);
    int32_t RestrictLike(bool negated);
    int32_t RestrictBetween(bool negated);
    int32_t Arithmetic(int32_t op);
    int32_t UpdateResultRows(const uintptr_t* setBlock);
    int32_t NestedLoopScan(uint32_t level, const uintptr_t* block, bool* ran);
    bool DefineColumnsOf(RowSet* set, const TokenRecord* item);
    bool DefineComputedColumn(RowSet* set, const TokenRecord* item);

    // Aggregates, grouping, DISTINCT and TOP.
    int32_t RunAggregate(AggregateKind kind);
    bool AggregateColumn(AggregateKind kind, const TokenRecord& column, TokenRecord* result);
    bool AggregateExpression(AggregateKind kind, TokenRecord* result);
    int32_t GroupByHash(bool having);
    int32_t GroupByIndex(bool having);
    bool RunGroup(RowSet* group, RowSet* output, const uintptr_t* having, const uintptr_t* selectList);
};

extern thread_local Interpreter* CurrentInterpreter;

// Frees the result set, which no tuple-set entry then points at; ResultSet is null after.
void DropResultSet(Interpreter& in);

// Keeps one projected row per key of one result column (all columns for -1), in bucket
// order; false when the heap cannot give the buckets.
bool RemoveDuplicateResultRows(RowSet* set, int32_t column);

}  // namespace qarn
