// What node editing reports and the one sibling-numbering step the update handlers share
// with it; the edits themselves are Interpreter methods (interpreter.h, node_editing.cpp).
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

// A PATH the edit would write passes what the table's PATH index keys hold (at most 255).
constexpr uint32_t ERR_EDITED_PATH_TOO_LONG = 940;
// The edit would put element nodes where only an attribute can stand, or an attribute where
// no element can own it.
constexpr uint32_t ERR_EDIT_NODE_KIND = 941;
// The edit would give an element two attributes of one name.
constexpr uint32_t ERR_EDIT_DUPLICATE_ATTRIBUTE = 942;

// Gives the element children of parent (null: the top-level elements of the table) with
// LEVEL level and TOKEN nameId the POSITIONs 1, 2, 3, ... in document order.
void RenumberNodeName(const TableDescriptor* table, StoredRow* parent, int64_t level, int64_t nameId);

}  // namespace qarn
