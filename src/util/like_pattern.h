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
// 1 match, 0 mismatch, -1 abort, as LikeMatchExact with '*' for '%' and no one-byte wildcard;
// a "." right after a '*' run that ends the pattern stands for "up to the end of this step",
// so 1.*. names one step under 1; a run that begins a step of the pattern and is followed by
// a digit spans whole steps, so 1.*2 matches 1.2 and 1.5.2 but not 1.12.
int32_t WildcardMatchDotted(const char* name, const char* pattern);

}  // namespace qarn
