// XML escaping of text values.
//
// The counts are 64-bit on both builds: a text of a few hundred million quotes already adds
// more than 2^31 bytes, and a caller sizes its buffer from the count.
#include "util/xml_escape.h"

#include <cstddef>

namespace qarn {
namespace {

// The entity that stands for c, or null when c goes out as it is.
const char* EntityOf(char c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

}  // namespace

uint64_t XmlEscapeExtraLength(char* scratch, const char* text) {
    uint64_t extra = 0;
    for (size_t i = 0; text[i] != 0; ++i) {
        const char* entity = EntityOf(text[i]);
        if (entity == nullptr) {
            scratch[i] = text[i];
            continue;
        }
        uint64_t length = 0;
        while (entity[length] != 0) ++length;
        extra += length - 1;
    }
    return extra;
}

uint64_t XmlEscapeCopy(char* dst, const char* text) {
    size_t written = 0;
    for (; *text != 0; ++text) {
        const char* entity = EntityOf(*text);
        if (entity == nullptr) {
            dst[written++] = *text;
            continue;
        }
        while (*entity != 0) dst[written++] = *entity++;
    }
    return written;
}

}  // namespace qarn
