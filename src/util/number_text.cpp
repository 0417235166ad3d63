// Integers as decimal text and back, hexadecimal fields, and decimal numbers read from text.
#include "util/number_text.h"

#include <charconv>
#include <limits>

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

double ParseDecimalPrefix(const char* text, uint32_t length) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    uint32_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const uint32_t start = i;
    // The decimal exponent of the first significant digit, for a magnitude the conversion
    // reports as out of range.
    int64_t scale = 0;
    bool significant = false;
    uint32_t digits = 0;
    for (; i < length && isDigit(text[i]); ++i, ++digits) {
        if (significant) ++scale;
        else if (text[i] != '0') significant = true;
    }
    if (i < length && text[i] == '.') {
        for (++i; i < length && isDigit(text[i]); ++i, ++digits) {
            if (!significant) {
                --scale;
                if (text[i] != '0') significant = true;
            }
        }
    }
    if (digits == 0) return 0.0;
    uint32_t end = i;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        uint32_t j = i + 1;
        bool negativeExponent = false;
        if (j < length && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        if (j < length && isDigit(text[j])) {
            int64_t exponent = 0;
            for (; j < length && isDigit(text[j]); ++j)
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
            scale += negativeExponent ? -exponent : exponent;
            end = j;
        }
    }
    double value = 0.0;
    auto result = std::from_chars(text + start, text + end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = significant && scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

}  // namespace qarn
