// The ORDER BY handler: sorts the result's rows in place by the keys on the stack; 1, or 0 with
// the run error set and the result as it was.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t OpOrderBy(Interpreter& in);

}  // namespace qarn
