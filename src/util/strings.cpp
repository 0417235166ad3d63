// Byte strings: the engine's byte order, copying, length and ASCII case folding.
#include "util/strings.h"

#include <cstring>

namespace qarn {
namespace {

// Bytes compare as signed values, so 0xE9 counts as -23 and sorts before 'a' (97).
int32_t OrderOf(char a, char b) {
    int32_t d = SignedByte(a) - SignedByte(b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

}  // namespace

// A shorter b ends in a zero that differs from a's byte, so "ab" sorts after "a".
int32_t StrCompare(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return OrderOf(*a, *b);
}

// An n below 1 becomes 1. The last byte is compared outside the loop, so it also yields 0 when
// equal.
int32_t StrCompareN(const char* a, const char* b, int32_t n) {
    if (n < 1) n = 1;
    for (int32_t i = 0; i < n - 1; ++i)
        if (a[i] != b[i]) return OrderOf(a[i], b[i]);
    return OrderOf(a[n - 1], b[n - 1]);
}

int32_t StrGreaterN(const char* a, const char* b, int32_t n) { return StrCompareN(a, b, n) > 0 ? 1 : 0; }

// An n of 0 or below returns -1.
int32_t MemCompareFromEnd(const void* a, const void* b, int32_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (int32_t i = n - 1; i >= 0; --i)
        if (x[i] != y[i]) return i;
    return -1;
}

// The final test covers both ends: two zeros give 1, and one string ending first gives 0.
int32_t StrEqualNoCase(const char* a, const char* b) {
    while (*a != 0 && AsciiToLower(*a) == AsciiToLower(*b)) {
        ++a;
        ++b;
    }
    return AsciiToLower(*a) == AsciiToLower(*b) ? 1 : 0;
}

void StrToUpper(char* s) {
    for (; *s != 0; ++s) *s = AsciiToUpper(*s);
}

void StrToLower(char* s) {
    for (; *s != 0; ++s) *s = AsciiToLower(*s);
}

void StrCopy(char* dst, const char* src) {
    while ((*dst++ = *src++) != 0) {
    }
}

// Skipping n <= 0 keeps a negative count from becoming a huge size_t.
void MemCopy(void* dst, const void* src, int32_t n) {
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}

int32_t StrLength(const char* s) {
    const char* p = s;
    while (*p != 0) ++p;
    return static_cast<int32_t>(p - s);
}

// A dot at index 0 also yields 0.
int32_t StrLastDotPos(const char* s) {
    int32_t last = 0;
    for (int32_t i = 0; s[i] != 0; ++i)
        if (s[i] == '.') last = i;
    return last;
}

}  // namespace qarn
