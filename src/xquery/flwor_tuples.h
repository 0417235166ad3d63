// The handlers of FLWOR tuples and variable binding: the tuple list of the first FOR variable,
// its expansion by the further ones, the binding of a variable's nodes by a path (grouped: one
// binding per group of tuples), the dropping of duplicate nodes, and the LET values (an
// aggregate of an Interpreter::AggregateKind), node sequences and plain values.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;
struct StoredRow;
struct TableDescriptor;

// The expansion of a FOR variable whose block is running: every tuple's run of the block starts
// from the variable's nodes as they were before the expansion. A hash join that leads the
// block reads them from here and keeps its index here for all the tuples; once one has
// (JoinLed), the variable's list is put back only when the expansion ends, not per tuple.
struct ForExpansion {
    int32_t Slot;
    StoredRow* const* Rows;
    uint32_t Count;
    TableDescriptor* Table;
    const uintptr_t* JoinSite;
    void* JoinIndex;
    void (*ReleaseJoinIndex)(void* index);
    bool JoinLed;
};

int32_t OpBeginTupleList(Interpreter& in);
int32_t OpForExpand(Interpreter& in);
int32_t OpBindPathNodes(Interpreter& in, int32_t grouped);
int32_t OpDistinctSlotNodes(Interpreter& in);
int32_t OpLetAggregate(Interpreter& in, int32_t kind);
int32_t OpLetNodes(Interpreter& in);
int32_t OpLetValue(Interpreter& in);

}  // namespace qarn
