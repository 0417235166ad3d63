// The vocabulary of both languages: every keyword with its token code, in byte order.
#pragma once

#include <cstdint>

namespace qarn {

struct Keyword {
    const char* Word;   // lower case
    int32_t Code;
};

constexpr int kKeywordCount = 124;
constexpr uint32_t kMaxKeywordLength = 11;   // "sqldistinct"; a longer word is never a keyword
extern const Keyword KeywordTable[kKeywordCount];

// The code of a word given as `length` bytes, or 0 when it is no keyword. The word must already
// be in lower case, the case the table holds.
int32_t LookupKeyword(const char* word, uint32_t length);

// The same for a word the caller has padded: its bytes in lower case, then zeros up to the
// buffer's end. A word as long as the longest keyword leaves a zero after it.
constexpr uint32_t kPaddedWordBytes = 16;
static_assert(kMaxKeywordLength < kPaddedWordBytes);
int32_t LookupPaddedKeyword(const char (&word)[kPaddedWordBytes]);

// The keyword of a code, or null; for program dumps and messages.
const char* KeywordOfCode(int32_t code);

}  // namespace qarn
