// The shared heap: the allocator of every block inside the shared region. It is a
// boundary-tag allocator with 128 bins, a bin-block map, a last-remainder bin and a top chunk
// grown by moving the region's break. Its whole state lives in the region header and in the
// chunks, as u32 offsets from the region's start, so every process that maps the region sees
// one heap and a database file carries it. The callers serialise on the database mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/region_journal.h"
#include "storage/shared_region_header.h"

namespace qarn {

// The region a heap works in. A page-file region commits pages as the break grows and gives
// them back as it shrinks; a file-backed region is committed whole when it is mapped, so its
// hooks are null. The choice belongs to the region, whichever process runs the heap.
struct SharedHeapArea {
    uint8_t* Base;
    void* Context;
    bool (*Commit)(void* context, uint32_t offset, uint32_t length);
    bool (*Decommit)(void* context, uint32_t offset, uint32_t length);
};

constexpr uint32_t kSharedSbrkFailed = 0xFFFFFFFFu;
// Larger requests are refused before any size arithmetic: the region is addressed by u32
// offsets and chunk sizes are compared as signed 32-bit quantities.
constexpr uint32_t kSharedMaxRequest = 0x7FFFFF00u;

struct SharedHeapUsage {
    uint32_t PeakTotal;
    uint32_t HeapSize;
    uint32_t BytesInUse;
};

// The bin a free chunk of this size is filed in.
uint32_t SharedBinIndexOf(uint32_t chunkSize);

// The blocks in use of a checked image: what the structures above the heap may point at.
class SharedImageBlocks {
public:
    // Whether a block in use starts at this offset with room for that many bytes.
    bool Holds(uint32_t block, uint32_t bytes) const;

private:
    friend class SharedHeap;
    const uint8_t* image_ = nullptr;
    std::vector<uint64_t> starts_;  // bit per 8-byte place: a block in use starts there
};

class SharedHeap {
public:
    explicit SharedHeap(const SharedHeapArea& area) : area_(area) {}

    // The heap's part of a new region's header: every bin empty, break and heap start at the
    // end of the header, no break base yet, the trim threshold.
    static void InitRegion(uint8_t* base, uint32_t regionSize);

    // Whether an image of a region (a database file's bytes) holds a heap this code can
    // follow: the header's fixed values, a break inside the image and the region, every chunk
    // from the first to top, and every bin list, all within bounds.
    // With blocks given, they are filled with the image's blocks in use.
    static bool CheckImage(const uint8_t* image, uint64_t length, SharedImageBlocks* blocks = nullptr);

    void* Alloc(uint32_t bytes);
    void Free(void* block);
    void* Realloc(void* block, uint32_t bytes);
    SharedHeapUsage Usage();

    // The region's break: the old break offset for growth, the new one for shrinking or a
    // zero delta, kSharedSbrkFailed when it cannot move (and then it has not moved).
    uint32_t Sbrk(int64_t delta);
    void ExtendTop(uint32_t chunkSize);
    int Trim(uint32_t pad);

    // Calls mark(context, from, to) for each range of a live region's image whose bytes mean
    // nothing: the inside of every free chunk past its links, top past its size word, and the
    // usage figure that any reader of the statistics may write.
    static void MarkFreeSpace(const uint8_t* image, uint32_t length,
                              void (*mark)(void* context, uint32_t from, uint32_t to), void* context);

private:
    // A word of the heap; every store into it is kept first (region_journal.h).
    class Word {
    public:
        explicit Word(uint32_t* at) : at_(at) {}
        operator uint32_t() const { return *at_; }
        Word& operator=(uint32_t value) {
            Keep(at_, sizeof *at_);
            *at_ = value;
            return *this;
        }
        Word& operator=(const Word& other) { return *this = static_cast<uint32_t>(other); }
        Word& operator|=(uint32_t bits) { return *this = *at_ | bits; }

    private:
        uint32_t* at_;
    };
    Word W(uint32_t offset) const { return Word(reinterpret_cast<uint32_t*>(area_.Base + offset)); }
    SharedRegionHeader& Header() const { return *reinterpret_cast<SharedRegionHeader*>(area_.Base); }
    // Before the heap's own header fields change.
    void KeepHeader() const { Keep(area_.Base, offsetof(SharedRegionHeader, Bins)); }
    // Hands the block of a chunk out: one taken from a bin had its links and its end tag in
    // the block's bytes, which the step's undo must find again.
    void* HandOut(uint32_t chunk, bool wasFree) const;
    uint32_t Top() const { return W(40); }
    void SetTop(uint32_t chunk) const { W(40) = chunk; }
    uint32_t Size(uint32_t chunk) const { return W(chunk + 4) & ~3u; }
    void Unlink(uint32_t chunk) const;
    void FrontLink(uint32_t chunk, uint32_t size) const;
    // Files a chunk that took in the free chunk old (of oldSize), which is still on its bin,
    // in old's place, when filing it anew would put it there; false, with nothing changed,
    // when it would not.
    bool TakePlaceOf(uint32_t old, uint32_t oldSize, uint32_t chunk, uint32_t size) const;
    // Sets a bin's bit in the bin-block map.
    void SetBinBlock(uint32_t index) const;
    // A free chunk's forward and back links, kept as one.
    void SetLinks(uint32_t chunk, uint32_t forward, uint32_t back) const;
    void LinkLastRemainder(uint32_t chunk) const;
    void ClearLastRemainder() const;
    void FreeChunk(uint32_t chunk);
    void* SplitOff(uint32_t chunk, uint32_t size, uint32_t spare);
    void KeepChunk(uint32_t chunk, uint32_t size) const { Keep(area_.Base + chunk + 8, size - 4); }

    SharedHeapArea area_;
};

}  // namespace qarn
