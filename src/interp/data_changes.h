// The handlers of the statements that change tables: INSERT, UPDATE, DELETE, the row removal
// of GRAB, LOAD and SAVE. Each returns 1, or 0 with the run error set.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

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
// Clears the row slots a handler filled (RowSlotsUsed entries).
void ClearRowSlots(Interpreter& in);

}  // namespace qarn
