// What node editing reports and the one sibling-numbering step the update handlers share
// with it; the edits themselves are Interpreter methods (interpreter.h, node_editing.cpp).
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

// Gives the element children of parent (null: the top-level elements of the table) with
// LEVEL level and TOKEN nameId the POSITIONs 1, 2, 3, ... in document order.
void RenumberNodeName(const TableDescriptor* table, StoredRow* parent, int64_t level, int64_t nameId);

}  // namespace qarn
