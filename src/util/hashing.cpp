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

}  // namespace qarn
