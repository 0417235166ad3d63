// The record of cleared table locks: how often ClearAllLocksOnTable ran in any process of the
// region, and per table the count at its last clear. An instance that holds a table's lock
// tells by them whether the lock it listed is still its own, without reading a descriptor
// that a drop after the clear may have freed; its cursor watches the count alone, read
// without the mutex, and looks closer only when it moved.
#pragma once

#include <cstdint>

namespace qarn {

struct TableDescriptor;

// The region's count of clears, made when `make` is set and it is not there yet; null when
// it is not there (or the shared store has no room for it). Under the mutex. The word stays
// where it is while the region is open, so an instance keeps it for the opening (table_locks.h)
// and its cursor reads it without the mutex (ReadClearCount).
const uint32_t* LockClearCount(bool make);

// Reads a count word that another thread or process may be writing.
inline uint32_t ReadClearCount(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

// Counts a clear of the table's locks, before they are cleared: false with the store's memory
// error when the record has no room, and then nothing changed. Under the mutex.
bool NoteLocksCleared(const TableDescriptor* table, int* error);

// Whether the table of this identity (TableChangeIdentity) had its locks cleared after the
// count stood at `since`. Under the mutex.
bool LocksClearedSince(uint32_t identity, uint32_t since);

}  // namespace qarn
