// Numbers as text and back: the decimal text of index keys, exports and conversions, the
// reading of decimal and hexadecimal fields, and doubles in fixed notation. Our own code, so both builds write and read
// the same bytes whatever locale the host runs under.
#pragma once

#include <cstdint>

namespace qarn {

constexpr int32_t kInt32TextSize = 12;  // "-2147483648" and the zero
constexpr int32_t kInt64TextSize = 21;  // "-9223372036854775808" and the zero

// Write the decimal text with its zero byte and return its length (without the zero).
int32_t Int32ToDecimal(int32_t value, char* out);
int32_t Int64ToDecimal(int64_t value, char* out);
int32_t UInt64ToDecimal(uint64_t value, char* out);

// Blanks (0x20) around the text are skipped, then an optional sign and the digits up to the
// first other byte; the value wraps at its width. No digits give 0; nothing is reported.
int32_t ParseInt32(const char* text);
int64_t ParseInt64(const char* text);

// A double truncated toward zero and held to the 64-bit range; NaN gives 0. Every cut of a
// double to an integer goes through here, since the plain conversion of a value outside the
// range is undefined.
inline int64_t TruncateToInt64(double d) {
    if (!(d == d)) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

constexpr int32_t kDoubleTextSize = 330;  // the largest double with six decimals and the zero

// Six decimals in fixed notation ("-1.500000", "nan", "inf"), with the zero byte; the length.
int32_t DoubleToFixedText(double value, char* out);
constexpr int32_t kShortestDoubleTextSize = 32;

// The shortest decimal text that reads back as the same double ("2.5", "1e+300"), with the
// zero byte; the length. The text a number adds to a concatenation.
int32_t DoubleToShortestText(double value, char* out);
// Leading white space and a sign are taken, then the longest decimal number (with an
// exponent), "inf" or "nan"; the rest is left. A number past the range gives the infinity or
// zero of its sign; no number gives 0.0. The text need not end with a zero byte.
double ParseDouble(const char* text, int32_t length);

// Hexadecimal digits of either case up to the zero byte; the last 8 count. 0 for null.
uint32_t HexToUInt32(const char* text);

}  // namespace qarn
