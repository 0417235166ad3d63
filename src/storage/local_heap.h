// The local heap: the allocator of all process-local memory. A boundary-tag allocator with
// binned free lists, fast lists for small blocks and a top chunk that grows over a break
// inside one reserved address range. Large blocks are mapped pages of their own, carved from
// the upper end of the same range, so every block and every chunk lies at a u32 distance from
// the range's base and the heap links its chunks with such offsets.
//
// Chunk layout: {previous size, size word, block...}. The size word holds the chunk size
// (a multiple of 8) with CHUNK_PREV_IN_USE and CHUNK_MAPPED in its two low bits; the block
// starts 8 bytes into the chunk. Callers read the size word in the 4 bytes before a block:
// with its two low bits cleared and less 8 it is the request, for requests that are multiples
// of 8 served from the break (mapped blocks are rounded to whole pages).
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/store_space.h"
#include "util/flag_bits.h"

namespace qarn {

constexpr uint32_t CHUNK_PREV_IN_USE = 1;
constexpr uint32_t CHUNK_MAPPED = 2;
static_assert(DisjointBits({CHUNK_PREV_IN_USE, CHUNK_MAPPED}));

constexpr uint32_t kFastListCount = 10;
constexpr uint32_t kHeapBinCount = 96;
constexpr uint32_t kUnsortedBin = 1;
constexpr uint32_t kSmallChunkLimit = 256;

// Bits in the low end of LocalHeapState::FastLimit.
constexpr uint32_t kHeapFreedFlag = 1;      // some chunk has been freed
constexpr uint32_t kHeapFastChunksFlag = 2; // fast lists hold chunks

// Bin headers are not in the range, so links to them are values no chunk can have: the last
// page of the range is never used.
constexpr Link kBinLinkBase = 0xFFFFF000u;
constexpr Link BinLink(uint32_t bin) { return kBinLinkBase + 8 * bin; }

// The largest request the heap considers; anything above is refused before any size
// arithmetic, so chunk sizes always fit their 32-bit word.
constexpr uint64_t kMaxHeapRequest = 0xFFFF0000u;

struct HeapChunk {
    uint32_t PrevSize;
    uint32_t Size;
    Link Forward;  // free chunks only
    Link Back;
    // Free chunks in a large bin: the first chunk of each size is on a ring of such chunks,
    // smaller sizes forward, so that a search or an insertion steps over equal sizes. 0 on
    // every other large free chunk; small chunks do not have these words.
    Link ForwardBySize;
    Link BackBySize;
};

struct HeapBin {
    Link Forward;
    Link Back;
};

// The heap's bookkeeping. FastLimit 0 means not yet initialised.
struct LocalHeapState {
    uint32_t FastLimit;
    Link FastLists[kFastListCount];
    Link Top;
    Link LastRemainder;
    HeapBin Bins[kHeapBinCount];
    uint32_t BinMap[4];
    uint32_t TrimThreshold;
    uint32_t TopPad;
    uint32_t MappingThreshold;
    int32_t MappedChunks;
    int32_t MaxMappedChunks;
    int32_t PeakMappedChunks;
    uint32_t PageSize;
    uint32_t Granularity;
    uint32_t BreakProperties;
    uint32_t MappedBytes;
    uint32_t BreakBytes;
    uint32_t PeakBreakBytes;
    uint32_t PeakMappedBytes;
    uint32_t PeakTotalBytes;
};
static_assert(sizeof(LocalHeapState) == 892);

// Which pages the heap's memory is set up on, span by span of 2 MB: large ones, but small ones
// for a few spans after a large one came dear. A large page the system has at hand costs far
// less to set up than the small pages of its span; one it must first make or fetch (memory
// compacted for it, or, on a virtual machine whose host takes free memory back, a page the host
// backs anew) costs several times as much as they do. Dear large pages come in long
// stretches while the system hands out such memory: a short run of small spans after each one
// passes over most of a stretch, and a large span tried after the run finds where it ends.
struct LargePageChoice {
    uint32_t SmallLeft;  // spans still to be set up on small pages

    bool WantsLarge() const { return SmallLeft == 0; }
    // What setting up `spans` spans cost, in microseconds a span.
    void Note(bool large, uint32_t spans, uint32_t costPerSpan);
};

// The heap's address range. The break runs upward from the base; mapped blocks are taken
// downward from below the last page, and a mapped block given back either lowers nothing
// (it lies at the floor, which then rises) or joins the address-ordered list of free runs,
// each of which keeps its first page committed to hold {bytes, next}.
struct HeapRegionRecord {
    uint8_t* AllocatedTop;
    uint8_t* CommittedTop;
    uint8_t* ReservedTop;
    uint8_t* RegionBase;
    size_t ReservedSize;
    uint8_t* MapFloor;
    Link MapFreeRuns;
    LargePageChoice Pages;
};

struct LocalHeap {
    LocalHeapState State;
    HeapRegionRecord Region;
};

// An 8-aligned block of at least `bytes`, or null when the request is too large or the
// system gives no more memory.
void* LocalHeapAlloc(LocalHeap& heap, size_t bytes);

// The smallest chunk, and the bits of FastLimit that are flags.
constexpr uint32_t kMinHeapChunk = 16;
constexpr uint32_t kHeapFastFlags = kHeapFreedFlag | kHeapFastChunksFlag;
// The chunk size of a request of at most kMaxHeapRequest bytes: the block and its size word,
// in whole 8 bytes.
inline uint32_t HeapChunkSize(size_t bytes) {
    const auto size = static_cast<uint32_t>((bytes + 11) & ~uint64_t{7});
    return size < kMinHeapChunk ? kMinHeapChunk : size;
}
// The front of top cut off as a chunk of the size: its block, or null when top is too small.
inline void* SplitHeapTop(LocalHeap& heap, uint32_t size) {
    LocalHeapState& s = heap.State;
    uint8_t* base = heap.Region.RegionBase;
    const auto chunk = [base](Link c) { return reinterpret_cast<HeapChunk*>(base + c); };
    const uint32_t topSize = s.Top == 0 ? 0 : chunk(s.Top)->Size & ~(CHUNK_PREV_IN_USE | CHUNK_MAPPED);
    if (s.Top == 0 || topSize < size + kMinHeapChunk) return nullptr;
    const Link victim = s.Top;
    s.Top = victim + size;
    chunk(s.Top)->Size = (topSize - size) | CHUNK_PREV_IN_USE;
    chunk(victim)->Size = size | CHUNK_PREV_IN_USE;
    return base + victim + 8;
}
// A block cut from top where LocalHeapAlloc would take it from there without a search: a
// small request that no fast list serves, whose bin and the unsorted list are empty, with no
// bin above it marked. Null where it would look further (or top is too small): then
// LocalHeapAlloc serves it. A heap that grows by many small blocks (a load's rows) asks so for
// each, so inline.
inline void* LocalHeapTakeTop(LocalHeap& heap, size_t bytes) {
    const LocalHeapState& s = heap.State;
    if (bytes >= kSmallChunkLimit - 11) return nullptr;
    const uint32_t size = HeapChunkSize(bytes);
    if (s.FastLimit == 0 || size <= (s.FastLimit & ~kHeapFastFlags)) return nullptr;
    const uint32_t index = size >> 3;
    const uint64_t low = s.BinMap[0] | uint64_t{s.BinMap[1]} << 32;
    if (s.Bins[index].Back != BinLink(index) || s.Bins[kUnsortedBin].Back != BinLink(kUnsortedBin) ||
        (low >> (index + 1)) != 0 || s.BinMap[2] != 0)
        return nullptr;
    return SplitHeapTop(heap, size);
}
// Null is ignored.
void LocalHeapFree(LocalHeap& heap, void* block);
// The old contents up to the smaller size, possibly at a new address; a null block allocates.
// On failure null, and the old block stays valid and unchanged.
void* LocalHeapRealloc(LocalHeap& heap, void* block, size_t bytes);
// Peak of break plus mapped bytes; break bytes held; break bytes less free chunks and top.
void GetLocalHeapUsage(LocalHeap& heap, uint32_t* peak, uint32_t* held, uint32_t* inUse);
// Gives the pages at the end of top back to the system; 1 when some were given back.
int LocalHeapTrim(LocalHeap& heap);
// Reserves the heap's address range; false when no range can be had.
bool LocalHeapReserveRange(LocalHeap& heap);
// Reserves the heap's address range if it has none yet; asked on every allocation, so inline.
inline bool LocalHeapReserve(LocalHeap& heap) {
    return heap.Region.RegionBase != nullptr || LocalHeapReserveRange(heap);
}
// Gives the whole range back and clears the state: every block is gone, the next use starts
// an uninitialised heap.
void LocalHeapReleaseRegions(LocalHeap& heap);

}  // namespace qarn
