// The arithmetic handler: + - * / % of the two values on the stack, by the operator's token
// (TK_PLUS, TK_MINUS, TK_ASTERISK, TK_SLASH, TK_MOD); it pushes the result, or returns 0 with
// the run error set.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t Arithmetic(Interpreter& in, int32_t op);

}  // namespace qarn
