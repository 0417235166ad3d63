// The byte order of texts of known length (see value_order.h).
#include "interp/value_order.h"

#include "util/strings.h"

namespace qarn {

int32_t OrderOfTexts(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    uint32_t i = 0;
    for (;; ++i) {
        int32_t x = i < aLength ? SignedByte(a[i]) : 0;
        int32_t y = i < bLength ? SignedByte(b[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

}  // namespace qarn
