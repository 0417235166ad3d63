// The handlers of FLWOR tuples and variable binding: the tuple list of the first FOR variable,
// its expansion by the further ones, the binding of a variable's nodes by a path (grouped: one
// binding per group of tuples), the dropping of duplicate nodes, and the LET values (an
// aggregate of an Interpreter::AggregateKind), node sequences and plain values.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t OpBeginTupleList(Interpreter& in);
int32_t OpForExpand(Interpreter& in);
int32_t OpBindPathNodes(Interpreter& in, int32_t grouped);
int32_t OpDistinctSlotNodes(Interpreter& in);
int32_t OpLetAggregate(Interpreter& in, int32_t kind);
int32_t OpLetNodes(Interpreter& in);
int32_t OpLetValue(Interpreter& in);

}  // namespace qarn
