// The aggregate handler: COUNT, AVG, SUM, MIN or MAX (an Interpreter::AggregateKind) of the
// operand on the stack over the rows of the current result; it pushes the result, or returns
// 0 with the run error set.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class Interpreter;

constexpr uint32_t kAggregateTempCount = 256;

// What a run keeps of its aggregates.
struct AggregateState {
    // The result records; the re-runs of later aggregates' arguments, which reset the
    // temporaries, cannot overwrite them. The next one is zeroed when taken, 811 when all are.
    TokenRecord Temps[kAggregateTempCount];
    uint32_t TempCount;
    // Nonzero once an aggregate ran in the select list being run, which then gives one row.
    uint32_t Found;
    // Where the search for the code of the next aggregate's argument starts: the first word of
    // the select list or HAVING block being run, then the word after the aggregate before it.
    const uintptr_t* ArgumentsFrom;
};

int32_t RunAggregate(Interpreter& in, int32_t kind);

}  // namespace qarn
