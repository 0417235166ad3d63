// The region's record of tables that went or changed name: beside the drop count, the
// identities of the last tables dropped or renamed, in every process of the region. A holder of
// descriptors that lets the mutex go, or keeps them from one call to the next (a prepared
// statement), tells by it whether one of its own tables changed, without reading a descriptor
// that may be gone. Every function here runs under the database mutex.
#pragma once

#include <cstdint>

namespace qarn {

struct TableDescriptor;

// How many of the last changes the record holds; older ones are known only by the count.
constexpr uint32_t kTableChangeRecord = 32;

// What tells a table apart while it exists: its offset in its store, with the store's bit.
// Never 0.
uint32_t TableChangeIdentity(const TableDescriptor* table);

// Counts the table as dropped or renamed; for a drop, called while the descriptor exists.
void NoteTableChanged(const TableDescriptor* table);

// Whether a table of the list (identities, `count` of them) may have been dropped or renamed
// since the drop count stood at `since`: true when one of the changes after it is of a listed
// table, or when they are too many (or the region too short of room to count them) to tell.
// *now gets the current count.
bool TablesChangedSince(uint32_t since, const uint32_t* identities, int count, uint32_t* now);

}  // namespace qarn
