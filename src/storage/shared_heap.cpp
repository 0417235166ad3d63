// The shared heap's algorithms over offsets (see shared_heap.h). A chunk at offset c holds its
// previous chunk's size at c (while that chunk is free), its own size with bit 0 set when the
// previous chunk is in use at c + 4, and, while free, its forward and back links at c + 8 and
// c + 12 and its size again in its last word. The block handed out starts at c + 8.
#include "storage/shared_heap.h"

#include <cstring>
#include <vector>

namespace qarn {

namespace {

constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kMinChunk = 16;
constexpr uint32_t kSmallLimit = 512;         // chunks below this have a bin of their own size
constexpr uint32_t kSmallRequestLimit = 504;  // requests served from the two small bins at hand
constexpr uint32_t kBinBlockWidth = 4;
constexpr uint32_t kInitialTop = kSharedBinsAsChunks;  // bin 0 posing as a chunk of size 0
constexpr uint32_t kLastRemainder = kSharedBinsAsChunks + 8;

constexpr uint32_t BinAt(uint32_t index) { return kSharedBinsAsChunks + 8 * index; }
constexpr uint32_t BinBlock(uint32_t index) { return 1u << (index / kBinBlockWidth); }

constexpr uint32_t ChunkSizeOf(uint32_t bytes) {
    uint32_t size = (bytes + 11) & ~7u;
    return size < kMinChunk ? kMinChunk : size;
}

constexpr uint32_t RoundUpPage(uint64_t offset) {
    return static_cast<uint32_t>((offset + kSharedPageSize - 1) & ~uint64_t{kSharedPageSize - 1});
}

uint32_t BinIndex(uint32_t size) {
    uint32_t q = size >> 9;
    if (q == 0) return size >> 3;
    if (q <= 4) return 56 + (size >> 6);
    if (q <= 20) return 91 + (size >> 9);
    if (q <= 84) return 110 + (size >> 12);
    if (q <= 340) return 119 + (size >> 15);
    if (q <= 1364) return 124 + (size >> 18);
    return 126;
}

}  // namespace

uint32_t SharedBinIndexOf(uint32_t chunkSize) { return BinIndex(chunkSize); }

void SharedHeap::InitRegion(uint8_t* base, uint32_t regionSize) {
    auto* header = reinterpret_cast<SharedRegionHeader*>(base);
    std::memset(header, 0, sizeof(SharedRegionHeader));
    header->Break = kSharedHeapStart;
    header->HeapStart = kSharedHeapStart;
    header->TrimThreshold = kSharedTrimThreshold;
    header->BreakBase = kSharedNoBreakBase;
    header->RegionSize = regionSize;
    for (uint32_t i = 0; i < kSharedBinCount; ++i) {
        header->Bins[i].Forward = BinAt(i);
        header->Bins[i].Back = BinAt(i);
    }
}

void SharedHeap::Unlink(uint32_t chunk) const {
    uint32_t back = W(chunk + 12);
    uint32_t forward = W(chunk + 8);
    W(forward + 12) = back;
    W(back + 8) = forward;
}

// Files a free chunk: a small one at the front of its bin, a large one where it keeps the bin
// sorted by size, largest first.
void SharedHeap::FrontLink(uint32_t chunk, uint32_t size) const {
    uint32_t index;
    uint32_t back;
    uint32_t forward;
    if (size < kSmallLimit) {
        index = size >> 3;
        SetBinBlock(index);
        back = BinAt(index);
        forward = W(back + 8);
    } else {
        index = BinIndex(size);
        back = BinAt(index);
        forward = W(back + 8);
        if (forward == back) {
            SetBinBlock(index);
        } else {
            while (forward != back && size < Size(forward)) forward = W(forward + 8);
            back = W(forward + 12);
        }
    }
    SetLinks(chunk, forward, back);
    W(forward + 12) = chunk;
    W(back + 8) = chunk;
}

void SharedHeap::SetBinBlock(uint32_t index) const {
    // Most frees find the bit set: the header is kept only when it changes.
    if ((Header().BinBlockMap & BinBlock(index)) != 0) return;
    KeepHeader();
    Header().BinBlockMap |= BinBlock(index);
}

void SharedHeap::SetLinks(uint32_t chunk, uint32_t forward, uint32_t back) const {
    uint32_t links[2] = {forward, back};
    Keep(area_.Base + chunk + 8, sizeof links);
    std::memcpy(area_.Base + chunk + 8, links, sizeof links);
}

void SharedHeap::LinkLastRemainder(uint32_t chunk) const {
    SetLinks(kLastRemainder, chunk, chunk);
    SetLinks(chunk, kLastRemainder, kLastRemainder);
}

void SharedHeap::ClearLastRemainder() const {
    W(kLastRemainder + 8) = kLastRemainder;
    W(kLastRemainder + 12) = kLastRemainder;
}

uint32_t SharedHeap::Sbrk(int64_t delta) {
    KeepHeader();
    SharedRegionHeader& header = Header();
    uint32_t old = header.Break;
    int64_t target = static_cast<int64_t>(old) + delta;
    if (delta >= 0) {
        if (target > static_cast<int64_t>(header.RegionSize)) return kSharedSbrkFailed;
        uint32_t from = RoundUpPage(old);
        if (area_.Commit != nullptr && target > from &&
            !area_.Commit(area_.Context, from, static_cast<uint32_t>(target - from))) {
            return kSharedSbrkFailed;
        }
        header.Break = static_cast<uint32_t>(target);
        return old;
    }
    // A shrink that would leave the heap start is refused with the break where it was, so a
    // bad request can never throw the heap away.
    if (target < 0 || RoundUpPage(static_cast<uint64_t>(target)) < header.HeapStart) {
        return kSharedSbrkFailed;
    }
    uint32_t from = RoundUpPage(static_cast<uint64_t>(target));
    uint32_t to = RoundUpPage(old);
    if (area_.Decommit != nullptr && to > from && !area_.Decommit(area_.Context, from, to - from)) {
        return kSharedSbrkFailed;
    }
    header.Break = static_cast<uint32_t>(target);
    return header.Break;
}

void SharedHeap::ExtendTop(uint32_t chunkSize) {
    KeepHeader();
    SharedRegionHeader& header = Header();
    uint32_t oldTop = Top();
    uint32_t oldTopSize = Size(oldTop);
    uint64_t oldEnd = uint64_t{oldTop} + oldTopSize;

    uint64_t request = uint64_t{chunkSize} + kMinChunk;
    if (header.BreakBase != kSharedNoBreakBase) request = RoundUpPage(request);
    if (request > header.RegionSize) return;

    uint32_t brk = Sbrk(static_cast<int64_t>(request));
    if (brk == kSharedSbrkFailed || (brk < oldEnd && oldTop != kInitialTop)) return;
    header.HeapSize += static_cast<uint32_t>(request);

    uint32_t topSize;
    if (brk == oldEnd) {
        topSize = static_cast<uint32_t>(request) + oldTopSize;
        W(oldTop + 4) = topSize | kPrevInUse;
    } else {
        if (header.BreakBase == kSharedNoBreakBase) {
            header.BreakBase = brk;
        } else {
            header.HeapSize += static_cast<uint32_t>(brk - oldEnd);
        }
        // The first block of the new space starts on 8, its end on a page boundary.
        uint32_t misalign = (brk + 8) & 7u;
        uint32_t correction = misalign > 0 ? 8 - misalign : 0;
        brk += correction;
        uint64_t end = uint64_t{brk} + request;
        correction += static_cast<uint32_t>(RoundUpPage(end) - end);
        uint32_t newBrk = Sbrk(correction);
        if (newBrk == kSharedSbrkFailed) return;
        header.HeapSize += correction;

        SetTop(brk);
        topSize = newBrk - brk + correction;
        W(brk + 4) = topSize | kPrevInUse;

        if (oldTop != kInitialTop) {
            // The old top cannot merge with the new space: close it with two fence words.
            if (oldTopSize < kMinChunk) {
                W(brk + 4) = kPrevInUse;
                return;
            }
            oldTopSize = (oldTopSize - 12) & ~7u;
            W(oldTop + 4) = (W(oldTop + 4) & kPrevInUse) | oldTopSize;
            W(oldTop + oldTopSize + 4) = 4 | kPrevInUse;
            W(oldTop + oldTopSize + 8) = 4 | kPrevInUse;
            if (oldTopSize >= kMinChunk) FreeChunk(oldTop);
        }
    }
    if (header.HeapSize > header.PeakHeapSize) header.PeakHeapSize = header.HeapSize;
    if (header.HeapSize > header.PeakTotal) header.PeakTotal = header.HeapSize;
}

int SharedHeap::Trim(uint32_t pad) {
    KeepHeader();
    SharedRegionHeader& header = Header();
    uint32_t top = Top();
    int64_t topSize = Size(top);
    int64_t extra = ((topSize - pad - kMinChunk + (kSharedPageSize - 1)) / kSharedPageSize - 1) *
                    int64_t{kSharedPageSize};
    if (extra < kSharedPageSize) return 0;
    uint32_t current = Sbrk(0);
    if (current != top + topSize) return 0;
    if (Sbrk(-extra) == kSharedSbrkFailed) {
        current = Sbrk(0);
        topSize = static_cast<int64_t>(current) - top;
        if (topSize >= kMinChunk) {
            header.HeapSize = current - header.BreakBase;
            W(top + 4) = static_cast<uint32_t>(topSize) | kPrevInUse;
        }
        return 0;
    }
    W(top + 4) = static_cast<uint32_t>(topSize - extra) | kPrevInUse;
    header.HeapSize -= static_cast<uint32_t>(extra);
    return 1;
}

void* SharedHeap::HandOut(uint32_t chunk, bool wasFree) const {
    uint8_t* block = area_.Base + chunk + 8;
    const uint32_t size = Size(chunk);
    if (wasFree) {
        Keep(block, 8);
        Keep(area_.Base + chunk + size, 4);
    }
    NoteFreshBlock(block, size - 4);
    return block;
}

// Hands out the front of a free chunk; the rest becomes the last remainder.
void* SharedHeap::SplitOff(uint32_t chunk, uint32_t size, uint32_t spare) {
    uint32_t remainder = chunk + size;
    Keep(area_.Base + chunk + 8, 8);
    W(chunk + 4) = size | kPrevInUse;
    LinkLastRemainder(remainder);
    W(remainder + 4) = spare | kPrevInUse;
    W(remainder + spare) = spare;
    return HandOut(chunk, false);
}

void* SharedHeap::Alloc(uint32_t bytes) {
    if (bytes > kSharedMaxRequest) return nullptr;
    const uint32_t nb = ChunkSizeOf(bytes);
    // Callers read a block requested with a multiple of 8 bytes back from its size word, so
    // such a request never takes a chunk 8 bytes larger whole; 8 bytes cannot be split off
    // either, so that chunk is passed over.
    const bool wholeMustFit = bytes % 8 == 0;
    auto takesWhole = [wholeMustFit](int64_t spare) { return spare == 0 || (spare == 8 && !wholeMustFit); };
    SharedRegionHeader& header = Header();
    uint32_t victim;
    uint32_t index;

    if (nb < kSmallRequestLimit) {
        index = nb >> 3;
        uint32_t bin = BinAt(index);
        victim = W(bin + 12);
        // The next bin's chunks are 8 bytes larger: too little to split off.
        if (victim == bin && !wholeMustFit) {
            bin += 8;
            victim = W(bin + 12);
        }
        if (victim != bin) {
            uint32_t size = Size(victim);
            Unlink(victim);
            W(victim + size + 4) |= kPrevInUse;
            return HandOut(victim, true);
        }
        index += 2;
    } else {
        index = BinIndex(nb);
        uint32_t bin = BinAt(index);
        for (victim = W(bin + 12); victim != bin; victim = W(victim + 12)) {
            uint32_t size = Size(victim);
            int64_t spare = int64_t{size} - nb;
            if (spare >= kMinChunk) {
                --index;  // searched again below, after the last remainder
                break;
            }
            if (takesWhole(spare)) {
                Unlink(victim);
                W(victim + size + 4) |= kPrevInUse;
                return HandOut(victim, true);
            }
        }
        ++index;
    }

    victim = W(kLastRemainder + 8);
    if (victim != kLastRemainder) {
        uint32_t size = Size(victim);
        int64_t spare = int64_t{size} - nb;
        if (spare >= kMinChunk) return SplitOff(victim, nb, static_cast<uint32_t>(spare));
        ClearLastRemainder();
        if (takesWhole(spare)) {
            W(victim + size + 4) |= kPrevInUse;
            return HandOut(victim, true);
        }
        FrontLink(victim, size);
    }

    uint32_t block = BinBlock(index);
    if (block <= header.BinBlockMap) {
        if ((block & header.BinBlockMap) == 0) {
            index = (index & ~(kBinBlockWidth - 1)) + kBinBlockWidth;
            block <<= 1;
            while ((block & header.BinBlockMap) == 0) {
                index += kBinBlockWidth;
                block <<= 1;
            }
        }
        for (;;) {
            uint32_t startIndex = index;
            uint32_t bin = BinAt(index);
            uint32_t firstBin = bin;
            bool passedOver = false;
            do {
                for (victim = W(bin + 12); victim != bin; victim = W(victim + 12)) {
                    uint32_t size = Size(victim);
                    int64_t spare = int64_t{size} - nb;
                    if (spare >= kMinChunk) {
                        Unlink(victim);
                        return SplitOff(victim, nb, static_cast<uint32_t>(spare));
                    }
                    if (takesWhole(spare)) {
                        W(victim + size + 4) |= kPrevInUse;
                        Unlink(victim);
                        return HandOut(victim, true);
                    }
                    passedOver = true;
                }
                bin += 8;
            } while ((++index & (kBinBlockWidth - 1)) != 0);

            // Clear the block's bit when every bin of it is empty; a block entered part-way
            // is looked at back to its first bin. A chunk passed over keeps its block's bit.
            uint32_t q = firstBin;
            while (!passedOver) {
                if ((startIndex & (kBinBlockWidth - 1)) == 0) {
                    KeepHeader();
                    header.BinBlockMap &= ~block;
                    break;
                }
                --startIndex;
                q -= 8;
                if (W(q + 8) != q) break;
            }

            block <<= 1;
            if (block <= header.BinBlockMap && block != 0) {
                while ((block & header.BinBlockMap) == 0) {
                    index += kBinBlockWidth;
                    block <<= 1;
                }
            } else {
                break;
            }
        }
    }

    int64_t spare = int64_t{Size(Top())} - nb;
    if (spare < kMinChunk) {
        ExtendTop(nb);
        spare = int64_t{Size(Top())} - nb;
        if (spare < kMinChunk) return nullptr;
    }
    victim = Top();
    W(victim + 4) = nb | kPrevInUse;
    SetTop(victim + nb);
    W(victim + nb + 4) = static_cast<uint32_t>(spare) | kPrevInUse;
    return HandOut(victim, false);
}

void SharedHeap::Free(void* block) {
    if (block == nullptr) return;
    FreeChunk(static_cast<uint32_t>(static_cast<uint8_t*>(block) - area_.Base) - 8);
}

void SharedHeap::FreeChunk(uint32_t chunk) {
    uint32_t head = W(chunk + 4);
    uint32_t size = head & ~kPrevInUse;
    NoteFreedBlock(area_.Base + chunk + 8, size - 4);
    uint32_t next = chunk + size;
    uint32_t nextSize = Size(next);

    if (next == Top()) {
        size += nextSize;
        if ((head & kPrevInUse) == 0) {
            uint32_t prevSize = W(chunk);
            chunk -= prevSize;
            size += prevSize;
            Unlink(chunk);
        }
        W(chunk + 4) = size | kPrevInUse;
        SetTop(chunk);
        if (size >= Header().TrimThreshold) Trim(0);
        return;
    }

    // The previous chunk of next is now free; next's first word takes its size too when next
    // stays in use, so both words are kept as one.
    Keep(area_.Base + next, 8);
    W(next + 4) = nextSize;
    bool inLastRemainder = false;
    const bool prevFree = (head & kPrevInUse) == 0;
    const bool nextFree = (W(next + nextSize + 4) & kPrevInUse) == 0;
    // The one free neighbour taken in, still on its bin, and its size: the merged chunk may
    // take its place there (TakePlaceOf).
    uint32_t merged = 0;
    uint32_t mergedSize = 0;
    if (prevFree) {
        uint32_t prevSize = W(chunk);
        chunk -= prevSize;
        size += prevSize;
        if (W(chunk + 8) == kLastRemainder) {
            inLastRemainder = true;
        } else if (nextFree) {
            Unlink(chunk);
        } else {
            merged = chunk;
            mergedSize = prevSize;
        }
    }
    if (nextFree) {
        size += nextSize;
        if (!inLastRemainder && W(next + 8) == kLastRemainder) {
            inLastRemainder = true;
            LinkLastRemainder(chunk);
        } else if (!prevFree) {
            merged = next;
            mergedSize = nextSize;
        } else {
            Unlink(next);
        }
    }
    W(chunk + 4) = size | kPrevInUse;
    W(chunk + size) = size;
    if (inLastRemainder) return;
    if (merged != 0) {
        if (TakePlaceOf(merged, mergedSize, chunk, size)) return;
        Unlink(merged);
    }
    FrontLink(chunk, size);
}

bool SharedHeap::TakePlaceOf(uint32_t old, uint32_t oldSize, uint32_t chunk, uint32_t size) const {
    // Small chunks have a bin of each size: the larger chunk files elsewhere.
    if (oldSize < kSmallLimit || BinIndex(oldSize) != BinIndex(size)) return false;
    const uint32_t index = BinIndex(size);
    const uint32_t bin = BinAt(index);
    const uint32_t back = W(old + 12);
    const uint32_t forward = W(old + 8);
    // The bin runs largest first, and every chunk after old is no larger than old: filed anew,
    // the chunk would come right after back when back is larger than it.
    if (back != bin && Size(back) <= size) return false;
    if (back == bin && forward == bin) SetBinBlock(index);
    // A chunk that took in the one before it starts where that one did: its links stand.
    if (chunk == old) return true;
    SetLinks(chunk, forward, back);
    W(forward + 12) = chunk;
    W(back + 8) = chunk;
    return true;
}

void* SharedHeap::Realloc(void* block, uint32_t bytes) {
    if (block == nullptr) return Alloc(bytes);
    if (bytes > kSharedMaxRequest) return nullptr;
    const uint32_t nb = ChunkSizeOf(bytes);
    const uint32_t oldChunk = static_cast<uint32_t>(static_cast<uint8_t*>(block) - area_.Base) - 8;
    const uint32_t oldSize = Size(oldChunk);
    uint32_t newChunk = oldChunk;
    uint32_t newSize = oldSize;

    if (oldSize < nb) {
        uint32_t next = oldChunk + oldSize;
        uint32_t nextSize = 0;
        bool nextUsable = false;
        if (next == Top() || (W(next + Size(next) + 4) & kPrevInUse) == 0) {
            nextUsable = true;
            nextSize = Size(next);
            if (next == Top()) {
                if (uint64_t{nextSize} + newSize >= uint64_t{nb} + kMinChunk) {
                    newSize += nextSize;
                    SetTop(oldChunk + nb);
                    W(oldChunk + nb + 4) = (newSize - nb) | kPrevInUse;
                    W(oldChunk + 4) = (W(oldChunk + 4) & kPrevInUse) | nb;
                    return block;
                }
            } else if (uint64_t{nextSize} + newSize >= nb) {
                KeepChunk(oldChunk, newSize + nextSize);
                Unlink(next);
                newSize += nextSize;
                goto split;
            }
        }

        // Grow backwards into a free preceding chunk, taking the following one too when
        // that is needed; the contents move down, so the copy may overlap.
        if ((W(oldChunk + 4) & kPrevInUse) == 0) {
            uint32_t prev = oldChunk - W(oldChunk);
            uint32_t prevSize = Size(prev);
            if (nextUsable) {
                if (next == Top()) {
                    if (uint64_t{nextSize} + prevSize + newSize >= uint64_t{nb} + kMinChunk) {
                        KeepChunk(prev, prevSize + newSize);
                        Unlink(prev);
                        newChunk = prev;
                        newSize += prevSize + nextSize;
                        std::memmove(area_.Base + newChunk + 8, block, oldSize - 4);
                        SetTop(newChunk + nb);
                        W(newChunk + nb + 4) = (newSize - nb) | kPrevInUse;
                        W(newChunk + 4) = (W(newChunk + 4) & kPrevInUse) | nb;
                        return area_.Base + newChunk + 8;
                    }
                } else if (uint64_t{nextSize} + prevSize + newSize >= nb) {
                    KeepChunk(prev, prevSize + newSize + nextSize);
                    Unlink(next);
                    Unlink(prev);
                    newChunk = prev;
                    newSize += nextSize + prevSize;
                    std::memmove(area_.Base + newChunk + 8, block, oldSize - 4);
                    goto split;
                }
            }
            if (uint64_t{prevSize} + newSize >= nb) {
                KeepChunk(prev, prevSize + newSize);
                Unlink(prev);
                newChunk = prev;
                newSize += prevSize;
                std::memmove(area_.Base + newChunk + 8, block, oldSize - 4);
                goto split;
            }
        }

        void* fresh = Alloc(bytes);
        if (fresh == nullptr) return nullptr;
        std::memcpy(fresh, block, oldSize - 4);
        Free(block);
        return fresh;
    }

split:
    if (newSize - nb >= kMinChunk) {
        uint32_t remainder = newChunk + nb;
        uint32_t remainderSize = newSize - nb;
        W(newChunk + 4) = (W(newChunk + 4) & kPrevInUse) | nb;
        W(remainder + 4) = remainderSize | kPrevInUse;
        W(remainder + remainderSize + 4) |= kPrevInUse;
        FreeChunk(remainder);
    } else {
        W(newChunk + 4) = (W(newChunk + 4) & kPrevInUse) | newSize;
        W(newChunk + newSize + 4) |= kPrevInUse;
    }
    return area_.Base + newChunk + 8;
}

SharedHeapUsage SharedHeap::Usage() {
    SharedRegionHeader& header = Header();
    uint64_t freeBytes = Size(Top());
    // A list longer than the region could hold is damaged; the walk stops rather than loop.
    const uint32_t limit = header.RegionSize / kMinChunk + 1;
    for (uint32_t i = 1; i < kSharedBinCount; ++i) {
        uint32_t bin = BinAt(i);
        uint32_t steps = 0;
        for (uint32_t c = W(bin + 8); c != bin && steps < limit; c = W(c + 8), ++steps) {
            freeBytes += Size(c);
        }
    }
    header.BytesInUse = freeBytes > header.HeapSize ? 0 : header.HeapSize - static_cast<uint32_t>(freeBytes);
    return {header.PeakTotal, header.HeapSize, header.BytesInUse};
}

void SharedHeap::MarkFreeSpace(const uint8_t* image, uint32_t length,
                               void (*mark)(void* context, uint32_t from, uint32_t to), void* context) {
    if (length < kSharedHeaderSize) return;
    SharedRegionHeader header;
    std::memcpy(&header, image, sizeof header);
    mark(context, offsetof(SharedRegionHeader, BytesInUse), offsetof(SharedRegionHeader, BytesInUse) + 4);
    if (header.BreakBase == kSharedNoBreakBase) return;
    auto word = [image](uint32_t offset) {
        uint32_t value;
        std::memcpy(&value, image + offset, 4);
        return value;
    };
    const uint32_t brk = header.Break < length ? header.Break : length;
    const uint32_t top = header.Bins[0].Forward;
    if (top < kSharedFirstChunk || top >= brk) return;
    mark(context, top + 8, brk);
    for (uint32_t c = kSharedFirstChunk; c < top;) {
        const uint32_t size = word(c + 4) & ~3u;
        if (size < kMinChunk || uint64_t{c} + size > top) return;
        const uint32_t next = c + size;
        if ((word(next + 4) & kPrevInUse) == 0) mark(context, c + 16, next);
        c = next;
    }
}

bool SharedImageBlocks::Holds(uint32_t block, uint32_t bytes) const {
    if (block < kSharedFirstChunk + 8 || block % 8 != 0 || block / 8 / 64 >= starts_.size()) return false;
    if ((starts_[block / 8 / 64] >> (block / 8 % 64) & 1) == 0) return false;
    uint32_t head;
    std::memcpy(&head, image_ + block - 4, 4);
    return (head & ~3u) - 4 >= bytes;
}

bool SharedHeap::CheckImage(const uint8_t* image, uint64_t length, SharedImageBlocks* blocks) {
    if (length < kSharedHeaderSize) return false;
    SharedRegionHeader header;
    std::memcpy(&header, image, sizeof header);
    if (header.HeapStart != kSharedHeapStart || header.TrimThreshold != kSharedTrimThreshold) return false;
    if (header.Break < kSharedHeapStart || header.Break > header.RegionSize || header.Break > length) {
        return false;
    }
    auto word = [image](uint32_t offset) {
        uint32_t value;
        std::memcpy(&value, image + offset, 4);
        return value;
    };
    const uint32_t brk = header.Break;
    const uint32_t top = header.Bins[0].Forward;
    auto isBin = [](uint32_t offset, uint32_t index) { return offset == BinAt(index); };

    if (header.BreakBase == kSharedNoBreakBase) {
        // Never grown: nothing but the header.
        if (brk != kSharedHeapStart || top != kInitialTop || header.HeapSize != 0) return false;
        for (uint32_t i = 1; i < kSharedBinCount; ++i) {
            if (!isBin(header.Bins[i].Forward, i) || !isBin(header.Bins[i].Back, i)) return false;
        }
        return header.DictRoot == 0;
    }
    if (header.BreakBase != kSharedHeapStart || brk % kSharedPageSize != 0) return false;
    if (top < kSharedFirstChunk || top % 8 != 0 || uint64_t{top} + kMinChunk > brk) return false;
    if (uint64_t{top} + (word(top + 4) & ~3u) != brk || (word(top + 4) & 2u) != 0) return false;

    // Every chunk from the first to top: sizes in bounds, boundary tags of free chunks right.
    // The start of every free chunk is marked, so that each bin entry can be matched to one;
    // the dictionary root must be the block of a chunk in use with room for the whole root.
    std::vector<uint64_t> freeStarts((brk / 8 + 63) / 64, 0);
    auto mark = [&freeStarts](uint32_t c) { freeStarts[c / 8 / 64] |= uint64_t{1} << (c / 8 % 64); };
    auto take = [&freeStarts](uint32_t c) {
        uint64_t bit = uint64_t{1} << (c / 8 % 64);
        bool marked = (freeStarts[c / 8 / 64] & bit) != 0;
        freeStarts[c / 8 / 64] &= ~bit;
        return marked;
    };
    uint32_t freeChunks = 0;
    bool rootFound = header.DictRoot == 0;
    if (blocks != nullptr) {
        blocks->image_ = image;
        blocks->starts_.assign(freeStarts.size(), 0);
    }
    if ((word(kSharedFirstChunk + 4) & kPrevInUse) == 0) return false;
    for (uint32_t c = kSharedFirstChunk; c != top;) {
        uint32_t head = word(c + 4);
        uint32_t size = head & ~3u;
        if ((head & 2u) != 0 || size < kMinChunk || size % 8 != 0 || uint64_t{c} + size > top) return false;
        uint32_t next = c + size;
        bool isFree = (word(next + 4) & kPrevInUse) == 0;
        if (isFree) {
            if (word(next) != size) return false;
            mark(c);
            ++freeChunks;
        } else {
            if (c + 8 == header.DictRoot) rootFound = size - 4 >= kSharedDictRootSize;
            if (blocks != nullptr) blocks->starts_[(c + 8) / 8 / 64] |= uint64_t{1} << ((c + 8) / 8 % 64);
        }
        c = next;
    }
    if (!rootFound) return false;

    // Every bin list: each entry a free chunk not listed before, each link answered by its
    // neighbour; bins 2 and up hold only chunks of their own sizes, under a set block bit, and
    // the last-remainder bin holds at most one chunk. Together the lists hold every free chunk.
    uint32_t listed = 0;
    for (uint32_t i = 1; i < kSharedBinCount; ++i) {
        uint32_t bin = BinAt(i);
        uint32_t previous = bin;
        uint32_t entries = 0;
        for (uint32_t c = header.Bins[i].Forward; c != bin; c = word(c + 8)) {
            if (c < kSharedFirstChunk || c >= top || c % 8 != 0 || !take(c)) return false;
            if (word(c + 12) != previous) return false;
            ++entries;
            ++listed;
            if (i == 1 ? entries > 1
                       : BinIndex(word(c + 4) & ~3u) != i || (header.BinBlockMap & BinBlock(i)) == 0) {
                return false;
            }
            previous = c;
        }
        if (header.Bins[i].Back != previous) return false;
    }
    if (listed != freeChunks) return false;
    return DictRootFits(header.DictRoot, brk);
}

}  // namespace qarn
