// The byte order of comparisons, ASCII-only case folding and the small copy helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "util/strings.h"

namespace qarn {
namespace {

// Bytes are compared as signed chars, so 0x80 to 0xFF order below 0 to 0x7F. The result is only
// -1, 0 or 1.
TEST(Strings, CompareOrdersBytesAsSigned) {
    const struct { const char* a; const char* b; int32_t result; } cases[] = {
        {"a", "\xE9", 1},          // a high byte sorts before ASCII
        {"\x80", "\x7F", -1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"abc", "abc", 0},
        {"a\xE9", "a", -1},        // stops at the end of "a"; 0xE9 is below the zero byte
        {"B", "a", -1},            // no case folding
    };
    for (const auto& c : cases) EXPECT_EQ(StrCompare(c.a, c.b), c.result) << c.a << " / " << c.b;
}

// StrCompareN compares n bytes and keeps going past zero bytes. A count of 0 still compares the
// first byte, so "b" against "a" gives 1. StrGreaterN gives 1 only when the first argument is
// strictly greater.
TEST(Strings, CompareNGoesOverZeroBytesAndComparesOneByteAtLeast) {
    const char a[] = {'a', 0, 'x', 'q'};
    const char b[] = {'a', 0, 'y', 'q'};
    EXPECT_EQ(StrCompareN(a, b, 2), 0);
    EXPECT_EQ(StrCompareN(a, b, 3), -1);
    EXPECT_EQ(StrCompareN(b, a, 4), 1);
    EXPECT_EQ(StrCompareN("b", "a", 0), 1);
    EXPECT_EQ(StrCompareN("\xE9z", "az", 2), -1);
    EXPECT_EQ(StrGreaterN(b, a, 3), 1);
    EXPECT_EQ(StrGreaterN(a, b, 3), 0);
    EXPECT_EQ(StrGreaterN(a, a, 4), 0);
}

// The scan runs from the end and returns the index of the last differing byte: "Xbcd" against
// "abcY" gives 3. It returns -1 when all bytes are equal or the length is 0.
TEST(Strings, MemCompareFromEndGivesTheLastDifference) {
    EXPECT_EQ(MemCompareFromEnd("abcd", "abcd", 4), -1);
    EXPECT_EQ(MemCompareFromEnd("abcd", "abXd", 4), 2);
    EXPECT_EQ(MemCompareFromEnd("Xbcd", "abcY", 4), 3);
    EXPECT_EQ(MemCompareFromEnd("Xbcd", "abcd", 4), 0);
    EXPECT_EQ(MemCompareFromEnd("a", "b", 0), -1);
}

TEST(Strings, CaseFoldingTouchesOnlyAsciiLetters) {
    char text[] = "aZ@[`{\xE9\xC9 09";
    StrToUpper(text);
    EXPECT_STREQ(text, "AZ@[`{\xE9\xC9 09");
    StrToLower(text);
    EXPECT_STREQ(text, "az@[`{\xE9\xC9 09");
    EXPECT_EQ(StrEqualNoCase("March", "mARCH"), 1);
    EXPECT_EQ(StrEqualNoCase("Mar", "March"), 0);
    EXPECT_EQ(StrEqualNoCase("\xE9", "\xC9"), 0);
}

TEST(Strings, LengthCopyAndLastDot) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // StrCopy writes the zero byte after "abc" and leaves the byte after it, an 'x', untouched.
    StrCopy(buffer, "abc");
    EXPECT_EQ(std::memcmp(buffer, "abc\0x", 5), 0);
    EXPECT_EQ(StrLength(buffer), 3);
    EXPECT_EQ(StrLength(""), 0);

    MemCopy(buffer, "12", 2);
    MemCopy(buffer + 2, "zz", 0);
    // A count of zero or below copies nothing, so "12" lands over "ab" and the 'c' and zero byte
    // remain.
    MemCopy(buffer + 2, "zz", -4);
    EXPECT_STREQ(buffer, "12c");

    // The result is the index of the last dot, and 0 stands both for no dot and for a dot at index
    // 0.
    EXPECT_EQ(StrLastDotPos("1.2.35"), 3);
    EXPECT_EQ(StrLastDotPos("name"), 0);
    EXPECT_EQ(StrLastDotPos(".x"), 0);
}

}  // namespace
}  // namespace qarn
