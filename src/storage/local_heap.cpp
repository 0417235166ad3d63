// The local heap's algorithms: allocation through fast lists, small and large bins, the
// unsorted list and top; freeing with merging of neighbours; consolidation of the fast lists;
// growth and trimming of the break; mapped blocks for large requests; the usage figures.
#include "storage/local_heap.h"

#include <cstring>

#include "platform/virtual_memory.h"

namespace qarn {
namespace {

constexpr uint32_t kSizeBits = CHUNK_PREV_IN_USE | CHUNK_MAPPED;
constexpr uint32_t kDefaultFastLimit = 72;
constexpr uint32_t kDefaultTrimThreshold = 0x1000000;
constexpr uint32_t kDefaultMappingThreshold = 0x40000;
constexpr int32_t kDefaultMaxMappedChunks = 65536;
constexpr uint32_t kConsolidateThreshold = 0x800000;
constexpr uint32_t kBreakContiguous = 1;
// The break commits whole spans from the range's start, each one that a large page can back, and
// gives back pages above it in smaller steps, so that a trimmed heap holds little beyond its top.
constexpr uint64_t kBreakSpan = uint64_t{2} << 20;
constexpr uint32_t kDecommitStepPages = 256;
// Mapped blocks this large or larger (a sort's entries, a join's hash slots over a million rows)
// may go on large pages as the break's spans do: each is set up and filled whole at once.
// Smaller ones, which the exhaustion runs take by the thousand, stay on small pages.
constexpr uint32_t kLargePageBlock = 4u << 20;
// A large span set up in more than this many microseconds came dear (LargePageChoice), and the
// small spans that follow one. Measured on a virtual machine, in the thread's processor time a
// span (and in time passing): a large page the system has at hand 0.2-0.4 ms (0.3); the span's
// small pages about 1 ms (1.2-2.3); a large page the host backs anew 4-5 ms (5.5).
constexpr uint32_t kDearLargeSpan = 1500;
constexpr uint32_t kSmallRun = 8;
// The first chunk starts here, so that no chunk has the link 0.
constexpr uint32_t kBreakStart = 8;

// The range to reserve: 4 GiB where the address space allows it. A 32-bit host has only 2 GiB
// in all, so there the heap takes at most a quarter of it and leaves the rest to the host;
// either way, the largest range the system grants, tried downward in steps of a sixteenth.
constexpr uint64_t kLargestRange = sizeof(void*) >= 8 ? (uint64_t{1} << 32) : 0x20000000u;
constexpr uint64_t kSmallestRange = 0x1000000;

uint64_t RoundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

uint32_t FastIndex(uint32_t size) { return (size >> 3) - 2; }

uint32_t LargeBinIndex(uint32_t size) {
    uint32_t x = size >> 8;
    if (x >= 0x10000) return kHeapBinCount - 1;
    uint32_t m = 31 - static_cast<uint32_t>(__builtin_clz(x));
    return 32 + 4 * m + ((size >> (m + 6)) & 3);
}

struct MapRun {
    uint32_t Bytes;
    Link Next;
};

// Access to the chunks of one heap by link.
struct Heap {
    LocalHeap& H;
    LocalHeapState& S;
    HeapRegionRecord& R;
    uint8_t* Base;

    explicit Heap(LocalHeap& h) : H(h), S(h.State), R(h.Region), Base(h.Region.RegionBase) {}

    HeapChunk* At(Link c) const { return reinterpret_cast<HeapChunk*>(Base + c); }
    Link ChunkOf(const void* block) const {
        return static_cast<Link>(static_cast<const uint8_t*>(block) - Base) - 8;
    }
    void* BlockOf(Link c) const { return Base + c + 8; }
    uint32_t SizeOf(Link c) const { return At(c)->Size & ~kSizeBits; }
    uint32_t TopSize() const { return S.Top == 0 ? 0 : SizeOf(S.Top); }
    bool InUseAt(Link c) const { return (At(c)->Size & CHUNK_PREV_IN_USE) != 0; }
    void SetInUseAt(Link c) const { At(c)->Size |= CHUNK_PREV_IN_USE; }
    void ClearInUseAt(Link c) const { At(c)->Size &= ~CHUNK_PREV_IN_USE; }
    void SetFoot(Link c, uint32_t size) const { At(c + size)->PrevSize = size; }
    uint32_t FastLimit() const { return S.FastLimit & ~kHeapFastFlags; }

    // The {forward, back} pair of a free chunk or of a bin header.
    Link* LinksOf(Link c) const {
        if (c >= kBinLinkBase) return &S.Bins[(c - kBinLinkBase) >> 3].Forward;
        return &At(c)->Forward;
    }
    Link Fwd(Link c) const { return LinksOf(c)[0]; }
    Link Bck(Link c) const { return LinksOf(c)[1]; }

    void Unlink(Link c) const {
        Link fd = Fwd(c), bk = Bck(c);
        LinksOf(fd)[1] = bk;
        LinksOf(bk)[0] = fd;
        if (SizeOf(c) >= kSmallChunkLimit && At(c)->ForwardBySize != 0) LeaveSizeRing(c, fd);
    }
    // A chunk that heads its size leaves the ring; the next chunk of the same size takes its
    // place there.
    void LeaveSizeRing(Link c, Link fd) const {
        HeapChunk* p = At(c);
        if (fd < kBinLinkBase && At(fd)->ForwardBySize == 0) {
            HeapChunk* n = At(fd);
            if (p->ForwardBySize == c) {
                n->ForwardBySize = n->BackBySize = fd;
            } else {
                n->ForwardBySize = p->ForwardBySize;
                n->BackBySize = p->BackBySize;
                At(p->ForwardBySize)->BackBySize = fd;
                At(p->BackBySize)->ForwardBySize = fd;
            }
        } else {
            At(p->ForwardBySize)->BackBySize = p->BackBySize;
            At(p->BackBySize)->ForwardBySize = p->ForwardBySize;
        }
    }
    void LeaveNoRing(Link c, uint32_t size) const {
        if (size >= kSmallChunkLimit) At(c)->ForwardBySize = At(c)->BackBySize = 0;
    }
    void InsertBetween(Link c, Link bk, Link fd) const {
        At(c)->Back = bk;
        At(c)->Forward = fd;
        LinksOf(fd)[1] = c;
        LinksOf(bk)[0] = c;
    }
    void PushUnsorted(Link c, uint32_t size) const {
        InsertBetween(c, BinLink(kUnsortedBin), S.Bins[kUnsortedBin].Forward);
        LeaveNoRing(c, size);
    }
    void FileLarge(Link victim, uint32_t size, uint32_t bin);
    void MarkBin(uint32_t bin) const { S.BinMap[bin >> 5] |= 1u << (bin & 31); }

    void Initialise();
    void Consolidate();
    void* Allocate(uint32_t size);
    void* SysAllocate(uint32_t size);
    void* SplitTop(uint32_t size) { return SplitHeapTop(H, size); }
    // The last remainder, when Allocate would split it at once for this chunk size: a small
    // size that no fast list serves, whose bin is empty, with the remainder all that the
    // unsorted list holds; else 0. A heap that grows into a large free chunk asks so for each
    // block.
    Link RemainderFor(uint32_t size) const {
        if (size >= kSmallChunkLimit || S.FastLimit == 0 || size <= FastLimit()) return 0;
        const uint32_t index = size >> 3;
        const Link unsorted = BinLink(kUnsortedBin);
        const Link victim = S.Bins[kUnsortedBin].Back;
        if (S.Bins[index].Back != BinLink(index) || victim == unsorted || victim != S.LastRemainder) return 0;
        return Bck(victim) == unsorted && SizeOf(victim) > size + kMinHeapChunk ? victim : 0;
    }
    // Hands out the front of the last remainder, the only chunk of the unsorted list; the rest
    // stays there as the last remainder.
    void* SplitRemainder(Link victim, uint32_t size) {
        const Link unsorted = BinLink(kUnsortedBin);
        const Link remainder = victim + size;
        const uint32_t rest = SizeOf(victim) - size;
        S.Bins[kUnsortedBin].Forward = S.Bins[kUnsortedBin].Back = remainder;
        At(remainder)->Forward = At(remainder)->Back = unsorted;
        LeaveNoRing(remainder, rest);
        S.LastRemainder = remainder;
        At(victim)->Size = size | CHUNK_PREV_IN_USE;
        At(remainder)->Size = rest | CHUNK_PREV_IN_USE;
        SetFoot(remainder, rest);
        return BlockOf(victim);
    }
    void* UseTop(uint32_t size) {
        void* block = SplitTop(size);
        return block != nullptr ? block : SysAllocate(size);
    }
    void* SplitFound(Link victim, uint32_t size, bool small);
    Link FitIn(uint32_t bin, uint32_t size) const;
    void* Reallocate(void* block, uint32_t size);
    void FreeChunk(Link c);
    uint32_t MergeAndFile(Link c, uint32_t size);
    int Trim(uint32_t pad);
    uint8_t* Sbrk(uint64_t grow);
    bool SbrkShrink(uint32_t shrink);
    MapRun* Run(Link at) const { return reinterpret_cast<MapRun*>(Base + at); }
    uint8_t* MapPages(uint32_t bytes);
    void UnmapPages(uint8_t* start, uint32_t bytes);
    void SetUpPages(uint8_t* start, uint64_t bytes, bool largeWanted);
    void NotePeaks() const {
        if (S.BreakBytes > S.PeakBreakBytes) S.PeakBreakBytes = S.BreakBytes;
        if (S.MappedBytes > S.PeakMappedBytes) S.PeakMappedBytes = S.MappedBytes;
        if (S.MappedChunks > S.PeakMappedChunks) S.PeakMappedChunks = S.MappedChunks;
        uint32_t total = S.BreakBytes + S.MappedBytes;
        if (total > S.PeakTotalBytes) S.PeakTotalBytes = total;
    }
};

void Heap::Initialise() {
    for (uint32_t i = 0; i < kHeapBinCount; ++i) S.Bins[i].Forward = S.Bins[i].Back = BinLink(i);
    S.FastLimit = kDefaultFastLimit | (S.FastLimit & kHeapFastFlags);
    S.TrimThreshold = kDefaultTrimThreshold;
    S.TopPad = 0;
    S.MappingThreshold = kDefaultMappingThreshold;
    S.MaxMappedChunks = kDefaultMaxMappedChunks;
    S.BreakProperties = kBreakContiguous;
    S.Top = 0;
    S.PageSize = SystemPageSize();
    S.Granularity = AllocationGranularity();
}

// Merges a chunk that is being freed with its free neighbours and files the result in the
// unsorted list, or into top when it borders top.
uint32_t Heap::MergeAndFile(Link c, uint32_t size) {
    Link next = c + size;
    if (!InUseAt(c)) {
        uint32_t prevSize = At(c)->PrevSize;
        c -= prevSize;
        size += prevSize;
        Unlink(c);
    }
    if (next != S.Top) {
        uint32_t nextSize = SizeOf(next);
        if (!InUseAt(next + nextSize)) {
            Unlink(next);
            size += nextSize;
        } else {
            ClearInUseAt(next);
        }
        PushUnsorted(c, size);
        At(c)->Size = size | CHUNK_PREV_IN_USE;
        SetFoot(c, size);
    } else {
        size += TopSize();
        At(c)->Size = size | CHUNK_PREV_IN_USE;
        S.Top = c;
    }
    return size;
}

void Heap::Consolidate() {
    if (S.FastLimit == 0) {
        Initialise();
        return;
    }
    S.FastLimit &= ~kHeapFastChunksFlag;
    uint32_t last = FastIndex(FastLimit());
    for (uint32_t i = 0; i <= last; ++i) {
        Link c = S.FastLists[i];
        S.FastLists[i] = 0;
        while (c != 0) {
            Link next = At(c)->Forward;
            MergeAndFile(c, SizeOf(c));
            c = next;
        }
    }
}

// The smallest chunk of a bin that fits a chunk size exactly or leaves a remainder of a whole
// chunk, or 0. A chunk 8 bytes too large is passed over: handing it out whole would make the
// block's size word lie about the request, and 8 bytes cannot stand as a chunk of their own.
Link Heap::FitIn(uint32_t bin, uint32_t size) const {
    const Link head = BinLink(bin);
    const Link largest = S.Bins[bin].Forward;
    if (largest == head || SizeOf(largest) < size) return 0;
    auto fits = [&](Link c) {
        uint32_t chunkSize = SizeOf(c);
        return chunkSize == size || chunkSize >= size + kMinHeapChunk;
    };
    if (bin < kSmallChunkLimit / 8) return fits(largest) ? S.Bins[bin].Back : 0;  // one size only
    for (Link c = At(largest)->BackBySize;; c = At(c)->BackBySize) {
        if (fits(c)) {
            // Take the second of its size when there is one, so that the ring stays as it is.
            Link fd = Fwd(c);
            if (fd < kBinLinkBase && SizeOf(fd) == SizeOf(c)) return fd;
            return c;
        }
        if (c == largest) return 0;
    }
}

// Files a free chunk in its large bin, keeping the bin sorted, largest first, and the first
// chunk of each size on the size ring.
void Heap::FileLarge(Link victim, uint32_t size, uint32_t bin) {
    const Link head = BinLink(bin);
    HeapChunk* v = At(victim);
    Link fwd = S.Bins[bin].Forward;
    Link back = head;
    MarkBin(bin);
    if (fwd == head) {
        v->ForwardBySize = v->BackBySize = victim;
    } else if (size < SizeOf(S.Bins[bin].Back)) {
        const Link largest = fwd;
        fwd = head;
        back = S.Bins[bin].Back;
        v->ForwardBySize = largest;
        v->BackBySize = At(largest)->BackBySize;
        At(largest)->BackBySize = victim;
        At(v->BackBySize)->ForwardBySize = victim;
    } else {
        while (size < SizeOf(fwd)) fwd = At(fwd)->ForwardBySize;
        if (size == SizeOf(fwd)) {
            fwd = Fwd(fwd);
            v->ForwardBySize = v->BackBySize = 0;
        } else {
            v->ForwardBySize = fwd;
            v->BackBySize = At(fwd)->BackBySize;
            At(fwd)->BackBySize = victim;
            At(v->BackBySize)->ForwardBySize = victim;
        }
        back = Bck(fwd);
    }
    InsertBetween(victim, back, fwd);
}

// Hands out a chunk already unlinked from its bin, splitting off the remainder (none, or a
// whole chunk or more) into the unsorted list.
void* Heap::SplitFound(Link victim, uint32_t size, bool small) {
    uint32_t victimSize = SizeOf(victim);
    uint32_t rest = victimSize - size;
    if (rest < kMinHeapChunk) {
        SetInUseAt(victim + victimSize);
        return BlockOf(victim);
    }
    Link remainder = victim + size;
    PushUnsorted(remainder, rest);
    if (small) S.LastRemainder = remainder;
    At(victim)->Size = size | CHUNK_PREV_IN_USE;
    At(remainder)->Size = rest | CHUNK_PREV_IN_USE;
    SetFoot(remainder, rest);
    return BlockOf(victim);
}

void* Heap::Allocate(uint32_t size) {
    if (S.FastLimit == 0) Consolidate();
    if ((S.FastLimit & kHeapFreedFlag) == 0) return UseTop(size);

    if (size <= FastLimit()) {
        Link* list = &S.FastLists[FastIndex(size)];
        if (*list != 0) {
            Link victim = *list;
            *list = At(victim)->Forward;
            return BlockOf(victim);
        }
    }

    const bool small = size < kSmallChunkLimit;
    uint32_t index;
    if (small) {
        index = size >> 3;
        Link bin = BinLink(index);
        Link victim = S.Bins[index].Back;
        if (victim != bin) {
            Link bk = Bck(victim);
            S.Bins[index].Back = bk;
            LinksOf(bk)[0] = bin;
            SetInUseAt(victim + size);
            return BlockOf(victim);
        }
    } else {
        index = LargeBinIndex(size);
        if (S.FastLimit & kHeapFastChunksFlag) Consolidate();
    }

    // Sort the unsorted list, taking an exact fit or, for a small request, a split of the
    // last remainder when it is all that is left there.
    const Link unsorted = BinLink(kUnsortedBin);
    Link victim;
    while ((victim = S.Bins[kUnsortedBin].Back) != unsorted) {
        uint32_t victimSize = SizeOf(victim);
        Link bk = Bck(victim);
        if (small && bk == unsorted && victim == S.LastRemainder && victimSize > size + kMinHeapChunk)
            return SplitRemainder(victim, size);
        S.Bins[kUnsortedBin].Back = bk;
        LinksOf(bk)[0] = unsorted;
        if (victimSize == size) {
            SetInUseAt(victim + victimSize);
            return BlockOf(victim);
        }
        if (victimSize < kSmallChunkLimit) {
            uint32_t bin = victimSize >> 3;
            MarkBin(bin);
            InsertBetween(victim, BinLink(bin), S.Bins[bin].Forward);
        } else {
            FileLarge(victim, victimSize, LargeBinIndex(victimSize));
        }
    }

    if (!small) {
        victim = FitIn(index, size);
        if (victim != 0) {
            Unlink(victim);
            return SplitFound(victim, size, false);
        }
    }

    // The smallest chunk of the next non-empty bin above; none while a heap that freed little
    // grows, which then takes top at once. A heap that grows by many small blocks comes here
    // for each, so the marks above the bin are found a word at a time.
    ++index;
    uint32_t block = index >> 5;
    // The marks of the word's bins from the index up that are not passed yet.
    uint32_t map = block < 3 ? S.BinMap[block] & (~0u << (index & 31)) : 0;
    for (;;) {
        while (map == 0) {
            if (++block >= 3) return UseTop(size);
            map = S.BinMap[block];
        }
        const uint32_t bit = map & (0u - map);
        index = (block << 5) + static_cast<uint32_t>(__builtin_ctz(map));
        map &= ~bit;
        if (S.Bins[index].Back == BinLink(index)) {
            S.BinMap[block] &= ~bit;
        } else if ((victim = FitIn(index, size)) != 0) {
            Unlink(victim);
            return SplitFound(victim, size, small);
        }
    }
}


// Grows top by whole pages so that the break ends on a page boundary, or maps a large
// request on pages of its own.
void* Heap::SysAllocate(uint32_t size) {
    if (S.FastLimit & kHeapFastChunksFlag) {
        Consolidate();
        return Allocate(size);
    }
    const uint32_t page = S.PageSize;
    if (size >= S.MappingThreshold && S.MappedChunks < S.MaxMappedChunks) {
        uint64_t bytes = RoundUp(uint64_t{size} + 4, page);
        uint8_t* start = bytes <= UINT32_MAX ? MapPages(static_cast<uint32_t>(bytes)) : nullptr;
        if (start != nullptr) {
            HeapChunk* chunk = reinterpret_cast<HeapChunk*>(start);
            chunk->PrevSize = 0;
            chunk->Size = static_cast<uint32_t>(bytes) | CHUNK_MAPPED;
            ++S.MappedChunks;
            S.MappedBytes += static_cast<uint32_t>(bytes);
            NotePeaks();
            return start + 8;
        }
    }
    const uint32_t topSize = TopSize();
    uint64_t need = uint64_t{size} + S.TopPad + kMinHeapChunk - topSize;
    const uint64_t top = static_cast<uint64_t>(R.AllocatedTop - Base);
    need = RoundUp(top + need, page) - top;
    uint8_t* brk = Sbrk(need);
    if (brk == nullptr) return nullptr;
    if (S.Top == 0) {
        S.Top = static_cast<Link>(brk - Base);
        At(S.Top)->Size = static_cast<uint32_t>(need) | CHUNK_PREV_IN_USE;
    } else {
        At(S.Top)->Size = static_cast<uint32_t>(topSize + need) | (At(S.Top)->Size & CHUNK_PREV_IN_USE);
    }
    S.BreakBytes += static_cast<uint32_t>(need);
    NotePeaks();
    return SplitTop(size);
}

void Heap::FreeChunk(Link c) {
    uint32_t size = SizeOf(c);
    if (size <= FastLimit()) {
        S.FastLimit |= kHeapFastFlags;
        Link* list = &S.FastLists[FastIndex(size)];
        At(c)->Forward = *list;
        *list = c;
        return;
    }
    if (At(c)->Size & CHUNK_MAPPED) {
        uint32_t lead = At(c)->PrevSize;
        --S.MappedChunks;
        S.MappedBytes -= size + lead;
        UnmapPages(Base + c - lead, size + lead);
        return;
    }
    S.FastLimit |= kHeapFreedFlag;
    if (MergeAndFile(c, size) >= kConsolidateThreshold) {
        if (S.FastLimit & kHeapFastChunksFlag) Consolidate();
        if (TopSize() >= S.TrimThreshold) Trim(S.TopPad);
    }
}

void* Heap::Reallocate(void* block, uint32_t size) {
    const Link c = ChunkOf(block);
    const uint32_t oldSize = SizeOf(c);
    if (At(c)->Size & CHUNK_MAPPED) {
        if (oldSize >= uint64_t{size} + 4) return block;
        void* fresh = Allocate(size);
        if (fresh == nullptr) return nullptr;
        std::memcpy(fresh, block, oldSize - 8);
        FreeChunk(c);
        return fresh;
    }
    uint32_t newSize = oldSize;
    if (oldSize < size) {
        const Link next = c + oldSize;
        if (next == S.Top) {
            uint32_t total = oldSize + TopSize();
            if (total >= uint64_t{size} + kMinHeapChunk) {
                At(c)->Size = size | (At(c)->Size & CHUNK_PREV_IN_USE);
                S.Top = c + size;
                At(S.Top)->Size = (total - size) | CHUNK_PREV_IN_USE;
                return block;
            }
        } else {
            uint32_t nextSize = SizeOf(next);
            uint64_t merged = uint64_t{oldSize} + nextSize;
            if (!InUseAt(next + nextSize) && (merged == size || merged >= uint64_t{size} + kMinHeapChunk)) {
                Unlink(next);
                newSize = oldSize + nextSize;
            }
        }
        if (newSize < size) {
            void* fresh = Allocate(size);
            if (fresh == nullptr) return nullptr;
            Link f = ChunkOf(fresh);
            if (f != next) {
                std::memcpy(fresh, block, oldSize - 4);
                FreeChunk(c);
                return fresh;
            }
            newSize = oldSize + SizeOf(f);
        }
    }
    const uint32_t rest = newSize - size;
    const uint32_t prevInUse = At(c)->Size & CHUNK_PREV_IN_USE;
    if (rest == 0) {
        At(c)->Size = newSize | prevInUse;
        SetInUseAt(c + newSize);
        return block;
    }
    if (rest >= kMinHeapChunk) {
        Link remainder = c + size;
        At(c)->Size = size | prevInUse;
        At(remainder)->Size = rest | CHUNK_PREV_IN_USE;
        SetInUseAt(remainder + rest);
        FreeChunk(remainder);
        return block;
    }
    // Shrinking by 8 bytes: they go to the following chunk when that is top or free, or the
    // block moves to a chunk of its exact size, so that its size word still tells the request.
    const Link next = c + newSize;
    if (next == S.Top) {
        uint32_t topSize = TopSize();
        S.Top = c + size;
        At(S.Top)->Size = (topSize + rest) | CHUNK_PREV_IN_USE;
    } else if (uint32_t nextSize = SizeOf(next); !InUseAt(next + nextSize)) {
        Unlink(next);
        Link merged = c + size;
        At(merged)->Size = (nextSize + rest) | CHUNK_PREV_IN_USE;
        SetFoot(merged, nextSize + rest);
        PushUnsorted(merged, nextSize + rest);
    } else {
        void* fresh = Allocate(size);
        if (fresh == nullptr) return block;  // still valid, only 8 bytes larger
        std::memcpy(fresh, block, size - 4);
        FreeChunk(c);
        return fresh;
    }
    At(c)->Size = size | prevInUse;
    return block;
}

// Gives back whole pages from the end of top, keeping at least one page and the pad.
int Heap::Trim(uint32_t pad) {
    if (S.Top == 0) return 0;
    const uint32_t page = S.PageSize;
    const uint32_t topSize = TopSize();
    if (topSize < uint64_t{pad} + kMinHeapChunk) return 0;
    uint64_t pages = (uint64_t{topSize} - pad - kMinHeapChunk + page - 1) / page;
    if (pages < 2) return 0;
    uint32_t extra = static_cast<uint32_t>((pages - 1) * page);
    if (R.AllocatedTop != Base + S.Top + topSize) return 0;
    if (!SbrkShrink(extra)) return 0;
    At(S.Top)->Size = (topSize - extra) | (At(S.Top)->Size & CHUNK_PREV_IN_USE);
    S.BreakBytes -= extra;
    return 1;
}

// Moves the break up, committing pages up to the end of a break span, or up to the mapped
// blocks; null when that space or the memory for it is missing.
uint8_t* Heap::Sbrk(uint64_t grow) {
    const uint64_t top = static_cast<uint64_t>(R.AllocatedTop - Base);
    const uint64_t floor = static_cast<uint64_t>(R.MapFloor - Base);
    if (grow > floor - top) return nullptr;
    const uint64_t newTop = top + grow;
    const uint64_t committed = static_cast<uint64_t>(R.CommittedTop - Base);
    if (newTop > committed) {
        uint64_t end = RoundUp(newTop, kBreakSpan);
        if (end > floor) end = floor;
        const auto bytes = static_cast<size_t>(end - committed);
        if (!CommitPages(R.CommittedTop, bytes)) return nullptr;
        // The next small blocks fill the span page after page, rows above all: its pages are
        // set up at once.
        SetUpPages(R.CommittedTop, bytes, true);
        R.CommittedTop = Base + end;
    }
    uint8_t* old = R.AllocatedTop;
    R.AllocatedTop = Base + newTop;
    return old;
}

bool Heap::SbrkShrink(uint32_t shrink) {
    uint8_t* newTop = R.AllocatedTop - shrink;
    const uint64_t step = uint64_t{S.PageSize} * kDecommitStepPages;
    const uint64_t above = static_cast<uint64_t>(R.CommittedTop - newTop);
    if (above >= step) {
        const uint64_t bytes = above / step * step;
        if (DecommitPages(R.CommittedTop - bytes, static_cast<size_t>(bytes))) R.CommittedTop -= bytes;
    }
    R.AllocatedTop = newTop;
    return true;
}

// Sets up committed pages before their first write, on large pages where they are wanted and
// the choice gives them; what whole spans cost goes into the choice.
void Heap::SetUpPages(uint8_t* start, uint64_t bytes, bool largeWanted) {
    const bool large = largeWanted && R.Pages.WantsLarge();
    if (large) AdviseLargePages(start, static_cast<size_t>(bytes));
    const uint64_t spent = PrefaultPages(start, static_cast<size_t>(bytes));
    const uint64_t spans = bytes / kBreakSpan;
    if (spans == 0 || spans > UINT32_MAX) return;
    const uint64_t cost = spent / spans;
    R.Pages.Note(large, static_cast<uint32_t>(spans), cost > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cost));
}

// Committed pages for a mapped block: the first free run that fits gives its upper end, else
// the floor moves down, as long as it stays above the break's committed pages. The pages are
// set up at once: a block this large is asked for to be filled (a parser's buffer, a sort's
// array), and a fault per page of it costs several times that.
uint8_t* Heap::MapPages(uint32_t bytes) {
    const uint32_t page = S.PageSize;
    for (Link* link = &R.MapFreeRuns; *link != 0; link = &Run(*link)->Next) {
        MapRun* run = Run(*link);
        if (run->Bytes < bytes) continue;
        uint8_t* start = Base + *link + (run->Bytes - bytes);
        if (run->Bytes == bytes) {
            if (bytes > page && !CommitPages(start + page, bytes - page)) return nullptr;
            *link = run->Next;
        } else {
            if (!CommitPages(start, bytes)) return nullptr;
            run->Bytes -= bytes;
        }
        SetUpPages(start, bytes, bytes >= kLargePageBlock);
        return start;
    }
    if (bytes > static_cast<uint64_t>(R.MapFloor - R.CommittedTop)) return nullptr;
    uint8_t* start = R.MapFloor - bytes;
    if (!CommitPages(start, bytes)) return nullptr;
    SetUpPages(start, bytes, bytes >= kLargePageBlock);
    R.MapFloor = start;
    return start;
}

// Decommits a mapped block. At the floor the floor rises (over a free run right above it
// too); elsewhere it joins its free neighbours in the run list or starts a run of its own.
void Heap::UnmapPages(uint8_t* start, uint32_t bytes) {
    const uint32_t page = S.PageSize;
    const Link at = static_cast<Link>(start - Base);
    const Link end = at + bytes;
    Link* link = &R.MapFreeRuns;
    Link prevAt = 0;
    while (*link != 0 && *link < at) {
        prevAt = *link;
        link = &Run(prevAt)->Next;
    }
    const Link next = *link;
    // Absorbs the run that starts where the block ends into `into`, or into the floor.
    auto takeNext = [&](uint32_t* into, Link* from) {
        MapRun* n = Run(next);
        *into += n->Bytes;
        *from = n->Next;
        DecommitPages(Base + next, page);
    };
    if (start == R.MapFloor) {
        DecommitPages(start, bytes);
        uint32_t rise = bytes;
        if (next == end) takeNext(&rise, link);
        R.MapFloor += rise;
        return;
    }
    if (prevAt != 0 && prevAt + Run(prevAt)->Bytes == at) {
        MapRun* prev = Run(prevAt);
        DecommitPages(start, bytes);
        prev->Bytes += bytes;
        if (next == end) takeNext(&prev->Bytes, &prev->Next);
        return;
    }
    if (bytes > page) DecommitPages(start + page, bytes - page);
    MapRun* run = Run(at);
    run->Bytes = bytes;
    run->Next = next;
    if (next == end) takeNext(&run->Bytes, &run->Next);
    *link = at;
}

}  // namespace

void LargePageChoice::Note(bool large, uint32_t spans, uint32_t costPerSpan) {
    if (!large) SmallLeft = spans >= SmallLeft ? 0 : SmallLeft - spans;
    else if (costPerSpan > kDearLargeSpan) SmallLeft = kSmallRun;
}

bool LocalHeapReserveRange(LocalHeap& heap) {
    HeapRegionRecord& r = heap.Region;
    const uint64_t unit = AllocationGranularity();
    for (uint64_t bytes = kLargestRange; bytes >= kSmallestRange; bytes = (bytes - bytes / 16) / unit * unit) {
        void* p = ReserveAddressRange(static_cast<size_t>(bytes));
        if (p == nullptr) continue;
        r.RegionBase = static_cast<uint8_t*>(p);
        r.ReservedSize = static_cast<size_t>(bytes);
        r.ReservedTop = r.RegionBase + bytes;
        r.AllocatedTop = r.RegionBase + kBreakStart;
        r.CommittedTop = r.RegionBase;
        r.MapFloor = r.ReservedTop - SystemPageSize();
        r.MapFreeRuns = 0;
        return true;
    }
    return false;
}

void* LocalHeapAlloc(LocalHeap& heap, size_t bytes) {
    if (bytes > kMaxHeapRequest) return nullptr;
    if (!LocalHeapReserve(heap)) return nullptr;
    if (void* block = LocalHeapTakeTop(heap, bytes)) return block;
    Heap h(heap);
    const uint32_t size = HeapChunkSize(bytes);
    if (const Link remainder = h.RemainderFor(size); remainder != 0) return h.SplitRemainder(remainder, size);
    return h.Allocate(size);
}

void LocalHeapFree(LocalHeap& heap, void* block) {
    if (block == nullptr) return;
    Heap h(heap);
    h.FreeChunk(h.ChunkOf(block));
}

void* LocalHeapRealloc(LocalHeap& heap, void* block, size_t bytes) {
    if (block == nullptr) return LocalHeapAlloc(heap, bytes);
    if (bytes > kMaxHeapRequest) return nullptr;
    return Heap(heap).Reallocate(block, HeapChunkSize(bytes));
}

void GetLocalHeapUsage(LocalHeap& heap, uint32_t* peak, uint32_t* held, uint32_t* inUse) {
    Heap h(heap);
    if (h.S.FastLimit == 0) h.Consolidate();
    uint32_t free = h.TopSize();
    for (Link list : h.S.FastLists)
        for (Link c = list; c != 0; c = h.At(c)->Forward) free += h.SizeOf(c);
    for (uint32_t bin = kUnsortedBin; bin < kHeapBinCount; ++bin)
        for (Link c = h.S.Bins[bin].Forward; c != BinLink(bin); c = h.Fwd(c)) free += h.SizeOf(c);
    *peak = h.S.PeakTotalBytes;
    *held = h.S.BreakBytes;
    *inUse = h.S.BreakBytes - free;
}

int LocalHeapTrim(LocalHeap& heap) {
    if (heap.State.FastLimit == 0) return 0;
    Heap h(heap);
    if (h.S.FastLimit & kHeapFastChunksFlag) h.Consolidate();
    return h.Trim(h.S.TopPad);
}

void LocalHeapReleaseRegions(LocalHeap& heap) {
    if (heap.Region.RegionBase != nullptr) ReleaseAddressRange(heap.Region.RegionBase, heap.Region.ReservedSize);
    std::memset(&heap, 0, sizeof heap);
}

}  // namespace qarn
