// Address space on POSIX: a reservation is an inaccessible anonymous mapping that asks for no
// swap; committing opens pages for reading and writing, decommitting maps fresh inaccessible
// pages over them, which drops their contents and their charge.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace qarn {

namespace {
constexpr int kReserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
}  // namespace

uint32_t SystemPageSize() {
    static const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Mappings start on any page boundary.
uint32_t AllocationGranularity() { return SystemPageSize(); }

void* ReserveAddressRange(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_NONE, kReserveFlags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool CommitPages(void* at, size_t bytes) { return mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0; }

// Older kernels refuse the advice; their pages then fault in as they are touched.
void PrefaultPages(void* at, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    madvise(at, bytes, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)bytes;
#endif
}

bool DecommitPages(void* at, size_t bytes) {
    return mmap(at, bytes, PROT_NONE, kReserveFlags | MAP_FIXED, -1, 0) != MAP_FAILED;
}

void ReleaseAddressRange(void* base, size_t bytes) { munmap(base, bytes); }

}  // namespace qarn
