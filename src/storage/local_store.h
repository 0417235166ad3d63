// The local store: the process-wide singleton that holds the local tables and all working
// memory of the process, and the allocation entry points every other part of the engine
// uses. Its heap lives from the first allocation after an open until the close releases it
// whole; blocks handed out before a close are invalid after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/local_heap.h"
#include "storage/store_space.h"
#include "util/error_list.h"

namespace qarn {

struct DictRoot;

struct LocalStore {
    DictRoot* Dictionary;
    LocalHeap Heap;
};

// Zero at load: no code of the store runs before the first open.
extern LocalStore TheLocalStore;

// Null on failure; then `error`, when given, is set to ERR_OUT_OF_LOCAL_MEMORY. A failed
// reallocation leaves the old block valid.
void* LocalStoreAlloc(size_t bytes, int32_t* error = nullptr);
void* LocalStoreRealloc(void* block, size_t bytes, int32_t* error = nullptr);
void LocalStoreFree(void* block);

// The Allocate and Release of the local store's space.
void* LocalSpaceAllocate(uint32_t bytes);
void LocalSpaceRelease(void* block);

// The local store's space: its heap's base and allocation functions. Base is null when no
// address range can be reserved (every Allocate then fails too). Asked for by every access to
// a local table, so inline.
inline StoreSpace LocalStoreSpace() {
    LocalHeapReserve(TheLocalStore.Heap);
    return StoreSpace{TheLocalStore.Heap.Region.RegionBase, LocalSpaceAllocate, LocalSpaceRelease};
}

// Peak total, held and in-use bytes of the local heap.
void GetLocalStoreUsage(uint32_t* peak, uint32_t* held, uint32_t* inUse);

// Gives the local heap back whole, at close.
void ReleaseLocalStoreHeap();

}  // namespace qarn
