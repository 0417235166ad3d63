// Decimal text of 32- and 64-bit values and back, hexadecimal fields, and doubles in fixed
// notation and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <limits>

#include "util/number_text.h"

namespace qarn {
namespace {

// Each table entry checks both the written text and the returned count, which is the number of
// characters without the terminating zero byte: -7 gives 2 and INT32_MIN gives 11.
TEST(NumberText, DecimalTextOfEveryWidthAndTheExtremes) {
    const struct { int32_t value; const char* text; } cases32[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {1000, "1000"},
        {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases32) {
        // The buffer is sized only by the header's constant, so that constant must hold the eleven
        // characters of INT32_MIN plus the zero byte that EXPECT_STREQ needs.
        char out[kInt32TextSize];
        EXPECT_EQ(Int32ToDecimal(c.value, out), static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
    // INT64_MIN has a magnitude one larger than INT64_MAX, so it checks that the 19-digit minimum
    // comes out in full and with its sign.
    const struct { int64_t value; const char* text; } cases64[] = {
        {0, "0"}, {-1, "-1"}, {10000000000LL, "10000000000"},
        {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases64) {
        char out[kInt64TextSize];
        EXPECT_EQ(Int64ToDecimal(c.value, out), static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
    char out[kInt64TextSize];
    // UINT64_MAX has 20 digits, one more than INT64_MAX, so the kInt64TextSize buffer must also
    // fit the unsigned maximum.
    UInt64ToDecimal(UINT64_MAX, out);
    EXPECT_STREQ(out, "18446744073709551615");
    UInt64ToDecimal(0, out);
    EXPECT_STREQ(out, "0");
}

// ParseInt32 skips leading blanks, takes one sign, reads digits up to the first other byte, and
// gives 0 when no digit follows. "- 5" is 0 because the blank after the sign stops it. Overflow
// wraps at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST(NumberText, ParseIntTable) {
    const struct { const char* text; int32_t value; } cases[] = {
        {"  -42  ", -42}, {"+7", 7}, {"   ", 0}, {"", 0}, {"- 5", 0}, {"12abc", 12}, {"abc", 0},
        {"\t5", 0},          // only the blank 0x20 is skipped
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MIN},  // wraps at the width
        {"4294967297", 1},
        {"1 2", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << "'" << c.text << "'";

    EXPECT_EQ(ParseInt64(" 9223372036854775807 "), INT64_MAX);
    EXPECT_EQ(ParseInt64("-9223372036854775808"), INT64_MIN);
    // 9223372036854775808 is 2^63, one past INT64_MAX, and wraps to INT64_MIN just as the 32-bit
    // parse wraps 2^31.
    EXPECT_EQ(ParseInt64("9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ParseInt64("-10000000000x"), -10000000000LL);
}

// Every text Int64ToDecimal writes must parse back to the same value, including both extremes.
TEST(NumberText, DecimalTextReadsBack) {
    for (int64_t v : {INT64_MIN, INT64_MIN + 1, int64_t{-1}, int64_t{0}, int64_t{99}, INT64_MAX}) {
        char out[kInt64TextSize];
        Int64ToDecimal(v, out);
        EXPECT_EQ(ParseInt64(out), v) << out;
    }
}

// Only the low 32 bits survive, so the leading '1' of "123456789" is shifted out, and a null
// pointer reads as 0.
TEST(NumberText, HexTable) {
    const struct { const char* text; uint32_t value; } cases[] = {
        {"1f", 31}, {"1F", 31}, {"", 0}, {"FFFFFFFF", 0xFFFFFFFFu}, {"123456789", 0x23456789u},
        {"0a0B", 0x0A0Bu},
        {"G", 0},   // 'G' - 55 = 16, masked to 0: other bytes are taken, not refused
    };
    for (const auto& c : cases) EXPECT_EQ(HexToUInt32(c.text), c.value) << c.text;
    EXPECT_EQ(HexToUInt32(nullptr), 0u);
}

// Doubles are written with exactly six decimals and never with an exponent, so 2^70 prints all 22
// integer digits and infinity prints as "inf" with a count of 3.
TEST(NumberText, DoublesInFixedNotationAndBack) {
    const struct { double value; const char* text; } written[] = {
        {0.0, "0.000000"}, {-2.5, "-2.500000"}, {1.0 / 3, "0.333333"}, {0.0000005, "0.000000"},
        {0x1p70, "1180591620717411303424.000000"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : written) {
        char out[kDoubleTextSize];
        EXPECT_EQ(DoubleToFixedText(c.value, out), static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
    char largest[kDoubleTextSize];
    EXPECT_EQ(DoubleToFixedText(-std::numeric_limits<double>::max(), largest), 317);   // 309 digits, the sign, the point and six decimals

    const double inf = std::numeric_limits<double>::infinity();
    // Unlike ParseInt32, ParseDouble skips a tab, and it ignores an exponent marker with no digits
    // ("1e" gives 1). Overflow gives a signed infinity, underflow gives zero, and "+-1" gives 0.
    const struct { const char* text; double value; } read[] = {
        {"  -1.25", -1.25}, {"+7", 7.0}, {"\t3e2", 300.0}, {"12abc", 12.0}, {"1e", 1.0}, {".5", 0.5},
        {"abc", 0.0}, {"", 0.0}, {"+-1", 0.0}, {"1e999", inf}, {"-1e999", -inf}, {"1e-999", 0.0},
        {"-inf", -inf},
    };
    for (const auto& c : read)
        EXPECT_EQ(ParseDouble(c.text, static_cast<int32_t>(std::strlen(c.text))), c.value) << c.text;
    // Past the range without an exponent, or with one that the digits outweigh: the size of the
    // number, not the sign of its exponent, tells zero from infinity.
    const std::string zeros(400, '0');
    const struct { std::string text; double value; } far[] = {
        {"0." + zeros + "1", 0.0}, {"-0." + zeros + "1", -0.0}, {"1" + zeros, inf}, {"-1" + zeros, -inf},
        {"1" + zeros + "e-50", inf}, {"1" + zeros + "e-900", 0.0}, {"0." + zeros + "1e+50", 0.0},
        {"0." + zeros + "1e+900", inf}, {"000" + zeros + ".5e-400", 0.0},
    };
    // signbit is checked because EXPECT_EQ treats -0.0 and 0.0 as equal. For example, "1" followed
    // by 400 zeros and "e-50" is 10^350, which gives infinity, while "0.", 400 zeros, then "1e+50"
    // is 10^-351, which gives zero.
    for (const auto& c : far) {
        double value = ParseDouble(c.text.data(), static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    }
    // Only the given bytes are read.
    EXPECT_EQ(ParseDouble("12345", 2), 12.0);
}

}  // namespace
}  // namespace qarn
