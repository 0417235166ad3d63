// The start of the system on Windows: the clock less the time counted since the start.
#include <windows.h>

#include <cstdint>

#include "platform/boot_stamp.h"

namespace qarn::platform {

uint64_t SystemBootStamp() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ms = (uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) / 10000;
    const uint64_t since = GetTickCount64();
    return ms > since ? (ms - since) & ~(uint64_t{1} << 63) : 0;
}

}  // namespace qarn::platform
