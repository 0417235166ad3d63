// Pattern matching for LIKE and for dotted node paths.
//
// Both matchers walk text and pattern together; at a run of wildcards they try each later start
// of the rest. A rest that runs out of text answers -1, which ends the whole search: a later
// start only leaves less text, so it cannot do better. That keeps patterns with many wildcards
// linear in the positions tried, and it lets the search keep one position to go back to
// instead of a stack of them, so no pattern, however many wildcards it holds, deepens the stack.
#include "util/like_pattern.h"

#include "util/strings.h"

namespace qarn {
namespace {

struct LikeRules {
    char AnyRun;      // '%' or '*'
    char AnyByte;     // '_', or 0 when there is none
    bool FoldCase;
    bool DottedStep;  // the "*." rule of node paths
};

bool SameByte(const LikeRules& rules, char t, char p) {
    return rules.FoldCase ? AsciiToLower(t) == AsciiToLower(p) : t == p;
}

// The rest of a dotted name matches "." after a '*' run when it holds no "." or its first
// "." is its last byte: it is one step. Any other rest is a plain mismatch, not an abort,
// since an earlier '*' may still reach a later, shorter step.
int32_t MatchOneStep(const char* rest) {
    while (*rest != 0 && *rest != '.') ++rest;
    return *rest == 0 || rest[1] == 0 ? 1 : 0;
}

// The position tried for the latest wildcard run is the only one ever moved back to: once the
// rest after a run reaches the next run, the answer is 1 or -1, never the 0 that would have
// an earlier run try another position. The one exception is the "*." rule, whose one-step
// test can fail plainly and hand the search back to the run before it.
int32_t Match(const LikeRules& rules, const char* t, const char* p) {
    const char* const textStart = t;
    const char* const patternStart = p;
    const char* runRest = nullptr;  // the pattern after the latest wildcard run
    const char* runText = nullptr;  // where in the text that rest is being tried
    bool wholeSteps = false;        // that rest may only start where a step of the text does
    for (;;) {
        if (*t == 0) {
            while (*p == rules.AnyRun) ++p;
            return *p == 0 ? 1 : -1;
        }
        if (*p == rules.AnyRun) {
            const bool beginsStep = p == patternStart || p[-1] == '.';
            while (*p == rules.AnyRun) ++p;
            if (*p == 0) return 1;
            if (rules.DottedStep && p[0] == '.' && p[1] == 0) {
                if (MatchOneStep(t) == 1) return 1;
                if (runRest == nullptr) return 0;
            } else {
                runRest = p;
                runText = t;
                // A run that begins a step and is followed by a name number stands for whole
                // steps ("//" before a name): the number must not match the tail of another.
                wholeSteps = rules.DottedStep && beginsStep && *p >= '0' && *p <= '9';
                if (!wholeSteps || t == textStart || t[-1] == '.') continue;
            }
        } else if (*p != 0 && ((rules.AnyByte != 0 && *p == rules.AnyByte) || SameByte(rules, *t, *p))) {
            ++t;
            ++p;
            continue;
        } else if (runRest == nullptr) {
            return 0;
        }
        // This try failed: the rest starts one byte (or one step) later, and none is left
        // after the last.
        do {
            if (*++runText == 0) return -1;
        } while (wholeSteps && runText[-1] != '.');
        t = runText;
        p = runRest;
    }
}

constexpr LikeRules kLikeExact = {'%', '_', false, false};
constexpr LikeRules kLikeNoCase = {'%', '_', true, false};
constexpr LikeRules kDottedPath = {'*', 0, false, true};

}  // namespace

int32_t LikeMatchExact(const char* text, const char* pattern) { return Match(kLikeExact, text, pattern); }

int32_t LikeMatchNoCase(const char* text, const char* pattern) { return Match(kLikeNoCase, text, pattern); }

int32_t MatchLike(const char* text, const char* pattern, int32_t ignoreCase) {
    if (pattern[0] == '%' && pattern[1] == 0) return 1;
    int32_t result = ignoreCase != 0 ? LikeMatchNoCase(text, pattern) : LikeMatchExact(text, pattern);
    return result == 1 ? 1 : 0;
}

int32_t WildcardMatchDotted(const char* name, const char* pattern) { return Match(kDottedPath, name, pattern); }

int32_t MatchNodeName(const char* name, const char* pattern) {
    if (pattern[0] == '*' && pattern[1] == 0) return 1;
    return WildcardMatchDotted(name, pattern) == 1 ? 1 : 0;
}

}  // namespace qarn
