// The join state of a run and the join handlers: one candidate per join predicate of a
// statement, and the two sides of the candidate being planned or run. A side is one table slot
// whose rows stand in a tuple set, in the slot's restricted row list or in the whole table;
// where they stand is kept here, not in the program's records, so a prepared program runs
// again exactly as it was built.
#pragma once

#include <cstdint>

#include "util/flag_bits.h"

namespace qarn {

class Interpreter;
struct TokenRecord;
struct TableDescriptor;

constexpr uint32_t kJoinCandidateCount = 256;
constexpr uint32_t kMaxJoinKeys = 8;
// Below this many pairs a nested loop is cheaper than building a hash table.
constexpr uint64_t kJoinHashThreshold = 5000;
// An index lookup costs about what hashing this many rows of side B and probing one does: the
// index pays when side B holds this many times the rows of side A.
constexpr uint64_t kIndexLookupRows = 4;

inline bool IndexPays(uint64_t aRows, uint64_t bRows) { return bRows >= aRows * kIndexLookupRows; }

enum JoinStrategyFlag : uint32_t {
    JOIN_PREDICATE = 4,
    JOIN_MULTI_COLUMN = 8,
    JOIN_KEEP_A = 16,        // unmatched rows of side A stay, with side B's null row
    JOIN_RIGHT_OUTER = 32,   // planning turns it into JOIN_KEEP_A with the sides exchanged
    JOIN_KEEP_B = 64,        // unmatched rows of side B are added, with side A's null row
};
static_assert(DisjointBits({JOIN_PREDICATE, JOIN_MULTI_COLUMN, JOIN_KEEP_A, JOIN_RIGHT_OUTER, JOIN_KEEP_B}));

enum JoinLocation : uint32_t {
    JOIN_IN_TUPLE_SET = 1,
    JOIN_RESTRICTED = 2,
    JOIN_WHOLE_TABLE = 4,
};

struct JoinCandidate {
    const uintptr_t* CodeStart;  // first word of the predicate; null once done
    const uintptr_t* CodeEnd;    // its last word (WHERE joins) or its OP_END (ON predicates)
    uint32_t StrategyFlags;
    double Priority;
    uint32_t ExpectedSize;       // the larger side: nodes per block of new tuples
    uint32_t MatchedCount;       // side-A rows or tuples that found a partner
};

struct JoinSide {
    TokenRecord* Ref;   // the side's column reference
    uint32_t Location;  // one JoinLocation
    uint32_t Size;      // its rows or tuples
    uint32_t TupleSet;  // the TupleSets entry, for JOIN_IN_TUPLE_SET
};

// The distinct values of a join column under a non-unique index, as a round of joins samples
// them, once per column: the table's rows over the mean number of rows that share the value of
// one of its first rows.
constexpr uint32_t kSampledColumns = 16;
struct SampledColumn {
    const TableDescriptor* Table;
    uint32_t Column;
    double Values;
};

// What a run keeps of its joins. ProbeMode asks the comparison handler, while a predicate join
// runs its predicate once to find how to probe, to push back the column and the value of an
// equality instead of its result: -1 asks, 1 says it did, 0 is every other time.
struct JoinState {
    JoinCandidate Candidates[kJoinCandidateCount];
    JoinSide Sides[2];
    int32_t ProbeMode;
    SampledColumn Sampled[kSampledColumns];
    uint32_t SampledCount;
};

// For tests (not exported): while a trace is set, each join the thread's runs carry out adds a
// step, its sides' slots and columns as planned and its strategy flags, up to the trace's room.
constexpr uint32_t kJoinTraceSteps = 64;
struct JoinTraceStep {
    int32_t SlotA;
    uint32_t ColumnA;
    int32_t SlotB;
    uint32_t ColumnB;
    uint32_t Flags;
};
struct JoinTrace {
    uint32_t Count;
    JoinTraceStep Steps[kJoinTraceSteps];
};
void SetJoinTrace(JoinTrace* trace);

// The index of a table that finds the rows of a join column's value: 2 unique, 3 non-unique,
// 0 none that an equi-join can use.
int32_t JoinIndexKind(const TableDescriptor* table, uint32_t column);

// Which clause a join comes from: an ON keeps the rows of the tables its keyword names, a
// WHERE comparison those of the operand its star stands beside.
enum JoinClause : uint32_t { JOIN_FROM_WHERE, JOIN_FROM_ON };

// OP_RUN_JOINS: the rounds of WHERE joins; OP_EQUI_JOIN: one ON pair (popped);
// OP_PREDICATE_JOIN: one ON predicate block. Each returns 1, or 0 with the run error set.
int32_t OpRunJoins(Interpreter& in);
int32_t OpEquiJoin(Interpreter& in);
int32_t OpPredicateJoin(Interpreter& in);
// The engines that run a planned candidate over Sides; false when the run error is set or
// the heap had no room.
bool ExecEquiJoin(Interpreter& in, JoinCandidate& candidate);
bool ExecMultiColumnEquiJoin(Interpreter& in, JoinCandidate& candidate);
bool ExecPredicateJoin(Interpreter& in, JoinCandidate& candidate);

}  // namespace qarn
