// The vocabulary of both languages: every keyword with its token code, in byte order, so a word
// is found by halves.
#pragma once

#include <cstdint>

namespace qarn {

struct Keyword {
    const char* Word;   // lower case
    int32_t Code;
};

constexpr int kKeywordCount = 124;
extern const Keyword KeywordTable[kKeywordCount];

// The code of a word given as `length` bytes, or 0 when it is no keyword. The word must already
// be in lower case, the case the table holds.
int32_t LookupKeyword(const char* word, uint32_t length);

// The keyword of a code, or null; for program dumps and messages.
const char* KeywordOfCode(int32_t code);

}  // namespace qarn
