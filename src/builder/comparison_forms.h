// The forms of a comparison opcode as the builder reads them: the plain operator and its right,
// left and full outer forms, which are the starred WHERE comparisons and the comparisons under
// an outer JOIN keyword.
#pragma once

#include <cstdint>

#include "builder/code_builder.h"
#include "parser/opcodes.h"

namespace qarn {

inline bool IsComparisonOp(uintptr_t w) { return w >= OP_LT && w <= OP_NOT_BETWEEN; }

inline bool IsEqualityForm(uintptr_t op) {
    return op == OP_EQ || op == OP_EQ_RIGHT || op == OP_EQ_LEFT || op == OP_EQ_FULL;
}

// The outer-join bits a comparison form carries; 0 for a plain comparison.
inline uint32_t OuterBits(uintptr_t op) {
    if (op >= OP_LT_RIGHT && op <= OP_NE_RIGHT) return TX_OUTER_RIGHT;
    if (op >= OP_LT_LEFT && op <= OP_NE_LEFT) return TX_OUTER_LEFT;
    if (op >= OP_LT_FULL && op <= OP_NE_FULL) return TX_OUTER_FULL;
    return 0;
}

}  // namespace qarn
