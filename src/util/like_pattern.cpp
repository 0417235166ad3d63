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
    bool DottedStep;  // the step rules of node paths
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

// What a '*' of a dotted path stands for. Where a step begins, "//" leaves a '*' straight
// before the step it descends to (a name number, "@", or the '*' of a wildcard step): that
// mark spans whole steps, none included. A '*' that is itself the step is one element step,
// and the '*' of "@*" the name of one attribute. Any other '*' is a plain run of bytes.
enum class StarKind { Run, Steps, OneStep, AttributeName };

bool StepFollows(char c) { return (c >= '0' && c <= '9') || c == '@' || c == '*'; }

StarKind KindOfStar(const char* p, bool stepStart) {
    if (stepStart) return StepFollows(p[1]) ? StarKind::Steps : StarKind::OneStep;
    return p[-1] == '@' ? StarKind::AttributeName : StarKind::Run;
}

bool TakesOneStep(StarKind kind) { return kind == StarKind::OneStep || kind == StarKind::AttributeName; }

// Past the "//" marks at p: consecutive marks are one, and the last '*' stays when it is the
// step that follows them.
const char* PastMarks(const char* p) {
    while (p[1] == '*' && StepFollows(p[2])) ++p;
    return p + 1;
}

// The end of the name that begins at t, null when there is none; an element step's name is
// no attribute's.
const char* EndOfName(const char* t, bool element) {
    if (*t == 0 || *t == '.' || (element && *t == '@')) return nullptr;
    while (*t != 0 && *t != '.') ++t;
    return t;
}

// The position tried for the latest wildcard run is the only one ever moved back to: once the
// rest after a run reaches the next run, the answer is 1 or -1, never the 0 that would have
// an earlier run try another position. The one exception is the "*." rule, whose one-step
// test can fail plainly and hand the search back to the run before it. A '*' that is one
// step takes exactly that step, as a plain byte takes itself, and leaves no position to go
// back to.
int32_t Match(const LikeRules& rules, const char* t, const char* p) {
    const char* const textStart = t;
    const char* const patternStart = p;
    const char* runRest = nullptr;    // the pattern after the latest wildcard run
    const char* runText = nullptr;    // where in the text that rest is being tried
    bool wholeSteps = false;          // that rest may only start where a step of the text does
    const char* afterStep = nullptr;  // the pattern after the latest one-step '*'
    // A step of the pattern begins at its start, after a ".", and after "//" marks.
    auto beginsStep = [&](const char* at) {
        return at == patternStart || at[-1] == '.' || (at == runRest && wholeSteps);
    };
    for (;;) {
        const StarKind kind =
            rules.DottedStep && *p == rules.AnyRun ? KindOfStar(p, beginsStep(p)) : StarKind::Run;
        if (*t == 0) {
            // Plain runs and marks may stand for nothing; a step wildcard wants a step. A "."
            // that ends the pattern right after one stands for the end of that step.
            for (bool stepStart = beginsStep(p); *p == rules.AnyRun;) {
                const StarKind k = rules.DottedStep ? KindOfStar(p, stepStart) : StarKind::Run;
                if (TakesOneStep(k)) return -1;
                stepStart = k == StarKind::Steps;
                p = stepStart ? PastMarks(p) : p + 1;
            }
            if (p == afterStep && p[0] == '.' && p[1] == 0) return 1;
            return *p == 0 ? 1 : -1;
        }
        if (TakesOneStep(kind)) {
            if (const char* end = EndOfName(t, kind == StarKind::OneStep); end != nullptr) {
                t = end;
                afterStep = ++p;
                continue;
            }
            if (runRest == nullptr) return 0;
        } else if (kind == StarKind::Steps) {
            p = PastMarks(p);
            runRest = p;
            runText = t;
            wholeSteps = true;
            if (t == textStart || t[-1] == '.') continue;
        } else if (*p == rules.AnyRun) {
            while (*p == rules.AnyRun) ++p;
            if (*p == 0) return 1;
            if (rules.DottedStep && p[0] == '.' && p[1] == 0) {
                if (MatchOneStep(t) == 1) return 1;
                if (runRest == nullptr) return 0;
            } else {
                runRest = p;
                runText = t;
                wholeSteps = false;
                continue;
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
    return WildcardMatchDotted(name, pattern) == 1 ? 1 : 0;
}

}  // namespace qarn
