// The page journal of a database file (see page_journal.h).
//
// Why the order of the writes to the disk keeps every moment safe. After the system stops,
// the disk holds each page as the last write to the disk that covered it left it, or as any
// store after that made it, page by page in no order; a sector is written whole or not at
// all, a page need not be (so an image carries a check, and a word that must change alone,
// the flush sequence, has a write of its own). A commit's flush is FlushPages.
//
// - Within an epoch. The first store into a page after the flush is made only once the page's
//   image and its tag are on the disk (Protect); a guard comes before every store. So each
//   page the disk may hold otherwise than the flush left it has a sound image in the half of
//   the epoch's sequence, and putting the images back gives the flushed state, whatever was
//   written back meanwhile. An image being written when the system stopped is of a page no
//   store has changed yet: sound or torn, the page is as it was; the images are read up to
//   the first that fails its check, and each is on the disk before the next is taken. Stores
//   without an image change only bytes that meant nothing as the epoch began (the heap's free
//   space on top and past the break, the change journal past what its header counted) or that
//   no repaired file trusts (the attach count, the usage figure, the scratch marks of node
//   sets, which the next opener clears).
// - The end of an epoch (FlushPages). First the region and the change journal go to the disk,
//   and with them the other half: its header, tagged with the next sequence, and the images it
//   takes again (of pages as they are now, likely to be stored into next). The header still
//   names the ending epoch, whose half is untouched: the system stopping in this write gives
//   the ending epoch's flush back. Then the sequence moves on, the only change to its page,
//   and goes to the disk alone: from then on the new half counts, whose images are of the
//   state just written. A commit returns after both, so its transaction is in every state the
//   disk gives back from then on. Nothing is stored between the two writes.
// - Inside a change. An epoch may also end where a step of the change journal is committed
//   (no guarded store is still to come there), once the half is half full: the state written
//   then is a state the change journal repairs. A step that outgrows the other half still goes
//   on, after the disk has learnt that the half overflowed: such a file is refused, not given
//   back half repaired.
// - Between commits. Statements outside transactions and the steps of an open transaction
//   store under the same rule; what is given back is the last flush, where the change
//   journal's header finishes what was under way (a commit's intent) or holds nothing, so an
//   open transaction is as if it never began and its dead writer's locks clear as ever.
// - An opening (ClearPageJournal, StartPageJournal). Before the opening stores anything, the
//   halves' headers are cleared on the disk; a repair first writes the images it put back.
//   Then the opening's stores (the attach count, the region size and the change journal's
//   header), the next sequence and a new half go to the disk together: whichever of them the
//   disk holds, no image of an earlier opening counts, and no guarded store comes before all
//   are there.
// - The last close (FlushForClose). The region and the change journal go to the disk, then the
//   header that says the file was closed, then the file is cut: should the system stop before
//   that header is on the disk, the file is repaired to its last flush.
//
// The processes that share the region share the journal: the half's header says how many
// images there are and what the epoch needs none for, and each process keeps its own set of the
// pages imaged, taken up again as it takes the mutex. Whether the writer ended with the system
// is told by the start of the system the half was begun in (platform/boot_stamp.h): the
// system's cache of the file outlives a process, so a file whose writer was only killed has
// every store and is repaired by the change journal alone, as it always was.
#include "storage/page_journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/boot_stamp.h"
#include "storage/shared_region_header.h"

namespace qarn {

PageGuard Guard = {0, 0, 0, 0, ~0u};

namespace {

// Set slots: more than twice the images of an epoch, so that a lookup ends soon.
constexpr uint32_t kSetSlots = 1024;
static_assert(kSetSlots > 3 * kImagesPerHalf);
// The most images a flush takes anew of the pages the epoch ending stored into.
constexpr uint32_t kAgainImages = 48;

constexpr uint32_t kNoPage = 0xFFFFFFFFu;
// Header words that change without an image: no reader of a repaired file trusts them.
constexpr uint32_t kSequenceAt = offsetof(SharedRegionHeader, FlushSequence);

struct Journal {
    platform::SharedMapping* Mapping = nullptr;  // null while off
    uint8_t* View = nullptr;
    uint32_t RegionSize = 0;
    uint32_t DurableEnd = 0;  // the region and the change journal: what images are of
    uint32_t Sequence = 0;    // the epoch the set is of
    uint32_t TakenUp = 0;     // of its tags, how many are in the set
    uint32_t Set[kSetSlots] = {};  // page + 1; 0 for none
    uint16_t SetTag[kSetSlots] = {};  // the page's tag in the half
    uint32_t LastPage = kNoPage;
    // The images a half may hold (fewer in tests); at half of them the epoch ends at the next
    // step committed, and the rest holds the pages of a change until then.
    uint32_t Room = kImagesPerHalf;
    bool Check = false;
    std::vector<uint8_t> Flushed;  // the file as the epoch began, while checking
    void (*Hook)(void*, uint32_t, uint32_t, bool) = nullptr;
    void* HookContext = nullptr;
};

Journal P;

SharedRegionHeader* HeaderOf(uint8_t* view) { return reinterpret_cast<SharedRegionHeader*>(view); }

uint32_t NextSequence(uint32_t sequence) { return sequence + 1 == 0 ? 2 : sequence + 1; }

// The halves lie after the change journal; the one of an epoch is chosen by its sequence.
uint64_t HalfOffset(uint32_t regionSize, uint32_t sequence) {
    return uint64_t{regionSize} + kJournalBytes + uint64_t{sequence & 1} * kHalfBytes;
}
PageJournalHalf* HalfAt(uint8_t* image, uint32_t regionSize, uint32_t sequence) {
    return reinterpret_cast<PageJournalHalf*>(image + HalfOffset(regionSize, sequence));
}
uint8_t* ImageAt(PageJournalHalf* half, uint32_t index) {
    return reinterpret_cast<uint8_t*>(half) + kImageBytes * (uint64_t{index} + 1);
}

uint64_t BootOf(const PageJournalHalf& half) { return uint64_t{half.Boot[1]} << 32 | half.Boot[0]; }

// A page's bytes that its image holds: the part of it below the end of the change journal.
uint32_t ImageLength(uint32_t durableEnd, uint32_t page) {
    const uint64_t start = uint64_t{page} * kImageBytes;
    if (start >= durableEnd) return 0;
    return durableEnd - start < kImageBytes ? static_cast<uint32_t>(durableEnd - start) : kImageBytes;
}

// The check of an image: its page, its sequence and every byte, so that a torn image, one of
// another page or one of an earlier epoch in the same place fails it.
uint64_t CheckOf(uint32_t sequence, uint32_t page, const uint8_t* bytes, uint32_t length) {
    uint64_t h = 0x9E3779B97F4A7C15u ^ (uint64_t{sequence} << 32 | page);
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 31;
    }
    for (; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001B3u;
    h ^= h >> 29;
    return h * 0xBF58476D1CE4E5B9u;
}

void SetCheck(PageTag* tag, uint64_t check) {
    tag->Check[0] = static_cast<uint32_t>(check);
    tag->Check[1] = static_cast<uint32_t>(check >> 32);
}
bool CheckFits(const PageTag& tag, uint64_t check) {
    return tag.Check[0] == static_cast<uint32_t>(check) && tag.Check[1] == static_cast<uint32_t>(check >> 32);
}

bool WriteToDisk(uint64_t offset, uint64_t length) {
    if (P.Hook != nullptr) P.Hook(P.HookContext, static_cast<uint32_t>(offset), static_cast<uint32_t>(length), false);
    const bool done = platform::FlushRegion(P.Mapping, static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
    if (P.Hook != nullptr && done) P.Hook(P.HookContext, static_cast<uint32_t>(offset), static_cast<uint32_t>(length), true);
    return done;
}

// The set of pages imaged in this epoch.
uint32_t SlotOf(uint32_t page) { return (page * 0x9E3779B1u) >> 22; }
static_assert(kSetSlots == 1u << 10);

// The page's place in the set, or kSetSlots when it is not in it.
uint32_t FindInSet(uint32_t page) {
    for (uint32_t slot = SlotOf(page);; slot = (slot + 1) % kSetSlots) {
        if (P.Set[slot] == page + 1) return slot;
        if (P.Set[slot] == 0) return kSetSlots;
    }
}
bool InSet(uint32_t page) { return FindInSet(page) != kSetSlots; }

void AddToSet(uint32_t page, uint32_t tag) {
    uint32_t slot = SlotOf(page);
    while (P.Set[slot] != 0 && P.Set[slot] != page + 1) slot = (slot + 1) % kSetSlots;
    P.Set[slot] = page + 1;
    P.SetTag[slot] = static_cast<uint16_t>(tag);
}

void ClearSet() {
    std::memset(P.Set, 0, sizeof P.Set);
    P.LastPage = kNoPage;
}

void GuardNothing() {
    Guard = PageGuard{0, 0, 0, 0, ~0u};
}

void GuardAsHalf(const PageJournalHalf& half) {
    Guard.Region = reinterpret_cast<uintptr_t>(P.View);
    Guard.RegionFloor = half.RegionFloor < P.RegionSize ? half.RegionFloor : P.RegionSize;
    Guard.Area = reinterpret_cast<uintptr_t>(P.View) + P.RegionSize;
    Guard.AreaLow = half.AreaLow < kJournalBytes ? half.AreaLow : kJournalBytes;
    Guard.AreaHigh = half.AreaHigh > Guard.AreaLow ? half.AreaHigh : Guard.AreaLow;
}

void TakeFlushedCopy() {
    if (P.Check) P.Flushed.assign(P.View, P.View + P.DurableEnd);
}

// A new half for the next epoch: its header, and what the epoch needs no image for, as the
// file stands now.
PageJournalHalf* BeginHalf(uint32_t sequence) {
    PageJournalHalf* half = HalfAt(P.View, P.RegionSize, sequence);
    std::memset(half, 0, offsetof(PageJournalHalf, Tags));
    std::memset(half->Used, 0, sizeof half->Used);
    half->Magic = kPageJournalMagic;
    half->Sequence = sequence;
    const uint64_t boot = platform::BootStamp();
    half->Boot[0] = static_cast<uint32_t>(boot);
    half->Boot[1] = static_cast<uint32_t>(boot >> 32);
    half->RegionFloor = RegionFreeFrom(P.View, P.RegionSize);
    JournalRecordsSpan(&half->AreaLow, &half->AreaHigh);
    return half;
}

// Takes the image of a page into the half, tagged for its sequence; the header's sequence
// word in it is the one the half is for.
void TakeImage(PageJournalHalf* half, uint32_t page) {
    const uint32_t index = half->Count;
    uint8_t* image = ImageAt(half, index);
    const uint32_t length = ImageLength(P.DurableEnd, page);
    std::memcpy(image, P.View + uint64_t{page} * kImageBytes, length);
    if (page == 0) std::memcpy(image + kSequenceAt, &half->Sequence, sizeof half->Sequence);
    half->Tags[index].Page = page;
    SetCheck(&half->Tags[index], CheckOf(half->Sequence, page, image, length));
    half->Count = index + 1;
}

// This process's set and guard for the epoch just begun, with its images.
void TakeEpoch(const PageJournalHalf& half) {
    ClearSet();
    P.Sequence = half.Sequence;
    for (uint32_t i = 0; i < half.Count; ++i) AddToSet(half.Tags[i].Page, i);
    P.TakenUp = half.Count;
    GuardAsHalf(half);
    TakeFlushedCopy();
}

// The images of the epoch ending to take again: pages that hold what the next epoch guards.
bool NeedsImage(const PageJournalHalf& next, uint32_t page) {
    const uint64_t start = uint64_t{page} * kImageBytes;
    const uint64_t end = start + kImageBytes;
    if (start < next.RegionFloor) return true;
    if (end <= P.RegionSize) return false;
    const uint64_t low = uint64_t{P.RegionSize} + next.AreaLow;
    const uint64_t high = uint64_t{P.RegionSize} + next.AreaHigh;
    return start < P.DurableEnd && (start < low || end > high);
}

void Protect(uint32_t page);

// The images a flush takes again, of the pages the next epoch is likely to store into: the
// top chunk's, and each page the ending epoch stored into with the one after it (the heap and
// the dictionary's pools hand out their blocks in order).
void TakeAgain(PageJournalHalf* next, const PageJournalHalf* ending) {
    // A quarter of the room at the most, so that the epoch has room to go on.
    const uint32_t most = kAgainImages < P.Room / 4 ? kAgainImages : P.Room / 4;
    auto take = [next, most](uint32_t page) {
        if (next->Count >= most || ImageLength(P.DurableEnd, page) == 0 || !NeedsImage(*next, page)) return;
        for (uint32_t i = 0; i < next->Count; ++i)
            if (next->Tags[i].Page == page) return;
        TakeImage(next, page);
    };
    if (next->RegionFloor > 0) take((next->RegionFloor - 1) / kImageBytes);
    const uint32_t count = ending == nullptr ? 0 : ending->Count < kImagesPerHalf ? ending->Count : kImagesPerHalf;
    for (uint32_t i = 0; i < count && next->Count < most; ++i) {
        if (i < ending->Again && ending->Used[i] == 0) continue;
        take(ending->Tags[i].Page);
        take(ending->Tags[i].Page + 1);
    }
}

// An image taken at the flush, of a page the epoch now stores into.
void NoteUsed(uint32_t tag) {
    PageJournalHalf* half = HalfAt(P.View, P.RegionSize, P.Sequence);
    if (tag < half->Again && half->Used[tag] == 0) half->Used[tag] = 1;
}

void GuardPages(uint64_t from, uint64_t to) {
    for (uint64_t page = from / kImageBytes; page * kImageBytes < to; ++page) {
        const uint32_t p = static_cast<uint32_t>(page);
        if (p == P.LastPage) continue;
        const uint32_t slot = FindInSet(p);
        if (slot == kSetSlots) Protect(p);
        else NoteUsed(P.SetTag[slot]);
        P.LastPage = p;
    }
}

// Before the first store into a page this epoch: its image on the disk. The epoch cannot end
// here (the store may be one of several a guard covers), so a full half lets the stores go on
// without images, once the disk knows that they do.
void Protect(uint32_t page) {
    if (P.Mapping == nullptr || ImageLength(P.DurableEnd, page) == 0) return;
    PageJournalHalf* half = HalfAt(P.View, P.RegionSize, P.Sequence);
    const uint64_t start = HalfOffset(P.RegionSize, P.Sequence);
    if (half->Overflowed != 0) return;
    if (half->Count >= P.Room) {
        half->Overflowed = 1;
        WriteToDisk(start, kImageBytes);
        return;
    }
    TakeImage(half, page);
    if (WriteToDisk(start, kImageBytes * (uint64_t{half->Count} + 1))) half->Synced = half->Count;
    AddToSet(page, half->Count - 1);
    P.TakenUp = half->Count;
}

}  // namespace

void GuardRegionPages(uintptr_t offset, uint32_t bytes) {
    const uint64_t end = uint64_t{offset} + bytes;
    GuardPages(offset, end < Guard.RegionFloor ? end : Guard.RegionFloor);
}

void GuardJournalPages(uintptr_t offset, uint32_t bytes) {
    if (offset >= kJournalBytes) return;
    const uint64_t end = uint64_t{offset} + bytes < kJournalBytes ? uint64_t{offset} + bytes : kJournalBytes;
    const uint64_t base = P.RegionSize;
    if (offset < Guard.AreaLow) GuardPages(base + offset, base + (end < Guard.AreaLow ? end : Guard.AreaLow));
    if (end > Guard.AreaHigh) GuardPages(base + (offset > Guard.AreaHigh ? offset : Guard.AreaHigh), base + end);
}

void AttachPageJournal(platform::SharedMapping* mapping, uint32_t regionSize) {
    DetachPageJournal();
    if (mapping->Kind != platform::RegionKind::File || mapping->View == nullptr ||
        uint64_t{regionSize} + kRegionTail > mapping->Size) {
        return;
    }
    P.Mapping = mapping;
    P.View = mapping->View;
    P.RegionSize = regionSize;
    P.DurableEnd = regionSize + kJournalBytes;
    P.Sequence = 0;
    P.TakenUp = 0;
    ClearSet();
}

void DetachPageJournal() {
    P.Mapping = nullptr;
    P.View = nullptr;
    P.RegionSize = P.DurableEnd = 0;
    P.Sequence = P.TakenUp = 0;
    P.Flushed.clear();
    GuardNothing();
}

void TakeUpPageJournal() {
    if (P.Mapping == nullptr) return;
    const uint32_t sequence = HeaderOf(P.View)->FlushSequence;
    if (sequence == 0) {
        GuardNothing();
        return;
    }
    PageJournalHalf* half = HalfAt(P.View, P.RegionSize, sequence);
    // A flush writes the half whole before its sequence is stored: one that does not fit was
    // spoilt, and a new epoch makes the journal sound again.
    if (half->Magic != kPageJournalMagic || half->Sequence != sequence || half->Count > kImagesPerHalf) {
        FlushPages(false);
        return;
    }
    if (sequence != P.Sequence) TakeEpoch(*half);
    if (half->SequenceOnDisk == 0 && WriteToDisk(0, kImageBytes)) half->SequenceOnDisk = 1;
    if (half->Synced < half->Count &&
        WriteToDisk(HalfOffset(P.RegionSize, sequence), kImageBytes * (uint64_t{half->Count} + 1))) {
        half->Synced = half->Count;
    }
    for (uint32_t i = P.TakenUp; i < half->Count; ++i) AddToSet(half->Tags[i].Page, i);
    P.TakenUp = half->Count;
    GuardAsHalf(*half);
}

bool ClearPageJournal(bool restored) {
    if (P.Mapping == nullptr) return true;
    // A disk that fails to take what a repair put back leaves the images to repair the file.
    if (restored && !WriteToDisk(0, P.DurableEnd)) return false;
    for (uint32_t parity = 0; parity < 2; ++parity) {
        std::memset(HalfAt(P.View, P.RegionSize, parity), 0, offsetof(PageJournalHalf, Tags));
    }
    return WriteToDisk(HalfOffset(P.RegionSize, 0), kHalfBytes + kImageBytes);
}

bool StartPageJournal() {
    if (P.Mapping == nullptr) return true;
    SharedRegionHeader* header = HeaderOf(P.View);
    header->FlushSequence = NextSequence(header->FlushSequence);
    PageJournalHalf* half = BeginHalf(header->FlushSequence);
    const bool written = WriteToDisk(0, uint64_t{P.DurableEnd} + kPageJournalBytes);
    if (written) half->SequenceOnDisk = 1;
    TakeEpoch(*half);
    return written;
}

bool FlushPages(bool again) {
    if (P.Mapping == nullptr) return true;
    if (P.Check) CheckPageImages();
    SharedRegionHeader* header = HeaderOf(P.View);
    const uint32_t sequence = header->FlushSequence;
    const uint32_t next = NextSequence(sequence);
    const PageJournalHalf* ending = sequence != 0 ? HalfAt(P.View, P.RegionSize, sequence) : nullptr;
    PageJournalHalf* half = BeginHalf(next);
    if (again) TakeAgain(half, ending != nullptr && ending->Magic == kPageJournalMagic && ending->Sequence == sequence ? ending : nullptr);
    half->Again = half->Count;
    // The region, the change journal and the new half; then the sequence that makes it count.
    if (!WriteToDisk(0, HalfOffset(P.RegionSize, next) + kImageBytes * (uint64_t{half->Count} + 1))) {
        half->Magic = 0;
        return false;
    }
    header->FlushSequence = next;
    if (!WriteToDisk(0, kImageBytes)) {
        header->FlushSequence = sequence;
        half->Magic = 0;
        return false;
    }
    half->Synced = half->Count;
    half->SequenceOnDisk = 1;
    TakeEpoch(*half);
    return true;
}

bool FlushForClose() {
    if (P.Mapping == nullptr) return true;
    if (P.Check) CheckPageImages();
    return WriteToDisk(0, P.DurableEnd);
}

bool FlushRegionHeader() { return P.Mapping == nullptr || WriteToDisk(0, kImageBytes); }

bool PageJournalFilling() { return P.Mapping != nullptr && P.TakenUp >= P.Room / 2; }

PageRestore RestorePageImages(uint8_t* image, uint64_t length) {
    SharedRegionHeader header;
    std::memcpy(&header, image, sizeof header);
    const uint32_t sequence = header.FlushSequence;
    if (sequence == 0 || header.RegionSize > 0xFFFFFFFFu - kRegionTail ||
        uint64_t{header.RegionSize} + kRegionTail > length) {
        return PageRestore::Nothing;
    }
    const auto* half = HalfAt(image, header.RegionSize, sequence);
    if (half->Magic != kPageJournalMagic || half->Sequence != sequence) return PageRestore::Nothing;
    // Where the system ran on, its cache held every page the writer stored.
    if (platform::SameBoot(BootOf(*half), platform::BootStamp())) return PageRestore::Nothing;
    if (half->Overflowed != 0) return PageRestore::Refused;
    const uint32_t durableEnd = header.RegionSize + kJournalBytes;
    const uint32_t count = half->Count < kImagesPerHalf ? half->Count : kImagesPerHalf;
    PageRestore restored = PageRestore::Nothing;
    // The images were taken one after the other, each on the disk before the next: the first
    // that fails its check ends those that were.
    for (uint32_t i = 0; i < count; ++i) {
        const PageTag tag = half->Tags[i];
        const uint32_t bytes = ImageLength(durableEnd, tag.Page);
        const uint8_t* saved = reinterpret_cast<const uint8_t*>(half) + kImageBytes * (uint64_t{i} + 1);
        if (bytes == 0 || !CheckFits(tag, CheckOf(sequence, tag.Page, saved, bytes))) break;
        std::memcpy(image + uint64_t{tag.Page} * kImageBytes, saved, bytes);
        restored = PageRestore::Restored;
    }
    return restored;
}

void SetPageJournalCheck(bool on) {
    P.Check = on;
    if (!on) P.Flushed.clear();
    else if (P.Mapping != nullptr && P.Flushed.empty()) TakeFlushedCopy();
}

void CheckPageImages() {
    if (!P.Check || P.Mapping == nullptr || P.Flushed.size() != P.DurableEnd) return;
    if (HalfAt(P.View, P.RegionSize, P.Sequence)->Overflowed != 0) return;
    const uint8_t* now = P.View;
    const uint8_t* was = P.Flushed.data();
    auto exempt = [](uint32_t at) {
        return (at >= kSequenceAt && at < kSequenceAt + 4) ||
               (at >= offsetof(SharedRegionHeader, BytesInUse) && at < offsetof(SharedRegionHeader, BytesInUse) + 4) ||
               (at >= offsetof(SharedRegionHeader, AttachCount) && at < offsetof(SharedRegionHeader, AttachCount) + 4);
    };
    auto fresh = [](uint32_t at) {
        if (at < P.RegionSize) return at >= Guard.RegionFloor;
        return at - P.RegionSize >= Guard.AreaLow && at - P.RegionSize < Guard.AreaHigh;
    };
    for (uint32_t start = 0; start < P.DurableEnd; start += kImageBytes) {
        const uint32_t length = ImageLength(P.DurableEnd, start / kImageBytes);
        if (std::memcmp(now + start, was + start, length) == 0 || InSet(start / kImageBytes)) continue;
        for (uint32_t at = start; at < start + length; ++at) {
            if (now[at] == was[at] || exempt(at) || fresh(at)) continue;
            std::fprintf(stderr, "page journal: a store at file offset %u (region size %u) changed a page without its image\n",
                         at, P.RegionSize);
            std::abort();
        }
    }
}

void SetPageJournalRoom(uint32_t images) {
    P.Room = images != 0 && images < kImagesPerHalf ? images : kImagesPerHalf;
}

void SetPageFlushHook(void (*hook)(void* context, uint32_t offset, uint32_t length, bool done), void* context) {
    P.Hook = hook;
    P.HookContext = context;
}

}  // namespace qarn
