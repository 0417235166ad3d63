// The copy of an XML table that a transaction keeps before it first changes the table. Node
// rows are linked at exact places, replaced and edited where they stand, which the pending
// lists cannot undo in document order; so the transaction keeps every row as it was, in
// order, and a rollback puts that copy back in place of the table's rows. The copy lies on the
// pending-delete list, where no walk of the table looks, behind a mark row that tells a table
// with a copy (an empty one too) from one without.
//
// The copy holds the name rows of stored nodes and every node row. Names a statement interned
// for its paths alone are not kept: they go with their statement. The name counter and the
// node counter are not lowered, so names and node ids given out in the transaction are never
// given out again.
#include <cstring>
#include <initializer_list>

#include "storage/index_keys.h"
#include "storage/node_rows.h"
#include "storage/region_journal.h"
#include "storage/table_store.h"

namespace qarn {

namespace {

constexpr uint64_t kImageFlags = ROW_PENDING_DELETE | ROW_DOCUMENT_IMAGE;

bool IsXml(const TableDescriptor* table) { return (table->KindFlags & TABLE_KIND_XML) != 0; }

// The bytes of a row's block: a name row's name block ends it; a node row's blocks are
// rebuilt instead, since a PATH edited in place may use its block's spare room.
uint64_t NameRowBlockBytes(const StoredRow* row) {
    uint32_t length = 0;
    NodeValue(row, &length);
    return sizeof(RowLink) + kNameValueBlockOffset + StringBlockBytes(length);
}

}  // namespace

bool TableStore::HasDocumentImage(const TableDescriptor* table) const {
    const StoredRow* first = RowAt(table->PendingDelete.First);
    return first != nullptr && (first->RowFlags & ROW_DOCUMENT_IMAGE) != 0;
}

bool TableStore::KeepDocumentImage(TableDescriptor* table, int* error) {
    if (!IsXml(table) || HasDocumentImage(table)) return true;
    // The copy grows on the intent's list, where a dead holder's copy is found and freed.
    IntentScope intent(Space().Base, INTENT_DOCUMENT_IMAGE, Space().LinkOf(table));
    RowList local{0, 0, 0};
    RowList* image = intent.Held() ? &intent.Intent()->List : &local;
    auto fail = [&]() {
        FreeList(image, intent.Held());
        *error = OutOfMemory();
        return false;
    };
    // The mark: a row of no columns.
    void* mark = Space().Allocate(static_cast<uint32_t>(sizeof(RowLink) + sizeof(StoredRow)));
    if (mark == nullptr) return fail();
    Keep(mark, sizeof(RowLink) + sizeof(StoredRow));
    std::memset(mark, 0, sizeof(RowLink) + sizeof(StoredRow));
    StoredRow* markRow = RowOfLink(static_cast<RowLink*>(mark));
    markRow->RowFlags = kImageFlags;
    ListAppend(image, markRow);
    auto keep = [&](StoredRow* row) {
        StoredRow* copy = nullptr;
        if (NodeLevel(row) == 0) {
            if (NodeAttribIsNull(row)) return true;
            const uint64_t bytes = NameRowBlockBytes(row);
            void* block = Space().Allocate(static_cast<uint32_t>(bytes));
            if (block == nullptr) return fail();
            Keep(block, static_cast<uint32_t>(bytes));
            std::memcpy(block, LinkOfRow(row), bytes);
            copy = RowOfLink(static_cast<RowLink*>(block));
        } else {
            const NodeRecord record = NodeRecordOfRow(row);
            int ignored = 0;
            copy = qarn::BuildNodeRow(*this, table, record, &ignored);
            if (copy == nullptr) return fail();
        }
        SetRowFlags(copy, kImageFlags);
        ListAppend(image, copy);
        intent.Step();
        return true;
    };
    // The table as a rollback of its pending lists would leave it: the committed rows, then
    // those parked by earlier changes of the transaction; rows it inserted are not kept.
    for (StoredRow* row = RowAt(table->Committed.First); row != nullptr; row = RowAt(LinkOfRow(row)->Next))
        if (!keep(row)) return false;
    for (StoredRow* row = RowAt(table->PendingDelete.First); row != nullptr; row = RowAt(LinkOfRow(row)->Next))
        if (!keep(row)) return false;
    // Ahead of anything already parked, so the mark stands first.
    SetList(&table->PendingDelete, Joined(image, &table->PendingDelete));
    return true;
}

void TableStore::FreeDocumentImageCopy(JournalIntent* intent) { FreeList(&intent->List, true); }

void TableStore::RestoreDocumentImage(TableDescriptor* table, const IntentScope& intent) {
    // The rows as the transaction left them go, with every key they have. A rollback that
    // died half-way and is taken up again knows by its phase whether they are gone already.
    JournalIntent* record = intent.Intent();
    if (record == nullptr || record->Args[0] == 0) {
        for (RowList* list : {&table->PendingInsert, &table->Committed}) {
            while (StoredRow* row = RowAt(list->Last)) {
                TakeOutRow(table, list, row);
                // A row that a row set still holds is the row set's to free.
                if ((row->RowFlags & ROW_DELETED) == 0) FreeRow(row);
                intent.Step();
            }
        }
        DeleteLeftoverKeys(table);
        if (record != nullptr) {
            Put(record->Args[0], 1u);
            intent.Step();
        }
    }
    // The copy's rows, behind the mark, back in the table; the mark goes last, so the table
    // is known to have its copy until the copy is all back.
    StoredRow* mark = RowAt(table->PendingDelete.First);
    int ignored = 0;
    while (StoredRow* row = RowAt(LinkOfRow(mark)->Next)) {
        ListUnlink(&table->PendingDelete, row);
        if ((row->RowFlags & ROW_DOCUMENT_IMAGE) == 0) {
            // Parked before the copy was taken: the copy holds the row as it was then.
            if ((row->RowFlags & ROW_DELETED) == 0) FreeRow(row);
            else SetRowFlags(row, row->RowFlags & ~uint64_t{ROW_PENDING_DELETE});
            intent.Step();
            continue;
        }
        SetRowFlags(row, 0);
        ListAppend(&table->Committed, row);
        if (NodeLevel(row) != 0) {
            AddRowKeys(dictionary_, row, table, &ignored);
        } else {
            uint32_t length = 0;
            const char* name = NodeValue(row, &length);
            IndexKey key;
            DictNode* existing = nullptr;
            if (name != nullptr && NodeNameKey(table, name, length, &key))
                dictionary_.InsertRaw(key.Text(), static_cast<Link>(NodeToken(row)), &existing, &ignored);
        }
        intent.Step();
    }
    ListUnlink(&table->PendingDelete, mark);
    FreeRow(mark);
    Put(table->StatementNames, uint8_t{0});
}

}  // namespace qarn
