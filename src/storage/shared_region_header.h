// The header at offset 0 of the shared region, which is also the first 1076 bytes of a
// database file. It carries the whole state of the shared heap (break, statistics, the
// bin-block map and the 128 bins), the link to the shared dictionary, the number of attached
// processes and the size of the region. All fields are little-endian u32 offsets or counts;
// the layout is the same on every build because the file travels between them. The word at 32,
// zero in files made before it was used, counts a database file's flushes (page_journal.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarn {

constexpr uint32_t kSharedBinCount = 128;
constexpr uint32_t kSharedHeaderSize = 1076;
constexpr uint32_t kSharedHeapStart = 1076;
constexpr uint32_t kSharedFirstChunk = 1080;       // the heap start aligned to 8
constexpr uint32_t kSharedTrimThreshold = 0x100000;
constexpr uint32_t kSharedPageSize = 4096;
constexpr uint32_t kSharedNoBreakBase = 0xFFFFFFFFu;
// Bin i's list header acts as a chunk at this offset: its forward and back links are the
// two words of the bin, 8 bytes further on.
constexpr uint32_t kSharedBinsAsChunks = 32;

struct SharedBin {
    uint32_t Forward;
    uint32_t Back;
};

struct SharedRegionHeader {
    uint32_t Break;            // end of the used part of the heap
    uint32_t HeapStart;        // 1076
    uint32_t TrimThreshold;    // 1 MB
    uint32_t BreakBase;        // first growth of the heap, all ones until then
    uint32_t PeakHeapSize;
    uint32_t PeakTotal;
    uint32_t HeapSize;         // bytes between heap start and break that the heap holds
    uint32_t BytesInUse;       // as last computed by the usage walk
    uint32_t FlushSequence;    // the epoch of a file's page journal; 0 for none
    uint32_t BinBlockMap;      // bit b: one of the bins 4b..4b+3 may hold chunks
    SharedBin Bins[kSharedBinCount];  // bin 0's forward link is top; bin 1 the last remainder
    uint32_t DictRoot;         // offset of the shared dictionary root, 0 until it is built
    uint32_t AttachCount;      // processes that have the region open
    uint32_t RegionSize;       // bytes mapped: the limit of the heap
};

static_assert(sizeof(SharedBin) == 8);
static_assert(sizeof(SharedRegionHeader) == kSharedHeaderSize);
static_assert(offsetof(SharedRegionHeader, Break) == 0);
static_assert(offsetof(SharedRegionHeader, HeapStart) == 4);
static_assert(offsetof(SharedRegionHeader, TrimThreshold) == 8);
static_assert(offsetof(SharedRegionHeader, BreakBase) == 12);
static_assert(offsetof(SharedRegionHeader, PeakHeapSize) == 16);
static_assert(offsetof(SharedRegionHeader, PeakTotal) == 20);
static_assert(offsetof(SharedRegionHeader, HeapSize) == 24);
static_assert(offsetof(SharedRegionHeader, BytesInUse) == 28);
static_assert(offsetof(SharedRegionHeader, FlushSequence) == 32);
static_assert(offsetof(SharedRegionHeader, BinBlockMap) == 36);
static_assert(offsetof(SharedRegionHeader, Bins) == 40);
static_assert(offsetof(SharedRegionHeader, DictRoot) == 1064);
static_assert(offsetof(SharedRegionHeader, AttachCount) == 1068);
static_assert(offsetof(SharedRegionHeader, RegionSize) == 1072);

constexpr uint32_t kSharedDictRootSize = 524;

// Whether a header's dictionary link can be followed: none yet, or a block inside the heap
// with room for the whole root before the break. A database file's image is held to more:
// the root must be the block of a chunk in use (see SharedHeap::CheckImage).
inline bool DictRootFits(uint32_t root, uint32_t brk) {
    return root == 0 || (root >= kSharedFirstChunk + 8 && root % 8 == 0 &&
                         uint64_t{root} + kSharedDictRootSize <= brk);
}

}  // namespace qarn
