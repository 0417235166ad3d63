// The table-access facade: how the interpreter, the XML code and the cursor reach rows and
// index keys. Each call tests the table's shared flag and goes to the local or the shared
// store. The record changes take the caller's transaction state: inside a transaction they go
// to the table's pending lists. Arrays of rows that lookups return are always in the local
// heap, whichever store the table is in, and belong to the caller.
#pragma once

#include <cstdint>

#include "storage/index_keys.h"
#include "storage/index_ranges.h"
#include "storage/local_tables.h"
#include "storage/node_rows.h"
#include "storage/shared_tables.h"
#include "storage/table_store.h"

namespace qarn {

// The store a table lives in; inline, as every access to a table asks for it first.
inline TableStore StoreOf(const TableDescriptor* table) {
    return table->Shared != 0 ? SharedTables() : LocalTables();
}

StoredRow* FirstRow(const TableDescriptor* table);
// The last committed row; the last pending insert when nothing is committed.
StoredRow* LastRow(const TableDescriptor* table);
StoredRow* NextRow(const TableDescriptor* table, const StoredRow* row);
// The previous row in the same list.
StoredRow* PrevRow(const TableDescriptor* table, const StoredRow* row);
void ClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to);

// The probe's integer, double or text, read by the column's storage class.
StoredRow* LookupUniqueKey(const TableDescriptor* table, uint32_t column, const KeyProbe& value);
// The rows of the column's non-unique key, oldest first, in a local-heap array (free it with
// LocalStoreFree). Null with count 0 when no row has the value; null with *error 7 when the
// array cannot be had, so no caller takes a failure for an empty result.
StoredRow** LookupIndexRows(const TableDescriptor* table, uint32_t column, const KeyProbe& value,
                            uint32_t* count, int* error);
// The rows that share the row's key of the column's non-unique index, 0 when it has none.
uint32_t IndexKeyRows(const TableDescriptor* table, uint32_t column, const StoredRow* row);
// The rows near the text in the keys of the column's index, in a local-heap array; as above.
void** ScanIndexPrefix(const TableDescriptor* table, uint32_t column, const KeyProbe& text,
                       uint32_t* count, int* error);
// The rows of the keys in a range of the column's single-column index (storage/index_ranges.h),
// in a local-heap array; as above, or RANGE_TOO_MANY when they are more than `most`.
RangeScanResult ScanIndexRange(const TableDescriptor* table, uint32_t column, const KeyRange& range, uint32_t most,
                               void*** rows, uint32_t* count, int* error);
// The DupNode chain heads of the column's non-unique keys, in the table's own heap (free it
// with LocalStoreFree or SharedStoreFree); add *linkBase to each node's row and next fields.
void** ScanIndexGroups(const TableDescriptor* table, uint32_t column, uint32_t* count,
                       uint8_t** linkBase, int* error);
// Removes every index key of the table.
void ClearIndexKeys(const TableDescriptor* table);

// Record changes (TableStore::InsertRow and the others), counters taking their next values.
StoredRow* InsertRow(TableDescriptor* table, bool inTransaction, const ColumnValue* values, int* error);
// The row's handle after the update; a rebuilt row has a new one and the old is gone.
StoredRow* UpdateRow(TableDescriptor* table, bool inTransaction, StoredRow* row, const ColumnValue* values, int* error);
void DeleteRow(TableDescriptor* table, bool inTransaction, StoredRow* row);
void DeleteAllRows(TableDescriptor* table, bool inTransaction);
// For rows that row sets still point to.
void MarkRowDeleted(TableDescriptor* table, bool inTransaction, StoredRow* row);

// XML node rows (storage/node_rows.h), in the store the table's shared flag names.
// The NameId, or 0 with 7 or 8 (memory), 850 (longer than 244 bytes) or 851 (empty); with
// ignoreCase (the caller's node-name setting) the name is folded to upper case.
uint32_t InternNodeName(TableDescriptor* table, const char* name, bool ignoreCase, int* error);
uint32_t LookupNodeName(const TableDescriptor* table, const char* name);
StoredRow* BuildNodeRow(TableDescriptor* table, const NodeRecord& record, int* error);
void FreeNodeRow(TableDescriptor* table, StoredRow* row);
bool AppendNodeRow(TableDescriptor* table, StoredRow* row, int* error);
void InsertRowAfter(TableDescriptor* table, StoredRow* after, StoredRow* row);
void ReplaceNodeRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow, uint32_t nameId,
                    const char* path, uint32_t pathLength);
void ReplaceRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow);
void DropNodeNameRows(TableDescriptor* table);
bool ReindexNodeRows(TableDescriptor* table, int* error);
// Before an open transaction first changes an XML table: the copy of the table that its
// rollback puts back (TableStore::KeepDocumentImage).
bool KeepDocumentImage(TableDescriptor* table, int* error);

}  // namespace qarn
