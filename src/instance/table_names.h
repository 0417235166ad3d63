// Tables by name: renaming and dropping tables across both stores, and the table a transfer
// names (finding and creating them is storage/table_names.h). These operations keep the system
// catalog, the lock list and the change count in step and refuse to drop locked tables and to
// drop or rename the catalog's own tables. They run under the database mutex.
#pragma once

#include <cstdint>

#include "storage/table_model.h"
#include "storage/table_names.h"

namespace qarn {

class Instance;

// The table an import or export names, or null with the instance's error: 20 while the
// database is closed, 51 (import) or 54 (export) when no store holds the name, and kindError
// for a table without the kind flag `kind` (0: any kind does). Imports fill no catalog table,
// which only the table operations write: a catalog table refuses them with the number every
// other data change gets (821).
TableDescriptor* FindTransferTable(Instance* in, const char* name, bool import, uint32_t kind, int kindError);

// 127 when no store has the name; 95 when the table is locked by anyone or is a catalog table.
int DropTableByName(Instance* in, const char* name, uint32_t length, int* error);
// 127 when the old name is unknown, 108 when the new one is in use, 97 for a catalog table,
// 29 for a new name that cannot be a table's; 91 when the renamed table's catalog rows could
// not be written (the table keeps its new name).
int RenameTableByName(Instance* in, const char* oldName, uint32_t oldLength, const char* newName,
                      uint32_t newLength, int* error);
// The shared tables, or this process's local tables, that the catalog lists, walking it from its
// last row, each with its catalog rows; 95 at the first locked one (those dropped before stay
// dropped, and their rows are gone).
int DropAllSharedTables(Instance* in, int* error);
int DropAllProcessTables(Instance* in, int* error);
// Drops the table of the descriptor's name, local store first; checks no lock and touches
// neither a lock list nor the catalog.
int DropTableByDescriptor(TableDescriptor* table);
// Drops a table a statement made for itself (its temporary tables). The instance (null for
// none) gives back its lock on it first: the lock would stay with the statement's cursor and
// be given back after the descriptor is gone. Such a table lives within one hold of the
// database, so no other statement, waiting or prepared, can have found it: its drop is not
// counted as a change of tables, which would make every waiting call and prepared statement of
// the region take its own tables for changed.
int DropStatementTable(Instance* in, TableDescriptor* table);

}  // namespace qarn
