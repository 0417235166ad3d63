// The row list of one table slot: the rows of the slot's table that the restrictions so far
// let through, in table order. A list whose table is null is unrestricted (every row of the
// slot's table qualifies). The array lies in the local heap and belongs to the list.
#pragma once

#include <cstdint>

namespace qarn {

struct StoredRow;
struct TableDescriptor;

struct SlotRowList {
    StoredRow** Rows;
    TableDescriptor* Table;
    uint32_t Capacity;
    uint32_t Count;
};

constexpr uint32_t kFirstSlotRowCapacity = 64;

// Room for one more row: a list without room gets 64 entries, a full one doubles. False when
// the local heap cannot give it; the list is then as it was.
bool GrowSlotRowList(SlotRowList& list);
inline bool AppendSlotRow(SlotRowList& list, StoredRow* row) {
    if (list.Count == list.Capacity && !GrowSlotRowList(list)) return false;
    list.Rows[list.Count++] = row;
    return true;
}
// Room for `count` rows in an empty list whose few rows are known ahead (a unique key's):
// an array of that size comes from the heap's small blocks, where 64 entries would not.
// Appending past it grows the list as above. False when the heap cannot give it.
bool ReserveSlotRows(SlotRowList& list, uint32_t count);
// A list above 64 entries gives back what its count leaves unused.
void ShrinkSlotRowList(SlotRowList& list);
// Frees the array; the list is then empty and unrestricted.
void ReleaseSlotRowList(SlotRowList& list);
// Takes an array that a store lookup returned as the list's rows.
void AdoptSlotRows(SlotRowList& list, StoredRow** rows, uint32_t count);

}  // namespace qarn
