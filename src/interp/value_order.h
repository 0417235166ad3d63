// The orders the interpreter compares values by. Integers and doubles share one order of
// numbers: they compare by their exact values (1 equals 1.0, 2^53 + 1 is above 2^53 as a
// double), never by converting one into the other's representation. Texts compare by the
// engine's byte order over their lengths, as if each ended in a zero byte, so a value record's
// text needs no terminator and is never written to.
#pragma once

#include <cmath>
#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

// -1, 0 or 1; kUnordered when a NaN takes part, so that no operator but <> can hold.
constexpr int32_t kUnordered = 2;

inline int32_t OrderOfInts(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

inline int32_t OrderOfDoubles(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return a == b ? 0 : kUnordered;
}

inline int32_t OrderOfIntAndDouble(int64_t a, double b) {
    if (std::isnan(b)) return kUnordered;
    // Doubles at or beyond 2^63 in size lie outside every int64.
    if (b >= 9223372036854775808.0) return -1;
    if (b < -9223372036854775808.0) return 1;
    double whole = std::trunc(b);
    int64_t w = static_cast<int64_t>(whole);
    if (a != w) return a < w ? -1 : 1;
    double fraction = b - whole;
    return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

inline int32_t OrderOfDoubleAndInt(double a, int64_t b) {
    int32_t order = OrderOfIntAndDouble(b, a);
    return order == kUnordered ? order : -order;
}

// -1, 0 or 1, as StrCompare gives for the two texts each followed by a zero byte.
int32_t OrderOfTexts(const char* a, uint32_t aLength, const char* b, uint32_t bLength);

// Whether an order satisfies a comparison operator (TK_LT, TK_LE, TK_EQ, TK_NE, TK_GE, TK_GT);
// any other operator is false.
inline bool OrderSatisfies(int32_t order, int32_t op) {
    if (order == kUnordered) return op == TK_NE;
    switch (op) {
        case TK_LT: return order < 0;
        case TK_LE: return order <= 0;
        case TK_EQ: return order == 0;
        case TK_NE: return order != 0;
        case TK_GE: return order >= 0;
        case TK_GT: return order > 0;
        default: return false;
    }
}

}  // namespace qarn
