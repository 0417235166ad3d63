// The table-access facade: each call in the store of its table (see table_access.h).
#include "storage/table_access.h"

#include "storage/index_keys.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_tables.h"
#include "util/error_messages.h"

namespace qarn {
// Each call here first finds the store its table belongs to with StoreOf and forwards to it. Row
// walks therefore follow a shared table's links inside the region and a local table's links inside
// the local heap.
StoredRow* FirstRow(const TableDescriptor* table) { return StoreOf(table).FirstRow(table); }
StoredRow* LastRow(const TableDescriptor* table) { return StoreOf(table).LastRow(table); }
StoredRow* NextRow(const TableDescriptor* table, const StoredRow* row) {
    return StoreOf(table).NextRow(table, row);
}
StoredRow* PrevRow(const TableDescriptor* table, const StoredRow* row) {
    return StoreOf(table).PrevRow(table, row);
}
void ClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to) {
    StoreOf(table).ClearRowMarks(table, from, to);
}

StoredRow* LookupUniqueKey(const TableDescriptor* table, uint32_t column, const KeyProbe& value) {
    return LookupUniqueKey(StoreOf(table).Keys(), table, column, value);
}

// Result arrays of a shared table are built straight in the local heap: a lookup writes
// nothing into the region, and a full shared heap cannot make it miss rows.
StoredRow** LookupIndexRows(const TableDescriptor* table, uint32_t column, const KeyProbe& value,
                            uint32_t* count, int* error) {
    return LookupIndexRows(StoreOf(table).Keys(), table, column, value, LocalStoreSpace(),
                           ERR_OUT_OF_LOCAL_MEMORY, count, error);
}

uint32_t IndexKeyRows(const TableDescriptor* table, uint32_t column, const StoredRow* row) {
    return IndexKeyRows(StoreOf(table).Keys(), table, column, row);
}

void** ScanIndexPrefix(const TableDescriptor* table, uint32_t column, const KeyProbe& text,
                       uint32_t* count, int* error) {
    // As with LookupIndexRows, the prefix scan builds its result array in the local heap and
    // reports ERR_OUT_OF_LOCAL_MEMORY. So only a full local heap fails it, whichever store holds
    // the table.
    return ScanIndexPrefix(StoreOf(table).Keys(), table, column, text, LocalStoreSpace(),
                           ERR_OUT_OF_LOCAL_MEMORY, count, error);
}

RangeScanResult ScanIndexRange(const TableDescriptor* table, uint32_t column, const KeyRange& range, uint32_t most,
                               void*** rows, uint32_t* count, int* error) {
    // The range scan also takes LocalStoreSpace for its result array, whatever the table's store.
    // It hands the rows back through *rows and *count, and returns the RangeScanResult the
    // store-level scan gives.
    return ScanIndexRange(StoreOf(table).Keys(), table, column, range, most, LocalStoreSpace(), ERR_OUT_OF_LOCAL_MEMORY,
                          rows, count, error);
}

void** ScanIndexGroups(const TableDescriptor* table, uint32_t column, uint32_t* count,
                       uint8_t** linkBase, int* error) {
    // Unlike the other scans, group scans build their array in the table's own store, using that
    // store's out-of-memory code. For a shared table the array takes shared heap space, so it must
    // go back to that heap (SharedStoreFree frees such arrays).
    TableStore store = StoreOf(table);
    return ScanIndexGroups(store.Keys(), table, column, store.Space(), store.Keys().OutOfMemory(),
                           count, linkBase, error);
}

void ClearIndexKeys(const TableDescriptor* table) {
    TableStore store = StoreOf(table);
    // The facade takes the descriptor as const, but clearing its keys writes through it, hence the
    // const_cast.
    ClearIndexKeys(store, const_cast<TableDescriptor*>(table));
}

// XML node rows.
StoredRow* InsertRow(TableDescriptor* table, bool inTransaction, const ColumnValue* values, int* error) {
    // Every insert through this facade passes COUNTER_NEXT as the counter mode; the caller cannot
    // choose another.
    return StoreOf(table).InsertRow(table, inTransaction, values, COUNTER_NEXT, error);
}

StoredRow* UpdateRow(TableDescriptor* table, bool inTransaction, StoredRow* row, const ColumnValue* values,
                     int* error) {
    // The store's UpdateRow takes the row before the table, the reverse of this facade's order.
    return StoreOf(table).UpdateRow(row, table, inTransaction, values, error);
}

void DeleteRow(TableDescriptor* table, bool inTransaction, StoredRow* row) {
    StoreOf(table).DeleteRow(table, inTransaction, row);
}

void DeleteAllRows(TableDescriptor* table, bool inTransaction) { StoreOf(table).DeleteAllRows(table, inTransaction); }

void MarkRowDeleted(TableDescriptor* table, bool inTransaction, StoredRow* row) {
    StoreOf(table).MarkRowDeleted(table, inTransaction, row);
}

uint32_t InternNodeName(TableDescriptor* table, const char* name, bool ignoreCase, int* error) {
    TableStore store = StoreOf(table);
    // The store-level call takes the case flag as an int, so true becomes 1 and false becomes 0.
    return InternNodeName(store, table, name, ignoreCase ? 1 : 0, error);
}

uint32_t LookupNodeName(const TableDescriptor* table, const char* name) {
    return LookupNodeName(StoreOf(table), table, name);
}
StoredRow* BuildNodeRow(TableDescriptor* table, const NodeRecord& record, int* error) {
    // The node-row helpers below each take the whole TableStore, not just its space. Rows are
    // built, linked and freed in the heap of the table's own store.
    TableStore store = StoreOf(table);
    return BuildNodeRow(store, table, record, error);
}
void FreeNodeRow(TableDescriptor* table, StoredRow* row) {
    TableStore store = StoreOf(table);
    FreeNodeRow(store, row);
}
bool AppendNodeRow(TableDescriptor* table, StoredRow* row, int* error) {
    TableStore store = StoreOf(table);
    return AppendNodeRow(store, table, row, error);
}
void InsertRowAfter(TableDescriptor* table, StoredRow* after, StoredRow* row) {
    TableStore store = StoreOf(table);
    InsertRowAfter(store, table, after, row);
}
void ReplaceNodeRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow, uint32_t nameId,
                    const char* path, uint32_t pathLength) {
    TableStore store = StoreOf(table);
    ReplaceNodeRow(store, table, oldRow, newRow, nameId, path, pathLength);
}
void ReplaceRow(TableDescriptor* table, StoredRow* oldRow, StoredRow* newRow) {
    TableStore store = StoreOf(table);
    ReplaceRow(store, table, oldRow, newRow);
}
void DropNodeNameRows(TableDescriptor* table) {
    TableStore store = StoreOf(table);
    DropNodeNameRows(store, table);
}
// The store keeps the document image for the table, returning false with *error set when that
// fails.
bool KeepDocumentImage(TableDescriptor* table, int* error) { return StoreOf(table).KeepDocumentImage(table, error); }

bool ReindexNodeRows(TableDescriptor* table, int* error) {
    // Reindexing runs over the same store the rows live in, so a shared table's keys are rebuilt
    // inside the region.
    TableStore store = StoreOf(table);
    return ReindexNodeRows(store, table, error);
}

}  // namespace qarn
