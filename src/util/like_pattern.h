// Pattern matching: the `LIKE` operator of statements ('%' any run, '_' one byte, no escape)
// and the '*' patterns of dotted node paths.
#pragma once

#include <cstdint>

namespace qarn {

// 1 when text matches the LIKE pattern, else 0; ignoreCase folds the ASCII letters.
int32_t MatchLike(const char* text, const char* pattern, int32_t ignoreCase);
// 1 match, 0 mismatch, -1 when the text ran out with pattern bytes left: no later start of
// a '%' can succeed then, so every level of the search gives up at once.
int32_t LikeMatchExact(const char* text, const char* pattern);
int32_t LikeMatchNoCase(const char* text, const char* pattern);

// 1 when the dotted name matches the '*' pattern, else 0.
int32_t MatchNodeName(const char* name, const char* pattern);
// 1 match, 0 mismatch, -1 abort, as LikeMatchExact with '*' for '%' and no one-byte wildcard,
// and with the steps of a dotted path: a '*' that begins a step and is followed by a step (a
// digit, "@" or '*', as "//" leaves it) spans whole steps, none included, so 1.*2 matches 1.2
// and 1.5.2 but not 1.12; a '*' that is a step of its own is one element step, so 1.* matches
// 1.2 but neither 1.2.3 nor 1.@4; the '*' of "@*" is one attribute's name; a "." that ends
// the pattern right after a '*' stands for the end of the step, so 1.*. names one step under 1.
int32_t WildcardMatchDotted(const char* name, const char* pattern);

}  // namespace qarn
