// Integers as decimal text and back, hexadecimal fields, and doubles in fixed notation.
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

// The digits are gathered unsigned so that wrapping at the width is defined. They run to the
// first byte that is none (a blank, the zero byte): one pass, with no search for the end first.
uint64_t ParseDecimal(const char* text, bool* negative) {
    *negative = false;
    while (*text == ' ') ++text;
    if (*text == '-' || *text == '+') {
        *negative = *text == '-';
        ++text;
    }
    // The digits end at the first byte that is none, blanks after them too.
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint64_t>(*text - '0');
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

int32_t DoubleToFixedText(double value, char* out) {
    auto result = std::to_chars(out, out + kDoubleTextSize - 1, value, std::chars_format::fixed, 6);
    *result.ptr = 0;
    return static_cast<int32_t>(result.ptr - out);
}

int32_t DoubleToShortestText(double value, char* out) {
    auto result = std::to_chars(out, out + kShortestDoubleTextSize - 1, value);
    if (result.ec != std::errc()) result.ptr = out;
    *result.ptr = 0;
    return static_cast<int32_t>(result.ptr - out);
}

double ParseDouble(const char* text, int32_t length) {
    const char* p = text;
    const char* end = text + (length > 0 ? length : 0);
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return 0.0;
    }
    double value = 0.0;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // The number's decimal exponent tells a value too small from one too large: the digits
        // before the point after its leading zeros, less the zeros after the point ahead of
        // the first other digit, plus the written exponent.
        const bool negative = *p == '-';
        const char* q = negative ? p + 1 : p;
        int64_t magnitude = 0;
        bool point = false, significant = false;
        for (; q < result.ptr && *q != 'e' && *q != 'E'; ++q) {
            if (*q == '.') {
                point = true;
            } else if (significant || *q != '0') {
                significant = true;
                if (!point) ++magnitude;
            } else if (point) {
                --magnitude;
            }
        }
        if (q < result.ptr) {
            ++q;
            const bool down = q < result.ptr && *q == '-';
            if (q < result.ptr && (*q == '-' || *q == '+')) ++q;
            int64_t exponent = 0;
            for (; q < result.ptr && *q >= '0' && *q <= '9'; ++q)
                if (exponent < 100000000) exponent = exponent * 10 + (*q - '0');
            magnitude += down ? -exponent : exponent;
        }
        value = magnitude <= 0 ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    return result.ec == std::errc() ? value : 0.0;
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
