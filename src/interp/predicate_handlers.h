// The comparisons of a predicate and its connectives: AND and OR of two boolean value records,
// and NOT, which for a column reference tests its current row's value for NULL. Each pops its
// operands and pushes the boolean; 0 with the run error when an operand is missing.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

// A comparison by its token (TK_LT ... TK_NE); a predicate join may take the pair of a column
// and a value back instead of a boolean (Joins.ProbeMode).
int32_t OpCompare(Interpreter& in, int32_t op);
int32_t OpAnd(Interpreter& in);
int32_t OpOr(Interpreter& in);
int32_t OpNot(Interpreter& in);

}  // namespace qarn
