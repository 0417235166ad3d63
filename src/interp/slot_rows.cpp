// Growing, shrinking and releasing a slot's row list (see slot_rows.h).
#include "interp/slot_rows.h"

#include "storage/local_store.h"

namespace qarn {

bool GrowSlotRowList(SlotRowList& list) {
    // A list shrunk to nothing starts again at 64 rather than doubling 0.
    uint64_t capacity = list.Capacity < kFirstSlotRowCapacity ? kFirstSlotRowCapacity : uint64_t{list.Capacity} * 2;
    if (list.Rows != nullptr && list.Capacity >= capacity) return true;
    if (capacity * sizeof(StoredRow*) > 0xFFFF0000u) return false;
    void* rows = LocalStoreRealloc(list.Rows, static_cast<size_t>(capacity * sizeof(StoredRow*)));
    if (rows == nullptr) return false;
    list.Rows = static_cast<StoredRow**>(rows);
    list.Capacity = static_cast<uint32_t>(capacity);
    return true;
}

bool ReserveSlotRows(SlotRowList& list, uint32_t count) {
    if (list.Capacity >= count) return true;
    if (list.Rows != nullptr || count > kFirstSlotRowCapacity) return GrowSlotRowList(list);
    void* rows = LocalStoreAlloc(count * sizeof(StoredRow*));
    if (rows == nullptr) return false;
    list.Rows = static_cast<StoredRow**>(rows);
    list.Capacity = count;
    return true;
}

void ShrinkSlotRowList(SlotRowList& list) {
    if (list.Capacity <= kFirstSlotRowCapacity || list.Count == list.Capacity) return;
    if (list.Count == 0) {
        LocalStoreFree(list.Rows);
        list.Rows = nullptr;
        list.Capacity = 0;
        return;
    }
    // A shrink that the heap cannot do keeps the larger array, which is still right.
    void* rows = LocalStoreRealloc(list.Rows, list.Count * sizeof(StoredRow*));
    if (rows == nullptr) return;
    list.Rows = static_cast<StoredRow**>(rows);
    list.Capacity = list.Count;
}

void ReleaseSlotRowList(SlotRowList& list) {
    LocalStoreFree(list.Rows);
    list = SlotRowList{};
}

void AdoptSlotRows(SlotRowList& list, StoredRow** rows, uint32_t count) {
    if (list.Rows != rows) LocalStoreFree(list.Rows);
    list.Rows = rows;
    list.Capacity = rows == nullptr ? 0 : count;
    list.Count = rows == nullptr ? 0 : count;
}

}  // namespace qarn
