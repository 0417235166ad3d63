// Regular expressions of the REGEXP and REGINDEX builtins: a pattern compiled into a small
// automaton and run over the text in one pass per byte, so that no pattern, however nested
// its repetitions, makes the run slower than text length x pattern size or deeper than a
// fixed bound. Bytes are matched as they are, case counts.
//
// The syntax: a literal byte; "." any byte; "[...]" a set of bytes with ranges "a-z" and a
// leading "^" for the complement; "\" before a byte takes it literally, "\d", "\w", "\s" are
// digits, word bytes and blanks; "*", "+", "?" after an atom; "|" between alternatives;
// "(...)" groups; "^" and "$" anchor at the text's start and end.
#pragma once

#include <cstdint>

namespace qarn {

// Longer patterns are refused: the automaton is a fixed array.
constexpr uint32_t kMaxRegexPatternLength = 255;

struct RegexState {
    uint8_t Kind;      // RegexStateKind
    uint8_t Byte;      // the byte of a literal state
    uint16_t Set;      // the byte set of a set state
    uint16_t Next;
    uint16_t Other;    // the second way out of a split
};

struct RegexProgram {
    static constexpr uint32_t kMaxStates = 4 * kMaxRegexPatternLength + 8;
    static constexpr uint32_t kMaxSets = kMaxRegexPatternLength / 2 + 4;
    RegexState States[kMaxStates];
    uint8_t Sets[kMaxSets][32];  // one bit per byte value
    uint32_t StateCount;
    uint32_t SetCount;
    uint32_t Start;
};

// False when the pattern is too long or not well formed.
bool CompileRegex(const char* pattern, uint32_t length, RegexProgram* program);

// The leftmost match in the text, the longest of those starting there: true with its start
// and length, false when no part of the text matches.
bool FindRegex(const RegexProgram& program, const char* text, uint32_t length, uint32_t* start, uint32_t* matchLength);

}  // namespace qarn
