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
};

char ModelFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ModelByteMatches(const ModelRules& rules, char t, char p) {
    if (rules.AnyByte != 0 && p == rules.AnyByte) return true;
    return rules.FoldCase ? ModelFold(t) == ModelFold(p) : t == p;
}

int32_t ModelMatchFrom(const ModelRules& rules, const char* t, const char* p) {
    while (*t != 0 && *p != 0) {
        if (*p == rules.AnyRun) {
            while (*p == rules.AnyRun) ++p;
            if (*p == 0) return 1;
            for (; *t != 0; ++t) {
                if (ModelByteMatches(rules, *t, *p)) {
                    int32_t result = ModelMatchFrom(rules, t, p);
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

// The steps of a dotted path, tried every way: a '*' that begins a step and is followed by a
// digit, "@" or '*' spans whole steps; one that is the step takes one element step, the '*' of
// "@*" one attribute's name; a "." that ends the pattern after one of those stands for the end
// of the step; any other '*' is a run of bytes, and a run followed by a last "." takes the
// rest of one step, which is not empty.
struct DottedModel {
    const char* TextStart;
    const char* PatternStart;

    static bool StepFollows(char c) { return (c >= '0' && c <= '9') || c == '@' || c == '*'; }
    bool StepBeginsAt(const char* t) const { return t == TextStart || t[-1] == '.'; }

    bool Matches(const char* t, const char* p, bool afterMarks, bool afterStep) const {
        if (*p == 0) return *t == 0;
        if (*t == 0 && afterStep && p[0] == '.' && p[1] == 0) return true;
        if (*p != '*') return *t == *p && Matches(t + 1, p + 1, false, false);
        const bool stepStart = afterMarks || p == PatternStart || p[-1] == '.';
        if (stepStart && StepFollows(p[1])) {
            for (const char* u = t;; ++u) {
                if (StepBeginsAt(u) && Matches(u, p + 1, true, false)) return true;
                if (*u == 0) return false;
            }
        }
        if (stepStart || p[-1] == '@') {
            if (*t == 0 || *t == '.' || (stepStart && *t == '@')) return false;
            while (*t != 0 && *t != '.') ++t;
            return Matches(t, p + 1, false, true);
        }
        while (*p == '*') ++p;
        if (p[0] == '.' && p[1] == 0) {
            if (*t == 0) return false;
            while (*t != 0 && *t != '.') ++t;
            return *t == 0 || t[1] == 0;
        }
        for (const char* u = t;; ++u) {
            if (Matches(u, p, false, false)) return true;
            if (*u == 0) return false;
        }
    }
};

bool ModelDottedMatch(const char* t, const char* p) { return DottedModel{t, p}.Matches(t, p, false, false); }

int32_t ModelMatch(const ModelRules& rules, const char* t, const char* p) { return ModelMatchFrom(rules, t, p); }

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
        {"1.2", "*.*.", 1},
        {"1.2.3", "*.*.", 0},
        {"1.2.3", "1.*.*.", 1},
        // A '*' step is one element step: not an attribute, not a step and what lies below it.
        {"5", "*", 1},
        {"", "*", 0},
        {"@3", "*", 0},
        {"5.7", "*", 0},
        {"5.7", "5.*", 1},
        {"5.7.9", "5.*", 0},
        {"5.@3", "5.*", 0},
        {"5.9", "*.9", 1},
        {"5.7.9", "*.9", 0},
        {"5.7.9", "*.7", 0},
        {"5.7.9", "5.*.9", 1},
        {"5.7.8.9", "5.*.9", 0},
        {".7", ".*", 1},
        {".7.9", ".*", 0},
        {".7.9", ".*.*", 1},
        {".7.9.3", ".*.*", 0},
        {"5.@3", "5.@*", 1},
        {"5.7", "5.@*", 0},
        {"5.7.@3", "5.*.@*", 1},
        {"5.@3", "5.*.@*", 0},
        {"5.7", "5_7", 0},          // '_' is no wildcard here
        {"5%7", "5%7", 1},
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
        {"5.@3", "5.*@3", 1},
        {"5.7.@3", "5.*@3", 1},
        {"5.7.@13", "5.*@3", 0},
        {"5.7.@3", "5.*@*", 1},
        {"5.7.9", "5.*@*", 0},
        // "//*": every element below, at any depth, and nothing else.
        {"5.7", "5.**", 1},
        {"5.7.9", "5.**", 1},
        {"5", "5.**", 0},
        {"5.7.@3", "5.**", 0},
        {"5.7.9", "5.**.9", 1},
        {"5.9", "5.**.9", 0},
        {"5.7.9", "**", 1},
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
    // "//" before each step of a long path, and a long run of marks before a wildcard step.
    std::string steps, marks, deep;
    for (size_t i = 0; i < n / 4; ++i) {
        steps += "*1.";
        deep += "1.";
    }
    EXPECT_EQ(WildcardMatchDotted((deep + "2").c_str(), (steps + "2").c_str()), 1);
    EXPECT_NE(WildcardMatchDotted((deep + "2").c_str(), (steps + "3").c_str()), 1);
    EXPECT_EQ(WildcardMatchDotted((deep + "2").c_str(), (std::string(n, '*') + ".3").c_str()), -1);
    EXPECT_EQ(WildcardMatchDotted((deep + "2").c_str(), std::string(n, '*').c_str()), 1);
}

TEST(LikePattern, AgreesWithTheRecursiveModel) {
    const ModelRules likeExact = {'%', '_', false};
    const ModelRules likeNoCase = {'%', '_', true};
    const char* const stepEnds[] = {"", "", "*.", ".*.", "*.*.", ".@*", ".**"};
    Draws draws{20261215u};
    for (int i = 0; i < 100000; ++i) {
        const std::string text = draws.Text("aAb", 3, 7);
        const std::string pattern = draws.Text("aAb%%__", 7, 7);
        ASSERT_EQ(LikeMatchExact(text.c_str(), pattern.c_str()), ModelMatch(likeExact, text.c_str(), pattern.c_str()))
            << "'" << text << "' LIKE '" << pattern << "'";
        ASSERT_EQ(LikeMatchNoCase(text.c_str(), pattern.c_str()), ModelMatch(likeNoCase, text.c_str(), pattern.c_str()))
            << "'" << text << "' LIKE '" << pattern << "' ignoring case";

        const std::string name = draws.Text("12..@", 5, 7);
        const std::string path = draws.Text("12.**@", 6, 6) + stepEnds[draws.Below(7)];
        ASSERT_EQ(WildcardMatchDotted(name.c_str(), path.c_str()) == 1, ModelDottedMatch(name.c_str(), path.c_str()))
            << name << " ~ " << path;
    }
}

}  // namespace
}  // namespace qarn
