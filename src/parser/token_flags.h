// The bits of a token's two flag words, Flags (TF_) and ExtraFlags (TX_), with the parsers' and
// the code builder's bits in one list per word: a bit added to either list is checked at compile
// time to be a single bit that no other name of its word holds. Each line gives the name, the
// bit and the word a program listing prints for it. The masks after the lists are made of
// names, never of values.
#pragma once

#include <cstdint>

#include "util/flag_bits.h"

// clang-format off
#define QARN_TOKEN_FLAGS(X) \
    X(TF_TABLE,                 0x1,         "table") \
    /* Builder: an ascending ORDER BY key */ \
    X(TF_ASCENDING,             0x2,         "ascending") \
    /* Builder: an expression result, or a value no key can equal */ \
    X(TF_COMPUTED,              0x4,         "computed") \
    X(TF_CORRELATED,            0x8,         "correlated") \
    X(TF_SOURCE_DOCUMENT,       0x10,        "source-document") \
    X(TF_SOURCE_SUBSELECT,      0x20,        "source-subselect") \
    X(TF_SOURCE_SAME_LEVEL,     0x40,        "source-same-level") \
    X(TF_SOURCE_OUTER_LEVEL,    0x80,        "source-outer-level") \
    X(TF_LET_VARIABLE,          0x100,       "let") \
    X(TF_PATH_WILDCARD,         0x200,       "wildcard") \
    X(TF_NODE_LIST,             0x400,       "node-list") \
    X(TF_PATH_ALTERNATIVES,     0x800,       "alternatives") \
    X(TF_PATH_TEXT,             0x1000,      "text") \
    X(TF_PATH_BOOL,             0x2000,      "bool") \
    X(TF_PATH_NUMBER,           0x4000,      "number") \
    X(TF_PATH_DATE,             0x8000,      "date") \
    X(TF_PATH_TIME,             0x10000,     "time") \
    X(TF_PATH_DATETIME,         0x20000,     "datetime") \
    X(TF_PATH_NODE,             0x40000,     "node") \
    X(TF_PATH_POSITION,         0x80000,     "position") \
    X(TF_PATH_NAME,             0x100000,    "name") \
    X(TF_PATH_REAL,             0x200000,    "real") \
    X(TF_LAST_IN_PREDICATE,     0x400000,    "last-in-predicate") \
    /* A FROM table whose rows an outer join of the list may replace by its NULL row. */ \
    X(TF_OUTER_NULLABLE,        0x800000,    "outer-nullable") \
    /* Builder: a variable whose nodes are selected first */ \
    X(TF_SELECT_FIRST,          0x1000000,   "select-first") \
    X(TF_NEGATED_EXISTENCE,     0x2000000,   "negated-existence") \
    X(TF_AGG_MIN,               0x4000000,   "min") \
    X(TF_AGG_MAX,               0x8000000,   "max") \
    X(TF_AGG_AVG,               0x10000000,  "avg") \
    X(TF_AGG_SUM,               0x20000000,  "sum") \
    X(TF_AGG_COUNT,             0x40000000,  "count") \
    X(TF_AGG_DISTINCT,          0x80000000u, "distinct")

#define QARN_TOKEN_EXTRA_FLAGS(X) \
    X(TX_XQUERY_SUBSELECT,        0x1,     "xquery-subselect") \
    X(TX_SQL_SUBSELECT_IN_XQUERY, 0x2,     "sql-subselect-in-xquery") \
    X(TX_OVER_XML_TABLE,          0x4,     "over-xml-table") \
    X(TX_OVER_SQL_TABLE,          0x8,     "over-sql-table") \
    /* Builder: the operand reads a variable's nodes */ \
    X(TX_XML_OPERAND,             0x10,    "xml-operand") \
    X(TX_SOURCE_NODE_LIST,        0x20,    "source-node-list") \
    X(TX_PATH_CHILDREN,           0x40,    "children") \
    X(TX_PATH_ATTRIBUTE,          0x80,    "attribute") \
    /* A column that an SQL statement names in a table of its own FROM list: the stored column, */ \
    /* never a variable's nodes, even where its table and slot are those of a FOR variable. */ \
    X(TX_STORED_COLUMN,           0x100,   "stored-column") \
    /* Builder: its variable's own path has a wildcard */ \
    X(TX_VARIABLE_WILDCARD,       0x200,   "variable-wildcard") \
    /* A path whose step predicate names a variable: it is tested per tuple, once every */ \
    /* variable stands on its node. */ \
    X(TX_FILTER_READS_VARIABLE,   0x400,   "filter-reads-variable") \
    /* A variable named inside a step predicate: its node is the one it stands on outside the */ \
    /* predicate, not the node under test that the predicate puts in its slot. */ \
    X(TX_TUPLE_NODE,              0x800,   "tuple-node") \
    /* An operand of a node update whose clause reads a variable in a step predicate: the */ \
    /* update finds its targets per tuple, not once per node of the target's variable. */ \
    X(TX_UPDATE_PER_TUPLE,        0x1000,  "update-per-tuple") \
    /* Builder: a hash-join column whose IntValue holds the packed key */ \
    X(TX_MULTI_KEY,               0x2000,  "multi-key") \
    /* Builder: the outer-join kind of the second column of an outer-join comparison; a full */ \
    /* join carries the left bit too (TX_OUTER_FULL), so what keeps the earlier side sees it. */ \
    X(TX_OUTER_LEFT,              0x4000,  "outer-left") \
    X(TX_OUTER_RIGHT,             0x8000,  "outer-right") \
    X(TX_OUTER_FULL_BIT,          0x10000, "outer-full")

namespace qarn {

#define QARN_FLAG_ENUMERATOR(name, bit, word) name = bit,
enum TokenFlag : uint32_t {
    QARN_TOKEN_FLAGS(QARN_FLAG_ENUMERATOR)
    TF_AGGREGATES = TF_AGG_MIN | TF_AGG_MAX | TF_AGG_AVG | TF_AGG_SUM | TF_AGG_COUNT,   // a column takes one
};
enum TokenExtraFlag : uint32_t {
    QARN_TOKEN_EXTRA_FLAGS(QARN_FLAG_ENUMERATOR)
    TX_OUTER_FULL = TX_OUTER_LEFT | TX_OUTER_FULL_BIT,
    TX_OUTER_BITS = TX_OUTER_LEFT | TX_OUTER_RIGHT | TX_OUTER_FULL_BIT,
};
#undef QARN_FLAG_ENUMERATOR
// clang-format on

#define QARN_FLAG_NAME(name, bit, word) {bit, word},
inline constexpr FlagName kTokenFlagNames[] = {QARN_TOKEN_FLAGS(QARN_FLAG_NAME)};
inline constexpr FlagName kTokenExtraFlagNames[] = {QARN_TOKEN_EXTRA_FLAGS(QARN_FLAG_NAME)};
#undef QARN_FLAG_NAME

static_assert(DisjointBits(kTokenFlagNames), "every Flags name holds one bit of its own");
static_assert(DisjointBits(kTokenExtraFlagNames), "every ExtraFlags name holds one bit of its own");

}  // namespace qarn
