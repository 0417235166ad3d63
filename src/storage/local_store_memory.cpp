// The local store singleton and the allocation entry points over its heap.
#include "storage/local_store.h"

#include "storage/allocation_faults.h"
#include "util/error_messages.h"

namespace qarn {

// Zero-initialised, so the heap's range is reserved lazily by the first call that asks for the
// store's space or allocates from it.
LocalStore TheLocalStore;

namespace {

// Sets `error` only when it is given and returns null, so each entry point can return its result
// directly.
void* Failed(int32_t* error) {
    if (error != nullptr) *error = ERR_OUT_OF_LOCAL_MEMORY;
    return nullptr;
}

}  // namespace

// The inline top split runs first. It cuts from top only when no fast list, bin or unsorted chunk
// would serve the request, and returns null on a heap not yet initialised. Anything else falls
// through to the full allocator.
void* LocalSpaceAllocate(uint32_t bytes) {
    if (LocalAllocationFails()) return nullptr;
    if (void* block = LocalHeapTakeTop(TheLocalStore.Heap, bytes)) return block;
    return LocalHeapAlloc(TheLocalStore.Heap, bytes);
}
void LocalSpaceRelease(void* block) { LocalHeapFree(TheLocalStore.Heap, block); }

#if defined(QARN_ALLOCATION_FAULTS)
// A function-local static, so every caller in the process shares one fault setting.
AllocationFault& LocalAllocationFault() {
    static AllocationFault fault;
    return fault;
}
#endif

// An injected fault reports the same error as a real failure. The heap is not called then.
void* LocalStoreAlloc(size_t bytes, int32_t* error) {
    if (LocalAllocationFails()) return Failed(error);
    void* block = LocalHeapAlloc(TheLocalStore.Heap, bytes);
    return block != nullptr ? block : Failed(error);
}

// On an injected fault the heap is never reached, so the old block stays valid and unchanged, as
// it does when the heap itself fails.
void* LocalStoreRealloc(void* block, size_t bytes, int32_t* error) {
    if (LocalAllocationFails()) return Failed(error);
    void* moved = LocalHeapRealloc(TheLocalStore.Heap, block, bytes);
    return moved != nullptr ? moved : Failed(error);
}

void LocalStoreFree(void* block) { LocalHeapFree(TheLocalStore.Heap, block); }

void GetLocalStoreUsage(uint32_t* peak, uint32_t* held, uint32_t* inUse) {
    GetLocalHeapUsage(TheLocalStore.Heap, peak, held, inUse);
}

void ReleaseLocalStoreHeap() { LocalHeapReleaseRegions(TheLocalStore.Heap); }

}  // namespace qarn
