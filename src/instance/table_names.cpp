// Tables by name across both stores, with the catalog kept in step.
#include "instance/table_names.h"

#include <cstring>

#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/table_changes.h"
#include "instance/table_locks.h"
#include "platform/process_id.h"
#include "storage/local_tables.h"
#include "storage/region_journal.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {

namespace {

int DropUpper(const char* upper, bool noteChange = true) {
    // Only a descriptor that goes can be one a waiting or prepared statement still holds; it
    // is noted while it can be read.
    const TableDescriptor* table = FindUpper(upper);
    if (table == nullptr) return 0;
    if (noteChange) NoteTableChanged(table);
    return LocalDropTable(upper) != 0 ? 1 : SharedDropTable(upper);
}

int DropByName(const TableDescriptor* table, bool noteChange) {
    char upper[kMaxNameLength + 1];
    std::memcpy(upper, table->Name, sizeof upper);
    upper[kMaxNameLength] = '\0';
    DropUpper(upper, noteChange);
    return 1;
}

// Drops, walking the catalog from its last row, the tables whose rows the test selects; the
// store is the one the row names, the table the one that store holds under the row's name.
// A drop takes the table's catalog rows, which need not be only the row in hand, so the walk
// starts again from the last row after each one.
template <class Test>
int DropListedTables(Instance* in, bool shared, int* error, Test test) {
    TableDescriptor* catalog = FindTableByName(kTableInfoName, 0);
    if (catalog == nullptr) return 1;
    for (StoredRow* row = LastRow(catalog); row != nullptr;) {
        StoredRow* previous = PrevRow(catalog, row);
        if (CatalogBool(row, TI_TSHARED) == shared && test(catalog, row)) {
            char upper[kMaxNameLength + 1];
            if (UpperTableName(CatalogText(catalog, row, TI_TNAME), 0, upper)) {
                TableDescriptor* table = shared ? SharedFindTable(upper) : LocalFindTable(upper);
                if (table != nullptr && !IsCatalogTable(table)) {
                    if (IsTableLocked(table)) {
                        *error = ERR_LOCKED_TABLE_NOT_DROPPED;
                        return 0;
                    }
                    ChangeScope step;
                    RemoveFromLockList(in, table);
                    // Its rows go with it, so a walk that a locked table stops leaves no row of
                    // a table it dropped.
                    RemoveCatalogRows(in, table);
                    if (in->Pending.InsertTableCache == table) in->Pending.InsertTableCache = nullptr;
                    NoteTableChanged(table);
                    if (shared)
                        SharedDropTable(upper);
                    else
                        LocalDropTable(upper);
                    previous = LastRow(catalog);
                }
            }
        }
        row = previous;
    }
    return 1;
}

}  // namespace

int DropTableByName(Instance* in, const char* name, uint32_t length, int* error) {
    char upper[kMaxNameLength + 1];
    TableDescriptor* table = UpperTableName(name, length, upper) ? FindUpper(upper) : nullptr;
    if (table == nullptr) {
        *error = ERR_TABLE_NOT_FOUND;
        return 0;
    }
    if (IsTableLocked(table) || IsCatalogTable(table)) {
        *error = ERR_LOCKED_TABLE_NOT_DROPPED;
        return 0;
    }
    // The catalog rows go with the name: from then on the drop is finished whatever happens.
    ChangeScope step;
    RemoveFromLockList(in, table);
    RemoveCatalogRows(in, table);
    if (in->Pending.InsertTableCache == table) in->Pending.InsertTableCache = nullptr;
    if (DropUpper(upper) == 0) {
        *error = ERR_TABLE_NOT_FOUND;
        return 0;
    }
    return 1;
}

int RenameTableByName(Instance* in, const char* oldName, uint32_t oldLength, const char* newName,
                      uint32_t newLength, int* error) {
    char oldUpper[kMaxNameLength + 1];
    // Copied whole into the descriptor (see CreateTableByName).
    char newUpper[kMaxNameLength + 1] = {};
    TableDescriptor* table = UpperTableName(oldName, oldLength, oldUpper) ? FindUpper(oldUpper) : nullptr;
    if (table == nullptr) {
        *error = ERR_TABLE_NOT_FOUND;
        return 0;
    }
    if (IsCatalogTable(table)) {
        *error = ERR_LOCKED_TABLE_NOT_RENAMED;
        return 0;
    }
    if (!UpperTableName(newName, newLength, newUpper) || !IsStorableTableName(newUpper)) {
        *error = ERR_KEY_NOT_STORABLE;
        return 0;
    }
    if (FindUpper(newUpper) != nullptr) {
        *error = ERR_TABLE_EXISTS;
        return 0;
    }
    TableStore store = StoreOf(table);
    // The name keys, the descriptor's name and the catalog rows change as one step. The new
    // name's key and catalog rows first: when either cannot be had, the table keeps its old
    // name, key and rows.
    ChangeScope step;
    if (!store.AddTableName(newUpper, table, error)) return 0;
    int ignored = 0;
    if (RenameCatalogRows(in, table, newUpper) == 0) {
        store.RemoveTableName(newUpper, &ignored);
        *error = ERR_CATALOG_DATA;
        return 0;
    }
    store.RemoveTableName(oldUpper, &ignored);
    // Statements built against the old name must not reach the table under the new one.
    NoteTableChanged(table);
    if (in->Pending.InsertTableCache == table) in->Pending.InsertTableCache = nullptr;
    return 1;
}

int DropAllSharedTables(Instance* in, int* error) {
    if (DropListedTables(in, true, error, [](const TableDescriptor*, const StoredRow*) { return true; }) == 0)
        return 0;
    RemoveSharedCatalogRows(in);
    return 1;
}

int DropAllProcessTables(Instance* in, int* error) {
    const int64_t process = platform::CurrentProcessId();
    if (DropListedTables(in, false, error, [&](const TableDescriptor* catalog, const StoredRow* row) {
            return CatalogInt(catalog, row, TI_PROCESSID) == process;
        }) == 0)
        return 0;
    RemoveProcessCatalogRows(in);
    return 1;
}

int DropTableByDescriptor(TableDescriptor* table) { return DropByName(table, true); }

int DropStatementTable(Instance* in, TableDescriptor* table) {
    if (in != nullptr) RemoveFromLockList(in, table);
    return DropByName(table, false);
}

TableDescriptor* FindTransferTable(Instance* in, const char* name, bool import, uint32_t kind, int kindError) {
    DropObjectsOfEarlierOpenings(in);
    if (!DatabaseIsOpen()) {
        in->Fail(ERR_DATABASE_NOT_OPEN);
        return nullptr;
    }
    TableDescriptor* table = FindTableByName(name, 0);
    if (table == nullptr) {
        in->Fail(import ? ERR_IMPORT_TABLE_NOT_FOUND : ERR_EXPORT_TABLE_NOT_FOUND);
        return nullptr;
    }
    // The catalog refuses an import with the number every other data change gets.
    if (import && IsCatalogTable(table)) {
        in->Fail(ERR_CATALOG_READ_ONLY);
        return nullptr;
    }
    if (kind != 0 && (table->KindFlags & kind) == 0) {
        in->Fail(kindError);
        return nullptr;
    }
    return table;
}

}  // namespace qarn
