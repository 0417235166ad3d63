// Address space on POSIX: a reservation is an inaccessible anonymous mapping that asks for no
// swap; committing opens pages for reading and writing, decommitting maps fresh inaccessible
// pages over them, which drops their contents and their charge.
//
// Reservations start on a 2 MB boundary, so that a 2 MB span of committed pages can be one large
// page. Large pages are asked for only where the caller advises them: to make each one the
// system may first compact memory, and on a virtual machine whose host takes free memory back
// the host may have to back it anew, either of which costs far more than the faults of small
// pages. Setting pages up ahead says what it cost, so that the caller can ask for large pages
// only while they come cheap.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace qarn {

namespace {
constexpr int kReserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
constexpr uintptr_t kSpan = uintptr_t{2} << 20;

uintptr_t SpanUp(uintptr_t a) { return (a + kSpan - 1) & ~(kSpan - 1); }

// Advice that older kernels lack is not given; their pages then fault in as they are touched.
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulate = MADV_POPULATE_WRITE;
#else
constexpr int kPopulate = -1;
#endif
#ifdef MADV_HUGEPAGE
constexpr int kLargePages = MADV_HUGEPAGE;
#else
constexpr int kLargePages = -1;
#endif

void Advise(void* at, size_t bytes, int advice) {
    if (advice >= 0) madvise(at, bytes, advice);
}
}  // namespace

uint32_t SystemPageSize() {
    static const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Mappings start on any page boundary.
uint32_t AllocationGranularity() { return SystemPageSize(); }

// The range is held in whole spans: the mapping is cut to the spans that cover the range.
void* ReserveAddressRange(size_t bytes) {
    const size_t held = SpanUp(bytes);
    if (held < bytes || held + kSpan < held) return nullptr;
    void* p = mmap(nullptr, held + kSpan, PROT_NONE, kReserveFlags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p), base = SpanUp(start);
    if (base > start) munmap(p, base - start);
    const uintptr_t end = start + held + kSpan;
    if (end > base + held) munmap(reinterpret_cast<void*>(base + held), end - (base + held));
    return reinterpret_cast<void*>(base);
}

bool CommitPages(void* at, size_t bytes) { return mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0; }

uint64_t PrefaultPages(void* at, size_t bytes) {
    if (kPopulate < 0) return 0;
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
    };
    const uint64_t start = now();
    Advise(at, bytes, kPopulate);
    return now() - start;
}

// The fresh mapping a decommit puts in place carries no advice.
void AdviseLargePages(void* at, size_t bytes) { Advise(at, bytes, kLargePages); }

bool DecommitPages(void* at, size_t bytes) {
    return mmap(at, bytes, PROT_NONE, kReserveFlags | MAP_FIXED, -1, 0) != MAP_FAILED;
}

void ReleaseAddressRange(void* base, size_t bytes) { munmap(base, SpanUp(bytes)); }

}  // namespace qarn
