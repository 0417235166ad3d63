// The page journal of a database file: what makes a file's state after a power failure open
// with every transaction whose commit returned.
//
// The region is the file's mapping, and the system writes a page of it back to the disk
// whenever it likes, not only when a commit flushes. So after a flush every page that a change
// is about to store into for the first time since is first saved as it is, in this journal, and
// that image is on the disk before the store is made. A file whose writer ended with the
// system running has every page as the writer left it (the system's cache of the file outlives
// the process), and is repaired as ever by the change journal. One that comes back after the
// system stopped may hold any page as the last flush left it or as any change after it made
// it: putting the images back gives the file as that flush left it, every page alike.
//
// A flush ends an epoch: the region and the change journal go to the disk, then the header's
// flush sequence moves on, which makes the images taken since worthless; the images of the new
// epoch go to the other half of the journal, so that those of the last epoch stand until the
// sequence that names the new one is on the disk. What the change journal holds and the heap's
// free space as the epoch began need no image: stores there change nothing the flush made.
//
// The journal lies after the change journal, beyond the heap's limit: a file closed cleanly
// is cut at its break and never holds it. A file made before the sequence was kept has 0 in
// its place and no page journal; it is repaired as it always was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shared_mapping.h"
#include "storage/region_journal.h"

namespace qarn {

constexpr uint32_t kPageJournalBytes = 0x200000;
// What a region is mapped larger than its heap's limit: the change journal, then this one.
constexpr uint32_t kRegionTail = kJournalBytes + kPageJournalBytes;
constexpr uint32_t kImageBytes = 4096;
constexpr uint32_t kPageJournalMagic = 0x4A474150u;
// Each half: its header and tags in the first 4096 bytes, then the images.
constexpr uint32_t kHalfBytes = kPageJournalBytes / 2;
constexpr uint32_t kImagesPerHalf = kHalfBytes / kImageBytes - 1;

// The image of a page of the file (Page: its offset / 4096) and the check of its bytes.
struct PageTag {
    uint32_t Page;
    uint32_t Check[2];
};
static_assert(sizeof(PageTag) == 12);

struct PageJournalHalf {
    uint32_t Magic;
    uint32_t Sequence;     // the flush sequence of the epoch whose images these are
    uint32_t Boot[2];      // the system start they were taken in (platform/boot_stamp.h)
    uint32_t Count;        // images taken
    // What the processes that share the region tell each other: how many of the images are
    // known to be on the disk, and whether the sequence is (a process that died before its
    // flush ended leaves less); and what of the file needed no image as the epoch began:
    // region offsets from RegionFloor on, change journal offsets from AreaLow up to AreaHigh.
    uint32_t Synced;
    uint32_t SequenceOnDisk;
    uint32_t RegionFloor;
    uint32_t AreaLow;
    uint32_t AreaHigh;
    // Set, and on the disk, before a store went on without its image: the half was full
    // before the change came to a point where the epoch could end. No repair can trust it.
    uint32_t Overflowed;
    // The first images, taken at the flush that began the epoch, and which of them were of
    // pages the epoch went on to store into: the next flush takes those again.
    uint32_t Again;
    uint32_t Reserved[4];
    PageTag Tags[kImagesPerHalf];
    uint8_t Used[kImagesPerHalf];
};
static_assert(sizeof(PageJournalHalf) <= kImageBytes);
static_assert(offsetof(PageJournalHalf, Sequence) == 4 && offsetof(PageJournalHalf, Boot) == 8 &&
              offsetof(PageJournalHalf, Count) == 16 && offsetof(PageJournalHalf, Synced) == 20 &&
              offsetof(PageJournalHalf, SequenceOnDisk) == 24 && offsetof(PageJournalHalf, RegionFloor) == 28 &&
              offsetof(PageJournalHalf, AreaLow) == 32 && offsetof(PageJournalHalf, AreaHigh) == 36 &&
              offsetof(PageJournalHalf, Overflowed) == 40 && offsetof(PageJournalHalf, Again) == 44 &&
              offsetof(PageJournalHalf, Tags) == 64 && offsetof(PageJournalHalf, Used) == 64 + 12 * kImagesPerHalf);

// This process's side. A file-backed region's mapping turns the journal on; any other leaves
// it off, and then nothing is guarded.
void AttachPageJournal(platform::SharedMapping* mapping, uint32_t regionSize);
void DetachPageJournal();
// At the start of every hold of the mutex: takes up the images other processes took, and
// finishes a flush that a process which died left without its end.
void TakeUpPageJournal();

// A region that this process maps first. Before the stores of its opening: no image of an
// earlier opening left, on the disk (with what a repair put back, first). Once they are made:
// a new epoch, all on the disk.
bool ClearPageJournal(bool restored);
bool StartPageJournal();
// The flush of a commit: ends the epoch with the region and the change journal on the disk.
// True when all went to the disk; on a failure the epoch goes on as it was. `again` takes new
// images of the pages the epoch ending stored into, which the next is likely to store into too.
// Called only where no store that was guarded is still to be made (a store is guarded before
// it, and may be some stores before it).
bool FlushPages(bool again);
// The last close: the region and the change journal to the disk, in the epoch as it is (should
// the system stop before the file says it was closed, the images give back its last flush);
// then the region header's page, which says so.
bool FlushForClose();
bool FlushRegionHeader();
// Whether the half has grown so full that the epoch should end at the next point where it may
// (where a step of the change journal is committed): the rest is room for the changes until
// then.
bool PageJournalFilling();

// A file left open, mapped or a private copy of it: puts the images of its last epoch back
// when its writer may have ended with the system (an earlier start of it), which gives the
// file as its last flush left it. Refused when that may have lost pages no image holds.
enum class PageRestore { Nothing, Restored, Refused };
PageRestore RestorePageImages(uint8_t* image, uint64_t length);

// Before a store: the bytes are guarded when their page needs an image this epoch.
struct PageGuard {
    uintptr_t Region;     // the view
    uint32_t RegionFloor; // region offsets below it are guarded
    uintptr_t Area;       // the change journal
    uint32_t AreaLow;     // its offsets below AreaLow, or at AreaHigh and above, are guarded
    uint32_t AreaHigh;
};
extern PageGuard Guard;
void GuardRegionPages(uintptr_t offset, uint32_t bytes);
void GuardJournalPages(uintptr_t offset, uint32_t bytes);

inline void GuardStore(const void* at, uint32_t bytes) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(at) - Guard.Region;
    if (offset < Guard.RegionFloor) GuardRegionPages(offset, bytes);
}
inline void GuardJournalStore(const void* at, uint32_t bytes) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(at) - Guard.Area;
    if (offset < Guard.AreaLow || (offset < kJournalBytes && offset + bytes > Guard.AreaHigh)) {
        GuardJournalPages(offset, bytes);
    }
}

// For tests (not exported).
// Checks, at every committed step and before every flush, that each page the file holds
// otherwise than the epoch began has its image, or changed only where none is needed; a page
// that fails aborts the process.
void SetPageJournalCheck(bool on);
void CheckPageImages();
// Lets a half hold that many images only (0: as many as it has room for).
void SetPageJournalRoom(uint32_t images);
// Called before and after every write to the disk this journal makes (done false, then true).
void SetPageFlushHook(void (*hook)(void* context, uint32_t offset, uint32_t length, bool done), void* context);

}  // namespace qarn
