// The GROUP BY handlers, by hashing the key columns or by a non-unique index of the key
// column; nonzero having runs the HAVING block that follows before the select list. Each
// returns 1, or 0 with the run error set.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t GroupByHash(Interpreter& in, int32_t having);
int32_t GroupByIndex(Interpreter& in, int32_t having);

}  // namespace qarn
