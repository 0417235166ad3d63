// The LIKE matcher with its abort result, and the '*' matcher of dotted node paths.
#include <gtest/gtest.h>

#include <string>

#include "util/like_pattern.h"

namespace qarn {
namespace {

TEST(LikePattern, MatchLikeTable) {
    const struct { const char* text; const char* pattern; int32_t ignoreCase; int32_t result; } cases[] = {
        {"", "%", 0, 1},
        {"", "%%", 0, 1},
        {"", "_", 0, 0},
        {"", "", 0, 1},
        {"abc", "a%c", 0, 1},
        {"abc", "%b", 0, 0},
        {"abc", "%b%", 0, 1},
        {"abc", "a_c", 0, 1},
        {"ABC", "a_c", 0, 0},
        {"ABC", "a_c", 1, 1},
        {"abc", "ab", 0, 0},
        {"ab", "abc", 0, 0},
        {"abcabd", "%ab_", 0, 1},    // the first "ab" fails, a later start succeeds
        {"aXbXc", "a%b%c", 0, 1},
        {"a%b", "a%%b", 0, 1},       // no escape: '%' in the text is a plain byte
        {"\xE9t\xC9", "\xE9%", 1, 1},
        {"\xE9", "\xC9", 1, 0},      // only ASCII letters fold
        {"x_y", "x_y", 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchLike(c.text, c.pattern, c.ignoreCase), c.result)
            << "'" << c.text << "' LIKE '" << c.pattern << "' ignoreCase " << c.ignoreCase;
}

TEST(LikePattern, RunningOutOfTextAbortsTheSearch) {
    EXPECT_EQ(LikeMatchExact("ab", "abc%"), -1);
    EXPECT_EQ(LikeMatchExact("abc", "%x"), -1);
    EXPECT_EQ(LikeMatchExact("abc", "abd"), 0);
    EXPECT_EQ(LikeMatchExact("abcd", "abc"), 0);
    EXPECT_EQ(LikeMatchNoCase("AB", "ab%c"), -1);
    EXPECT_EQ(LikeMatchNoCase("ABC", "%c"), 1);
}

TEST(LikePattern, ManyWildcardsOverLongTextEndQuickly) {
    // Without the abort this pattern tries every way to place its '%' runs.
    std::string text(4000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "%a";
    pattern += "b";
    EXPECT_EQ(MatchLike(text.c_str(), pattern.c_str(), 0), 0);
    EXPECT_EQ(MatchLike((text + "b").c_str(), pattern.c_str(), 0), 1);
}

TEST(LikePattern, NodeNamePatterns) {
    const struct { const char* name; const char* pattern; int32_t result; } cases[] = {
        {"1.2", "1.*.", 1},
        {"1.2.3", "1.*.", 0},
        {"1.2.", "1.*.", 1},        // the rest ends at its first "."
        {"1.", "1.*.", 0},          // no step under 1
        {"", "*", 1},
        {"5.7.9", "*", 1},
        {"5.7.9", "5.*", 1},
        {"5.7.9", "*.9", 1},
        {"5.7.9", "*.7", 0},
        {"5.@3", "5.@*", 1},
        {"5.7", "5_7", 0},          // '_' is no wildcard here
        {"5%7", "5%7", 1},
        {"1.2.3", "*.*.", 1},       // a failed step lets the earlier '*' move on
        {"1.2.3", "1.*.*.", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchNodeName(c.name, c.pattern), c.result) << c.name << " ~ " << c.pattern;
    EXPECT_EQ(WildcardMatchDotted("1.2.3", "1.*."), 0);
    EXPECT_EQ(WildcardMatchDotted("1", "1.2*"), -1);
}

}  // namespace
}  // namespace qarn
