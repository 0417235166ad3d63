// The shared store's region: the process-wide SharedStore singleton, which maps the one named
// shared region of the machine (on the page file, or as the image of a database file), and
// the shared heap's entry points over it. The first process to open creates the region; the
// others attach to it. Every link inside the region is an offset from this process's view
// (SharedViewBase). Opening, closing and every heap call run under the database mutex.
#pragma once

#include <cstdint>

#include "platform/shared_mapping.h"
#include "storage/shared_heap.h"
#include "storage/store_space.h"

namespace qarn {

struct SharedStore {
    uint8_t* View;                       // this process's address of the region; null while closed
    platform::SharedMapping Mapping;     // the mapping, the database file and the control object
    void* DictRoot;                      // the shared dictionary root, null until it is built
    bool MappedFirst;                    // this process made the region rather than attaching
};

extern SharedStore TheSharedStore;
// The view's address while the region is mapped, else null.
extern uint8_t* SharedViewBase;

void ConstructSharedStore();

// What the store that keeps its records in the region adds to it (the shared dictionary and
// the tables): the store sets it; without one a new region's dictionary link stays 0 and a
// database file is held to its heap alone.
struct SharedRegionContent {
    // Builds it in a new region, mapped with its heap ready: 1, else 0 with *error set.
    int (*Build)(int* error);
    // Whether a database file's image, whose heap checked good, holds it in a form that can be
    // followed; blocks are the heap's blocks in use.
    bool (*CheckImage)(const uint8_t* image, uint64_t length, const SharedImageBlocks& blocks);
    // Finishes or undoes the change of many steps that the journal's intent names, once the
    // step a dead holder left was undone (region_journal.h).
    void (*Recover)();
};
void SetSharedRegionContent(const SharedRegionContent& content);

// Maps the region: attaches to a live one (the size then plays no part, and a file name must
// name the file the region is the image of, else 11) or creates it, on the page file without
// a file name, else on the file. 1 when the store is ready; 0 with *error 4, 11, 12, 13, 14,
// 15, 61 or 812. A file that is not a database image is refused with 14 and left as it was.
int OpenSharedStore(const char* fileName, uint32_t regionSize, int* error, bool globalNames = false);
// The work of this process while it holds the database mutex: what it stores into the region
// from the first to the second is journaled, and a step that a holder which died left half made
// is undone first. False when that step cannot be undone (the region is not to be trusted).
bool BeginSharedWork();
void EndSharedWork();
// Detaches this process. The last process to close a file-backed region cuts the file at the
// break.
void CloseSharedStore();
bool SharedStoreIsOpen();
// Whether this process made the region it has open (no other process had it mapped).
bool SharedStoreMappedFirst();
// A commit's flush: a file-backed region and its change journal to the disk, the page journal's
// epoch ended (page_journal.h); 1 when that worked (and always for a page-file region).
int FlushSharedStore();

// The shared heap of the open region. The pointers are valid in this process only.
void* SharedHeapAlloc(uint32_t bytes);
void SharedHeapFree(void* block);
void* SharedHeapRealloc(void* block, uint32_t bytes);
// Peak total, heap size and bytes in use; zeros while the store is closed.
void GetSharedHeapUsage(uint32_t* peakTotal, uint32_t* heapSize, uint32_t* bytesInUse);
// The break as a process pointer: the old one for growth, the new one otherwise, all ones
// on failure.
void* SharedHeapSbrk(int32_t delta);
void SharedHeapExtendTop(uint32_t chunkSize);
int SharedHeapTrim(uint32_t pad);

// Frees a block of the shared heap (arrays that shared scans return).
void SharedStoreFree(void* block);
// The shared store's space for code that works over both stores.
StoreSpace SharedStoreSpace();

}  // namespace qarn
