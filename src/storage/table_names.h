// Tables by name in the stores alone: the upper-cased name a descriptor holds, finding and
// creating a table in either store, and the catalog's own two tables. One name is never used in
// both stores at once; lookups ask the local store first, then the shared one. What keeps the
// catalog, the lock list or the change count in step is in instance/table_names.h.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

constexpr char kTableInfoName[] = "QSYS_TABLE_INFO";
constexpr char kColumnInfoName[] = "QSYS_COLUMN_INFO";

// QSYS_TABLE_INFO or QSYS_COLUMN_INFO: the shared table of one of those names.
bool IsCatalogTable(const TableDescriptor* table);

// Copies length bytes of a name (length 0: up to its zero byte) into out, upper-cased and
// zero-terminated; false when the name cannot be a table's (empty, longer than a descriptor
// holds), so nothing longer than its field is ever written.
bool UpperTableName(const char* name, uint32_t length, char (&out)[kMaxNameLength + 1]);

// A reader or a writer, of any instance or process, holds the table.
inline bool IsTableLocked(const TableDescriptor* table) { return table->WriterOwner != 0 || table->ReaderCount != 0; }

// The descriptor either store holds under the upper-cased name, the local one first.
TableDescriptor* FindTableByName(const char* name, uint32_t length);
// The same for a name already upper-cased and zero-terminated.
TableDescriptor* FindUpper(const char* upper);

// A new empty table in the shared store when shared is nonzero, else in the local one, with its
// name, shared flag and identity written; the caller fills its columns and kind and then adds
// its catalog rows. 0 with 108 when either store has the name, or with the store's error.
TableDescriptor* CreateTableByName(int shared, const char* name, uint32_t length, int* error);

}  // namespace qarn
