// Opening, attaching to and closing the shared region, and the shared heap's entry points
// over the open region (see shared_store.h).
//
// Whether the region is on the page file or on a file, how large it is and which file backs
// it are properties of the region, recorded where every attaching process reads them: so
// every process commits pages, keeps to the size limit and cuts the file alike, whatever
// file name it was given. Before any offset of a region or a file is followed, its header is
// checked (and a file's heap walked), so a file that is not a database image is refused and
// never changed.
#include "storage/shared_store.h"

#include <cstring>

#include "platform/object_names.h"
#include "storage/allocation_faults.h"

namespace qarn {

SharedStore TheSharedStore;
uint8_t* SharedViewBase = nullptr;

namespace {

bool CommitHook(void* context, uint32_t offset, uint32_t length) {
    return platform::CommitPages(static_cast<platform::SharedMapping*>(context), offset, length);
}

bool DecommitHook(void* context, uint32_t offset, uint32_t length) {
    return platform::DecommitPages(static_cast<platform::SharedMapping*>(context), offset, length);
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

// The header of a region that some process holds, checked before this process follows it.
bool HeaderFits(const SharedRegionHeader& header, uint32_t mappedSize) {
    return header.HeapStart == kSharedHeapStart && header.TrimThreshold == kSharedTrimThreshold &&
           header.RegionSize == mappedSize && header.Break >= kSharedHeapStart &&
           header.Break <= header.RegionSize && header.Bins[0].Forward < header.Break &&
           DictRootFits(header.DictRoot, header.Break);
}

void Publish(uint8_t* view) {
    TheSharedStore.View = view;
    SharedViewBase = view;
    uint32_t root = HeaderOf(view)->DictRoot;
    TheSharedStore.DictRoot = root == 0 ? nullptr : view + root;
}

void Forget() {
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

SharedRegionBuilder RegionBuilder = nullptr;

// Sets up a new region and makes it findable; a failure takes the region away again, and a
// new database file gets back the length it had.
int InitAndPublish(int* error) {
    platform::SharedMapping* mapping = &TheSharedStore.Mapping;
    SharedHeap::InitRegion(mapping->View, mapping->Size);
    HeaderOf(mapping->View)->AttachCount = 1;
    Publish(mapping->View);
    if ((RegionBuilder != nullptr && RegionBuilder(error) == 0) || !platform::PublishRegion(mapping, error)) {
        platform::CloseRegion(mapping, true, static_cast<uint32_t>(mapping->OriginalFileLength));
        Forget();
        return 0;
    }
    Publish(mapping->View);
    return 1;
}

// The region of a database file that is mapped now: a file left open by a process that ended
// without closing is released (its count brought back to 0 and the file cut) and reported.
int OpenFileRegion(const char* fileName, uint32_t regionSize, int* error) {
    platform::SharedMapping* mapping = &TheSharedStore.Mapping;
    if (!platform::OpenDatabaseFile(mapping, fileName, error)) return FailOpen(error, *error);
    SharedRegionHeader stored;
    uint64_t fileLength = 0;
    int64_t got = platform::ReadDatabaseFileStart(mapping, &stored, sizeof stored, &fileLength);
    if (got < 0) return FailOpen(error, 14);
    if (fileLength == 0) {
        if (!platform::MapDatabaseFile(mapping, regionSize, error)) return FailOpen(error, *error);
        return InitAndPublish(error);
    }
    if (got < static_cast<int64_t>(sizeof stored) ||
        !platform::CheckDatabaseFile(mapping, fileLength, SharedHeap::CheckImage)) {
        return FailOpen(error, 14);
    }
    uint32_t size = stored.RegionSize > regionSize ? stored.RegionSize : regionSize;
    if (!platform::MapDatabaseFile(mapping, size, error)) return FailOpen(error, *error);
    SharedRegionHeader* header = HeaderOf(mapping->View);
    if (header->AttachCount != 0) {
        header->AttachCount = 1;
        Publish(mapping->View);
        CloseSharedStore();
        *error = 812;
        return 0;
    }
    header->RegionSize = size;
    header->AttachCount = 1;
    if (!platform::PublishRegion(mapping, error)) return FailOpen(error, *error);
    Publish(mapping->View);
    return 1;
}

}  // namespace

void ConstructSharedStore() { Forget(); }

bool SharedStoreIsOpen() { return TheSharedStore.View != nullptr; }

int OpenSharedStore(const char* fileName, uint32_t regionSize, int* error, bool globalNames) {
    if (TheSharedStore.View != nullptr) {
        *error = 13;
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
        SharedRegionHeader* header = HeaderOf(mapping->View);
        if (!HeaderFits(*header, mapping->Size)) return FailOpen(error, 13);
        Publish(mapping->View);
        header->AttachCount += 1;
        return 1;
    }

    if (regionSize < kSharedPageSize) return FailOpen(error, 15);
    int made;
    if (fileName != nullptr) {
        made = OpenFileRegion(fileName, regionSize, error);
    } else {
        if (!platform::CreatePageFileRegion(mapping, regionSize, error)) return FailOpen(error, *error);
        made = InitAndPublish(error);
    }
    if (made) TheSharedStore.MappedFirst = true;
    return made;
}

bool SharedStoreMappedFirst() { return TheSharedStore.View != nullptr && TheSharedStore.MappedFirst; }

void SetSharedRegionBuilder(SharedRegionBuilder build) { RegionBuilder = build; }

void CloseSharedStore() {
    if (TheSharedStore.View == nullptr) return;
    SharedRegionHeader* header = HeaderOf(TheSharedStore.View);
    if (header->AttachCount > 0) header->AttachCount -= 1;
    bool last = header->AttachCount == 0;
    uint32_t fileEnd = header->Break;
    platform::CloseRegion(&TheSharedStore.Mapping, last, fileEnd);
    Forget();
}

int FlushSharedStore() {
    if (TheSharedStore.View == nullptr) return 0;
    if (TheSharedStore.Mapping.Kind != platform::RegionKind::File) return 1;
    return platform::FlushRegion(&TheSharedStore.Mapping, HeaderOf(TheSharedStore.View)->Break) ? 1 : 0;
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
