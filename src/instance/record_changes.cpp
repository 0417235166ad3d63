// Record changes without statement text: Insert writes the value slots as a new record of a
// named table, Update writes them into the current row of an update cursor, and Delete takes
// that row out. All three run under the database mutex and reach the rows through the
// instance's record changes, so its transaction applies.
//
// Insert locks its table for writing as a statement would, and keeps the lock inside a
// transaction. Update and Delete take no lock: they act only on the tuple cursor of a
// SELECT ... FOR UPDATE, whose writer locks cover its rows. A host that deletes or changes most
// rows of a key one call at a time would walk the key's chain once a call: the cursor keeps the
// map of the chains it walked from one call to the next (storage/chain_links.h).
#include <cstring>

#include "instance/call_table.h"
#include "instance/catalog.h"
#include "instance/cursor.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "instance/value_slots.h"
#include "interp/row_access.h"
#include "interp/row_set.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

constexpr SlotRefusals kInsertRefusals = {ERR_INSERT_COLUMN_NOT_FOUND, ERR_INSERT_COUNTER_COLUMN,
                                          ERR_INSERT_TYPE_MISMATCH};
constexpr SlotRefusals kUpdateRefusals = {ERR_UPDATE_COLUMN_NOT_FOUND, ERR_UPDATE_COUNTER_COLUMN,
                                          ERR_UPDATE_TYPE_MISMATCH};

// The table an insert names. The instance keeps the last one, found again by its exact name,
// only while the region's drop count stands: a drop by any instance or process may have freed
// it. A rename changes the descriptor's own name, so the old name no longer finds it.
TableDescriptor* InsertTable(Instance* in, const char* name) {
    uint32_t drops = 0;
    const bool counted = KnownTableDropCount(&drops);
    TableDescriptor* cached = in->Pending.InsertTableCache;
    if (counted && cached != nullptr && in->Pending.InsertTableDrops == drops && std::strcmp(cached->Name, name) == 0)
        return cached;
    TableDescriptor* table = FindTableByName(name, 0);
    in->Pending.InsertTableCache = counted ? table : nullptr;
    in->Pending.InsertTableDrops = drops;
    return table;
}

// 41 when a NOT NULL column has no value of any bytes.
int32_t CheckMandatoryColumns(Instance* in, const TableDescriptor* table, const ColumnValue* values) {
    const uint32_t count = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    for (uint32_t c = 0; c < count; ++c)
        if (ColumnSetHas(table->NotNullSet, c) && values[c].Length == 0)
            return in->Fail(ERR_MANDATORY_VALUE_MISSING);
    return 1;
}

int32_t InsertRecord(Instance* in, const char* name) {
    if (!DatabaseIsOpen()) return in->Fail(ERR_DATABASE_NOT_OPEN);
    if (in->Results.Set != nullptr) return in->Fail(ERR_INSERT_WITH_CURSOR);
    if (name == nullptr) return in->Fail(ERR_INSERT_NO_TABLE_NAME);
    // A setter's refusal stays for the host to read after a successful insert.
    const int32_t earlier = in->ErrorNumber;
    ColumnValue values[kMaxColumns] = {};
    uint32_t before = UNLOCKED;
    TableDescriptor* table = FindAndLockTableForCall(
        in,
        [&]() -> TableDescriptor* {
            TableDescriptor* found = InsertTable(in, name);
            // Only the table operations write the catalog, which describes every table.
            const int32_t refusal = found == nullptr          ? ERR_INSERT_TABLE_NOT_FOUND
                                    : IsCatalogTable(found) ? ERR_CATALOG_READ_ONLY
                                                            : 0;
            if (refusal != 0) {
                in->Fail(refusal);
                return nullptr;
            }
            std::memset(values, 0, sizeof values);
            if (!SlotColumnValues(in, found, kInsertRefusals, values) || !CheckMandatoryColumns(in, found, values))
                return nullptr;
            return found;
        },
        true, &before);
    if (table == nullptr) {
        // A wait for the lock let the mutex go: the cached descriptor may be gone.
        in->Pending.InsertTableCache = nullptr;
        return 0;
    }
    in->ErrorNumber = earlier;
    int error = 0;
    StoredRow* row = InsertRow(table, in->TransactionActive != 0, values, &error);
    EndTableCall(in, table, before);
    if (row == nullptr) return in->Fail(error);
    const uint32_t counter = GetTableCounter(table);
    return counter != 0 ? static_cast<int32_t>(counter) : 1;
}

// The cursor that Update and Delete act on: the one a SELECT ... FOR UPDATE left, which set
// the write mode for its own cursor. A GRAB also writes and leaves a cursor, but its rows are
// already out of their tables.
bool HasUpdateCursor(const Instance* in) {
    return in->Locks.WriteMode != 0 && (in->Results.Set == nullptr || in->Results.Set->DeletedRowFlags == 0);
}

// The current node's row of the cursor's first table slot, or 0 with the error. The table's
// null row, which stands in a tuple for a missing outer-join partner, is no row to change.
int32_t CurrentTableRow(Instance* in, TableDescriptor** table, StoredRow** row) {
    RowSet* set = in->Results.Set;
    if (set->SlotCount < 1 || set->SlotTables[0] == nullptr) return in->Fail(ERR_NO_CURSOR_POSITION);
    *table = set->SlotTables[0];
    *row = TupleRows(in->Results.Row)[0];
    if (IsCatalogTable(*table)) return in->Fail(ERR_CATALOG_READ_ONLY);
    if (*row == nullptr || *row == NullRowOf(*table) || ((*row)->RowFlags & (ROW_DELETED | ROW_PENDING_DELETE)) != 0)
        return in->Fail(ERR_NO_CURSOR_POSITION);
    return 1;
}

// The checks both cursor changes start with, under the mutex.
int32_t CheckUpdateCursor(Instance* in, int32_t computedError) {
    if (!DatabaseIsOpen()) return in->Fail(ERR_DATABASE_NOT_OPEN);
    if (!HasUpdateCursor(in)) return in->Fail(ERR_NEEDS_UPDATE_CURSOR);
    if (CursorLost(in)) return 0;
    if (in->Results.Set == nullptr || in->Results.Row == nullptr) return in->Fail(ERR_NO_CURSOR_POSITION);
    if (in->Results.Set->Projected) return in->Fail(computedError);
    return 1;
}

// The cursor's map of its table's chains, for one change; null (no map) unless the instance
// holds the table's writer lock. Under it no other instance or process changes the table's
// rows, so its chains change between the cursor's calls only by this process's other calls
// (its own statements, a lock cleared and taken again), which the count of chain changes sees.
// A lock that another process cleared is no longer the instance's.
KeptChainLinks* CursorChains(Instance* in, const TableDescriptor* table) {
    if (in->Locks.OwnerToken != 0 && table->WriterOwner == in->Locks.OwnerToken) return &in->Results.Chains;
    ReleaseKeptChainLinks(&in->Results.Chains);
    return nullptr;
}

int32_t UpdateCurrentRow(Instance* in) {
    TableDescriptor* table = nullptr;
    StoredRow* row = nullptr;
    if (!CheckUpdateCursor(in, ERR_COMPUTED_UPDATE_COLUMN) || !CurrentTableRow(in, &table, &row)) return 0;
    ColumnValue values[kMaxColumns] = {};
    if (!SlotColumnValues(in, table, kUpdateRefusals, values)) return 0;
    int error = 0;
    ChainLinksScope chains(CursorChains(in, table));
    StoredRow* updated = UpdateRow(table, in->TransactionActive != 0, row, values, &error);
    if (updated == nullptr) return in->Fail(error);
    if (updated != row) ReplaceCursorRow(in, row, updated);
    return 1;
}

int32_t DeleteCurrentRow(Instance* in) {
    TableDescriptor* table = nullptr;
    StoredRow* row = nullptr;
    if (!CheckUpdateCursor(in, ERR_COMPUTED_DELETE_CURSOR) || !CurrentTableRow(in, &table, &row)) return 0;
    {
        ChainLinksScope chains(CursorChains(in, table));
        DeleteRow(table, in->TransactionActive != 0, row);
    }
    // An update cursor holds one table, so the current tuple is the only one that held the
    // row. The one before it becomes current, none when it led the cursor, so that Next goes
    // to the new first.
    RowNode* deleted = in->Results.Row;
    in->Results.Row = deleted->Prev;
    DropRowNode(in->Results.Set, deleted);
    return 1;
}

// Runs a change under the database mutex. Insert and Update consume the slots whatever
// their outcome; Delete leaves them.
template <class Change>
int32_t UnderMutex(Instance* in, bool consumesSlots, Change change) {
    WaitForDatabase();
    DropObjectsOfEarlierOpenings(in);
    const int32_t result = change();
    if (consumesSlots) ClearValueSlots(in);
    ReleaseDatabase();
    return result;
}

}  // namespace

int32_t Instance::Insert(const char* tableName) {
    return UnderMutex(this, true, [&] { return InsertRecord(this, tableName); });
}
int32_t Instance::Update() { return UnderMutex(this, true, [&] { return UpdateCurrentRow(this); }); }
int32_t Instance::Delete() { return UnderMutex(this, false, [&] { return DeleteCurrentRow(this); }); }

}  // namespace qarn
