// Allocation failures on demand, for the tests that prove every statement survives running out
// of memory: a countdown over the allocation entry points of the local store and of the shared
// heap, which makes the n-th allocation or reallocation from now fail as an exhausted heap
// would, once. The countdowns exist only where QARN_ALLOCATION_FAULTS is defined. The engine's
// library never defines it, so its allocation path has no check at all; the test program that
// arms them compiles the two files of entry points again with the definition, and its copies
// take the place of the library's.
#pragma once

#include <cstdint>

namespace qarn {

struct AllocationFault {
    uint32_t Countdown;  // the allocation that fails, counting from 1; 0 when none is armed
    uint32_t Fired;      // failures given since the test last cleared it

    // Whether the allocation now asked for is the one to fail.
    bool Due() {
        if (Countdown == 0 || --Countdown != 0) return false;
        ++Fired;
        return true;
    }
};

// The countdown of each store; they link only into a program built with the definition.
AllocationFault& LocalAllocationFault();
AllocationFault& SharedAllocationFault();

#if defined(QARN_ALLOCATION_FAULTS)
inline bool LocalAllocationFails() { return LocalAllocationFault().Due(); }
inline bool SharedAllocationFails() { return SharedAllocationFault().Due(); }
#else
constexpr bool LocalAllocationFails() { return false; }
constexpr bool SharedAllocationFails() { return false; }
#endif

}  // namespace qarn
