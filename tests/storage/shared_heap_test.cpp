// The shared heap over an in-process buffer posing as a page-file region: the numbers of a
// fresh region, the chunk rules callers rely on, a randomized run checked against the heap's
// own invariants and statistics, growth to the region's limit, trimming, reallocation, and
// the image check that guards database files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "storage/shared_heap.h"

namespace qarn {
namespace {

// Reads a 32-bit word at any byte offset through memcpy, so the offset need not be 4-aligned; byte
// order is the host's, the same order the heap writes in.
uint32_t Word(const uint8_t* base, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, base + offset, 4);
    return value;
}

// A region in process memory. Pages count as committed below a limit that a test can lower,
// so growth fails as it does when the system refuses memory.
class Region {
public:
    explicit Region(uint32_t size) : size_(size), commitLimit_(size) {
        storage_ = static_cast<uint8_t*>(std::malloc(size + 4096));
        // Rounds the malloc result up to the next 4096 boundary, which the 4096 spare bytes allow,
        // so the region starts on a page as a mapped one would. If storage_ % 4096 is 16, memory_
        // is storage_ + 4080; if it is 0, the outer % 4096 turns 4096 into 0 and there is no
        // shift.
        memory_ = storage_ + (4096 - reinterpret_cast<uintptr_t>(storage_) % 4096) % 4096;
        std::memset(memory_, 0xA5, size);
        SharedHeap::InitRegion(memory_, size);
    }
    // Frees storage_, not memory_, because memory_ may point past the start of the malloc'd block.
    ~Region() { std::free(storage_); }
    // Copies are deleted: a copy would free storage_ a second time, and heaps hold this object's
    // address as their callback context.
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // The heap calls Commit and Decommit with this Region as context, so the Region must outlive
    // every heap made here.
    SharedHeap Heap() { return SharedHeap({memory_, this, Commit, Decommit}); }
    uint8_t* Base() const { return memory_; }
    // The header is read in place at offset 0, so a reference taken once shows each later change
    // the heap makes.
    const SharedRegionHeader& Header() const { return *reinterpret_cast<SharedRegionHeader*>(memory_); }
    uint32_t OffsetOf(const void* block) const {
        return static_cast<uint32_t>(static_cast<const uint8_t*>(block) - memory_);
    }
    void LimitCommit(uint32_t limit) { commitLimit_ = limit; }
    uint32_t Decommitted() const { return decommitted_; }

private:
    // Commit succeeds only when the whole range ends at or below commitLimit_. The sum is done in
    // 64 bits so that offset + length cannot wrap past 2^32 and pass. With a limit of 256 KiB,
    // 4096 bytes at 258048 pass because they end at 262144, and the same length at 262144 fails.
    static bool Commit(void* context, uint32_t offset, uint32_t length) {
        auto* region = static_cast<Region*>(context);
        EXPECT_EQ(offset % 4096, 0u);
        return uint64_t{offset} + length <= region->commitLimit_;
    }
    // Decommit never fails; it adds up the returned bytes so a test can tell that trimming
    // happened, and it expects only whole, page-aligned pages.
    static bool Decommit(void* context, uint32_t offset, uint32_t length) {
        auto* region = static_cast<Region*>(context);
        EXPECT_EQ(offset % 4096, 0u);
        EXPECT_EQ(length % 4096, 0u);
        region->decommitted_ += length;
        return true;
    }

    // The raw malloc pointer, kept only so the destructor can free it.
    uint8_t* storage_;
    uint8_t* memory_;
    uint32_t size_;
    // The end offset past which Commit refuses; it equals the region size unless LimitCommit
    // lowers it.
    uint32_t commitLimit_;
    uint32_t decommitted_ = 0;
};

// Walks the whole heap and checks what every operation must leave behind; returns the bytes
// of the chunks in use.
uint64_t CheckHeap(const Region& region) {
    // The chunk walk runs from kSharedFirstChunk up to top, and top is whatever bin 0's forward
    // link names.
    const uint8_t* base = region.Base();
    const SharedRegionHeader& header = region.Header();
    const uint32_t top = header.Bins[0].Forward;
    uint64_t inUse = 0;
    // Before the first allocation BreakBase is still kSharedNoBreakBase and no chunk exists, so
    // nothing is walked and 0 is returned.
    if (header.BreakBase == kSharedNoBreakBase) return 0;

    EXPECT_EQ(header.Break % 4096, 0u);
    // The top chunk's size, with its two flag bits masked off, must reach exactly to the break, so
    // nothing lies beyond top.
    EXPECT_EQ(top + (Word(base, top + 4) & ~3u), header.Break);
    EXPECT_EQ(header.HeapSize, header.Break - kSharedHeapStart);
    EXPECT_GE(header.PeakHeapSize, header.HeapSize);
    EXPECT_EQ(header.PeakTotal, header.PeakHeapSize);

    std::set<uint32_t> freeChunks;
    bool previousFree = false;
    // A chunk's size word is at c + 4, and its bit 0 tells whether the previous chunk is in use.
    // So a chunk's own state is read from the next chunk's size word, at c + size + 4.
    for (uint32_t c = kSharedFirstChunk; c < top;) {
        uint32_t size = Word(base, c + 4) & ~3u;
        EXPECT_GE(size, 16u);
        EXPECT_EQ(size % 8, 0u);
        bool isFree = (Word(base, c + size + 4) & 1u) == 0;
        // This chunk's previous-in-use bit must agree with what the walk found for the chunk
        // before it.
        EXPECT_EQ((Word(base, c + 4) & 1u) == 0, previousFree) << c;
        if (isFree) {
            EXPECT_FALSE(previousFree) << "two free neighbours at " << c;
            // A free chunk repeats its size in the word at c + size, where the following chunk
            // begins.
            EXPECT_EQ(Word(base, c + size), size);
            freeChunks.insert(c);
        } else {
            inUse += size;
        }
        previousFree = isFree;
        c += size;
    }
    // Free space next to top must be part of top itself, so the chunk just below top must be in
    // use.
    EXPECT_FALSE(previousFree) << "a free chunk next to top";

    std::set<uint32_t> listed;
    // Bin heads are laid out like chunks at kSharedBinsAsChunks + 8 * i, with the forward link at
    // +8 and the back link at +12. Each bin is a circular list that ends when it returns to its
    // head. Bin 0 is top and is skipped; bin 1 is checked only for membership.
    for (uint32_t i = 1; i < kSharedBinCount; ++i) {
        uint32_t bin = kSharedBinsAsChunks + 8 * i;
        uint32_t previous = bin;
        uint32_t lastSize = 0xFFFFFFFFu;
        for (uint32_t c = Word(base, bin + 8); c != bin; c = Word(base, c + 8)) {
            uint32_t size = Word(base, c + 4) & ~3u;
            // The back link must name the node visited just before, so both directions of the list
            // agree.
            EXPECT_EQ(Word(base, c + 12), previous);
            EXPECT_TRUE(freeChunks.count(c)) << "bin " << i << " holds " << c;
            // insert fails when a chunk is listed a second time, whether in the same bin or in
            // another.
            EXPECT_TRUE(listed.insert(c).second);
            if (i > 1) {
                EXPECT_EQ(SharedBinIndexOf(size), i);
                EXPECT_LE(size, lastSize) << "bin " << i << " out of order";
                // One bit of BinBlockMap covers each block of four bins: bin 13 needs bit 3, and
                // bin 71 needs bit 17.
                EXPECT_NE(header.BinBlockMap & (1u << (i / 4)), 0u) << "bin " << i;
            }
            lastSize = size;
            previous = c;
        }
    }
    // Every free chunk the walk found must be listed in a bin, and no bin may list anything else.
    EXPECT_EQ(listed, freeChunks);
    return inUse;
}

TEST(SharedHeap, FreshRegionAndFirstGrowth) {
    Region region(1 << 20);
    const SharedRegionHeader& header = region.Header();
    EXPECT_EQ(header.Break, 1076u);
    EXPECT_EQ(header.HeapStart, 1076u);
    EXPECT_EQ(header.TrimThreshold, 0x100000u);
    EXPECT_EQ(header.BreakBase, 0xFFFFFFFFu);
    EXPECT_EQ(header.RegionSize, 1u << 20);
    EXPECT_EQ(header.BinBlockMap, 0u);
    for (uint32_t i = 0; i < kSharedBinCount; ++i) {
        // An empty bin's head links forward and back to itself: bin i's head is at 32 + 8 * i.
        EXPECT_EQ(header.Bins[i].Forward, 32 + 8 * i);
        EXPECT_EQ(header.Bins[i].Back, 32 + 8 * i);
    }
    EXPECT_TRUE(SharedHeap::CheckImage(region.Base(), header.Break));

    SharedHeap heap = region.Heap();
    // 524 + 4 rounds up to a chunk of 528, placed at 1080 so its block starts at 1088. The heap
    // grows to the first page boundary, 4096, which gives a HeapSize of 4096 - 1076 = 3020. Top
    // starts at 1080 + 528 = 1608, and BytesInUse is the 528 in use plus 4.
    void* root = heap.Alloc(524);
    EXPECT_EQ(region.OffsetOf(root), 1088u);
    EXPECT_EQ(header.BreakBase, 1076u);
    EXPECT_EQ(header.Break, 4096u);
    EXPECT_EQ(header.HeapSize, 4096u - 1076u);
    EXPECT_EQ(header.Bins[0].Forward, 1080u + 528u);
    SharedHeapUsage usage = heap.Usage();
    EXPECT_EQ(usage.HeapSize, 3020u);
    EXPECT_EQ(usage.BytesInUse, 528u + 4u);
    EXPECT_EQ(header.BytesInUse, usage.BytesInUse);
    EXPECT_EQ(usage.PeakTotal, 3020u);
}

TEST(SharedHeap, ChunkSizesAndBins) {
    Region region(1 << 20);
    SharedHeap heap = region.Heap();
    // A chunk is the request plus 4, rounded up to a multiple of 8, and never less than 16. So 13
    // + 4 = 17 gives 24, 21 + 4 = 25 gives 32, and 0 gives 16. For a multiple of 8, such as 64,
    // the sum 68 rounds to 72, exactly the request plus 8; this is why the size can be read back
    // as size - 8.
    struct { uint32_t request, chunk; } sizes[] = {{0, 16}, {12, 16}, {13, 24}, {20, 24}, {21, 32}, {64, 72},
                                                   {504, 512}, {1000, 1008}};
    for (auto [request, chunk] : sizes) {
        auto* block = static_cast<uint8_t*>(heap.Alloc(request));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        uint32_t word;
        std::memcpy(&word, block - 4, 4);
        EXPECT_EQ(word & ~3u, chunk) << request;
        if (request % 8 == 0 && request > 0) {
            EXPECT_EQ((word & ~3u) - 8, request);
        }
    }
    // Below 512, a size goes to bin size / 8, so 16 goes to 2 and 504 to 63. Above that, bins
    // widen: 2559 and 2560 fall on either side of the line between bins 95 and 96. Everything from
    // 700000 up shares bin 126.
    struct { uint32_t size, bin; } bins[] = {{16, 2},     {504, 63},    {512, 64},     {600, 65},
                                             {2559, 95},  {2560, 96},   {3000, 96},    {10752, 112},
                                             {43008, 120}, {174080, 124}, {700000, 126}, {0x7FFFFFF0, 126}};
    for (auto [size, bin] : bins) EXPECT_EQ(SharedBinIndexOf(size), bin) << size;
}

TEST(SharedHeap, TheLastRemainderIsSplitOrHandedOutWhole) {
    Region region(1 << 20);
    SharedHeap heap = region.Heap();
    const SharedRegionHeader& header = region.Header();
    // The 16-byte block allocated after it keeps the freed 1008-byte chunk away from top, so Free
    // puts it in bin 71.
    void* a = heap.Alloc(1000);  // chunk 1008
    ASSERT_NE(heap.Alloc(16), nullptr);
    heap.Free(a);
    EXPECT_NE(header.BinBlockMap & (1u << (71 / 4)), 0u);
    // 500 bytes (chunk 504) are cut from the front of the freed chunk; the rest is the last
    // remainder.
    EXPECT_EQ(heap.Alloc(500), a);
    // 1008 - 504 leaves a 504-byte remainder just behind the block cut off, and that remainder
    // becomes bin 1's only entry.
    const uint32_t rest = region.OffsetOf(a) - 8 + 504;
    EXPECT_EQ(header.Bins[1].Forward, rest);
    EXPECT_EQ(Word(region.Base(), rest + 4) & ~3u, 504u);
    // A chunk of 496 leaves 8 bytes, too few to split: the whole remainder goes.
    auto* b = static_cast<uint8_t*>(heap.Alloc(492));
    EXPECT_EQ(region.OffsetOf(b) - 8, rest);
    EXPECT_EQ(Word(b - 8, 4) & ~3u, 504u);
    EXPECT_EQ(header.Bins[1].Forward, 40u);
    CheckHeap(region);
}

// Requests of a multiple of 8 bytes are read back from the size word, so a free chunk 8 bytes
// larger than their chunk is never handed out whole, wherever the search meets it: the bin
// after the request's own, the request's own large bin, the last remainder, a later bin block.
TEST(SharedHeap, AChunkEightBytesTooLargeIsPassedOverForAMultipleOfEight) {
    // Each case frees a chunk 8 bytes larger than the request's chunk; the 8-byte block after it
    // keeps it off top. For the first case, 104 + 4 gives a chunk of 112 and 96 needs 104. Taking
    // the 112-byte chunk whole would read back 104 instead of 96, and splitting it would leave 8
    // bytes. In the last-remainder case, 500 gives 504, and cutting 384 (a chunk of 392) leaves
    // the 112.
    struct Case { const char* where; uint32_t freed; uint32_t split; uint32_t request; } cases[] = {
        {"next small bin", 104, 0, 96},
        {"own large bin", 1000, 0, 992},
        {"last remainder", 500, 384, 96},
        {"bin block", 504, 0, 496},
    };
    for (const Case& c : cases) {
        Region region(1 << 20);
        SharedHeap heap = region.Heap();
        void* freed = heap.Alloc(c.freed);
        ASSERT_NE(heap.Alloc(8), nullptr);
        heap.Free(freed);
        if (c.split != 0) {
            ASSERT_NE(heap.Alloc(c.split), nullptr);
        }
        auto* block = static_cast<uint8_t*>(heap.Alloc(c.request));
        ASSERT_NE(block, nullptr) << c.where;
        EXPECT_EQ((Word(block - 8, 4) & ~3u) - 8, c.request) << c.where;
        CheckHeap(region);
        // A request that is no multiple of 8 may still take that chunk whole.
        auto* odd = static_cast<uint8_t*>(heap.Alloc(c.request + 1));
        ASSERT_NE(odd, nullptr) << c.where;
        EXPECT_GE((Word(odd - 8, 4) & ~3u) - 4, c.request + 1) << c.where;
        CheckHeap(region);
    }
}

TEST(SharedHeap, RandomRunKeepsInvariantsAndContents) {
    Region region(8 << 20);
    SharedHeap heap = region.Heap();
    // A fixed seed makes every run identical, so a failing step number can be reproduced.
    std::mt19937 random(20261215);
    struct Block { uint32_t size; uint8_t fill; };
    std::map<uint8_t*, Block> live;
    auto fill = [](uint8_t* p, const Block& b) { std::memset(p, b.fill, b.size); };
    auto intact = [](const uint8_t* p, const Block& b) {
        for (uint32_t i = 0; i < b.size; ++i) {
            if (p[i] != b.fill) return false;
        }
        return true;
    };
    auto randomSize = [&random]() -> uint32_t {
        switch (random() % 4) {
            case 0: return random() % 64;
            case 1: return random() % 512;
            case 2: return random() % 8192;
            default: return random() % 200000;
        }
    };

    for (int step = 0; step < 20000; ++step) {
        // Actions 0 to 4 allocate, or any action does when nothing is live; 5 to 7 free a block,
        // and 8 and 9 reallocate one.
        uint32_t action = random() % 10;
        if (action < 5 || live.empty()) {
            Block block{randomSize(), static_cast<uint8_t>(random())};
            auto* p = static_cast<uint8_t*>(heap.Alloc(block.size));
            // A full 8 MiB region may refuse a request; the step is then simply skipped.
            if (p == nullptr) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            ASSERT_EQ(live.count(p), 0u);
            if (block.size % 8 == 0 && block.size > 0) {
                ASSERT_EQ((Word(p - 8, 4) & ~3u) - 8, block.size) << "step " << step;
            }
            // Each block is filled with its own byte, so any overlap between blocks or any stray
            // write by the heap shows up as damaged contents.
            fill(p, block);
            live[p] = block;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_TRUE(intact(it->first, it->second)) << "step " << step;
            if (action < 8) {
                heap.Free(it->first);
                live.erase(it);
            } else {
                Block block = it->second;
                uint32_t size = randomSize();
                auto* p = static_cast<uint8_t*>(heap.Realloc(it->first, size));
                // A failed Realloc must leave the old block live with all its bytes.
                if (p == nullptr) {
                    ASSERT_TRUE(intact(it->first, block));
                    continue;
                }
                live.erase(it);
                // Only the first min(old, new) bytes must survive a move or a shrink.
                Block kept{std::min(block.size, size), block.fill};
                ASSERT_TRUE(intact(p, kept)) << "realloc lost contents at step " << step;
                block.size = size;
                fill(p, block);
                live[p] = block;
            }
        }
        if (step % 50 == 0) {
            uint64_t inUse = CheckHeap(region);
            SharedHeapUsage usage = heap.Usage();
            // The header's BytesInUse must equal the in-use bytes the walk found plus 4, the same
            // 4 left over when all blocks are freed.
            EXPECT_EQ(usage.BytesInUse, inUse + 4) << step;
            // Stops at the first failing check so a broken heap does not flood the log for the
            // remaining steps.
            if (HasFailure()) return;
        }
    }
    for (auto& [p, block] : live) {
        ASSERT_TRUE(intact(p, block));
        heap.Free(p);
    }
    CheckHeap(region);
    SharedHeapUsage usage = heap.Usage();
    EXPECT_EQ(usage.BytesInUse, 4u);
    EXPECT_GE(usage.PeakTotal, usage.HeapSize);
    EXPECT_TRUE(SharedHeap::CheckImage(region.Base(), region.Header().Break));
}

TEST(SharedHeap, GrowthStopsAtTheRegionSizeAndRefusedCommits) {
    for (bool refuseCommit : {false, true}) {
        Region region(1 << 20);
        // Commits past 256 KiB now fail, as they would when the system refuses memory.
        if (refuseCommit) region.LimitCommit(256 << 10);
        SharedHeap heap = region.Heap();
        std::vector<void*> blocks;
        while (void* p = heap.Alloc(1000)) blocks.push_back(p);
        const SharedRegionHeader& header = region.Header();
        uint32_t limit = refuseCommit ? 256u << 10 : 1u << 20;
        EXPECT_LE(header.Break, limit);
        // Growth must stop within two pages of whichever limit applies.
        EXPECT_GT(header.Break, limit - 8192);
        uint32_t brk = header.Break;
        EXPECT_EQ(heap.Alloc(1000), nullptr);
        // A failed allocation must leave the break where it was.
        EXPECT_EQ(header.Break, brk);
        CheckHeap(region);
        // What is freed serves again.
        heap.Free(blocks[3]);
        // The freed 1000-byte chunk is in a bin, and an equal request takes it back at the same
        // address.
        EXPECT_EQ(heap.Alloc(1000), blocks[3]);
        EXPECT_TRUE(SharedHeap::CheckImage(region.Base(), header.Break));
    }
}

TEST(SharedHeap, FreeingIntoTopTrimsAtOneMegabyte) {
    Region region(4 << 20);
    SharedHeap heap = region.Heap();
    void* keep = heap.Alloc(100);
    std::vector<void*> blocks;
    // Eleven chunks of 100008 bytes grow the heap past the 0x100000 trim threshold that a fresh
    // region sets.
    for (int i = 0; i < 11; ++i) blocks.push_back(heap.Alloc(100000));
    const SharedRegionHeader& header = region.Header();
    uint32_t grown = header.HeapSize;
    uint32_t usedEnd = region.OffsetOf(keep) - 8 + 104;
    // Freeing from the last block down makes each freed chunk border top in turn.
    for (size_t i = blocks.size(); i-- > 0;) heap.Free(blocks[i]);
    EXPECT_LT(header.HeapSize, grown);
    EXPECT_GT(region.Decommitted(), 0u);
    // Everything above the used part went back but top's last page.
    EXPECT_EQ(header.Bins[0].Forward, usedEnd);
    // The trimmed top keeps more than 16 bytes and at most one page plus 16.
    EXPECT_LE(header.Break - usedEnd, 4096u + 16u);
    EXPECT_GT(header.Break - usedEnd, 16u);
    EXPECT_EQ(header.HeapSize, header.Break - 1076u);
    EXPECT_EQ(header.PeakHeapSize, grown);
    CheckHeap(region);
}

TEST(SharedHeap, ReallocGrowsInPlaceBackwardsOrMoves) {
    Region region(1 << 20);
    SharedHeap heap = region.Heap();
    auto* a = static_cast<uint8_t*>(heap.Alloc(200));
    auto* b = static_cast<uint8_t*>(heap.Alloc(200));
    auto* c = static_cast<uint8_t*>(heap.Alloc(200));
    auto* d = static_cast<uint8_t*>(heap.Alloc(200));
    std::memset(b, 'b', 200);
    std::memset(d, 'd', 200);

    // The last block grows into top where it is.
    EXPECT_EQ(heap.Realloc(d, 1500), d);
    // Shrinking stays in place and frees the rest.
    EXPECT_EQ(heap.Realloc(d, 100), d);
    EXPECT_EQ(d[99], 'd');

    // With a free chunk before it and a used one after it, b grows backwards: its contents
    // move down over the overlap.
    heap.Free(a);
    auto* moved = static_cast<uint8_t*>(heap.Realloc(b, 400));
    EXPECT_EQ(moved, a);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(moved[i], 'b') << i;
    CheckHeap(region);

    // No room around c: it moves to a new block.
    std::memset(c, 'c', 200);
    auto* fresh = static_cast<uint8_t*>(heap.Realloc(c, 3000));
    EXPECT_NE(fresh, c);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(fresh[i], 'c') << i;
    // A null pointer makes Realloc behave as Alloc.
    EXPECT_NE(heap.Realloc(nullptr, 10), nullptr);
    // A request the region cannot hold fails and leaves the block as it was.
    EXPECT_EQ(heap.Realloc(fresh, 2 << 20), nullptr);
    // Sizes near 2^32 must fail as well, for Realloc and Alloc alike.
    EXPECT_EQ(heap.Realloc(fresh, 0xFFFFFFF0u), nullptr);
    EXPECT_EQ(heap.Alloc(0xFFFFFFF0u), nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(fresh[i], 'c') << i;
    CheckHeap(region);
}

// Bin entries are trusted by the allocator, so an image's bins must list exactly its free
// chunks, each in the bin of its size under a set block bit, and its dictionary root must be
// a block in use that holds the whole root.
TEST(SharedHeap, ImageCheckRefusesBinsAndRootsThatLie) {
    Region region(1 << 20);
    SharedHeap heap = region.Heap();
    uint8_t* base = region.Base();
    auto* root = static_cast<uint8_t*>(heap.Alloc(kSharedDictRootSize));
    auto* used = static_cast<uint8_t*>(heap.Alloc(200));
    // The 100-byte blocks allocated between the frees keep the freed chunks from merging with each
    // other or with top.
    void* small = heap.Alloc(100);  // chunk 104, bin 13
    ASSERT_NE(heap.Alloc(100), nullptr);
    void* other = heap.Alloc(304);  // chunk 312, bin 39
    ASSERT_NE(heap.Alloc(100), nullptr);
    heap.Free(small);
    heap.Free(other);
    auto* header = reinterpret_cast<SharedRegionHeader*>(base);
    // A valid root is set first, so each damage below is the only thing wrong with the image.
    header->DictRoot = region.OffsetOf(root);
    const uint32_t brk = header->Break;
    ASSERT_TRUE(SharedHeap::CheckImage(base, brk));

    auto set = [base](uint32_t offset, uint32_t value) { std::memcpy(base + offset, &value, 4); };
    auto bin = [](uint32_t index) { return kSharedBinsAsChunks + 8 * index; };
    const uint32_t smallChunk = region.OffsetOf(small) - 8;
    const uint32_t otherChunk = region.OffsetOf(other) - 8;
    // Empties bin `from` by pointing its head at itself, makes `chunk` the only entry of bin `to`,
    // and sets `to`'s block bit, so the only fault left is a size that does not belong in that
    // bin.
    auto moveTo = [&](uint32_t chunk, uint32_t from, uint32_t to) {
        set(bin(from) + 8, bin(from));
        set(bin(from) + 12, bin(from));
        set(bin(to) + 8, chunk);
        set(bin(to) + 12, chunk);
        set(chunk + 8, bin(to));
        set(chunk + 12, bin(to));
        header->BinBlockMap |= 1u << (to / 4);
    };
    struct Damage { const char* what; std::function<void()> apply; } damages[] = {
        {"a fake chunk inside a block in use",
         [&] {
             // A fake chunk 16 bytes into `used`, with a huge size and bit 0 set, becomes bin 13's
             // only entry; the real 104-byte free chunk is left out of every bin.
             uint32_t fake = region.OffsetOf(used) + 16;
             set(fake + 4, 0x7FFF0001u);
             set(fake + 8, bin(13));
             set(fake + 12, bin(13));
             set(bin(13) + 8, fake);
             set(bin(13) + 12, fake);
         }},
        {"a free chunk in the bin of another size", [&] { moveTo(smallChunk, 13, 60); }},
        {"a free chunk in a large bin", [&] { moveTo(otherChunk, 39, 70); }},
        {"a bin under a cleared block bit", [&] { header->BinBlockMap &= ~(1u << (13 / 4)); }},
        {"two chunks in the last-remainder bin",
         [&] {
             set(bin(13) + 8, bin(13));
             set(bin(13) + 12, bin(13));
             set(bin(39) + 8, bin(39));
             set(bin(39) + 12, bin(39));
             set(bin(1) + 8, smallChunk);
             set(smallChunk + 12, bin(1));
             set(smallChunk + 8, otherChunk);
             set(otherChunk + 12, smallChunk);
             set(otherChunk + 8, bin(1));
             set(bin(1) + 12, otherChunk);
         }},
        {"a free chunk listed twice",
         [&] {
             set(bin(13) + 8, smallChunk);
             set(bin(13) + 12, smallChunk);
             set(bin(39) + 8, smallChunk);
             set(bin(39) + 12, smallChunk);
         }},
        {"the root inside a block", [&] { header->DictRoot = region.OffsetOf(root) + 8; }},
        {"the root at a free chunk's block", [&] { header->DictRoot = smallChunk + 8; }},
        {"the root at a block too small", [&] { header->DictRoot = region.OffsetOf(used); }},
    };
    // Each damage starts from the same intact copy. CheckImage must refuse it and must leave the
    // bytes exactly as damaged, and then the copy is put back.
    std::vector<uint8_t> intact(base, base + brk);
    for (const Damage& damage : damages) {
        damage.apply();
        std::vector<uint8_t> damaged(base, base + brk);
        EXPECT_FALSE(SharedHeap::CheckImage(base, brk)) << damage.what;
        EXPECT_EQ(std::vector<uint8_t>(base, base + brk), damaged) << damage.what << ": the check wrote";
        std::memcpy(base, intact.data(), brk);
    }
    ASSERT_TRUE(SharedHeap::CheckImage(base, brk));
}

TEST(SharedHeap, ImageCheckRefusesDamage) {
    Region region(1 << 20);
    SharedHeap heap = region.Heap();
    std::vector<void*> blocks;
    // Block sizes run from 100 to 1543, and every third block is freed, so chunks of many sizes
    // are spread across many bins.
    for (int i = 0; i < 40; ++i) blocks.push_back(heap.Alloc(100 + 37 * i));
    for (int i = 0; i < 40; i += 3) heap.Free(blocks[i]);
    const uint32_t brk = region.Header().Break;
    ASSERT_TRUE(SharedHeap::CheckImage(region.Base(), brk));
    // The length given must be the break exactly: one byte short is refused, and so is 1000, which
    // ends below the 1076-byte header.
    EXPECT_FALSE(SharedHeap::CheckImage(region.Base(), brk - 1));
    EXPECT_FALSE(SharedHeap::CheckImage(region.Base(), 1000));

    const uint32_t firstFree = region.OffsetOf(blocks[0]) - 8;
    const uint32_t firstUsed = region.OffsetOf(blocks[1]) - 8;
    // Each entry overwrites one word, expects a refusal, and restores the word. Offset 40 is bin
    // 0's forward link, which names top, and 40 + 8 * 127 is bin 127's forward link. The size
    // value 1 is a size of zero with the flag bit set.
    struct Damage { const char* what; uint32_t offset; uint32_t value; } damages[] = {
        {"heap start", 4, 1080},
        {"trim threshold", 8, 0},
        {"break beyond the region", 0, 2 << 20},
        {"break base", 12, 4096},
        {"top outside the heap", 40, 8},
        {"a chunk size running past top", firstUsed + 4, 0x7FFFFFF1},
        {"a chunk size of zero", firstUsed + 4, 1},
        {"a free chunk's back link", firstFree + 12, 0x12345678},
        {"a free chunk's forward link", firstFree + 8, firstUsed},
        {"a bin pointing outside", 40 + 8 * 127, 0x00FFFFF0},
        {"the dictionary root", 1064, 12},
    };
    for (const Damage& damage : damages) {
        uint32_t saved = Word(region.Base(), damage.offset);
        std::memcpy(region.Base() + damage.offset, &damage.value, 4);
        EXPECT_FALSE(SharedHeap::CheckImage(region.Base(), brk)) << damage.what;
        std::memcpy(region.Base() + damage.offset, &saved, 4);
    }
    ASSERT_TRUE(SharedHeap::CheckImage(region.Base(), brk));

    std::mt19937 random(7);
    std::vector<uint8_t> noise(64 << 10);
    // Fifty rounds of 64 KiB random bytes from a fixed seed must each be refused.
    for (int round = 0; round < 50; ++round) {
        for (auto& byte : noise) byte = static_cast<uint8_t>(random());
        EXPECT_FALSE(SharedHeap::CheckImage(noise.data(), noise.size()));
    }
}

}  // namespace
}  // namespace qarn
