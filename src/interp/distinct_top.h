// The handlers of DISTINCT and TOP over the statement's result. Each returns 1, or 0 with the
// run error set.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;
struct RowSet;
struct TokenRecord;

// One tuple per key of the result columns named over the tuples.
int32_t OpDistinctOnColumns(Interpreter& in);
// One projected row per key of all its columns.
int32_t OpDistinctRows(Interpreter& in);
// Before a projection: keeps one tuple of each value that the inline block that follows
// computes for it (the expression under a select item's DISTINCT).
int32_t OpDistinctByValue(Interpreter& in);
// The result cut to its first rows, by a count or a percentage.
int32_t OpTopRows(Interpreter& in);
// How many of a result's rows a TOP operand keeps (a count, or a percentage of the rows).
int64_t TopRowCount(const TokenRecord& operand, uint32_t count);
// Keeps one projected row per key of one result column (all columns for -1), in bucket
// order; false when the heap cannot give the buckets.
bool RemoveDuplicateResultRows(RowSet* set, int32_t column);

}  // namespace qarn
