// The handlers that make the first tuple set of a statement from its table slots, filter a
// tuple set, and build the result from the tuple sets and slots. Each returns 1, or 0 with the
// run error set.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

// An empty result set of the statement's slots.
int32_t OpNewRowSet(Interpreter& in);
// The product of the slots' restricted row lists.
int32_t OpBuildTupleSet(Interpreter& in);
// A nested-loop scan of the slots under the whole predicate block that follows.
int32_t OpScanWithPredicate(Interpreter& in);
// Keeps the tuples of the result for which the predicate block that follows holds.
int32_t OpFilterTupleSet(Interpreter& in);
// The slots of a mask (popped) as one tuple set, the product of their tuple sets and rows, so
// that the join after it meets one operand of its JOIN whole.
int32_t OpJoinOperand(Interpreter& in);
// Builds the result from the tuple sets and the slots when no handler has made one.
int32_t MaterializeJoinResult(Interpreter& in);

}  // namespace qarn
