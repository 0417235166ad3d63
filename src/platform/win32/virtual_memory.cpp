// Address space on Windows: reserved, committed, decommitted and released with VirtualAlloc
// and VirtualFree; page size and allocation granularity from GetSystemInfo.
#ifdef _WIN32
#include "platform/virtual_memory.h"

#include <windows.h>

namespace qarn {

namespace {
const SYSTEM_INFO& SystemInfo() {
    static const SYSTEM_INFO info = [] {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        return si;
    }();
    return info;
}
}  // namespace

uint32_t SystemPageSize() { return SystemInfo().dwPageSize; }
uint32_t AllocationGranularity() { return SystemInfo().dwAllocationGranularity; }

void* ReserveAddressRange(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS); }

bool CommitPages(void* at, size_t bytes) {
    return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// Committed pages fault in as they are touched.
uint64_t PrefaultPages(void* at, size_t bytes) {
    (void)at;
    (void)bytes;
    return 0;
}

// Large pages need a privilege and a reservation of their own: committed pages stay small.
void AdviseLargePages(void* at, size_t bytes) {
    (void)at;
    (void)bytes;
}

bool DecommitPages(void* at, size_t bytes) { return VirtualFree(at, bytes, MEM_DECOMMIT) != 0; }

void ReleaseAddressRange(void* base, size_t) { VirtualFree(base, 0, MEM_RELEASE); }

}  // namespace qarn
#endif
