// The table store: a store's tables, their rows on the three row lists of each table, and the
// rows' index keys in the store's dictionary. The local and the shared store are this one
// implementation, each over its own space (base, heap) and dictionary, with its own number
// for running out of memory; what it takes and hands out are native pointers, and every link
// it writes into a record is an offset from the store's base.
//
// Outside a transaction only the committed list holds rows. Inside one, a row inserted or
// rewritten in it lies on the pending-insert list with ROW_INSERTED, and a committed row that
// was deleted, or the before-image of one that was updated, lies on the pending-delete list
// with ROW_PENDING_DELETE, which keeps it from being deleted or updated again.
// Index keys describe the rows on the committed and pending-insert lists. Table order is the
// committed list, head to tail, then the pending-insert list.
#pragma once

#include <cstdint>

#include "storage/dictionary.h"
#include "storage/region_journal.h"
#include "storage/table_model.h"
#include "util/error_list.h"

namespace qarn {

// How an insert treats a SC_COUNTER column.
enum CounterMode : int {
    // A column without a value takes the table counter plus one; a given value is stored and
    // becomes the counter (which can so go down).
    COUNTER_NEXT = 0,
    // The given value is stored and the counter is left alone: the rebuild of an update.
    COUNTER_GIVEN = 1,
};

bool IsStorableTableName(const char* upperName);

class TableStore {
public:
    TableStore(const StoreSpace& space, DictRoot* root, int outOfMemory)
        : dictionary_(space, root, outOfMemory) {}

    const StoreSpace& Space() const { return dictionary_.Space(); }
    Dictionary& Keys() { return dictionary_; }
    const Dictionary& Keys() const { return dictionary_; }

    // A zeroed descriptor whose name key is entered and whose null row is made, or null with
    // 108 (the name exists), the store's memory error or ERR_KEY_NOT_STORABLE. The caller fills
    // the descriptor.
    TableDescriptor* CreateTable(const char* upperName, int* error);
    TableDescriptor* FindTable(const char* upperName) const;
    // 1, or 0 when the name is unknown. Tables are dropped outside transactions. Once its name
    // is gone the table is gone: in the shared store, a drop that dies half-way is finished by
    // whoever finds it.
    int DropTable(const char* upperName);
    // The name keys of a rename.
    bool AddTableName(const char* upperName, TableDescriptor* table, int* error);
    bool RemoveTableName(const char* upperName, int* error);

    // The new row, or null with the store's memory error, 10 or 30; a failed insert leaves
    // neither the row nor a key of it, and the counter as it was.
    StoredRow* InsertRow(TableDescriptor* table, bool inTransaction, const ColumnValue* values,
                         int counterMode, int* error);
    // The row's handle after the update: a text or binary value that changes its length or
    // its NULL state rebuilds the row at the end of table order under a new handle, and the
    // old one is gone. Null with the store's memory error, 10, 30 or ERR_NO_CURSOR_POSITION; a
    // failed update leaves the row and every key as they were. Counters keep their values.
    StoredRow* UpdateRow(StoredRow* row, TableDescriptor* table, bool inTransaction,
                         const ColumnValue* values, int* error);
    void DeleteRow(TableDescriptor* table, bool inTransaction, StoredRow* row);
    void DeleteAllRows(TableDescriptor* table, bool inTransaction);
    // Takes out a row that row sets still point to, without freeing it: it carries
    // ROW_DELETED, and the cursor that holds it frees it. Inside a transaction a committed row
    // so taken out is parked on the pending-delete list (with ROW_PENDING_DELETE) until the
    // transaction ends: a rollback puts it back in its table and clears ROW_DELETED, so the
    // cursor finds a live row again; a commit takes it off the list unfreed, clearing
    // ROW_PENDING_DELETE, and leaves it to the cursor. So a cursor that lets go of a row that
    // carries ROW_DELETED frees it only when it carries no ROW_PENDING_DELETE (the bit, not
    // whether a transaction is open, decides); otherwise it only clears ROW_DELETED, and the
    // row is the transaction's to free or restore.
    void MarkRowDeleted(TableDescriptor* table, bool inTransaction, StoredRow* row);
    // A new index on a table that may hold rows: on one column when mask is 0, else over the
    // mask's columns in the first free composite slot of its kind. The keys of every row on the
    // committed and pending-insert lists are made before the descriptor takes the index; when
    // one cannot be (10: the rows break a unique index; 30; the store's memory error) none of
    // the index's keys stays and the descriptor is unchanged. 166 when no slot is free, 120 for
    // an empty mask. A single-column index the column already has is left as it is.
    bool AddIndex(TableDescriptor* table, bool unique, uint32_t column, uint64_t mask, int* error);

    // Walks in table order. They keep no state, so walks interleave freely; a backward walk
    // stays in the list it starts in.
    StoredRow* FirstRow(const TableDescriptor* table) const;
    StoredRow* LastRow(const TableDescriptor* table) const;
    StoredRow* NextRow(const TableDescriptor* table, const StoredRow* row) const;
    StoredRow* PrevRow(const TableDescriptor* table, const StoredRow* row) const;
    // Table order backwards, from the last row: the order in which keys are taken away cheaply
    // (the newest row heads the chains of its non-unique keys).
    StoredRow* LastInTableOrder(const TableDescriptor* table) const;
    StoredRow* BeforeInTableOrder(const TableDescriptor* table, const StoredRow* row) const;
    // Clears ROW_MARKED from `from` along table order, up to `to` (not included) or the end.
    void ClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to) const;

    // Publish or undo the pending lists of a table. In the shared store a rollback holds its
    // own intent, and a commit takes steps only under the intent of its transaction's commit.
    void CommitTable(TableDescriptor* table);
    void RollbackTable(TableDescriptor* table);

    // Finishes or undoes the change of many steps that a dead holder's intent names (the
    // shared store; the intent was checked to name a table of the store).
    void FinishIntent(JournalIntent* intent);

    // XML tables in a transaction (document_image.cpp). Node rows are placed, replaced
    // and edited where they stand, so a transaction keeps a copy of the whole table as it
    // was (its rows in order, on the pending-delete list) instead of the pending lists.
    // Takes the copy before a transaction's first change of an XML table; true at once when
    // there is one already, or for a table that is not XML; false with the store's memory
    // error, leaving no part of a copy behind.
    bool KeepDocumentImage(TableDescriptor* table, int* error);
    // While a table has its copy, its changes act as outside a transaction: nothing goes to
    // the pending lists; a commit frees the copy, a rollback puts it back in place of the
    // rows, with its name keys and index keys.
    bool HasDocumentImage(const TableDescriptor* table) const;
    void RestoreDocumentImage(TableDescriptor* table, const IntentScope& intent);

    // Links a row after another of the list (at the head when `after` is null).
    void ListInsertAfter(RowList* list, StoredRow* row, StoredRow* after);
    // Loads append a row per node: inline.
    void ListAppend(RowList* list, StoredRow* row) {
        RowLink* node = LinkOfRow(row);
        const Link self = LinkOf(row);
        KeepLinks(node);
        Keep(list, sizeof *list);
        node->Prev = list->Last;
        node->Next = 0;
        if (list->Last != 0) SetNext(list->Last, self);
        else list->First = self;
        list->Last = self;
        ++list->Count;
    }
    void ListUnlink(RowList* list, StoredRow* row);
    StoredRow* RowAt(Link link) const {
        return link == 0 ? nullptr : RowOfLink(Space().At<RowLink>(link));
    }
    Link LinkOf(const StoredRow* row) const {
        return Space().LinkOf(reinterpret_cast<const uint8_t*>(row) - sizeof(RowLink));
    }
    void FreeRow(StoredRow* row);
    // Frees every row of a list and leaves it empty; with steps, one row per step.
    void FreeList(RowList* list, bool steps = false);

private:
    // Before a store into a row's link words. Its flags come into the same record: a change of
    // many rows moves them in table order, so the row beside this one is often the next to
    // move, and that sets its flags as well as its links.
    static void KeepLinks(RowLink* link) { Keep(link, sizeof(RowLink) + sizeof(uint64_t)); }
    void SetNext(Link row, Link next) {
        RowLink* link = Space().At<RowLink>(row);
        KeepLinks(link);
        link->Next = next;
    }
    void SetPrev(Link row, Link previous) {
        RowLink* link = Space().At<RowLink>(row);
        KeepLinks(link);
        link->Prev = previous;
    }
    bool IsTableRow(const TableDescriptor* table, const StoredRow* row) const;
    // Parks a row taken out in the open transaction on the pending-delete list.
    void ParkDeleted(TableDescriptor* table, StoredRow* row);
    // Empties the pending-delete list: frees its rows, but lets go unfreed of those that a
    // row set still holds (ROW_DELETED); with steps, one row per step.
    void ReleasePendingDeletes(TableDescriptor* table, bool steps);
    void SetList(RowList* list, const RowList& rows);
    // The key of an XML table's name row, when it still names this row.
    void DeleteNameKeyOf(const TableDescriptor* table, const StoredRow* row);
    // Unlinks a row of the table with its keys.
    void TakeOutRow(TableDescriptor* table, RowList* list, StoredRow* row);
    // Frees the rows of a list with their keys; with steps, one row per step.
    void DeleteListedRows(TableDescriptor* table, RowList* list, bool steps);
    // Keys of the table that no row of it holds any more.
    void DeleteLeftoverKeys(const TableDescriptor* table);
    void FreeDroppedTable(TableDescriptor* table, bool steps);
    bool IndexOnly(const TableDescriptor* table, bool unique, uint32_t column, uint64_t mask,
                   TableDescriptor* index, bool* present, int* error) const;
    // The keys of the index alone, of every row up to `last` (all rows when null).
    void RemoveIndexKeys(TableDescriptor* table, const TableDescriptor* index, const StoredRow* last,
                         const IntentScope& intent);
    void UndoAddIndex(TableDescriptor* table, const JournalIntent& record);
    void FreeDocumentImageCopy(JournalIntent* intent);
    StoredRow* RebuildRow(StoredRow* row, TableDescriptor* table, bool inTransaction,
                          const ColumnValue* values, int* error);
    StoredRow* UpdateInPlace(StoredRow* row, TableDescriptor* table, bool inTransaction,
                             const ColumnValue* values, bool touchesKeys, int* error);
    // The rows of front, then those of back, as one list; both lists are left empty.
    RowList Joined(RowList* front, RowList* back);
    void DeleteNodeNameKeys(const TableDescriptor* table);
    int OutOfMemory() const { return dictionary_.OutOfMemory(); }

    Dictionary dictionary_;
};

}  // namespace qarn
