// The facade's record changes: each goes to the store of the table with this instance's
// transaction state (see storage/table_access.h).
#include "instance/instance.h"
#include "storage/table_access.h"

namespace qarn {

// The table's store makes each change here; TransactionActive is narrowed to a true/false flag so
// the store knows whether the change belongs to an open transaction.
StoredRow* Instance::InsertRow(TableDescriptor* table, const ColumnValue* values, int* error) {
    return StoreOf(table).InsertRow(table, TransactionActive != 0, values, COUNTER_NEXT, error);
}

// The store's UpdateRow takes the row before the table, the reverse of this method's order.
StoredRow* Instance::UpdateRow(TableDescriptor* table, StoredRow* row, const ColumnValue* values, int* error) {
    return StoreOf(table).UpdateRow(row, table, TransactionActive != 0, values, error);
}

void Instance::DeleteRow(TableDescriptor* table, StoredRow* row) {
    StoreOf(table).DeleteRow(table, TransactionActive != 0, row);
}

void Instance::DeleteAllRows(TableDescriptor* table) {
    StoreOf(table).DeleteAllRows(table, TransactionActive != 0);
}

void Instance::MarkRowDeleted(TableDescriptor* table, StoredRow* row) {
    StoreOf(table).MarkRowDeleted(table, TransactionActive != 0, row);
}

// The instance's XmlNodesIgnoreCase setting is handed on with the name, and the store-level
// InternNodeName does the work against the table's store.
uint32_t Instance::InternNodeName(TableDescriptor* table, const char* name, int* error) {
    TableStore store = StoreOf(table);
    return qarn::InternNodeName(store, table, name, XmlNodesIgnoreCase, error);
}

}  // namespace qarn
