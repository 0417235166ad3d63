// The handlers of the statements that change tables: INSERT, UPDATE, DELETE, the row removal
// of GRAB, LOAD and SAVE. Each returns 1, or 0 with the run error set.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

class Interpreter;

// The row values an insert or an update hands to the store, one entry per column, and the
// 8 bytes each numeric entry points to; cleared before and after every statement.
struct RowSlotValues {
    ColumnValue Slots[kMaxColumns];
    uint64_t Words[kMaxColumns];
    bool InUse;     // a handler may have filled entries since they were last cleared
    uint32_t Used;  // entries at or above this are clear
};

int32_t OpInsertValues(Interpreter& in);
int32_t OpInsertSelect(Interpreter& in);
int32_t OpDeleteRows(Interpreter& in);
int32_t OpDeleteAllRows(Interpreter& in);
int32_t OpSetColumnSlot(Interpreter& in);
int32_t OpUpdateRowsConst(Interpreter& in);
int32_t OpUpdateRowsEval(Interpreter& in);
int32_t OpDeleteResultRows(Interpreter& in);
int32_t OpLoadTableFromFiles(Interpreter& in);
int32_t OpSaveTableToFile(Interpreter& in);
// Clears the row slots a handler filled (RowValues.Used entries).
void ClearRowSlots(Interpreter& in);

}  // namespace qarn
