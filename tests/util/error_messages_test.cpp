// The message table and the Expat code mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "util/error_messages.h"

namespace qarn {
namespace {

// Each number with a message, skipping the unknown-code text and the engine's own numbers, must
// fit the text buffer with its terminator. Apart from 0, each such message must hold a colon after
// its severity word.
TEST(ErrorMessages, EveryListedNumberHasASeverityWordOrIsZero) {
    int listed = 0;
    std::set<int> bands;
    for (int n = -5; n <= 1040; ++n) {
        const char* text = ErrorMessageOf(n);
        if (std::strcmp(text, "Unknown Error code") == 0 || IsEngineOwnNumber(n)) continue;
        ++listed;
        ASSERT_LT(std::strlen(text), static_cast<size_t>(kErrorTextBufferSize)) << n;
        if (n == 0) continue;
        ASSERT_NE(std::strchr(text, ':'), nullptr) << n << ": " << text;
    }
    // 404 is the sum of the band counts below: 86 + 199 + 67 + 17 + 35.
    EXPECT_EQ(listed, 404);
}

TEST(ErrorMessages, TrailingBlanksAreKept) {
    for (int n : {30, 105, 183, 225, 299, 309, 315, 550, 815}) {
        std::string text = ErrorMessageOf(n);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), ' ') << n;
    }
}

TEST(ErrorMessages, BandsHaveTheirCounts) {
    auto count = [](int from, int to) {
        int c = 0;
        for (int n = from; n <= to; ++n)
            if (std::strcmp(ErrorMessageOf(n), "Unknown Error code") != 0 && !IsEngineOwnNumber(n)) ++c;
        return c;
    };
    EXPECT_EQ(count(0, 99), 86);
    EXPECT_EQ(count(100, 315), 199);
    EXPECT_EQ(count(500, 569), 67);
    EXPECT_EQ(count(800, 818), 17);
    EXPECT_EQ(count(1000, 1035), 35);
}

// Expat codes 1 to 22 map to 1004 plus the code, and codes 23 to 27 map to 1008 plus the code. Any
// other code maps to 1027.
TEST(ErrorMessages, ExpatCodesMapIntoTheXmlBand) {
    const struct { int expat, number; } cases[] = {
        {1, 1005}, {2, 1006}, {7, 1011}, {22, 1026}, {23, 1031}, {27, 1035},
        {0, 1027}, {28, 1027}, {-3, 1027}, {100, 1027},
    };
    for (auto c : cases) EXPECT_EQ(XmlErrorToCode(c.expat), c.number) << "expat code " << c.expat;
}

// Number 305's 130 characters must come back whole through GetErrorText.
TEST(ErrorMessages, TextBufferHoldsTheLongestMessageWhole) {
    const char* text = GetErrorText(305);
    EXPECT_EQ(std::strlen(text), 130u);
    EXPECT_STREQ(text, ErrorMessageOf(305));
}

}  // namespace
}  // namespace qarn
