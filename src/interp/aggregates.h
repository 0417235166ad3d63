// The aggregate handler: COUNT, AVG, SUM, MIN or MAX (an Interpreter::AggregateKind) of the
// operand on the stack over the rows of the current result; it pushes the result, or returns
// 0 with the run error set.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t RunAggregate(Interpreter& in, int32_t kind);

}  // namespace qarn
