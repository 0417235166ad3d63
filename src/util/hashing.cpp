// Hash functions over text and words.
#include "util/hashing.h"

#include "util/strings.h"

namespace qarn {

uint32_t HashString(const char* s) {
    uint32_t h = 0;
    for (; *s != 0; ++s) h = (h ^ static_cast<uint32_t>(SignedByte(*s))) << 1;
    return h;
}

uint32_t HashInt(const uint32_t* p) { return *p << 1; }

uint32_t HashBytes(const char* bytes, uint32_t length) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(bytes[i])) * 16777619u;
    return hash;
}

}  // namespace qarn
