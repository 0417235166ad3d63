// The local heap: a long randomized run checked against the heap's own invariants and its
// usage figures, and the cases where the chunk rules, large blocks, reallocation in place,
// trimming, refusals and exhaustion matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/virtual_memory.h"
#include "storage/local_heap.h"

namespace qarn {
namespace {

struct LiveBlock {
    uint8_t* Block;
    size_t Request;
    uint32_t Seed;
};

uint8_t PatternByte(uint32_t seed, size_t i) { return static_cast<uint8_t>(seed * 31 + i + (i >> 8)); }

void Fill(uint8_t* p, size_t from, size_t to, uint32_t seed) {
    for (size_t i = from; i < to; ++i) p[i] = PatternByte(seed, i);
}

bool Holds(const uint8_t* p, size_t bytes, uint32_t seed) {
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != PatternByte(seed, i)) return false;
    return true;
}

uint32_t LargeBin(uint32_t size) {
    uint32_t x = size >> 8;
    if (x >= 0x10000) return 95;
    uint32_t m = 0;
    while ((x >> (m + 1)) != 0) ++m;
    return 32 + 4 * m + ((size >> (m + 6)) & 3);
}

struct HeapView {
    const LocalHeap& H;
    HeapChunk* At(Link c) const { return reinterpret_cast<HeapChunk*>(H.Region.RegionBase + c); }
    uint32_t SizeOf(Link c) const { return At(c)->Size & ~3u; }
    Link ChunkOf(const void* block) const {
        return static_cast<Link>(static_cast<const uint8_t*>(block) - H.Region.RegionBase) - 8;
    }
    uint32_t SizeWord(const void* block) const { return At(ChunkOf(block))->Size; }
    const Link* LinksOf(Link c) const {
        if (c >= kBinLinkBase) return &H.State.Bins[(c - kBinLinkBase) >> 3].Forward;
        return &At(c)->Forward;
    }
    uint32_t TopSize() const { return H.State.Top == 0 ? 0 : SizeOf(H.State.Top); }
};

#define CHECK_THAT(cond)                                                       \
    do {                                                                       \
        if (!(cond)) return ::testing::AssertionFailure() << "fails: " #cond;  \
    } while (0)

// Walks every chunk of the break, every list and every mapped block, and compares what it
// finds with the blocks the caller holds and with the usage figures.
::testing::AssertionResult HeapIsSound(LocalHeap& heap, const std::vector<LiveBlock>& live, bool contents = true) {
    const LocalHeapState& s = heap.State;
    const HeapRegionRecord& r = heap.Region;
    HeapView v{heap};
    uint8_t* base = r.RegionBase;
    if (base == nullptr) {
        CHECK_THAT(live.empty());
        return ::testing::AssertionSuccess();
    }
    const uint32_t page = SystemPageSize();
    const uint64_t end = static_cast<uint64_t>(r.AllocatedTop - base);
    CHECK_THAT(r.AllocatedTop <= r.CommittedTop || s.Top == 0);
    CHECK_THAT(r.CommittedTop <= r.MapFloor);
    CHECK_THAT(r.ReservedSize <= (uint64_t{1} << 32));

    // The break, chunk by chunk, up to top.
    std::map<Link, uint32_t> freeChunks;
    std::set<Link> used;
    bool prevFree = false;
    uint32_t prevSize = 0;
    if (s.Top == 0) {
        CHECK_THAT(end == 8);
    } else {
        for (Link c = 8; c != s.Top;) {
            CHECK_THAT(c < s.Top);
            uint32_t size = v.SizeOf(c);
            CHECK_THAT(size >= 16 && size % 8 == 0 && uint64_t{c} + size <= s.Top);
            CHECK_THAT((v.At(c)->Size & CHUNK_MAPPED) == 0);
            bool prevInUse = (v.At(c)->Size & CHUNK_PREV_IN_USE) != 0;
            CHECK_THAT(prevInUse == !prevFree);
            if (prevFree) CHECK_THAT(v.At(c)->PrevSize == prevSize);
            Link next = c + size;
            bool inUse = (v.At(next)->Size & CHUNK_PREV_IN_USE) != 0;
            if (inUse) {
                used.insert(c);
            } else {
                CHECK_THAT(!prevFree);  // free neighbours are always merged
                freeChunks[c] = size;
            }
            prevFree = !inUse;
            prevSize = size;
            c = next;
        }
        CHECK_THAT(!prevFree);
        CHECK_THAT(v.TopSize() >= 16);
        CHECK_THAT(uint64_t{s.Top} + v.TopSize() == end);
        CHECK_THAT(end % page == 0);
    }

    // Every free chunk in exactly one list; fast chunks count as in use for their neighbours.
    std::set<Link> listed;
    std::set<Link> fast;
    for (uint32_t i = 0; i < kFastListCount; ++i) {
        for (Link c = s.FastLists[i]; c != 0; c = v.At(c)->Forward) {
            CHECK_THAT(v.SizeOf(c) == 16 + 8 * i);
            CHECK_THAT(v.SizeOf(c) <= (s.FastLimit & ~3u));
            CHECK_THAT(used.count(c) == 1);
            CHECK_THAT(listed.insert(c).second);
            fast.insert(c);
        }
    }
    if (!fast.empty()) CHECK_THAT((s.FastLimit & kHeapFastChunksFlag) != 0);
    size_t inBins = 0;
    for (uint32_t bin = kUnsortedBin; bin < kHeapBinCount; ++bin) {
        Link prev = BinLink(bin);
        uint32_t lastSize = UINT32_MAX;
        std::vector<Link> heads;  // the first chunk of each size in a large bin
        for (Link c = s.Bins[bin].Forward; c != BinLink(bin); c = v.LinksOf(c)[0]) {
            CHECK_THAT(c < kBinLinkBase);
            CHECK_THAT(freeChunks.count(c) == 1);
            CHECK_THAT(listed.insert(c).second);
            CHECK_THAT(v.LinksOf(c)[1] == prev);
            uint32_t size = v.SizeOf(c);
            if (bin >= 2 && bin < 32) CHECK_THAT(size == 8 * bin);
            if (bin >= 32) {
                CHECK_THAT(LargeBin(size) == bin);
                CHECK_THAT(size <= lastSize);
                if (size < lastSize) heads.push_back(c);
                CHECK_THAT((v.At(c)->ForwardBySize != 0) == (size < lastSize));
                lastSize = size;
            } else if (size >= kSmallChunkLimit) {
                CHECK_THAT(v.At(c)->ForwardBySize == 0 && v.At(c)->BackBySize == 0);
            }
            if (bin >= 2) CHECK_THAT((s.BinMap[bin >> 5] >> (bin & 31)) & 1);
            ++inBins;
            prev = c;
        }
        CHECK_THAT(s.Bins[bin].Back == prev);
        for (size_t i = 0; i < heads.size(); ++i) {
            CHECK_THAT(v.At(heads[i])->ForwardBySize == heads[(i + 1) % heads.size()]);
            CHECK_THAT(v.At(heads[i])->BackBySize == heads[(i + heads.size() - 1) % heads.size()]);
        }
    }
    CHECK_THAT(inBins == freeChunks.size());
    CHECK_THAT(s.BinMap[3] == 0);

    // The caller's blocks: in use, in range, large enough, contents intact, apart.
    uint64_t liveChunkBytes = 0;
    std::set<Link> liveBreak;
    std::vector<std::pair<uint64_t, uint64_t>> mapped;
    const uint8_t* mapTop = r.ReservedTop - page;
    for (const LiveBlock& b : live) {
        CHECK_THAT(reinterpret_cast<uintptr_t>(b.Block) % 8 == 0);
        CHECK_THAT(b.Block > base && static_cast<uint64_t>(b.Block - base) < r.ReservedSize);
        Link c = v.ChunkOf(b.Block);
        uint32_t size = v.SizeOf(c);
        if (v.At(c)->Size & CHUNK_MAPPED) {
            CHECK_THAT(v.At(c)->PrevSize == 0);
            CHECK_THAT(size % page == 0 && size >= b.Request + 8);
            CHECK_THAT(base + c >= r.MapFloor && base + c + size <= mapTop);
            mapped.emplace_back(c, uint64_t{c} + size);
        } else {
            CHECK_THAT(used.count(c) == 1 && fast.count(c) == 0);
            CHECK_THAT(liveBreak.insert(c).second);
            CHECK_THAT(size - 4 >= b.Request);
            liveChunkBytes += size;
        }
        if (contents) CHECK_THAT(Holds(b.Block, b.Request, b.Seed));
    }
    CHECK_THAT(used.size() == liveBreak.size() + fast.size());

    // The mapped area: live mappings and free runs tile it from the floor up, without overlap.
    uint64_t mappedBytes = 0;
    for (auto& m : mapped) mappedBytes += m.second - m.first;
    CHECK_THAT(static_cast<int32_t>(mapped.size()) == s.MappedChunks);
    CHECK_THAT(mappedBytes == s.MappedBytes);
    std::vector<std::pair<uint64_t, uint64_t>> pieces = mapped;
    Link lastRunEnd = 0;
    for (Link run = r.MapFreeRuns; run != 0;) {
        uint32_t bytes = *reinterpret_cast<uint32_t*>(base + run);
        CHECK_THAT(bytes % page == 0 && bytes > 0);
        CHECK_THAT(base + run > r.MapFloor && base + run + bytes <= mapTop);
        CHECK_THAT(run > lastRunEnd || lastRunEnd == 0);
        pieces.emplace_back(run, uint64_t{run} + bytes);
        lastRunEnd = run + bytes;
        run = *reinterpret_cast<Link*>(base + run + 4);
    }
    std::sort(pieces.begin(), pieces.end());
    uint64_t at = static_cast<uint64_t>(r.MapFloor - base);
    for (auto& piece : pieces) {
        CHECK_THAT(piece.first == at);
        at = piece.second;
    }
    CHECK_THAT(at == static_cast<uint64_t>(mapTop - base));

    uint32_t peak, held, inUse;
    GetLocalHeapUsage(heap, &peak, &held, &inUse);
    CHECK_THAT(s.Top == 0 || held == end - 8);
    CHECK_THAT(inUse == liveChunkBytes);
    CHECK_THAT(uint64_t{peak} >= uint64_t{held} + s.MappedBytes);
    return ::testing::AssertionSuccess();
}

class LocalHeapTest : public ::testing::Test {
protected:
    LocalHeap heap{};
    void TearDown() override { LocalHeapReleaseRegions(heap); }

    uint8_t* Alloc(size_t n) { return static_cast<uint8_t*>(LocalHeapAlloc(heap, n)); }
    uint8_t* Realloc(void* p, size_t n) { return static_cast<uint8_t*>(LocalHeapRealloc(heap, p, n)); }
    void Free(void* p) { LocalHeapFree(heap, p); }
    HeapView View() const { return HeapView{heap}; }
    uint32_t InUse() {
        uint32_t peak, held, inUse;
        GetLocalHeapUsage(heap, &peak, &held, &inUse);
        return inUse;
    }
    uint32_t Held() {
        uint32_t peak, held, inUse;
        GetLocalHeapUsage(heap, &peak, &held, &inUse);
        return held;
    }
};

size_t RandomRequest(std::mt19937& rng) {
    uint32_t r = rng() % 1000;
    if (r < 600) return rng() % 65;
    if (r < 850) return 65 + rng() % 960;
    if (r < 975) return 1025 + rng() % 15360;
    if (r < 997) return 16385 + rng() % 200000;
    return 0x40000 + rng() % 0x80000;
}

// Under AddressSanitizer every byte the run fills and checks costs tenfold: there the run
// stops after its first third, which still crosses two trims and every kind of walk; the
// other builds run it whole.
#if defined(__has_feature)
#define QARN_HEAP_TEST_HAS(feature) __has_feature(feature)
#else
#define QARN_HEAP_TEST_HAS(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || QARN_HEAP_TEST_HAS(address_sanitizer)
constexpr int kRandomRunSteps = 100000;
#else
constexpr int kRandomRunSteps = 300000;
#endif

TEST_F(LocalHeapTest, RandomRunKeepsEveryInvariant) {
    std::mt19937 rng(20261215);
    std::vector<LiveBlock> live;
    std::vector<uint32_t> chunkBytes;  // of each live block, 0 when mapped
    uint64_t expectedInUse = 0;
    uint32_t lastPeak = 0;
    uint32_t seed = 1;
    auto chunkOf = [&](const uint8_t* p) {
        uint32_t word = View().SizeWord(p);
        return (word & CHUNK_MAPPED) ? 0u : word & ~3u;
    };
    for (int step = 1; step <= kRandomRunSteps; ++step) {
        uint32_t op = rng() % 100;
        if (live.size() < 64 || (op < 45 && live.size() < 2000)) {
            size_t n = RandomRequest(rng);
            if (op % 4 == 0) n &= ~size_t{7};
            uint8_t* p = Alloc(n);
            ASSERT_NE(p, nullptr) << "step " << step;
            uint32_t word = View().SizeWord(p);
            if (n % 8 == 0 && n >= 8 && !(word & CHUNK_MAPPED)) {
                ASSERT_EQ((word & ~3u) - 8, n) << "step " << step;
            }
            Fill(p, 0, n, seed);
            live.push_back({p, n, seed++});
            chunkBytes.push_back(chunkOf(p));
            expectedInUse += chunkBytes.back();
        } else if (op < 75) {
            size_t i = rng() % live.size();
            ASSERT_TRUE(Holds(live[i].Block, live[i].Request, live[i].Seed)) << "step " << step;
            Free(live[i].Block);
            expectedInUse -= chunkBytes[i];
            live[i] = live.back();
            live.pop_back();
            chunkBytes[i] = chunkBytes.back();
            chunkBytes.pop_back();
        } else {
            size_t i = rng() % live.size();
            LiveBlock& b = live[i];
            size_t n = op < 88 ? b.Request + rng() % 300 : RandomRequest(rng);
            uint8_t* p = Realloc(b.Block, n);
            ASSERT_NE(p, nullptr) << "step " << step;
            size_t kept = std::min(n, b.Request);
            ASSERT_TRUE(Holds(p, kept, b.Seed)) << "step " << step;
            Fill(p, kept, n, b.Seed);
            uint32_t word = View().SizeWord(p);
            if (n % 8 == 0 && n >= 8 && !(word & CHUNK_MAPPED)) {
                ASSERT_EQ((word & ~3u) - 8, n) << "step " << step;
            }
            b.Block = p;
            b.Request = n;
            expectedInUse -= chunkBytes[i];
            chunkBytes[i] = chunkOf(p);
            expectedInUse += chunkBytes[i];
        }
        if (step % 50000 == 0) LocalHeapTrim(heap);

        uint32_t peak, held, inUse;
        GetLocalHeapUsage(heap, &peak, &held, &inUse);
        ASSERT_EQ(inUse, expectedInUse) << "step " << step;
        ASSERT_GE(held, inUse);
        ASSERT_GE(peak, lastPeak);
        ASSERT_GE(uint64_t{peak}, uint64_t{held} + heap.State.MappedBytes);
        lastPeak = peak;
        if (step % 500 == 0) {
            ASSERT_TRUE(HeapIsSound(heap, live, step % 4000 == 0)) << "step " << step;
        }
    }
    for (const LiveBlock& b : live) Free(b.Block);
    live.clear();
    ASSERT_TRUE(HeapIsSound(heap, live));
    EXPECT_EQ(InUse(), 0u);
    EXPECT_EQ(heap.State.MappedChunks, 0);
}

TEST_F(LocalHeapTest, ChunkSizesFollowTheRequest) {
    struct Case {
        size_t Request;
        uint32_t Chunk;
    } cases[] = {{0, 16}, {1, 16}, {12, 16}, {13, 24}, {20, 24}, {21, 32}, {64, 72}, {68, 72}, {69, 80}, {1000, 1008}};
    for (const Case& c : cases) {
        uint8_t* p = Alloc(c.Request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(View().SizeWord(p) & ~3u, c.Chunk) << c.Request;
        EXPECT_EQ(View().SizeWord(p) & CHUNK_MAPPED, 0u);
        Free(p);
    }
    // Requests that are multiples of 8 read back exactly from the size word.
    std::vector<uint8_t*> blocks;
    for (size_t n = 8; n < 0x40000 - 8; n += (n < 4096 ? 8 : 4088)) {
        uint8_t* p = Alloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((View().SizeWord(p) & ~3u) - 8, n);
        blocks.push_back(p);
    }
    for (uint8_t* p : blocks) Free(p);
    ASSERT_TRUE(HeapIsSound(heap, {}));
}

TEST_F(LocalHeapTest, SmallBlocksReuseTheMostRecentlyFreed) {
    uint8_t* a = Alloc(40);
    uint8_t* b = Alloc(40);
    uint8_t* guard = Alloc(40);
    Free(a);
    Free(b);
    EXPECT_EQ(Alloc(40), b);
    EXPECT_EQ(Alloc(37), a);  // the same 48-byte chunk size
    Free(guard);
}

TEST_F(LocalHeapTest, LargeBlocksAreMappedInsideTheRangeAndGivenBack) {
    uint8_t* small = Alloc(100);
    const uint8_t* floor = heap.Region.MapFloor;
    const uint32_t held = Held(), inUse = InUse();

    // Requests that top cannot serve are mapped from a chunk size of 262144 bytes.
    std::vector<LiveBlock> live;
    auto sound = [&] {
        std::vector<LiveBlock> all = live;
        all.push_back({small, 0, 0});
        return HeapIsSound(heap, all);
    };
    const size_t sizes[] = {0x40000 - 11, 0x50000, 0x123457, 0x40000};
    uint32_t seed = 7;
    for (size_t n : sizes) {
        uint8_t* p = Alloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(View().SizeWord(p) & CHUNK_MAPPED, 0u) << n;
        Fill(p, 0, n, seed);
        live.push_back({p, n, seed++});
    }
    EXPECT_EQ(heap.State.MappedChunks, 4);
    EXPECT_EQ(Held(), held);
    EXPECT_EQ(InUse(), inUse);
    ASSERT_TRUE(sound());
    uint32_t peak, h, u;
    GetLocalHeapUsage(heap, &peak, &h, &u);
    EXPECT_GE(peak, h + heap.State.MappedBytes);

    // A freed block in the middle becomes a run that a request of its size takes again.
    uint8_t* second = live[1].Block;
    Free(second);
    live.erase(live.begin() + 1);
    ASSERT_TRUE(sound());
    uint8_t* again = Alloc(0x50000);
    EXPECT_EQ(again, second);
    Free(again);
    // Freed in any order, the runs merge and the floor comes back up.
    Free(live[2].Block);
    Free(live[0].Block);
    live = {live[1]};
    ASSERT_TRUE(sound());
    Free(live[0].Block);
    EXPECT_EQ(heap.State.MappedChunks, 0);
    EXPECT_EQ(heap.State.MappedBytes, 0u);
    EXPECT_EQ(heap.Region.MapFloor, floor);
    EXPECT_EQ(heap.Region.MapFreeRuns, 0u);
    EXPECT_EQ(Held(), held);
    EXPECT_EQ(InUse(), inUse);
    uint8_t* below = Alloc(0x40000 - 12);
    EXPECT_EQ(View().SizeWord(below) & CHUNK_MAPPED, 0u);
    Free(below);
    Free(small);
}

TEST_F(LocalHeapTest, ReallocationGrowsAndShrinksInPlaceOrMoves) {
    std::vector<LiveBlock> live;
    auto check = [&](uint8_t* p, size_t n, uint32_t seed) {
        EXPECT_TRUE(Holds(p, n, seed));
        Fill(p, 0, n, seed);
    };
    uint8_t* a = Alloc(200);
    Fill(a, 0, 200, 1);
    // The last block before top grows into top.
    uint8_t* p = Realloc(a, 5000);
    EXPECT_EQ(p, a);
    check(p, 200, 1);
    Fill(p, 0, 5000, 1);
    uint8_t* b = Alloc(200);
    uint8_t* c = Alloc(200);
    uint8_t* guard = Alloc(200);
    Fill(b, 0, 200, 2);
    // Into a free following chunk.
    Free(c);
    p = Realloc(b, 380);
    EXPECT_EQ(p, b);
    check(p, 200, 2);
    Fill(p, 0, 380, 2);
    // Shrinking splits the rest off and frees it.
    uint32_t before = InUse();
    p = Realloc(a, 1000);
    EXPECT_EQ(p, a);
    EXPECT_EQ(InUse(), before - (5008 - 1008));
    // Blocked by a block in use, it moves and keeps its contents.
    p = Realloc(b, 3000);
    EXPECT_NE(p, b);
    check(p, 380, 2);
    b = p;
    Fill(b, 0, 3000, 2);
    live = {{a, 1000, 1}, {b, 3000, 2}, {guard, 0, 0}};
    ASSERT_TRUE(HeapIsSound(heap, live));

    // Past the mapping threshold the block moves onto pages of its own; a mapped block that
    // is large enough stays, one that is too small moves.
    p = Realloc(b, 0x60000);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(View().SizeWord(p) & CHUNK_MAPPED, 0u);
    check(p, 3000, 2);
    Fill(p, 0, 0x60000, 2);
    EXPECT_EQ(Realloc(p, 100), p);
    EXPECT_EQ(Realloc(p, 0x60000), p);
    uint8_t* q = Realloc(p, 0x90000);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    check(q, 0x60000, 2);
    live = {{a, 1000, 1}, {q, 0x60000, 2}, {guard, 0, 0}};
    ASSERT_TRUE(HeapIsSound(heap, live));

    // A null block allocates.
    uint8_t* fresh = Realloc(nullptr, 24);
    ASSERT_NE(fresh, nullptr);
    Free(fresh);
    Free(a);
    Free(q);
    Free(guard);
    ASSERT_TRUE(HeapIsSound(heap, {}));
}

// 8 bytes cannot be split off as a chunk, yet the size word must still tell the request:
// they go to top or to a free neighbour, or the block moves.
TEST_F(LocalHeapTest, ShrinkingByEightKeepsTheSizeWordExact) {
    enum Next { kTop, kFree, kInUse };
    for (Next next : {kTop, kFree, kInUse}) {
        uint8_t* a = Alloc(200);
        uint8_t* b = Alloc(200);
        uint8_t* guard = Alloc(200);
        if (next == kTop) Free(guard);
        if (next != kInUse) Free(b);
        Fill(a, 0, 200, 5);
        uint8_t* p = Realloc(a, 192);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((View().SizeWord(p) & ~3u) - 8, 192u) << next;
        EXPECT_EQ(p == a, next != kInUse) << next;
        EXPECT_TRUE(Holds(p, 192, 5)) << next;
        std::vector<LiveBlock> live = {{p, 192, 5}};
        if (next != kTop) live.push_back({guard, 0, 0});
        if (next == kInUse) live.push_back({b, 0, 0});
        ASSERT_TRUE(HeapIsSound(heap, live)) << next;
        for (const LiveBlock& l : live) Free(l.Block);
        LocalHeapReleaseRegions(heap);
    }
}

TEST_F(LocalHeapTest, FreeingMergesIntoTopAndTrimsLargeTops) {
    uint8_t* a = Alloc(1000);
    uint8_t* b = Alloc(1000);
    Link topBefore = heap.State.Top;
    Free(b);
    EXPECT_EQ(heap.State.Top, View().ChunkOf(b));
    EXPECT_EQ(View().TopSize(), (topBefore - View().ChunkOf(b)) + View().SizeOf(topBefore));
    Free(a);
    EXPECT_EQ(heap.State.Top, View().ChunkOf(a));

    // 20 MB of break blocks freed from the end: top passes 16 MB while merging a chunk of
    // more than 8 MB, and gives back all pages but its last.
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 100; ++i) {
        blocks.push_back(Alloc(200000));
        ASSERT_NE(blocks.back(), nullptr);
    }
    const uint32_t full = Held();
    EXPECT_GE(full, 20000000u);
    for (int i = 99; i >= 0; --i) Free(blocks[i]);
    EXPECT_LT(Held(), full - 16000000u);
    ASSERT_TRUE(HeapIsSound(heap, {}));
    // An explicit trim gives back the rest.
    EXPECT_EQ(LocalHeapTrim(heap), 1);
    const uint32_t page = SystemPageSize();
    EXPECT_LE(Held(), page + 16);
    EXPECT_GE(View().TopSize(), 16u);
    EXPECT_LT(static_cast<uint64_t>(heap.Region.CommittedTop - heap.Region.AllocatedTop), uint64_t{page} * 256);
    EXPECT_EQ(LocalHeapTrim(heap), 0);
    ASSERT_TRUE(HeapIsSound(heap, {}));
    EXPECT_NE(Alloc(100), nullptr);
}

TEST_F(LocalHeapTest, OversizedRequestsAreRefusedAndChangeNothing) {
    uint8_t* p = Alloc(64);
    Fill(p, 0, 64, 9);
    LocalHeap copy = heap;
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 7, static_cast<size_t>(kMaxHeapRequest) + 1,
                            static_cast<size_t>(0xFFFFFFFFu)};
    for (size_t n : sizes) {
        EXPECT_EQ(Alloc(n), nullptr) << n;
        EXPECT_EQ(Realloc(p, n), nullptr) << n;
        EXPECT_EQ(std::memcmp(&copy, &heap, sizeof heap), 0) << n;
    }
    EXPECT_TRUE(Holds(p, 64, 9));
}

TEST_F(LocalHeapTest, ExhaustionFailsCleanlyAndRecovers) {
    std::vector<LiveBlock> live;
    // Mapped blocks until the range is full, then break blocks until the break meets them.
    for (size_t n : {size_t{0x100000}, size_t{200000}, size_t{5000}}) {
        const size_t before = live.size();
        for (int i = 0; i < 100000; ++i) {
            uint8_t* p = Alloc(n);
            if (p == nullptr) break;
            p[0] = static_cast<uint8_t>(i);  // touches one page only
            live.push_back({p, 0, 0});
        }
        EXPECT_EQ(Alloc(n), nullptr);
        // Growing a block of this size must fail too; a phase that got no block of its own
        // has none to grow (an earlier, larger block would merely shrink).
        if (live.size() > before) {
            EXPECT_EQ(Realloc(live.back().Block, n * 8), nullptr);
        }
    }
    ASSERT_GT(live.size(), 100u);
    ASSERT_TRUE(HeapIsSound(heap, live));
    for (const LiveBlock& b : live) Free(b.Block);
    ASSERT_TRUE(HeapIsSound(heap, {}));
    EXPECT_EQ(InUse(), 0u);
    uint8_t* large = Alloc(0x100000);
    uint8_t* small = Alloc(100);
    EXPECT_NE(large, nullptr);
    EXPECT_NE(small, nullptr);
}

TEST_F(LocalHeapTest, ReleaseGivesEverythingBackAndTheNextUseStartsFresh) {
    uint32_t peak, held, inUse;
    GetLocalHeapUsage(heap, &peak, &held, &inUse);
    EXPECT_EQ(peak + held + inUse, 0u);
    EXPECT_EQ(heap.Region.RegionBase, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_NE(Alloc(i * 37), nullptr);
    ASSERT_NE(Alloc(0x80000), nullptr);
    LocalHeapReleaseRegions(heap);
    LocalHeap zero{};
    EXPECT_EQ(std::memcmp(&zero, &heap, sizeof heap), 0);
    GetLocalHeapUsage(heap, &peak, &held, &inUse);
    EXPECT_EQ(peak + held + inUse, 0u);
    uint8_t* p = Alloc(100);
    ASSERT_NE(p, nullptr);
    GetLocalHeapUsage(heap, &peak, &held, &inUse);
    EXPECT_EQ(inUse, 104u);
    EXPECT_EQ(peak, held);
    ASSERT_TRUE(HeapIsSound(heap, {{p, 0, 0}}));
}

// The choice of pages over a run of spans: each step notes one setup (large or small pages, the
// spans, their cost a span) and says whether the next span would go on large pages, and how
// many small spans are then still to come.
TEST(LargePageChoice, ADearLargeSpanIsFollowedByAShortRunOfSmallOnes) {
    struct Step {
        bool Large;
        uint32_t Spans, Cost;
        bool WantsLarge;
        uint32_t SmallLeft;
    };
    const Step steps[] = {
        {true, 1, 200, true, 0},     // at hand: large pages go on
        {true, 4, 1500, true, 0},    // at the bound still cheap
        {true, 1, 4500, false, 8},   // dear: a run of small spans
        {false, 3, 900, false, 5},
        {false, 1, 9000, false, 4},  // what small pages cost does not change the run
        {false, 4, 900, true, 0},
        {true, 1, 5000, false, 8},   // dear again, the same run
        {false, 20, 900, true, 0},   // more spans than the run holds end it
        {true, 1, 250, true, 0},
        {true, 32, 1200, true, 0},   // a large block of many spans, cheap a span
    };
    LargePageChoice choice{};
    EXPECT_TRUE(choice.WantsLarge());
    int i = 0;
    for (const Step& step : steps) {
        choice.Note(step.Large, step.Spans, step.Cost);
        EXPECT_EQ(choice.WantsLarge(), step.WantsLarge) << "step " << i;
        EXPECT_EQ(choice.SmallLeft, step.SmallLeft) << "step " << i;
        ++i;
    }
}

}  // namespace
}  // namespace qarn
