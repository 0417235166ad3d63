// The local tables: the local store's table operations, over the local heap and the local
// dictionary, and the store's start and end with each opening of the database. Tables, rows,
// keys and every working block of the process live in that heap and go with it at the close.
#pragma once

#include <cstdint>

#include "storage/local_store.h"
#include "storage/table_store.h"

namespace qarn {

// A fresh local heap and an empty local dictionary: 1, or 0 with 72 (no address range for the
// heap) or 7. The size is not used: the heap takes what it needs within its reserved range.
int InitLocalStore(uint32_t size, int* error);
// Gives the whole local heap back: every local table, row and working block is gone.
void ReleaseLocalStore();

// The local store's tables, for code that works over either store; inline, as every access to a
// local table asks for them.
inline TableStore LocalTables() {
    return TableStore(LocalStoreSpace(), TheLocalStore.Dictionary, ERR_OUT_OF_LOCAL_MEMORY);
}

TableDescriptor* LocalCreateTable(const char* upperName, int* error);
TableDescriptor* LocalFindTable(const char* upperName);
int LocalDropTable(const char* upperName);
bool LocalAddTableName(const char* upperName, TableDescriptor* table, int* error);
bool LocalRemoveTableName(const char* upperName, int* error);

StoredRow* LocalInsertRow(TableDescriptor* table, int inTransaction, const ColumnValue* values,
                          int counterMode, int* error);
StoredRow* LocalUpdateRow(StoredRow* row, TableDescriptor* table, int inTransaction,
                          const ColumnValue* values, int* error);
void LocalDeleteRow(TableDescriptor* table, int inTransaction, StoredRow* row);
void LocalDeleteAllRows(TableDescriptor* table, int inTransaction);
void LocalMarkRowDeleted(TableDescriptor* table, int inTransaction, StoredRow* row);

StoredRow* LocalFirstRow(const TableDescriptor* table);
StoredRow* LocalLastRow(const TableDescriptor* table);
StoredRow* LocalNextRow(const TableDescriptor* table, const StoredRow* row);
StoredRow* LocalPrevRow(const TableDescriptor* table, const StoredRow* row);
void LocalClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to);

// Frees every row of a list of local rows, such as the rows a cursor collected when it closed.
void LocalFreeRowList(RowList* list);

void LocalCommitTable(TableDescriptor* table);
void LocalRollbackTable(TableDescriptor* table);

}  // namespace qarn
