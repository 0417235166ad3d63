// XML escaping of text values.
#include "util/xml_escape.h"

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

int32_t XmlEscapeExtraLength(char* scratch, const char* text) {
    int32_t extra = 0;
    for (int32_t i = 0; text[i] != 0; ++i) {
        const char* entity = EntityOf(text[i]);
        if (entity == nullptr) {
            scratch[i] = text[i];
            continue;
        }
        int32_t length = 0;
        while (entity[length] != 0) ++length;
        extra += length - 1;
    }
    return extra;
}

int32_t XmlEscapeCopy(char* dst, const char* text) {
    int32_t written = 0;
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
