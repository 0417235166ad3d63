// Number value records as handlers produce them: both representations filled, the integer of a
// double cut toward zero and held to the 64-bit range.
#pragma once

#include <cstdint>

#include "parser/token_record.h"
#include "util/number_text.h"

namespace qarn {

inline void SetInteger(TokenRecord* out, int64_t value) {
    out->Type = TK_INTEGER_LITERAL;
    out->IntValue = value;
    out->DoubleValue = static_cast<double>(value);
}

inline void SetDouble(TokenRecord* out, double value) {
    out->Type = TK_FLOAT_LITERAL;
    out->DoubleValue = value;
    out->IntValue = TruncateToInt64(value);
}

}  // namespace qarn
