// Value slots: the pending column values that the typed setters collect in an Instance and that
// Insert and Update turn into the column values of one record change.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

class Instance;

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
