// The local store's table operations and its start and end (see local_tables.h).
#include "storage/local_tables.h"

#include "storage/index_keys.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

// Releases first, so a repeated open starts from an empty heap. A null base means no range could
// be reserved. If creating the dictionary fails, the heap is released again, leaving no half-built
// store, and `error` keeps what Create set.
int InitLocalStore(uint32_t, int* error) {
    ReleaseLocalStore();
    StoreSpace space = LocalStoreSpace();
    if (space.Base == nullptr) {
        *error = ERR_LOCAL_RESERVE_FAILED;
        return 0;
    }
    TheLocalStore.Dictionary = Dictionary::Create(space, ERR_OUT_OF_LOCAL_MEMORY, error);
    if (TheLocalStore.Dictionary == nullptr) {
        ReleaseLocalStore();
        return 0;
    }
    return 1;
}

// The pointer is cleared before the heap goes because the dictionary lives inside that heap.
void ReleaseLocalStore() {
    TheLocalStore.Dictionary = nullptr;
    ReleaseLocalStoreHeap();
}

// Each wrapper builds a fresh TableStore over the current space and dictionary. Calls made before
// InitLocalStore see a null dictionary.
TableDescriptor* LocalCreateTable(const char* upperName, int* error) {
    return LocalTables().CreateTable(upperName, error);
}
TableDescriptor* LocalFindTable(const char* upperName) { return LocalTables().FindTable(upperName); }
// The duplicate-node count is read before the drop, while the descriptor still exists. For
// example, 1000 committed rows with 2 non-unique keys give 2000, and the free list is reordered
// when DupCapacity is at most 8000. A failed drop returns 0 without reordering.
int LocalDropTable(const char* upperName) {
    TableStore store = LocalTables();
    // The chain nodes the table's non-unique keys give back: when they are a good part of all
    // there are, the free list is put in memory order again, for the next table to fill.
    uint64_t released = 0;
    if (const TableDescriptor* table = store.FindTable(upperName)) {
        released = uint64_t{table->Committed.Count} * IndexCount(table, false);
    }
    if (store.DropTable(upperName) == 0) return 0;
    if (released != 0 && released * 4 >= store.Keys().DupCapacity()) store.Keys().OrderFreeDups();
    return 1;
}
bool LocalAddTableName(const char* upperName, TableDescriptor* table, int* error) {
    return LocalTables().AddTableName(upperName, table, error);
}
bool LocalRemoveTableName(const char* upperName, int* error) {
    return LocalTables().RemoveTableName(upperName, error);
}

// Any non-zero inTransaction counts as true; the other row wrappers convert the flag the same way.
StoredRow* LocalInsertRow(TableDescriptor* table, int inTransaction, const ColumnValue* values,
                          int counterMode, int* error) {
    return LocalTables().InsertRow(table, inTransaction != 0, values, counterMode, error);
}
StoredRow* LocalUpdateRow(StoredRow* row, TableDescriptor* table, int inTransaction,
                          const ColumnValue* values, int* error) {
    return LocalTables().UpdateRow(row, table, inTransaction != 0, values, error);
}
void LocalDeleteRow(TableDescriptor* table, int inTransaction, StoredRow* row) {
    LocalTables().DeleteRow(table, inTransaction != 0, row);
}
void LocalDeleteAllRows(TableDescriptor* table, int inTransaction) {
    LocalTables().DeleteAllRows(table, inTransaction != 0);
}
void LocalMarkRowDeleted(TableDescriptor* table, int inTransaction, StoredRow* row) {
    LocalTables().MarkRowDeleted(table, inTransaction != 0, row);
}

StoredRow* LocalFirstRow(const TableDescriptor* table) { return LocalTables().FirstRow(table); }
StoredRow* LocalLastRow(const TableDescriptor* table) { return LocalTables().LastRow(table); }
StoredRow* LocalNextRow(const TableDescriptor* table, const StoredRow* row) {
    return LocalTables().NextRow(table, row);
}
StoredRow* LocalPrevRow(const TableDescriptor* table, const StoredRow* row) {
    return LocalTables().PrevRow(table, row);
}
void LocalClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to) {
    LocalTables().ClearRowMarks(table, from, to);
}

// Works through the same TableStore, so the rows go back to the local heap.
void LocalFreeRowList(RowList* list) { LocalTables().FreeList(list); }

// Commit and rollback act on one table's lists only; the caller orders them across tables.
void LocalCommitTable(TableDescriptor* table) { LocalTables().CommitTable(table); }
void LocalRollbackTable(TableDescriptor* table) { LocalTables().RollbackTable(table); }

}  // namespace qarn
