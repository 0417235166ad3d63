// The shared tables: the shared store's table operations, the same code as the local store's
// over the shared region's heap and the shared dictionary, whose root the region's header
// keeps, so a database file carries its tables from one opening to the next. Every call runs
// under the database mutex; pointers handed out are valid in this process only.
#pragma once

#include <cstdint>

#include "storage/table_store.h"

namespace qarn {

// Builds the shared dictionary of a new region and enters its root in the header: 1, or 0
// with 8. The shared store runs it for every region it creates once it is installed.
int BuildSharedDictionary(int* error);
void InstallSharedTableStore();

// The shared store's tables, for code that works over either store. While the region has no
// dictionary, tables are neither found nor made.
TableStore SharedTables();

TableDescriptor* SharedCreateTable(const char* upperName, int* error);
TableDescriptor* SharedFindTable(const char* upperName);
int SharedDropTable(const char* upperName);
bool SharedAddTableName(const char* upperName, TableDescriptor* table, int* error);
bool SharedRemoveTableName(const char* upperName, int* error);

StoredRow* SharedInsertRow(TableDescriptor* table, int inTransaction, const ColumnValue* values,
                           int counterMode, int* error);
StoredRow* SharedUpdateRow(StoredRow* row, TableDescriptor* table, int inTransaction,
                           const ColumnValue* values, int* error);
void SharedDeleteRow(TableDescriptor* table, int inTransaction, StoredRow* row);
void SharedDeleteAllRows(TableDescriptor* table, int inTransaction);
void SharedMarkRowDeleted(TableDescriptor* table, int inTransaction, StoredRow* row);

StoredRow* SharedFirstRow(const TableDescriptor* table);
StoredRow* SharedLastRow(const TableDescriptor* table);
StoredRow* SharedNextRow(const TableDescriptor* table, const StoredRow* row);
StoredRow* SharedPrevRow(const TableDescriptor* table, const StoredRow* row);
void SharedClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to);

// Links a row's link after another's, at the head when `after` is null.
void SharedListInsertAfter(RowList* list, RowLink* node, RowLink* after);

// Publishes the pending lists, then writes the used part of a file-backed region through to
// the file: 1, or 0 when that write failed (the commit itself stands).
int SharedCommitTable(TableDescriptor* table);
void SharedRollbackTable(TableDescriptor* table);

}  // namespace qarn
