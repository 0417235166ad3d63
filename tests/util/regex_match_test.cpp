// Regular expressions: which part of a text matches, and that nested repetitions over a long
// text finish in one pass.
#include <gtest/gtest.h>

#include <string>

#include "util/regex_match.h"

namespace qarn {
namespace {

// The matched part, "-" for none, "bad" for a pattern that does not compile.
std::string Match(const std::string& pattern, const std::string& text) {
    // One program object serves every call, and each call compiles its own pattern into it before
    // searching.
    static RegexProgram program;
    if (!CompileRegex(pattern.data(), static_cast<uint32_t>(pattern.size()), &program)) return "bad";
    uint32_t start = 0, length = 0;
    // start and length give the match's place in the text, so an empty match still reports where
    // it begins, as in "0:".
    if (!FindRegex(program, text.data(), static_cast<uint32_t>(text.size()), &start, &length)) return "-";
    return std::to_string(start) + ":" + text.substr(start, length);
}

// The match that starts leftmost wins, then the longest match from that start. "a|ab|abc" in
// "zabcd" gives "1:abc" even though "a" is listed first. "b*" in "abbb" gives an empty match at 0
// because position 0 comes before the b run.
TEST(RegexMatch, LeftmostThenLongest) {
    const struct {
        const char* pattern;
        const char* text;
        const char* expected;
    } cases[] = {
        {"abc", "xxabcxx", "2:abc"},
        {"a|ab|abc", "zabcd", "1:abc"},
        {"b*", "abbb", "0:"},
        {"b+", "abbbc", "1:bbb"},
        {"colou?r", "a colour", "2:colour"},
        {"(ab)+c", "abababc", "0:abababc"},
        {"^a", "ba", "-"},
        {"a$", "aba", "2:a"},
        {"^$", "", "0:"},
        {"x?", "", "0:"},
        {"[a-c]+", "zzcabz", "2:cab"},
        {"[^a-c]+", "abxyc", "2:xy"},
        {"[]a]+", "x]a]", "1:]a]"},
        {"[a-]+", "x-a-", "1:-a-"},
        {"\\d+\\.\\d*", "v 10.25x", "2:10.25"},
        {"\\w+", "  hi_5!", "2:hi_5"},
        {"a\\s+b", "a \t b", "0:a \t b"},
        {"\\*", "2*3", "1:*"},
        {".", "\xC3\xA9", "0:\xC3"},
        {"(a|)b", "b", "0:b"},
        {"()", "q", "0:"},
        {"(", "", "bad"},
        {"a)", "", "bad"},
        {"?", "", "bad"},
        {"a**", "aa", "0:aa"},
        {"[b-a]", "", "bad"},
        {"[ab", "", "bad"},
        {"a\\", "", "bad"},
    };
    for (const auto& c : cases) EXPECT_EQ(Match(c.pattern, c.text), c.expected) << c.pattern << " in " << c.text;
}

// Patterns that make a backtracking matcher take exponential time, and the longest patterns.
TEST(RegexMatch, NestedRepetitionsAndLimits) {
    // With no b in the text, the nested star must still fail over 100000 bytes within the test's
    // time.
    EXPECT_EQ(Match("(a*)*b", std::string(100000, 'a')), "-");
    EXPECT_EQ(Match("(a|a)*c", std::string(50000, 'a') + "c"), "0:" + std::string(50000, 'a') + "c");
    // A nesting depth of 128 groups is refused, while 127 compiles and matches.
    EXPECT_EQ(Match(std::string(128, '(') + "a" + std::string(127, ')'), "a"), "bad");
    const std::string deepest = std::string(127, '(') + "a" + std::string(127, ')');
    EXPECT_EQ(Match(deepest, "xa"), "1:a");
    std::string stars;
    // Both 85 copies of "a*?" and 85 copies of "[a]" are 255 bytes and compile, while 256 plain
    // bytes are refused.
    for (int i = 0; i < 85; ++i) stars += "a*?";
    EXPECT_EQ(Match(stars, "aaa"), "0:aaa");
    EXPECT_EQ(Match(std::string(256, 'a'), std::string(256, 'a')), "bad");
    std::string sets;
    for (int i = 0; i < 85; ++i) sets += "[a]";
    EXPECT_EQ(Match(sets, std::string(85, 'a')), "0:" + std::string(85, 'a'));
}

}  // namespace
}  // namespace qarn
