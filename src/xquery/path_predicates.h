// The handlers of path predicates on the current node (path_predicates.cpp) and of the general
// path comparison (path_compare.cpp).
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

// OP_PATH_LT to OP_PATH_NOT_BETWEEN and OP_VALUE_PATH_LT to OP_VALUE_PATH_NE, by opcode.
int32_t OpPathPredicate(Interpreter& in, int32_t opcode);
// TK_LT to TK_NE.
int32_t OpXqlCompare(Interpreter& in, int32_t op);

}  // namespace qarn
