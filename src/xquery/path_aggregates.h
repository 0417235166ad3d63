// The handlers of path aggregates and path values: count(), sum(), avg(), max() and min() (by
// Interpreter::AggregateKind) of the nodes at a path or of a LET variable's nodes, the value of
// the first such node, an aggregate's number IN a list or BETWEEN two bounds (negated: NOT),
// and the constant false.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t OpPathAggregate(Interpreter& in, int32_t kind);
int32_t OpPathValue(Interpreter& in);
int32_t OpValueIn(Interpreter& in, int32_t negated);
int32_t OpValueBetween(Interpreter& in, int32_t negated);
int32_t OpPushFalse(Interpreter& in);

}  // namespace qarn
