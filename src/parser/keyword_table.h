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

// The same with the word's hash given: KeywordHashStep over its bytes from 0, which a lexer
// keeps up as it folds the word's bytes.
constexpr uint32_t KeywordHashStep(uint32_t hash, uint8_t byte) { return hash * 31 + byte; }
int32_t LookupKeywordHashed(const char* word, uint32_t length, uint32_t hash);

// The keyword of a code, or null; for program dumps and messages.
const char* KeywordOfCode(int32_t code);

}  // namespace qarn
