// Pages of a reserved range on both builds: committed pages read zero, keep what is written to
// them while pages beside them are committed and decommitted, and read zero again after their
// own decommit and a new commit; with or without the advice of large pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/virtual_memory.h"

namespace qarn {
namespace {

bool AllZero(const uint8_t* p, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(VirtualMemory, CommitsKeepWrittenPagesAndDecommittedPagesComeBackZero) {
    const size_t page = SystemPageSize();
    // An odd size, so that the range ends inside a 2 MB span.
    const size_t bytes = (size_t{3} << 20) + 5 * page;
    auto* base = static_cast<uint8_t*>(ReserveAddressRange(bytes));
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(base) % AllocationGranularity(), 0u);
    // Pages in the middle, then their neighbours on both sides, then the range's last page.
    uint8_t* middle = base + (size_t{1} << 20);
    ASSERT_TRUE(CommitPages(middle, 2 * page));
    EXPECT_TRUE(AllZero(middle, 2 * page));
    std::memset(middle, 0xA5, 2 * page);
    ASSERT_TRUE(CommitPages(middle - page, page));
    ASSERT_TRUE(CommitPages(middle + 2 * page, page));
    PrefaultPages(middle - page, 4 * page);
    EXPECT_TRUE(AllZero(middle - page, page));
    EXPECT_TRUE(AllZero(middle + 2 * page, page));
    for (size_t i = 0; i < 2 * page; ++i) ASSERT_EQ(middle[i], 0xA5) << i;
    uint8_t* last = base + bytes - page;
    ASSERT_TRUE(CommitPages(last, page));
    EXPECT_TRUE(AllZero(last, page));
    last[page - 1] = 1;
    // A decommitted page reads zero once committed again; its neighbour keeps its bytes.
    ASSERT_TRUE(DecommitPages(middle, page));
    ASSERT_TRUE(CommitPages(middle, page));
    EXPECT_TRUE(AllZero(middle, page));
    for (size_t i = page; i < 2 * page; ++i) ASSERT_EQ(middle[i], 0xA5) << i;
    EXPECT_EQ(last[page - 1], 1);
    ReleaseAddressRange(base, bytes);
}

// Spans advised for large pages, the last one committed in part: a decommit inside a span that
// a large page backs gives back only its own pages, and they read zero once committed again.
TEST(VirtualMemory, PagesAdvisedLargeKeepTheirBytesAroundADecommit) {
    const size_t page = SystemPageSize();
    const size_t span = size_t{2} << 20;
    const size_t bytes = 3 * span;
    auto* base = static_cast<uint8_t*>(ReserveAddressRange(bytes));
    ASSERT_NE(base, nullptr);
    const size_t committed = 2 * span + 7 * page;
    ASSERT_TRUE(CommitPages(base, committed));
    AdviseLargePages(base, committed);
    PrefaultPages(base, committed);
    ASSERT_TRUE(AllZero(base, committed));
    for (size_t i = 0; i < committed; i += 64) base[i] = static_cast<uint8_t>(i / page + 1);
    uint8_t* hole = base + span + 5 * page;
    ASSERT_TRUE(DecommitPages(hole, 3 * page));
    ASSERT_TRUE(CommitPages(hole, 3 * page));
    AdviseLargePages(hole, 3 * page);
    EXPECT_TRUE(AllZero(hole, 3 * page));
    for (size_t i = 0; i < committed; i += 64) {
        if (base + i >= hole && base + i < hole + 3 * page) continue;
        ASSERT_EQ(base[i], static_cast<uint8_t>(i / page + 1)) << i;
    }
    ReleaseAddressRange(base, bytes);
}

}  // namespace
}  // namespace qarn
