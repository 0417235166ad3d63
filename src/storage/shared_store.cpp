// Opening, attaching to and closing the shared region, and the shared heap's entry points
// over the open region (see shared_store.h).
//
// Whether the region is on the page file or on a file, how large it is and which file backs
// it are properties of the region, recorded where every attaching process reads them: so
// every process commits pages, keeps to the size limit and cuts the file alike, whatever
// file name it was given. Before any offset of a region or a file is followed, its header is
// checked (and a file's heap walked), so a file that is not a database image is refused and
// never changed. What a database file's opening, commits and last close write to the disk,
// and in which order, is the page journal's (page_journal.cpp).
#include "storage/shared_store.h"

#include <cstring>

#include "platform/object_names.h"
#include "storage/allocation_faults.h"
#include "storage/page_journal.h"
#include "util/error_list.h"

namespace qarn {

SharedStore TheSharedStore;
uint8_t* SharedViewBase = nullptr;

namespace {

// Pages the heap gives back while a change is journaled may hold bytes that its undo puts back
// (those of a block it freed): they go back to the system once the process lets the mutex go,
// those still above the break then.
uint32_t DecommitWanted = 0;  // the end of the highest range the heap gave back

// A change that grows the heap page by page would call the system for every page: while it
// holds the mutex, the pages past the ones asked for are committed too, as many as it has
// committed so far and kMostAhead at the most, and what the heap has not grown into goes back
// with the pages it gave back when the process lets go.
constexpr uint32_t kMostAhead = 0x100000;
uint32_t AheadFrom = 0;   // pages from here up to AheadTo are committed in this hold
uint32_t AheadTo = 0;
uint32_t CommittedInHold = 0;

bool CommitHook(void* context, uint32_t offset, uint32_t length) {
    auto* mapping = static_cast<platform::SharedMapping*>(context);
    if (!JournalActive()) return platform::CommitPages(mapping, offset, length);
    const uint32_t end = offset + length;
    if (offset >= AheadFrom && end <= AheadTo) return true;
    const uint32_t limit = mapping->Size - kRegionTail;
    uint32_t ahead = CommittedInHold < kMostAhead ? CommittedInHold : kMostAhead;
    if (ahead > limit - end) ahead = (limit - end) & ~(kSharedPageSize - 1);
    if (ahead == 0 || !platform::CommitPages(mapping, offset, length + ahead)) {
        ahead = 0;
        if (!platform::CommitPages(mapping, offset, length)) return false;
    }
    if (offset < AheadFrom || offset > AheadTo) AheadFrom = offset;
    AheadTo = end + ahead;
    CommittedInHold += length + ahead;
    if (AheadTo > DecommitWanted) DecommitWanted = AheadTo;
    return true;
}

bool DecommitHook(void* context, uint32_t offset, uint32_t length) {
    if (JournalActive()) {
        if (offset + length > DecommitWanted) DecommitWanted = offset + length;
        return true;
    }
    return platform::DecommitPages(static_cast<platform::SharedMapping*>(context), offset, length);
}

void DecommitWhatTheHeapGaveBack() {
    const uint32_t wanted = DecommitWanted;
    DecommitWanted = 0;
    AheadFrom = AheadTo = CommittedInHold = 0;
    if (wanted == 0 || TheSharedStore.View == nullptr) return;
    const uint32_t brk = reinterpret_cast<SharedRegionHeader*>(TheSharedStore.View)->Break;
    const uint32_t from = (brk + kSharedPageSize - 1) & ~(kSharedPageSize - 1);
    if (from < wanted) platform::DecommitPages(&TheSharedStore.Mapping, from, wanted - from);
}

SharedHeap Heap() {
    SharedHeapArea area = {TheSharedStore.View, &TheSharedStore.Mapping, nullptr, nullptr};
    if (TheSharedStore.Mapping.Kind == platform::RegionKind::PageFile) {
        area.Commit = CommitHook;
        area.Decommit = DecommitHook;
    }
    return SharedHeap(area);
}

SharedRegionHeader* HeaderOf(uint8_t* view) { return reinterpret_cast<SharedRegionHeader*>(view); }

// The region is mapped with its change journal and its page journal after it (region_journal.h,
// page_journal.h); a page-file region never touches the page journal's pages.
constexpr uint32_t kLargestRegion = 0xFFFFFFFFu - kRegionTail;
uint32_t MappedSizeOf(uint32_t regionSize) { return regionSize + kRegionTail; }

// The header of a region that some process holds, checked before this process follows it.
bool HeaderFits(const SharedRegionHeader& header, uint32_t mappedSize) {
    return header.HeapStart == kSharedHeapStart && header.TrimThreshold == kSharedTrimThreshold &&
           header.RegionSize <= kLargestRegion && MappedSizeOf(header.RegionSize) == mappedSize &&
           header.Break >= kSharedHeapStart && header.Break <= header.RegionSize &&
           header.Bins[0].Forward < header.Break && DictRootFits(header.DictRoot, header.Break);
}

void Publish(uint8_t* view) {
    TheSharedStore.View = view;
    SharedViewBase = view;
    uint32_t root = HeaderOf(view)->DictRoot;
    TheSharedStore.DictRoot = root == 0 ? nullptr : view + root;
}

void Forget() {
    DetachJournal();
    DetachPageJournal();
    DecommitWanted = 0;
    AheadFrom = AheadTo = CommittedInHold = 0;
    platform::ResetMapping(&TheSharedStore.Mapping);
    TheSharedStore.View = nullptr;
    TheSharedStore.DictRoot = nullptr;
    SharedViewBase = nullptr;
    TheSharedStore.MappedFirst = false;
}

int FailOpen(int* error, int number) {
    platform::CloseRegion(&TheSharedStore.Mapping, false, 0);
    Forget();
    *error = number;
    return 0;
}

SharedRegionContent RegionContent = {nullptr, nullptr, nullptr};

// A database file's image as the region would hold it: its heap, then what the store above
// the heap keeps in it.
bool CheckFileImage(const uint8_t* image, uint64_t length) {
    SharedImageBlocks blocks;
    if (!SharedHeap::CheckImage(image, length, &blocks)) return false;
    return RegionContent.CheckImage == nullptr || RegionContent.CheckImage(image, length, blocks);
}

bool CheckClosedFile(uint8_t* image, uint64_t length) { return CheckFileImage(image, length); }

// A file left open by a process that ended: checked as it is once the records of the change
// that process was making are undone, on a copy, so that a damaged file is left as it was.
// Where the process may have ended with the system, its pages go back to its last flush first.
bool CheckFileLeftOpen(uint8_t* image, uint64_t length) {
    if (RestorePageImages(image, length) == PageRestore::Refused) return false;
    SharedRegionHeader header;
    std::memcpy(&header, image, sizeof header);
    if (header.RegionSize > kLargestRegion) return false;
    if (uint64_t{header.RegionSize} + sizeof(JournalHeader) <= length) {
        AttachJournal(image, header.RegionSize);
        // A file cut inside the area has lost records its header may count: only a journal
        // with nothing to undo may stand without them.
        const bool whole = uint64_t{header.RegionSize} + kJournalBytes <= length;
        bool sound = whole ? JournalIsSound() : !JournalHasWork();
        if (sound) UndoJournal();
        DetachJournal();
        if (!sound) return false;
    }
    return CheckFileImage(image, length);
}

// Undoes the step that a process which died holding the mutex left in the open region: false
// when its records cannot be undone.
bool UndoDeadStep() {
    if (!JournalIsSound()) return false;
    UndoJournal();
    return true;
}

// Then lets the store above finish or undo the change of many steps that the dead holder's
// intent names.
void FinishDeadChange() {
    if (!JournalHasIntent() || RegionContent.Recover == nullptr) return;
    BeginJournal();
    RegionContent.Recover();
    EndJournal();
}

bool RecoverRegion() {
    if (!UndoDeadStep()) return false;
    FinishDeadChange();
    return true;
}

// Sets up a new region and makes it findable; a failure takes the region away again, and a
// new database file gets back the length it had.
int InitAndPublish(uint32_t regionSize, int* error) {
    platform::SharedMapping* mapping = &TheSharedStore.Mapping;
    AttachPageJournal(mapping, regionSize);
    ClearPageJournal(false);
    SharedHeap::InitRegion(mapping->View, regionSize);
    AttachJournal(mapping->View, regionSize);
    FormatJournal();
    HeaderOf(mapping->View)->AttachCount = 1;
    StartPageJournal();
    Publish(mapping->View);
    BeginJournal();
    bool built = RegionContent.Build == nullptr || RegionContent.Build(error) != 0;
    EndJournal();
    if (!built || !platform::PublishRegion(mapping, error)) {
        platform::CloseRegion(mapping, true, static_cast<uint32_t>(mapping->OriginalFileLength));
        Forget();
        return 0;
    }
    Publish(mapping->View);
    return 1;
}

// The region of a database file that is mapped now: a file left open by a process that ended
// without closing is repaired (the change that process was making undone or finished), released
// (its count brought back to 0 and the file cut) and reported.
int OpenFileRegion(const char* fileName, uint32_t regionSize, int* error) {
    platform::SharedMapping* mapping = &TheSharedStore.Mapping;
    if (!platform::OpenDatabaseFile(mapping, fileName, error)) return FailOpen(error, *error);
    SharedRegionHeader stored;
    uint64_t fileLength = 0;
    int64_t got = platform::ReadDatabaseFileStart(mapping, &stored, sizeof stored, &fileLength);
    if (got < 0) return FailOpen(error, ERR_CANNOT_READ_DATABASE_FILE);
    if (fileLength == 0) {
        if (!platform::MapDatabaseFile(mapping, MappedSizeOf(regionSize), error)) return FailOpen(error, *error);
        return InitAndPublish(regionSize, error);
    }
    const bool leftOpen = got == static_cast<int64_t>(sizeof stored) && stored.AttachCount != 0;
    if (got < static_cast<int64_t>(sizeof stored) || stored.RegionSize > kLargestRegion ||
        !platform::CheckDatabaseFile(mapping, fileLength, leftOpen ? CheckFileLeftOpen : CheckClosedFile)) {
        return FailOpen(error, ERR_CANNOT_READ_DATABASE_FILE);
    }
    uint32_t size = stored.RegionSize > regionSize ? stored.RegionSize : regionSize;
    if (!platform::MapDatabaseFile(mapping, MappedSizeOf(size), error)) return FailOpen(error, *error);
    SharedRegionHeader* header = HeaderOf(mapping->View);
    AttachJournal(mapping->View, header->RegionSize);
    if (header->AttachCount != 0) {
        // As the check found it: the pages as the last flush left them where the system may
        // have stopped, on the disk before anything else is stored.
        AttachPageJournal(mapping, header->RegionSize);
        const uint64_t length = fileLength < mapping->Size ? fileLength : mapping->Size;
        ClearPageJournal(RestorePageImages(mapping->View, length) == PageRestore::Restored);
        StartPageJournal();
        header->AttachCount = 1;
        Publish(mapping->View);
        RecoverRegion();
        CloseSharedStore();
        *error = ERR_DATABASE_NOT_CLOSED;
        return 0;
    }
    // Whatever lies past the region in a file closed cleanly is no journal of this opening.
    AttachPageJournal(mapping, size);
    ClearPageJournal(false);
    header->RegionSize = size;
    AttachJournal(mapping->View, size);
    FormatJournal();
    header->AttachCount = 1;
    StartPageJournal();
    if (!platform::PublishRegion(mapping, error)) return FailOpen(error, *error);
    Publish(mapping->View);
    return 1;
}

}  // namespace

void ConstructSharedStore() { Forget(); }

bool SharedStoreIsOpen() { return TheSharedStore.View != nullptr; }

int OpenSharedStore(const char* fileName, uint32_t regionSize, int* error, bool globalNames) {
    if (TheSharedStore.View != nullptr) {
        *error = ERR_CANNOT_OPEN_FILE_MAPPING;
        return 0;
    }
    Forget();
    char regionName[platform::kObjectNameSize];
    char controlName[platform::kObjectNameSize];
    platform::FormObjectName(globalNames, platform::kRegionDigit, regionName);
    platform::FormObjectName(globalNames, platform::kControlDigit, controlName);

    platform::SharedMapping* mapping = &TheSharedStore.Mapping;
    int found = platform::AttachRegion(mapping, regionName, controlName, error);
    if (found < 0) {
        Forget();
        return 0;
    }
    if (found == 1) {
        // The tables of an open that names a file go into that file or nowhere; a plain open
        // takes the region as it is.
        if (fileName != nullptr && !platform::RegionIsImageOf(mapping, fileName)) {
            return FailOpen(error, ERR_DATABASE_OPEN_ON_OTHER_FILE);
        }
        if (mapping->Size < MappedSizeOf(kSharedPageSize)) return FailOpen(error, ERR_CANNOT_OPEN_FILE_MAPPING);
        // A holder that died half-way through a change is undone before its header is read,
        // and what it names is followed once the header checked good.
        AttachJournal(mapping->View, mapping->Size - kRegionTail);
        AttachPageJournal(mapping, mapping->Size - kRegionTail);
        TakeUpPageJournal();
        if (!UndoDeadStep()) return FailOpen(error, ERR_CANNOT_OPEN_FILE_MAPPING);
        SharedRegionHeader* header = HeaderOf(mapping->View);
        if (!HeaderFits(*header, mapping->Size)) return FailOpen(error, ERR_CANNOT_OPEN_FILE_MAPPING);
        Publish(mapping->View);
        FinishDeadChange();
        header->AttachCount += 1;
        return 1;
    }

    if (regionSize < kSharedPageSize) return FailOpen(error, ERR_CANNOT_CREATE_FILE_MAPPING);
    if (regionSize > kLargestRegion) return FailOpen(error, ERR_CANNOT_CREATE_FILE_MAPPING);
    int made;
    if (fileName != nullptr) {
        made = OpenFileRegion(fileName, regionSize, error);
    } else {
        if (!platform::CreatePageFileRegion(mapping, MappedSizeOf(regionSize), error) ||
            !platform::CommitPages(mapping, regionSize, kJournalBytes)) {
            if (*error == 0) *error = ERR_CANNOT_CREATE_FILE_MAPPING;
            return FailOpen(error, *error);
        }
        made = InitAndPublish(regionSize, error);
    }
    if (made) TheSharedStore.MappedFirst = true;
    return made;
}

bool SharedStoreMappedFirst() { return TheSharedStore.View != nullptr && TheSharedStore.MappedFirst; }

void SetSharedRegionContent(const SharedRegionContent& content) { RegionContent = content; }

bool BeginSharedWork() {
    if (TheSharedStore.View == nullptr) return true;
    TakeUpPageJournal();
    if (JournalHasWork()) return RecoverRegion() && (BeginJournal(), true);
    BeginJournal();
    return true;
}

void EndSharedWork() {
    if (TheSharedStore.View == nullptr) return;
    EndJournal();
    DecommitWhatTheHeapGaveBack();
}

// The last process of a database file has it all on the disk before the file says it was
// closed, which a repair then never looks behind; a file the disk would not take stays open,
// uncut, for the next opener to repair.
void CloseSharedStore() {
    if (TheSharedStore.View == nullptr) return;
    EndJournal();
    DecommitWhatTheHeapGaveBack();
    SharedRegionHeader* header = HeaderOf(TheSharedStore.View);
    const bool last = header->AttachCount <= 1;
    const bool written = !last || FlushForClose();
    if (written && header->AttachCount > 0) header->AttachCount -= 1;
    if (last && written) FlushRegionHeader();
    uint32_t fileEnd = header->Break;
    platform::CloseRegion(&TheSharedStore.Mapping, last && written, fileEnd);
    Forget();
}

int FlushSharedStore() {
    if (TheSharedStore.View == nullptr) return 0;
    if (TheSharedStore.Mapping.Kind != platform::RegionKind::File) return 1;
    return FlushPages(true) ? 1 : 0;
}

#if defined(QARN_ALLOCATION_FAULTS)
AllocationFault& SharedAllocationFault() {
    static AllocationFault fault;
    return fault;
}
#endif

void* SharedHeapAlloc(uint32_t bytes) {
    if (TheSharedStore.View == nullptr || SharedAllocationFails()) return nullptr;
    return Heap().Alloc(bytes);
}

void SharedHeapFree(void* block) {
    if (TheSharedStore.View == nullptr || block == nullptr) return;
    Heap().Free(block);
}

void* SharedHeapRealloc(void* block, uint32_t bytes) {
    if (TheSharedStore.View == nullptr || SharedAllocationFails()) return nullptr;
    return Heap().Realloc(block, bytes);
}

void GetSharedHeapUsage(uint32_t* peakTotal, uint32_t* heapSize, uint32_t* bytesInUse) {
    SharedHeapUsage usage = {0, 0, 0};
    if (TheSharedStore.View != nullptr) usage = Heap().Usage();
    *peakTotal = usage.PeakTotal;
    *heapSize = usage.HeapSize;
    *bytesInUse = usage.BytesInUse;
}

void* SharedHeapSbrk(int32_t delta) {
    uint32_t result = TheSharedStore.View == nullptr ? kSharedSbrkFailed : Heap().Sbrk(delta);
    if (result == kSharedSbrkFailed) return reinterpret_cast<void*>(~uintptr_t{0});
    return TheSharedStore.View + result;
}

void SharedHeapExtendTop(uint32_t chunkSize) {
    if (TheSharedStore.View != nullptr) Heap().ExtendTop(chunkSize);
}

int SharedHeapTrim(uint32_t pad) { return TheSharedStore.View == nullptr ? 0 : Heap().Trim(pad); }

void SharedStoreFree(void* block) { SharedHeapFree(block); }

StoreSpace SharedStoreSpace() {
    return StoreSpace{SharedViewBase, SharedHeapAlloc, SharedStoreFree};
}

}  // namespace qarn
