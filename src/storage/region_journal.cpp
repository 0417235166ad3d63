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
constexpr uint32_t kSeenSlots = 512;
// A saved range from this size on stands for every later store into it in the step.
constexpr uint32_t kWholeRecord = 64;

struct Range {
    uint32_t Start;
    uint32_t End;
};

struct Seen {
    uint32_t Offset;
    uint32_t Length;
    uint32_t Generation;
};

struct Journal {
    uint8_t* View = nullptr;
    uint32_t RegionSize = 0;
    JournalHeader* Header = nullptr;
    bool Active = false;
    uint32_t Depth = 0;
    uint32_t DataTop = 0;  // area offset of the next saved bytes
    // Ranges needing no record this step, and blocks freed in it.
    Range Skip[kSkipRanges];
    uint32_t SkipCount = 0;
    Range Freed[kSkipRanges];
    uint32_t FreedCount = 0;
    bool FreshOff = false;
    // Region offsets saved this step already (the first record of a byte is the one that counts).
    Seen Cache[kSeenSlots] = {};
    uint32_t Generation = 1;
    uint32_t StopAfter = 0;
    uint32_t Stores = 0;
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
    Fence();
    __atomic_store_n(&J.Header->Entries, value, __ATOMIC_RELEASE);
    Fence();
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
void UndoRecords(uint8_t* region, uint64_t regionBytes, uint8_t* intent) {
    const uint32_t entries = EntryCount();
    for (uint32_t i = entries; i-- > 0;) {
        const JournalEntry entry = *EntryAt(i);
        const uint32_t length = entry.Length & ~kSavedInRegion;
        const uint8_t* saved = (entry.Length & kSavedInRegion) != 0 ? region + entry.Saved : Area() + entry.Saved;
        if ((entry.Length & kSavedInRegion) != 0 && uint64_t{entry.Saved} + length > regionBytes) {
            std::fprintf(stderr, "journal: a copy beyond the image at %u\n", entry.Saved);
            std::abort();
        }
        if (entry.Offset >= J.RegionSize) {
            std::memmove(intent + (entry.Offset - IntentStart()), saved, length);
        } else if (uint64_t{entry.Offset} + length <= regionBytes) {
            std::memmove(region + entry.Offset, saved, length);
        } else {
            std::fprintf(stderr, "journal: a record beyond the image at %u\n", entry.Offset);
            std::abort();
        }
    }
}

void ForgetStep() {
    J.DataTop = sizeof(JournalHeader);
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

void CommitRecords() {
    if (J.Check && J.Active) CheckStep();
    if (J.Header->Entries != 0) SetEntries(0);
    ForgetStep();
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

// Saves bytes at a region offset (already clipped to what records may cover).
void Save(uint32_t offset, const uint8_t* at, uint32_t length) {
    uint32_t entries = J.Header->Entries;
    if ((entries & kJournalOverflowed) != 0) return;
    if (entries > 0) {
        JournalEntry* last = EntryAt(entries - 1);
        // Right after the last record's bytes, in the region and in the area: it grows.
        if ((last->Length & kSavedInRegion) == 0 && uint64_t{last->Offset} + last->Length == offset &&
            last->Saved + last->Length == J.DataTop &&
            uint64_t{J.DataTop} + length <= kJournalBytes - uint64_t{entries} * sizeof(JournalEntry)) {
            std::memcpy(Area() + J.DataTop, at, length);
            Fence();
            __atomic_store_n(&last->Length, last->Length + length, __ATOMIC_RELEASE);
            Fence();
            J.DataTop += length;
            return;
        }
    }
    if (entries >= kMaxEntries ||
        uint64_t{J.DataTop} + length > kJournalBytes - (uint64_t{entries} + 1) * sizeof(JournalEntry)) {
        // Nothing of this step can be undone any more; its commit clears the mark.
        SetEntries(entries | kJournalOverflowed);
        return;
    }
    std::memcpy(Area() + J.DataTop, at, length);
    *EntryAt(entries) = JournalEntry{offset, length, J.DataTop};
    SetEntries(entries + 1);
    J.DataTop += length;
}

}  // namespace

void AttachJournal(uint8_t* view, uint32_t regionSize) {
    J.View = view;
    J.RegionSize = regionSize;
    J.Header = reinterpret_cast<JournalHeader*>(view + regionSize);
    J.Active = false;
    J.Depth = 0;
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
    std::memset(J.Header, 0, sizeof(JournalHeader));
    J.Header->Magic = kJournalMagic;
    Fence();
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
    UndoRecords(J.View, J.RegionSize, reinterpret_cast<uint8_t*>(&J.Header->Intent));
    SetEntries(0);
}

void BeginJournal() {
    if (J.Header == nullptr) return;
    J.Active = true;
    J.Depth = 0;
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

ChangeScope::ChangeScope() { ++J.Depth; }

ChangeScope::~ChangeScope() {
    if (J.Depth > 0 && --J.Depth == 0 && J.Active) CommitRecords();
}

void StepDone() {
    if (!J.Active) return;
    if (J.Depth == 0 || J.DataTop + EntryCount() * sizeof(JournalEntry) > kLargeStep) CommitRecords();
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

void KeepRegionBytes(const void* at, uint32_t bytes) {
    if (!J.Active || bytes == 0) return;
    if (++J.Stores > J.StopAfter && J.StopAfter != 0) platform::KillThisProcess();
    const auto* p = static_cast<const uint8_t*>(at);
    const uint64_t offset = static_cast<uint64_t>(p - J.View);
    uint64_t end = offset + bytes;
    if (end > KeepableEnd()) end = KeepableEnd();
    // The journal's own words are written as they are, never kept.
    if (offset >= J.RegionSize && offset < IntentStart()) return;
    const uint32_t start = static_cast<uint32_t>(offset);
    const uint32_t length = static_cast<uint32_t>(end - offset);
    if (InSkip(start, start + length)) return;
    // Records are remembered by the 16-byte places of their first and last bytes, so a store
    // into a node or a field saved whole before finds it.
    Seen& seen = J.Cache[(start >> 4) % kSeenSlots];
    if (seen.Generation == J.Generation && seen.Offset <= start &&
        uint64_t{start} + length <= uint64_t{seen.Offset} + seen.Length) {
        return;
    }
    Save(start, p, length);
    const Seen saved{start, length, J.Generation};
    J.Cache[(start >> 4) % kSeenSlots] = saved;
    J.Cache[((start + length - 1) >> 4) % kSeenSlots] = saved;
    // A record this large needs no other: its bytes are put back after every later record.
    if (length >= kWholeRecord) AddSkip(start, start + length);
}

void KeepFromCopy(const void* at, const void* copy, uint32_t bytes) {
    if (!J.Active || bytes == 0) return;
    const auto* p = static_cast<const uint8_t*>(at);
    const uint32_t offset = static_cast<uint32_t>(p - J.View);
    const uint32_t source = static_cast<uint32_t>(static_cast<const uint8_t*>(copy) - J.View);
    if (uint64_t{offset} + bytes > J.RegionSize || uint64_t{source} + bytes > J.RegionSize) return;
    // What is written into the copy from now on is kept, so the copy holds these bytes when
    // its record is undone.
    DropSkipsOver(source, source + bytes);
    uint32_t entries = J.Header->Entries;
    if (InSkip(offset, offset + bytes) || (entries & kJournalOverflowed) != 0) return;
    if (entries >= kMaxEntries ||
        uint64_t{J.DataTop} > kJournalBytes - (uint64_t{entries} + 1) * sizeof(JournalEntry)) {
        SetEntries(entries | kJournalOverflowed);
        return;
    }
    *EntryAt(entries) = JournalEntry{offset, bytes | kSavedInRegion, source};
    SetEntries(entries + 1);
    if (!AddSkip(offset, offset + bytes)) {
        // Without room to say so, the stores into it are kept one by one: still sound.
    }
}

void NoteFreshBlock(const void* block, uint32_t bytes) {
    if (!J.Active || J.FreshOff) return;
    const uint32_t start = static_cast<uint32_t>(static_cast<const uint8_t*>(block) - J.View);
    const uint32_t end = start + bytes;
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
    J.StopAfter = stores;
    J.Stores = 0;
}

uint32_t JournalStoresKept() { return J.Stores; }

void SetJournalCheck(bool on) {
    J.Check = on;
    KeepScratchStores = on;
    if (on && J.Active) TakeBefore();
    if (!on) J.Before.clear();
}

}  // namespace qarn
