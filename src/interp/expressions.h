// The expression handlers: BETWEEN, IN, LIKE and NEAR as boolean value records, and the
// builtin functions over a column's text. Each pops its operands and pushes its value; 0 with
// the run error set when it cannot.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

// By opcode: OP_IN or OP_NOT_IN, OP_BETWEEN or OP_NOT_BETWEEN, OP_LIKE or OP_NOT_LIKE.
int32_t OpInList(Interpreter& in, int32_t opcode);
int32_t OpBetween(Interpreter& in, int32_t opcode);
int32_t OpLike(Interpreter& in, int32_t opcode);
int32_t OpNear(Interpreter& in);

int32_t OpToNumber(Interpreter& in);
int32_t OpLtrim(Interpreter& in);
int32_t OpRtrim(Interpreter& in);
int32_t OpUpper(Interpreter& in);
int32_t OpLower(Interpreter& in);
int32_t OpToDate(Interpreter& in);
int32_t OpRegexp(Interpreter& in);
int32_t OpNchar(Interpreter& in);
int32_t OpSubstring(Interpreter& in);
int32_t OpCharindex(Interpreter& in);
int32_t OpRegindex(Interpreter& in);
int32_t OpLeft(Interpreter& in);
int32_t OpRight(Interpreter& in);
int32_t OpMid(Interpreter& in);

}  // namespace qarn
