// Byte strings: comparison in the engine's one byte order, copying, length and ASCII case
// folding. Index keys, sorting and name lookup all rest on this order, so nothing here may
// depend on the C library's locale or on whether `char` is signed on a build.
#pragma once

#include <cstdint>

namespace qarn {

// Bytes are ordered as signed 8-bit values: 0x80..0xFF sort before every ASCII byte.
inline int32_t SignedByte(char c) { return static_cast<int8_t>(static_cast<uint8_t>(c)); }

inline char AsciiToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline char AsciiToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 by the bytes where the strings first differ or where either one ends.
int32_t StrCompare(const char* a, const char* b);
// -1, 0 or 1 over exactly n bytes (at least one); zero bytes do not stop it.
int32_t StrCompareN(const char* a, const char* b, int32_t n);
// 1 when a sorts after b over the bytes StrCompareN compares, else 0.
int32_t StrGreaterN(const char* a, const char* b, int32_t n);
// Index of the last differing byte of the first n, scanning from the end; -1 when equal.
int32_t MemCompareFromEnd(const void* a, const void* b, int32_t n);
// 1 when the strings are equal with the ASCII letters taken without case, else 0.
int32_t StrEqualNoCase(const char* a, const char* b);

void StrToUpper(char* s);
void StrToLower(char* s);

// Copies src with its zero byte; the caller sizes dst.
void StrCopy(char* dst, const char* src);
// Copies n bytes; nothing for n of 0 or below.
void MemCopy(void* dst, const void* src, int32_t n);
int32_t StrLength(const char* s);
// Index of the last ".", 0 when there is none.
int32_t StrLastDotPos(const char* s);

}  // namespace qarn
