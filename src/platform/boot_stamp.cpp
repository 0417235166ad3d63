// Comparing the stamps of system starts (boot_stamp.h); each system's file forms its own.
//
// A stamp with the top bit set names a start exactly (a hash of the system's own identifier of
// it), one without is the time of the start in milliseconds, as far as the system's clock and
// its count since the start agree: two readings of one start may differ by a little.
#include "platform/boot_stamp.h"

namespace qarn::platform {

namespace {

uint64_t BootStampOverride = 0;

constexpr uint64_t kExactStamp = uint64_t{1} << 63;
constexpr uint64_t kClockSlack = 2000;

}  // namespace

uint64_t BootStamp() { return BootStampOverride != 0 ? BootStampOverride : SystemBootStamp(); }

bool SameBoot(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0 || (a & kExactStamp) != (b & kExactStamp)) return false;
    if ((a & kExactStamp) != 0) return a == b;
    return (a > b ? a - b : b - a) <= kClockSlack;
}

void SetBootStampForTests(uint64_t stamp) { BootStampOverride = stamp; }

}  // namespace qarn::platform
