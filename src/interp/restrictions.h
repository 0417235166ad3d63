// The handlers that narrow the row lists of the table slots: the FROM list's slots, and one
// restriction of one slot's column by a comparison, IN, LIKE, BETWEEN, NEAR or a predicate
// block. Each pops its operands and returns 1, or 0 with the run error set.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

// The slots of the FROM list, from the (table, outer-row index) pairs on the stack.
int32_t OpSetFromTables(Interpreter& in);
// A comparison by its token (TK_LT ... TK_NE) of a column with a value.
int32_t RestrictCompare(Interpreter& in, int32_t op);
// IN, LIKE and BETWEEN; nonzero negated gives the NOT form.
int32_t RestrictInList(Interpreter& in, int32_t negated);
int32_t RestrictLike(Interpreter& in, int32_t negated);
int32_t RestrictBetween(Interpreter& in, int32_t negated);
int32_t OpRestrictNear(Interpreter& in);
// The inline predicate block that follows, run per row of the slot of its first column.
int32_t OpRestrictByExpression(Interpreter& in);

}  // namespace qarn
