// A term of a condition as the builder's clause compilers pass it around, its kinds and access
// priorities, the items of a projection list, and the limits of a build's scratch arrays.
#pragma once

#include <cstdint>

#include "parser/opcodes.h"
#include "parser/statement_context.h"
#include "parser/token_record.h"

namespace qarn {

struct TableDescriptor;

constexpr int kOperandStackEntries = 512;    // an IN list of the longest length fits with room
constexpr int kTermEntries = 256;
constexpr int kSyntheticRecords = 256;
constexpr int kBuilderSubselects = 17;       // indexed by subselect number 1 to 16
constexpr int kMaxOrderKeys = 256;
constexpr int kMaxPlaceholders = 1024;       // one per token at most
constexpr int kMaxJoinPairs = 8;             // column pairs one multi-column join holds
constexpr int kMaxTableSlotsPlanned = 32;    // the FROM tables of one statement

// What a word of the threaded program is, for its listing.
enum WordKind : uint8_t {
    WK_NONE = 0,
    WK_INSTRUCTION,
    WK_TOKEN,        // a TokenRecord
    WK_TABLE,        // a TableDescriptor
    WK_NUMBER,       // a slot number or another plain value
    WK_HEADER,       // a statement's header word
    WK_PATH_RECORD,  // one alternative of an XQuery path, a copy of its operand
};

enum TermKind : uint32_t {
    TERM_AND = 1,
    TERM_OR = 2,
    TERM_CORRELATED = 3,   // filter on joined rows: subselects, several slots inside a term
    TERM_SINGLE = 4,       // one table's comparison
    TERM_CONSTANT = 5,
    TERM_JOIN = 6,
    TERM_COMPOUND = 7,     // a sub-condition on one table; in ON lists a predicate join
    TERM_NODE_TEST = 8,
    TERM_HASH_JOIN = 9,
    TERM_ABSORBED = 10,
};

enum AccessPathPriority : int32_t {
    PRIO_NEAR_INDEXED = 999,
    PRIO_CONSTANT_TRUE = 1000,
    PRIO_EQ_UNIQUE = 899,
    PRIO_IN_UNIQUE = 895,
    PRIO_RANGE_UNIQUE = 891,
    PRIO_BETWEEN_UNIQUE = 886,
    PRIO_LIKE_UNIQUE = 882,
    PRIO_EQ_SCAN = 877,
    PRIO_RANGE_SCAN = 875,
    PRIO_BETWEEN_SCAN = 873,
    PRIO_NE = 871,
    PRIO_NOT_BETWEEN = 869,
    PRIO_IN_SCAN = 867,
    PRIO_LIKE_SCAN = 866,
    PRIO_NOT_IN = 864,
    PRIO_NOT_LIKE = 863,
    PRIO_COLUMN_COLUMN = 862,
    PRIO_NODE_OPERAND = 859,
    PRIO_NOT_INDEXABLE = 858,
    PRIO_COMPOUND = 857,
    PRIO_JOIN = 601,
    PRIO_CORRELATED = 600,
};

// One term of a condition: the words from FirstWord to OperatorWord of the working copy.
struct WhereTerm {
    uintptr_t* FirstWord;
    uintptr_t* OperatorWord;
    TableDescriptor* Table;
    int32_t Priority;
    uint32_t Kind;
    uint32_t NotIndexable;
    int32_t Slot;
    uint32_t ValueKind;
    int32_t JoinSlotA;
    int32_t JoinSlotB;
    uint64_t JoinKeyA;
    uint64_t JoinKeyB;
    // Set by the type check: a literal that no key of its column can equal (a fraction against
    // an integer column), so the term compares values one by one.
    uint32_t CompareByValue;
    uint32_t Assignment;   // an UPDATE assignment: its value converts as it is stored
    // An ON term of an outer join: the kind its keyword gives (TX_OUTER_*), kept apart from
    // the comparison, whose form follows the operands once they trade places.
    uint32_t OuterKeyword;
    // A WHERE term of a statement with JOIN ... ON that filters the joined rows after the ON
    // joins ran: it reads a table whose rows an outer join may replace by NULLs, or it needs
    // the rows of several tables at once.
    uint32_t AfterJoins;
};

// The statement's own slots whose columns the term reads, a bit per slot.
uint64_t TermSlots(const WhereTerm& term);

// The items of a select or GRAB list, in Terms, and what stands before them.
struct ProjectionList {
    int32_t Count;
    TokenRecord* Top;               // the TOP count, or null
    bool DistinctAll;
    TokenRecord* DistinctOperand;   // the column under an item's DISTINCT, or null
    // The words of the expression under an item's DISTINCT, when it is more than a column of
    // the statement's own tables: Copy[DistinctFirst] up to the DISTINCT word at DistinctEnd.
    int32_t DistinctFirst, DistinctEnd;
    bool Computed;                  // an item is more than a stored column
};

}  // namespace qarn
