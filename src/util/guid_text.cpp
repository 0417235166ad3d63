// GUIDs as text.
#include "util/guid_text.h"

#include <cstring>

namespace qarn {
namespace {

// Gives -1 for any byte that is not a hexadecimal digit, which is what ends a group in
// ReadHexGroup.
int32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One group: blanks may stand before it, then 1 to maxDigits digits. Advances *text.
bool ReadHexGroup(const char** text, int32_t maxDigits, uint32_t* value) {
    const char* p = *text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    uint32_t v = 0;
    int32_t digits = 0;
    // Stops after maxDigits even when more digits follow; the extra digit then meets the next
    // literal and fails it, so "{123456789-" is rejected.
    for (; digits < maxDigits; ++digits, ++p) {
        int32_t d = HexDigitValue(*p);
        if (d < 0) break;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    // A group with no digits fails, leaving *text and *value untouched.
    if (digits == 0) return false;
    *value = v;
    *text = p;
    return true;
}

bool ReadLiteral(const char** text, char c) {
    if (**text != c) return false;
    ++*text;
    return true;
}

char* WriteHex(char* out, uint32_t value, int32_t digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Fills from the right, so 0x1F with 4 digits gives "001F"; bits above the digit count are
    // dropped.
    for (int32_t i = digits - 1; i >= 0; --i) out[i] = kDigits[value & 15], value >>= 4;
    return out + digits;
}

}  // namespace

void ParseGuidString(const char* text, Guid* guid) {
    uint32_t fields[11];
    const char* p = text;
    // The layout of the text: a literal before each group, then how many digits it may take.
    static const struct { char before; int32_t digits; } kGroups[11] = {
        {'{', 8}, {'-', 4}, {'-', 4}, {'-', 2}, {0, 2}, {'-', 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2},
    };
    for (int32_t i = 0; i < 11; ++i) {
        // Groups with a zero literal run straight on from the one before, so the last eight Data4
        // bytes need no dashes between them.
        if ((kGroups[i].before != 0 && !ReadLiteral(&p, kGroups[i].before)) ||
            !ReadHexGroup(&p, kGroups[i].digits, &fields[i])) {
            // Any failed group zeroes the whole GUID, so no partly read fields are kept.
            std::memset(guid, 0, sizeof *guid);
            return;
        }
    }
    // Whatever follows the eleventh group, brace or not, is never read.
    guid->Data1 = fields[0];
    guid->Data2 = static_cast<uint16_t>(fields[1]);
    guid->Data3 = static_cast<uint16_t>(fields[2]);
    for (int32_t i = 0; i < 8; ++i) guid->Data4[i] = static_cast<uint8_t>(fields[3 + i]);
}

void FormatGuidString(const Guid* guid, char* out) {
    char* p = out;
    *p++ = '{';
    p = WriteHex(p, guid->Data1, 8);
    *p++ = '-';
    p = WriteHex(p, guid->Data2, 4);
    *p++ = '-';
    p = WriteHex(p, guid->Data3, 4);
    *p++ = '-';
    p = WriteHex(p, guid->Data4[0], 2);
    p = WriteHex(p, guid->Data4[1], 2);
    *p++ = '-';
    // Bytes 2 to 7 of Data4 make the final 12-digit group, putting the brace at index 37 and the
    // zero byte at 38.
    for (int32_t i = 2; i < 8; ++i) p = WriteHex(p, guid->Data4[i], 2);
    *p++ = '}';
    *p = 0;
}

}  // namespace qarn
