// Value slots: the pending column values that the typed setters collect in an Instance and that
// Insert and Update turn into the column values of one record change.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

class Instance;

constexpr int kValueSlotCount = 256;
constexpr int kGuidTextSize = 39;  // 38 characters and the zero

// One pending column value of a typed setter, consumed by Insert and Update.
struct ValueSlot {
    const void* Data;      // the slot's own integer or double field, or the caller's bytes
    int64_t IntValue;
    double DoubleValue;
    uint32_t Length;
    int32_t Column;        // 0-based, for the setters by number
    uint32_t Set;
    uint32_t StorageClass;
    const char* Name;      // the caller's column name, for the setters by name
};

struct PendingValues {
    ValueSlot ValueSlots[kValueSlotCount];
    int32_t ValueSlotCount;
    char GuidTextBuffers[kValueSlotCount][kGuidTextSize];  // one per slot, for a GUID's text
    TableDescriptor* InsertTableCache;
    // The table drop count of the region when InsertTableCache was filled. The cache is
    // trusted only while the count stands, since a drop by any instance or process may have
    // freed the descriptor.
    uint32_t InsertTableDrops;
};

// The numbers a record change gives for a slot that names no column of its table, names a
// COUNTER column, or holds a value of another storage class than its column's.
struct SlotRefusals {
    int32_t UnknownColumn;
    int32_t CounterColumn;
    int32_t ClassMismatch;
};

// Fills values (kMaxColumns entries, all of length 0 beforehand) from the instance's slots in
// use, in the order they were set, so that a later slot of the same column wins. 1, or 0 with
// the instance's error at the first slot that the table refuses.
int32_t SlotColumnValues(Instance* in, const TableDescriptor* table, const SlotRefusals& refusals,
                         ColumnValue* values);

// Every slot and the count back to nothing in use.
void ClearValueSlots(Instance* in);

}  // namespace qarn
