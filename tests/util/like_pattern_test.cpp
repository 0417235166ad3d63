// The LIKE matcher with its abort result, and the '*' matcher of dotted node paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/like_pattern.h"

namespace qarn {
namespace {

// The matcher as first written, recursing at every wildcard run: the model the matcher in use
// must agree with. Its depth grows with the runs, so it only sees small patterns here.
struct ModelRules {
    char AnyRun;
    char AnyByte;
    bool FoldCase;
    bool DottedStep;
};

char ModelFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ModelByteMatches(const ModelRules& rules, char t, char p) {
    if (rules.AnyByte != 0 && p == rules.AnyByte) return true;
    return rules.FoldCase ? ModelFold(t) == ModelFold(p) : t == p;
}

// A '*' run that begins a step of a dotted pattern and is followed by a digit resumes only
// where a step of the text begins.
int32_t ModelMatchFrom(const ModelRules& rules, const char* t, const char* p, const char* textStart,
                       const char* patternStart) {
    while (*t != 0 && *p != 0) {
        if (*p == rules.AnyRun) {
            const bool beginsStep = p == patternStart || p[-1] == '.';
            while (*p == rules.AnyRun) ++p;
            if (*p == 0) return 1;
            if (rules.DottedStep && p[0] == '.' && p[1] == 0) {
                while (*t != 0 && *t != '.') ++t;
                return *t == 0 || t[1] == 0 ? 1 : 0;
            }
            const bool wholeSteps = rules.DottedStep && beginsStep && *p >= '0' && *p <= '9';
            for (; *t != 0; ++t) {
                if (wholeSteps && t != textStart && t[-1] != '.') continue;
                if (ModelByteMatches(rules, *t, *p)) {
                    int32_t result = ModelMatchFrom(rules, t, p, textStart, patternStart);
                    if (result != 0) return result;
                }
            }
            return -1;
        }
        if (!ModelByteMatches(rules, *t, *p)) return 0;
        ++t;
        ++p;
    }
    if (*t != 0) return 0;
    while (*p == rules.AnyRun) ++p;
    return *p == 0 ? 1 : -1;
}

int32_t ModelMatch(const ModelRules& rules, const char* t, const char* p) { return ModelMatchFrom(rules, t, p, t, p); }

// A fixed sequence of draws, the same on every build.
struct Draws {
    uint32_t State;
    uint32_t Below(uint32_t n) {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State % n;
    }
    std::string Text(const char* alphabet, uint32_t alphabetSize, uint32_t maxLength) {
        std::string s;
        for (uint32_t n = Below(maxLength + 1); n > 0; --n) s += alphabet[Below(alphabetSize)];
        return s;
    }
};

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
        // "//" before a name: the name number is a whole step, never the tail of a longer one.
        {"12", "*2", 0},
        {"2", "*2", 1},
        {"1.2", "*2", 1},
        {"1.12", "*2", 0},
        {"1.12.2", "*2", 1},
        {"5.17.3", "5.*7.3", 0},
        {"5.4.7.3", "5.*7.3", 1},
        {".3.12", ".*2", 0},
        {".3.2", ".*2", 1},
        {"5.12", "5*2", 1},          // a run inside a step still spans any bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchNodeName(c.name, c.pattern), c.result) << c.name << " ~ " << c.pattern;
    EXPECT_EQ(WildcardMatchDotted("1.2.3", "1.*."), 0);
    EXPECT_EQ(WildcardMatchDotted("1", "1.2*"), -1);
}

TEST(LikePattern, ManyWildcardRunsKeepTheStackFlat) {
    // One run per byte of the text: a search that went one level deeper per run would run
    // out of stack long before the end.
    const size_t n = 200000;
    std::string likeRuns, pathRuns;
    for (size_t i = 0; i < n; ++i) {
        likeRuns += "%a";
        pathRuns += "*1";
    }
    const std::string as(n, 'a'), ones(n, '1');
    EXPECT_EQ(LikeMatchExact(as.c_str(), (likeRuns + "b").c_str()), -1);
    EXPECT_EQ(LikeMatchExact((as + "b").c_str(), (likeRuns + "b").c_str()), 1);
    EXPECT_EQ(LikeMatchNoCase((as + "B").c_str(), (likeRuns + "b").c_str()), 1);
    EXPECT_EQ(LikeMatchExact((as + "b").c_str(), (likeRuns + "_").c_str()), 1);
    EXPECT_EQ(MatchLike(as.c_str(), (likeRuns + "b").c_str(), 0), 0);
    EXPECT_EQ(WildcardMatchDotted(ones.c_str(), (pathRuns + "2").c_str()), -1);
    EXPECT_EQ(WildcardMatchDotted((ones + "x").c_str(), (pathRuns + "*.").c_str()), 1);
    // The step test fails at every place the last '*' can reach, then the text runs out.
    EXPECT_EQ(WildcardMatchDotted((ones + ".x.y").c_str(), (pathRuns + "*.").c_str()), -1);
}

TEST(LikePattern, AgreesWithTheRecursiveModel) {
    const ModelRules likeExact = {'%', '_', false, false};
    const ModelRules likeNoCase = {'%', '_', true, false};
    const ModelRules dotted = {'*', 0, false, true};
    const char* const stepEnds[] = {"", "", "*.", ".*.", "*.*."};
    Draws draws{20261215u};
    for (int i = 0; i < 100000; ++i) {
        const std::string text = draws.Text("aAb", 3, 7);
        const std::string pattern = draws.Text("aAb%%__", 7, 7);
        ASSERT_EQ(LikeMatchExact(text.c_str(), pattern.c_str()), ModelMatch(likeExact, text.c_str(), pattern.c_str()))
            << "'" << text << "' LIKE '" << pattern << "'";
        ASSERT_EQ(LikeMatchNoCase(text.c_str(), pattern.c_str()), ModelMatch(likeNoCase, text.c_str(), pattern.c_str()))
            << "'" << text << "' LIKE '" << pattern << "' ignoring case";

        const std::string name = draws.Text("12..", 4, 7);
        const std::string path = draws.Text("12.**", 5, 5) + stepEnds[draws.Below(5)];
        ASSERT_EQ(WildcardMatchDotted(name.c_str(), path.c_str()), ModelMatch(dotted, name.c_str(), path.c_str()))
            << name << " ~ " << path;
    }
}

}  // namespace
}  // namespace qarn
