// The change journal of the shared region (see region_journal.h).
//
// A record is made before its store and counts once Entries says so: its bytes and its entry
// are written first, then Entries, so a process that dies between the two leaves a record that
// was never counted and a store that was never made. Undoing applies the records from the last
// to the first, so each byte ends as the step found it, however often it was written; it can be
// done again after a death half-way, since it only writes saved bytes back.
//
// What a step needs no record for: a block the heap hands out in the step that was free when
// the step began (its bytes meant nothing, and undoing the heap's records frees it again), and
// bytes a copy of the step holds (the copy's record puts them back). A block freed in the step
// may be handed out again in it: its old bytes matter then, so it is never taken as fresh.
#include "storage/region_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process_id.h"
#include "storage/chain_links.h"
#include "storage/page_journal.h"
#include "storage/shared_heap.h"
#include "storage/shared_region_header.h"

namespace qarn {

uintptr_t KeepLow = 0;
uintptr_t KeepHigh = 0;
bool KeepScratchStores = false;

namespace {

constexpr uint32_t kMaxEntries = (kJournalBytes - sizeof(JournalHeader)) / sizeof(JournalEntry);
// A step of a long change commits once its records take this much of the area.
constexpr uint32_t kLargeStep = kJournalBytes / 4;
constexpr uint32_t kSkipRanges = 32;
constexpr uint32_t kSeenSlots = 1024;
// A saved range from this size on stands for every later store into it in the step.
constexpr uint32_t kWholeRecord = 64;
// A range of up to this many 16-byte places is remembered at each of them.
constexpr uint32_t kRememberedPlaces = 16;
// A copy of up to this many bytes is saved as a record of its own.
constexpr uint32_t kSavedByValue = 16 * (kRememberedPlaces - 1);
// No record ends there: the region and the journal lie below 4 GB less the area.
constexpr uint32_t kNoGrowth = 0xFFFFFFFFu;

struct Range {
    uint32_t Start;
    uint32_t End;
};

// What the step has saved of one 16-byte place of the region, a bit per byte: fields side by
// side in a place (a row's link words and flags, the nodes of a pool) are saved one by one,
// and each is found again whichever was saved last.
struct Seen {
    uint32_t Place;
    uint16_t Generation;
    uint16_t Bytes;
};

struct Journal {
    uint8_t* View = nullptr;
    uint32_t RegionSize = 0;
    JournalHeader* Header = nullptr;
    bool Active = false;
    uint32_t Depth = 0;
    uint32_t DataTop = 0;  // area offset of the next saved bytes
    // What this process last wrote into the area's header and where the next record goes:
    // the count (with its mark), the bytes left between the saved bytes and the entries, and
    // the region offset right after the last record while that record may grow (kNoGrowth when
    // not).
    uint32_t Count = 0;
    uint32_t Room = 0;
    uint32_t GrowsAt = kNoGrowth;
    // Region offsets from here on were free space when the step began (the top chunk past its
    // size word, and what lies past the break): nothing written there needs a record.
    uint32_t FreshFloor = kNoGrowth;
    // Ranges needing no record this step, and blocks freed in it.
    Range Skip[kSkipRanges];
    uint32_t SkipCount = 0;
    Range Freed[kSkipRanges];
    uint32_t FreedCount = 0;
    bool FreshOff = false;
    // Region offsets saved this step already (the first record of a byte is the one that counts).
    Seen Cache[kSeenSlots] = {};
    uint16_t Generation = 1;
    // The stores left before the one that ends the process (tests; never 0 when none does),
    // and what it was set to.
    uint64_t StopCountdown = ~uint64_t{0};
    uint64_t StopSetAt = ~uint64_t{0};
    uint32_t (*StoreHook)(void*) = nullptr;
    void* StoreHookContext = nullptr;
    bool Check = false;
    std::vector<uint8_t> Before;  // the region as the step found it, while checking
    JournalIntent IntentBefore = {};
};

Journal J;

uint8_t* Area() { return J.View + J.RegionSize; }
JournalEntry* EntryAt(uint32_t index) {
    return reinterpret_cast<JournalEntry*>(Area() + kJournalBytes) - (index + 1);
}
uint32_t EntryCount() { return J.Header->Entries & ~kJournalOverflowed; }

// The region offsets a record may put bytes back at: the region, and the intent.
uint64_t IntentStart() { return uint64_t{J.RegionSize} + offsetof(JournalHeader, Intent); }
uint64_t KeepableEnd() { return uint64_t{J.RegionSize} + sizeof(JournalHeader); }

// Orders the stores before it ahead of the stores after it. A process that is killed stops at
// one instruction, with every store before it made and none after, and whoever reads the
// journal next does so after taking the mutex; so the order of stores is all that matters, and
// a full barrier (which costs a locked instruction per record) would add nothing.
void Fence() { __atomic_thread_fence(__ATOMIC_RELEASE); }

void SetEntries(uint32_t value) {
    GuardJournalStore(&J.Header->Entries, sizeof J.Header->Entries);
    Fence();
    __atomic_store_n(&J.Header->Entries, value, __ATOMIC_RELEASE);
    Fence();
    J.Count = value;
}

bool EntryIsSound(const JournalEntry& entry, uint32_t entries) {
    const uint32_t length = entry.Length & ~kSavedInRegion;
    const uint64_t end = uint64_t{entry.Offset} + length;
    const bool inRegion = end <= J.RegionSize;
    const bool inIntent = entry.Offset >= IntentStart() && end <= KeepableEnd();
    if (!inRegion && !inIntent) return false;
    if ((entry.Length & kSavedInRegion) != 0) return uint64_t{entry.Saved} + length <= J.RegionSize;
    const uint64_t dataEnd = kJournalBytes - uint64_t{entries} * sizeof(JournalEntry);
    return entry.Saved >= sizeof(JournalHeader) && uint64_t{entry.Saved} + length <= dataEnd;
}

// Applies the records, last first, to a region image (regionBytes of it from offset 0) and its
// intent; a record beyond the image is a fault of the caller (the image must hold what it covers).
// The records that hold the heap's header hold the flush sequence too, which a flush may have
// moved on since: it is left as it is.
void UndoRecords(uint8_t* region, uint64_t regionBytes, uint8_t* intent) {
    const uint32_t entries = EntryCount();
    constexpr uint32_t kSequenceAt = offsetof(SharedRegionHeader, FlushSequence);
    uint32_t sequence = 0;
    if (regionBytes >= kSequenceAt + sizeof sequence) std::memcpy(&sequence, region + kSequenceAt, sizeof sequence);
    for (uint32_t i = entries; i-- > 0;) {
        const JournalEntry entry = *EntryAt(i);
        const uint32_t length = entry.Length & ~kSavedInRegion;
        const uint8_t* saved = (entry.Length & kSavedInRegion) != 0 ? region + entry.Saved : Area() + entry.Saved;
        if ((entry.Length & kSavedInRegion) != 0 && uint64_t{entry.Saved} + length > regionBytes) {
            std::fprintf(stderr, "journal: a copy beyond the image at %u\n", entry.Saved);
            std::abort();
        }
        if (entry.Offset >= J.RegionSize) {
            GuardJournalStore(intent + (entry.Offset - IntentStart()), length);
            std::memmove(intent + (entry.Offset - IntentStart()), saved, length);
        } else if (uint64_t{entry.Offset} + length <= regionBytes) {
            GuardStore(region + entry.Offset, length);
            std::memmove(region + entry.Offset, saved, length);
        } else {
            std::fprintf(stderr, "journal: a record beyond the image at %u\n", entry.Offset);
            std::abort();
        }
    }
    if (regionBytes >= kSequenceAt + sizeof sequence) std::memcpy(region + kSequenceAt, &sequence, sizeof sequence);
}

// The same bytes the step check takes for free space.
uint32_t TopSpaceStart() { return RegionFreeFrom(J.View, J.RegionSize); }

void ForgetStep() {
    J.FreshFloor = J.Active ? TopSpaceStart() : kNoGrowth;
    J.DataTop = sizeof(JournalHeader);
    J.Room = kJournalBytes - sizeof(JournalHeader) - (J.Count & ~kJournalOverflowed) * sizeof(JournalEntry);
    J.GrowsAt = kNoGrowth;
    J.SkipCount = 0;
    J.FreedCount = 0;
    J.FreshOff = false;
    if (++J.Generation == 0) {
        std::memset(J.Cache, 0, sizeof J.Cache);
        J.Generation = 1;
    }
}

uint32_t RegionBreak() { return reinterpret_cast<const SharedRegionHeader*>(J.View)->Break; }

void TakeBefore() {
    J.Before.assign(J.View, J.View + RegionBreak());
    J.IntentBefore = J.Header->Intent;
}

void MarkExempt(void* context, uint32_t from, uint32_t to) {
    static_cast<std::vector<Range>*>(context)->push_back(Range{from, to});
}

// The first byte from `from` up to `to` where two images differ, or `to`.
uint32_t FirstDifference(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t to) {
    if (from >= to || std::memcmp(a + from, b + from, to - from) == 0) return to;
    while (a[from] == b[from]) ++from;
    return from;
}

// The step's records undone over a copy must give the region as the step found it: every byte
// the heap gives meaning to (free space means nothing), and the intent.
void CheckStep() {
    uint64_t size = J.Before.size();
    const uint32_t entries = EntryCount();
    for (uint32_t i = 0; i < entries; ++i) {
        const JournalEntry entry = *EntryAt(i);
        const uint64_t end = uint64_t{entry.Offset} + (entry.Length & ~kSavedInRegion);
        if (entry.Offset < J.RegionSize && end > size) size = end;
    }
    if (RegionBreak() > size) size = RegionBreak();
    std::vector<uint8_t> image(J.View, J.View + size);
    JournalIntent intent = J.Header->Intent;
    UndoRecords(image.data(), image.size(), reinterpret_cast<uint8_t*>(&intent));
    // A flush inside the step moves the sequence on, which no undo takes back.
    constexpr uint32_t kSequenceAt = offsetof(SharedRegionHeader, FlushSequence);
    if (J.Before.size() >= kSequenceAt + 4 && image.size() >= kSequenceAt + 4) {
        std::memcpy(image.data() + kSequenceAt, J.Before.data() + kSequenceAt, 4);
    }
    std::vector<Range> exempt;
    const uint32_t before = static_cast<uint32_t>(J.Before.size());
    SharedHeap::MarkFreeSpace(J.Before.data(), before, MarkExempt, &exempt);
    std::sort(exempt.begin(), exempt.end(), [](const Range& a, const Range& b) { return a.Start < b.Start; });
    exempt.push_back(Range{before, before});
    uint32_t from = 0;
    for (const Range& skip : exempt) {
        const uint32_t to = skip.Start < before ? skip.Start : before;
        const uint32_t b = FirstDifference(image.data(), J.Before.data(), from, to);
        if (b < to) {
            uint32_t chunk = kSharedFirstChunk, chunkSize = 0;
            while (chunk < before) {
                std::memcpy(&chunkSize, J.Before.data() + chunk + 4, 4);
                chunkSize &= ~3u;
                if (chunkSize < 16 || chunk + chunkSize > b) break;
                chunk += chunkSize;
            }
            std::fprintf(stderr, "journal: a store at region offset %u (break %u) has no record; block %u of %u, at %u\n",
                         b, before, chunk + 8, chunkSize, b - chunk - 8);
            std::abort();
        }
        if (skip.End > from) from = skip.End;
    }
    if (std::memcmp(&intent, &J.IntentBefore, sizeof intent) != 0) {
        std::fprintf(stderr, "journal: a store into the intent has no record\n");
        std::abort();
    }
}

// Whether the step stored nothing into the region: no record, and no range it would need
// none for (the heap keeps words of every block it hands out). The local store's changes
// commit such steps.
bool StepIsEmpty() {
    return J.Count == 0 && J.DataTop == sizeof(JournalHeader) && J.SkipCount == 0 && J.FreedCount == 0 && !J.FreshOff;
}

// A committed step is a point where no store that a guard of the page journal covered is
// still to come: the page journal's epoch may end there.
void CommitRecords() {
    if (J.Check && J.Active) {
        CheckStep();
        CheckPageImages();
    } else if (J.Active && StepIsEmpty()) {
        if (PageJournalFilling()) FlushPages(true);
        return;
    }
    if (J.Header->Entries != 0) SetEntries(0);
    ForgetStep();
    if (PageJournalFilling()) FlushPages(true);
    if (J.Check && J.Active) TakeBefore();
}

bool InSkip(uint32_t start, uint32_t end) {
    for (uint32_t i = 0; i < J.SkipCount; ++i)
        if (start >= J.Skip[i].Start && end <= J.Skip[i].End) return true;
    return false;
}

bool AddSkip(uint32_t start, uint32_t end) {
    if (J.SkipCount == kSkipRanges) return false;
    J.Skip[J.SkipCount++] = Range{start, end};
    return true;
}

void DropSkipsOver(uint32_t start, uint32_t end) {
    for (uint32_t i = 0; i < J.SkipCount;) {
        if (J.Skip[i].Start < end && start < J.Skip[i].End) J.Skip[i] = J.Skip[--J.SkipCount];
        else ++i;
    }
}

// The bits of the bytes from..to (to included) of a place.
inline uint32_t PlaceBytes(uint32_t from, uint32_t to) { return (2u << to) - (1u << from); }

inline bool PlaceSeen(uint32_t place, uint32_t bytes) {
    const Seen& seen = J.Cache[place % kSeenSlots];
    return seen.Place == place && seen.Generation == J.Generation && (seen.Bytes & bytes) == bytes;
}

inline void MarkSeen(uint32_t place, uint32_t bytes) {
    Seen& seen = J.Cache[place % kSeenSlots];
    if (seen.Place == place && seen.Generation == J.Generation) seen.Bytes = static_cast<uint16_t>(seen.Bytes | bytes);
    else seen = Seen{place, J.Generation, static_cast<uint16_t>(bytes)};
}

// Whether a record of this step holds these bytes already (a range of one or two places; a
// longer one is looked up by AllSeenLong).
inline bool AllSeen(uint32_t start, uint32_t end) {
    const uint32_t first = start >> 4;
    const uint32_t last = (end - 1) >> 4;
    if (first == last) return PlaceSeen(first, PlaceBytes(start & 15, (end - 1) & 15));
    return last == first + 1 && PlaceSeen(first, PlaceBytes(start & 15, 15)) &&
           PlaceSeen(last, PlaceBytes(0, (end - 1) & 15));
}

bool AllSeenLong(uint32_t start, uint32_t end) {
    const uint32_t first = start >> 4;
    const uint32_t last = (end - 1) >> 4;
    if (last - first < 2 || last - first >= kRememberedPlaces) return false;
    if (!PlaceSeen(first, PlaceBytes(start & 15, 15)) || !PlaceSeen(last, PlaceBytes(0, (end - 1) & 15))) return false;
    for (uint32_t place = first + 1; place < last; ++place)
        if (!PlaceSeen(place, 0xFFFF)) return false;
    return true;
}

// Bytes a record of this step holds already, so that later stores into them need none: a
// range of few places is remembered at every place; a larger one at its first and last place,
// and among the ranges that need no record (it is longer than kWholeRecord).
void RememberPlaces(uint32_t start, uint32_t end, uint32_t first, uint32_t last) {
    MarkSeen(first, PlaceBytes(start & 15, 15));
    MarkSeen(last, PlaceBytes(0, (end - 1) & 15));
    if (last - first < kRememberedPlaces) {
        for (uint32_t place = first + 1; place < last; ++place) MarkSeen(place, 0xFFFF);
        return;
    }
    static_assert(16 * (kRememberedPlaces - 1) >= kWholeRecord, "a range of more places is a whole record");
    AddSkip(start, end);
}

inline void Remember(uint32_t start, uint32_t length) {
    const uint32_t end = start + length;
    const uint32_t first = start >> 4;
    const uint32_t last = (end - 1) >> 4;
    if (first == last) MarkSeen(first, PlaceBytes(start & 15, (end - 1) & 15));
    else RememberPlaces(start, end, first, last);
}

// Forgets what the step remembers of these bytes: stores into them need records again.
void Forget(uint32_t start, uint32_t length) {
    const uint32_t first = start >> 4;
    const uint32_t last = (start + length - 1) >> 4;
    if (last - first >= kSeenSlots) {
        if (++J.Generation == 0) {
            std::memset(J.Cache, 0, sizeof J.Cache);
            J.Generation = 1;
        }
        return;
    }
    for (uint32_t place = first; place <= last; ++place) {
        Seen& seen = J.Cache[place % kSeenSlots];
        if (seen.Place == place) seen.Generation = 0;
    }
}

// The saved bytes of a record: most are a word or a few, which a call to memcpy would cost
// more than the copy itself.
inline void CopySaved(uint8_t* to, const uint8_t* from, uint32_t length) {
    if (length >= 8 && length <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4 && length < 8) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else {
        std::memcpy(to, from, length);
    }
}

// Saves bytes at a region offset (already clipped to what records may cover).
// The journal's own words are read once: the stores into the area could be stores into them
// as far as the compiler knows, which would read each of them again after every one.
inline void Save(uint32_t offset, const uint8_t* at, uint32_t length) {
    const uint32_t entries = J.Count;
    if ((entries & kJournalOverflowed) != 0) return;
    uint8_t* const area = Area();
    const uint32_t dataTop = J.DataTop;
    const uint32_t room = J.Room;
    JournalEntry* const end = reinterpret_cast<JournalEntry*>(area + kJournalBytes);
    // Right after the last record's bytes, in the region and in the area: it grows.
    if (offset == J.GrowsAt && length <= room) {
        JournalEntry* last = end - entries;
        const uint32_t grown = last->Length + length;
        GuardJournalStore(area + dataTop, length);
        CopySaved(area + dataTop, at, length);
        GuardJournalStore(&last->Length, sizeof last->Length);
        Fence();
        __atomic_store_n(&last->Length, grown, __ATOMIC_RELEASE);
        Fence();
        J.DataTop = dataTop + length;
        J.Room = room - length;
        J.GrowsAt = offset + length;
        return;
    }
    if (entries >= kMaxEntries || uint64_t{length} + sizeof(JournalEntry) > room) {
        // Nothing of this step can be undone any more; its commit clears the mark.
        SetEntries(entries | kJournalOverflowed);
        return;
    }
    GuardJournalStore(area + dataTop, length);
    CopySaved(area + dataTop, at, length);
    GuardJournalStore(end - (entries + 1), sizeof(JournalEntry));
    *(end - (entries + 1)) = JournalEntry{offset, length, dataTop};
    SetEntries(entries + 1);
    J.DataTop = dataTop + length;
    J.Room = room - length - static_cast<uint32_t>(sizeof(JournalEntry));
    J.GrowsAt = offset + length;
}

}  // namespace

void AttachJournal(uint8_t* view, uint32_t regionSize) {
    KeepLow = KeepHigh = 0;
    J.View = view;
    J.RegionSize = regionSize;
    J.Header = reinterpret_cast<JournalHeader*>(view + regionSize);
    J.Active = false;
    J.Depth = 0;
    J.Count = 0;
    ForgetStep();
}

void DetachJournal() {
    KeepLow = KeepHigh = 0;
    J.View = nullptr;
    J.Header = nullptr;
    J.RegionSize = 0;
    J.Active = false;
    J.Depth = 0;
    J.Before.clear();
}

void FormatJournal() {
    GuardJournalStore(J.Header, sizeof(JournalHeader));
    std::memset(J.Header, 0, sizeof(JournalHeader));
    J.Header->Magic = kJournalMagic;
    Fence();
}

uint32_t RegionFreeFrom(const uint8_t* view, uint32_t regionSize) {
    const auto* header = reinterpret_cast<const SharedRegionHeader*>(view);
    const uint32_t brk = header->Break < regionSize ? header->Break : regionSize;
    const uint32_t top = header->Bins[0].Forward;
    if (header->BreakBase == kSharedNoBreakBase || top < kSharedFirstChunk || top >= brk) return brk;
    return top + 8;
}

void JournalRecordsSpan(uint32_t* dataEnd, uint32_t* entriesFrom) {
    *dataEnd = sizeof(JournalHeader);
    *entriesFrom = kJournalBytes;
    if (J.Header == nullptr || J.Header->Magic != kJournalMagic) return;
    const uint32_t entries = EntryCount() < kMaxEntries ? EntryCount() : kMaxEntries;
    *entriesFrom = kJournalBytes - entries * static_cast<uint32_t>(sizeof(JournalEntry));
    for (uint32_t i = 0; i < entries; ++i) {
        const JournalEntry entry = *EntryAt(i);
        if ((entry.Length & kSavedInRegion) != 0) continue;
        const uint64_t end = uint64_t{entry.Saved} + entry.Length;
        if (end > *dataEnd) *dataEnd = end < *entriesFrom ? static_cast<uint32_t>(end) : *entriesFrom;
    }
}

bool JournalHasWork() {
    return J.Header != nullptr && J.Header->Magic == kJournalMagic &&
           (J.Header->Entries != 0 || J.Header->Intent.Kind != INTENT_NONE);
}

bool JournalHasIntent() {
    return J.Header != nullptr && J.Header->Magic == kJournalMagic && J.Header->Intent.Kind != INTENT_NONE;
}

bool JournalIsSound() {
    if (J.Header == nullptr || J.Header->Magic != kJournalMagic) return true;
    const uint32_t entries = J.Header->Entries;
    if ((entries & kJournalOverflowed) != 0 || entries > kMaxEntries) return false;
    for (uint32_t i = 0; i < entries; ++i)
        if (!EntryIsSound(*EntryAt(i), entries)) return false;
    return true;
}

void UndoJournal() {
    if (J.Header == nullptr || J.Header->Magic != kJournalMagic || J.Header->Entries == 0) return;
    // The bytes put back may be any chain's.
    CountChainChange();
    UndoRecords(J.View, J.RegionSize, reinterpret_cast<uint8_t*>(&J.Header->Intent));
    SetEntries(0);
}

void BeginJournal() {
    if (J.Header == nullptr) return;
    J.Active = true;
    J.Depth = 0;
    // Whatever a holder before left was undone before this process could begin.
    J.Count = J.Header->Entries;
    ForgetStep();
    KeepLow = reinterpret_cast<uintptr_t>(J.View);
    KeepHigh = reinterpret_cast<uintptr_t>(J.View) + KeepableEnd();
    if (J.Check) TakeBefore();
}

void EndJournal() {
    if (!J.Active) return;
    if (J.Check && J.Depth != 0) {
        std::fprintf(stderr, "journal: the mutex let go inside a change\n");
        std::abort();
    }
    CommitRecords();
    J.Active = false;
    J.Depth = 0;
    KeepLow = KeepHigh = 0;
    J.Before.clear();
}

bool JournalActive() { return J.Active; }

JournalIntent* ActiveIntent(const uint8_t* storeBase) {
    return J.Active && storeBase == J.View ? &J.Header->Intent : nullptr;
}

namespace {

// The end of a scope that holds the step: the outermost one commits it.
void LeaveScope() {
    if (J.Depth > 0 && --J.Depth == 0 && J.Active) CommitRecords();
}

}  // namespace

ChangeScope::ChangeScope() { ++J.Depth; }

ChangeScope::~ChangeScope() { LeaveScope(); }

StepBatch::StepBatch(bool on) : on_(on) {
    if (on_) ++J.Depth;
}

StepBatch::~StepBatch() {
    if (on_) LeaveScope();
}

void StepDone() {
    if (!J.Active) return;
    if (J.Depth == 0 || J.DataTop + EntryCount() * sizeof(JournalEntry) > kLargeStep || PageJournalFilling()) {
        CommitRecords();
    }
}

void CommitStep() {
    if (J.Active) CommitRecords();
}

bool StoreJournaled(const uint8_t* storeBase) { return J.Active && storeBase == J.View; }

bool JournalRoomFor(const uint8_t* storeBase, uint64_t bytes) {
    if (!J.Active || storeBase != J.View) return true;
    const uint64_t used = J.DataTop + uint64_t{EntryCount()} * sizeof(JournalEntry);
    // A quarter of the area is the most one row may take, so an update that takes its old
    // keys away and adds its new ones fits whatever the step holds already.
    return bytes <= kJournalBytes / 4 && used + bytes <= kJournalBytes;
}

JournalIntent* OpenIntent(const uint8_t* storeBase, uint32_t kind, Link table) {
    JournalIntent* intent = ActiveIntent(storeBase);
    if (intent == nullptr) return nullptr;
    if (intent->Kind == kind && intent->Table == table) return intent;
    if (intent->Kind != INTENT_NONE) return nullptr;
    Keep(intent, sizeof *intent);
    std::memset(intent, 0, sizeof *intent);
    intent->Kind = kind;
    intent->Table = table;
    return intent;
}

void CloseIntent(const uint8_t* storeBase, uint32_t kind, Link table) {
    JournalIntent* intent = ActiveIntent(storeBase);
    if (intent == nullptr || intent->Kind != kind || intent->Table != table) return;
    Keep(intent, sizeof *intent);
    std::memset(intent, 0, sizeof *intent);
    StepDone();
}

IntentScope::IntentScope(const uint8_t* storeBase, uint32_t kind, Link table)
    : base_(storeBase), kind_(kind), table_(table), intent_(OpenIntent(storeBase, kind, table)) {}

IntentScope::~IntentScope() {
    if (intent_ != nullptr) CloseIntent(base_, kind_, table_);
}

bool IntentStands(const uint8_t* storeBase, uint32_t kind) {
    const JournalIntent* intent = ActiveIntent(storeBase);
    return intent != nullptr && intent->Kind == kind;
}

namespace {

// The store the tests stop at: the process ends there, or their hook runs.
[[gnu::noinline]] void StoreCountReached() {
    if (J.StoreHook == nullptr) platform::KillThisProcess();
    const uint32_t next = J.StoreHook(J.StoreHookContext);
    J.StopCountdown = next != 0 ? next : 1;
}

// Keeps bytes at a region offset (already clipped to what records may cover) that no record of
// the step holds as far as AllSeen knows.
[[gnu::noinline]] void KeepUnseen(uint32_t start, const uint8_t* p, uint32_t length) {
    if ((start & 15) + length > 32 && AllSeenLong(start, start + length)) return;
    if (J.SkipCount != 0 && InSkip(start, start + length)) return;
    Save(start, p, length);
    // The record needs no other: its bytes are put back after every later record.
    Remember(start, length);
}

inline void KeepRange(uint32_t start, const uint8_t* p, uint32_t length) {
    // Saved already in this step (Remember), so a store into a node or a field saved whole
    // before finds it. That look costs less than the ranges that need no record, so it comes
    // first.
    if (AllSeen(start, start + length)) return;
    KeepUnseen(start, p, length);
}

// A store that reaches past the region: into the journal's intent, which is kept like the
// region, or into the journal's own words, which are written as they are.
[[gnu::noinline]] void KeepBeyondRegion(const uint8_t* p, uint64_t offset, uint32_t bytes) {
    GuardJournalStore(p, bytes);
    uint64_t end = offset + bytes;
    if (end > KeepableEnd()) end = KeepableEnd();
    if (offset >= J.RegionSize && offset < IntentStart()) return;
    KeepRange(static_cast<uint32_t>(offset), p, static_cast<uint32_t>(end - offset));
}

}  // namespace

// Reached only while journaling: KeepLow and KeepHigh hold the region otherwise. Most stores
// find their bytes saved or free, so that path is a few tests, and the rest goes on elsewhere.
void KeepRegionBytes(const void* at, uint32_t bytes) {
    if (bytes == 0) return;
    if (--J.StopCountdown == 0) StoreCountReached();
    const auto* p = static_cast<const uint8_t*>(at);
    const uint64_t offset = static_cast<uint64_t>(p - J.View);
    if (offset + bytes > J.RegionSize) return KeepBeyondRegion(p, offset, bytes);
    GuardStore(p, bytes);
    const uint32_t start = static_cast<uint32_t>(offset);
    // Free space when the step began: what it held means nothing.
    if (start >= J.FreshFloor) return;
    // Saved already in this step (Remember), when the bytes lie in one or two places.
    const uint32_t within = start & 15;
    if (within + bytes <= 32) {
        const uint64_t need = ((uint64_t{1} << bytes) - 1) << within;
        const uint32_t first = start >> 4;
        if (PlaceSeen(first, static_cast<uint32_t>(need & 0xFFFF)) &&
            (need >> 16 == 0 || PlaceSeen(first + 1, static_cast<uint32_t>(need >> 16)))) {
            return;
        }
    }
    KeepUnseen(start, p, bytes);
}

void KeepFromCopy(const void* at, const void* copy, uint32_t bytes) {
    if (!J.Active || bytes == 0) return;
    const auto* p = static_cast<const uint8_t*>(at);
    const uint32_t offset = static_cast<uint32_t>(p - J.View);
    const uint32_t source = static_cast<uint32_t>(static_cast<const uint8_t*>(copy) - J.View);
    if (uint64_t{offset} + bytes > J.RegionSize || uint64_t{source} + bytes > J.RegionSize) return;
    // A few places are saved as they are: cheaper than a copy kept as it stands, which takes
    // the blocks of the step below it out of the free space (a row updated in a transaction
    // then keeps the links and flags of its copy and of the copy before it).
    if (bytes <= kSavedByValue) {
        if (offset < J.FreshFloor) KeepRange(offset, p, bytes);
        return;
    }
    // What is written into the copy from now on is kept, so the copy holds these bytes when
    // its record is undone.
    DropSkipsOver(source, source + bytes);
    Forget(source, bytes);
    if (source + bytes > J.FreshFloor) J.FreshFloor = source + bytes;
    const uint32_t entries = J.Count;
    if (InSkip(offset, offset + bytes) || (entries & kJournalOverflowed) != 0) return;
    if (entries >= kMaxEntries || J.Room < sizeof(JournalEntry)) {
        SetEntries(entries | kJournalOverflowed);
        return;
    }
    GuardJournalStore(EntryAt(entries), sizeof(JournalEntry));
    *EntryAt(entries) = JournalEntry{offset, bytes | kSavedInRegion, source};
    SetEntries(entries + 1);
    J.Room -= static_cast<uint32_t>(sizeof(JournalEntry));
    J.GrowsAt = kNoGrowth;
    // Where the step cannot say so, the stores into it are kept one by one: still sound.
    Remember(offset, bytes);
}

void NoteFreshBlock(const void* block, uint32_t bytes) {
    if (!J.Active || J.FreshOff) return;
    const uint32_t start = static_cast<uint32_t>(static_cast<const uint8_t*>(block) - J.View);
    const uint32_t end = start + bytes;
    if (start >= J.FreshFloor) return;
    for (uint32_t i = 0; i < J.FreedCount; ++i)
        if (J.Freed[i].Start < end && start < J.Freed[i].End) return;
    AddSkip(start, end);
}

void NoteFreedBlock(const void* block, uint32_t bytes) {
    if (!J.Active) return;
    const uint32_t start = static_cast<uint32_t>(static_cast<const uint8_t*>(block) - J.View);
    const uint32_t end = start + bytes;
    DropSkipsOver(start, end);
    if (J.FreedCount == kSkipRanges) {
        // No room to remember it: no block is taken as fresh for the rest of the step.
        J.FreshOff = true;
        return;
    }
    J.Freed[J.FreedCount++] = Range{start, end};
}

void SetJournalStopAfter(uint32_t stores) {
    J.StoreHook = nullptr;
    J.StopCountdown = J.StopSetAt = stores != 0 ? uint64_t{stores} + 1 : ~uint64_t{0};
}

void SetJournalStoreHook(uint32_t (*hook)(void* context), void* context, uint32_t stores) {
    J.StoreHook = hook;
    J.StoreHookContext = context;
    J.StopCountdown = J.StopSetAt = hook != nullptr && stores != 0 ? stores : ~uint64_t{0};
}

uint32_t JournalStoresKept() { return static_cast<uint32_t>(J.StopSetAt - J.StopCountdown); }

void SetJournalCheck(bool on) {
    J.Check = on;
    KeepScratchStores = on;
    SetPageJournalCheck(on);
    if (on && J.Active) TakeBefore();
    if (!on) J.Before.clear();
}

}  // namespace qarn
