// Integers as decimal text and back, and hexadecimal fields.
#include "util/number_text.h"

namespace qarn {
namespace {

// Writes the magnitude's digits after an optional "-", with the zero byte.
int32_t WriteDecimal(uint64_t magnitude, bool negative, char* out) {
    char digits[20];
    int32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int32_t length = 0;
    if (negative) out[length++] = '-';
    while (count > 0) out[length++] = digits[--count];
    out[length] = 0;
    return length;
}

// The digits are gathered unsigned so that wrapping at the width is defined.
uint64_t ParseDecimal(const char* text, bool* negative) {
    *negative = false;
    while (*text == ' ') ++text;
    const char* end = text;
    while (*end != 0) ++end;
    while (end > text && end[-1] == ' ') --end;
    if (text < end && (*text == '-' || *text == '+')) {
        *negative = *text == '-';
        ++text;
    }
    uint64_t value = 0;
    for (; text < end && *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint64_t>(*text - '0');
    return value;
}

}  // namespace

int32_t Int32ToDecimal(int32_t value, char* out) {
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return WriteDecimal(magnitude, value < 0, out);
}

int32_t Int64ToDecimal(int64_t value, char* out) {
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return WriteDecimal(magnitude, value < 0, out);
}

int32_t UInt64ToDecimal(uint64_t value, char* out) { return WriteDecimal(value, false, out); }

int32_t ParseInt32(const char* text) {
    bool negative;
    uint32_t value = static_cast<uint32_t>(ParseDecimal(text, &negative));
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int64_t ParseInt64(const char* text) {
    bool negative;
    uint64_t value = ParseDecimal(text, &negative);
    return static_cast<int64_t>(negative ? 0u - value : value);
}

uint32_t HexToUInt32(const char* text) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    for (; *text != 0; ++text) {
        uint32_t c = static_cast<uint8_t>(*text);
        uint32_t digit = c >= '0' && c <= '9' ? c - '0' : c - 55;
        value = (value << 4) | (digit & 15);
    }
    return value;
}

}  // namespace qarn
