// Tables, rows, row lists, transactions' pending lists and the keeping of index keys, written
// once for both stores (see table_store.h).
//
// Every store into a record goes through Keep (region_journal.h), so a change to the shared
// store that a dying process leaves half made is undone by the next holder of the mutex. A
// change of one row is one step. A change of many rows takes one row per step, in an order
// that leaves the table whole between any two: its rows unlinked with their keys one at a time
// instead of whole key trees at once. Where a table is whole but the change is not (a commit,
// a rollback, a drop, a new index, a document copy), the change holds an intent, and whoever
// finds the intent of a dead holder finishes or undoes it (RecoverStoreIntent).
#include "storage/table_store.h"

#include <cstring>

#include "storage/index_keys.h"
#include "storage/node_rows.h"
#include "storage/region_journal.h"
#include "util/error_list.h"

namespace qarn {
namespace {

// Rows are addressed by u32 offsets and heaps take u32 requests; nothing larger is asked for.
constexpr uint64_t kMaxRowBlock = 0x7FFFFF00u;

uint32_t ColumnLimit(const TableDescriptor* table) {
    return table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
}

uint8_t* RecordOf(StoredRow* row) { return reinterpret_cast<uint8_t*>(row); }

uint64_t ReadField(const StoredRow* row, uint32_t offset) {
    uint64_t field;
    std::memcpy(&field, reinterpret_cast<const uint8_t*>(row) + offset, sizeof(field));
    return field;
}

void WriteField(StoredRow* row, uint32_t offset, uint64_t field) {
    Keep(RecordOf(row) + offset, sizeof(field));
    std::memcpy(RecordOf(row) + offset, &field, sizeof(field));
}


// The 8 bytes of a fixed-size value; a shorter value is widened with zero bytes.
uint64_t ValueWord(const ColumnValue& value) {
    uint64_t word = 0;
    if (value.Data == nullptr) return word;
    // Numbers come as 8 bytes: one fixed copy, not a call that takes a length.
    if (value.Length >= 8) std::memcpy(&word, value.Data, 8);
    else std::memcpy(&word, value.Data, value.Length);
    return word;
}

// The 8 bytes a column of the class stores. A double's -0.0 is stored as 0.0: the two are one
// value, which as index keys ("%lf") would be two, so an index lookup or group of 0 would
// miss the rows that hold -0.0.
uint64_t StoredWord(uint32_t storageClass, const ColumnValue& value) {
    const uint64_t word = ValueWord(value);
    return storageClass == SC_DOUBLE && word == uint64_t{1} << 63 ? 0 : word;
}

// The bytes of a text or binary value; a value without bytes reads as zeros.
void CopyBytes(uint8_t* to, const ColumnValue& value) {
    if (value.Data != nullptr) std::memcpy(to, value.Data, value.Length);
    else std::memset(to, 0, value.Length);
}

void SetBit(uint64_t* map, uint32_t column, bool on) {
    Keep(&map[column / 64], sizeof(uint64_t));
    uint64_t bit = uint64_t{1} << (column % 64);
    if (on) map[column / 64] |= bit;
    else map[column / 64] &= ~bit;
}

bool UpdateLeaves(const ColumnValue& value) { return value.Length == 0 && value.IsNull == 0; }
bool UpdateSetsNull(const ColumnValue& value) {
    if (value.IsNull == kValueEmpty) return false;
    return value.Length == 0 || (value.Length == 1 && value.IsNull == 1);
}

bool IsText(uint32_t storageClass) { return storageClass == SC_STRING || storageClass == SC_BLOB; }

// {length, bytes} of a stored text or binary value.
uint32_t StoredLength(const StoredRow* row, uint32_t fieldOffset) {
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<const uint8_t*>(row) + ReadField(row, fieldOffset), sizeof(length));
    return length;
}

bool ColumnIsIndexed(const TableDescriptor* table, uint32_t column) {
    if (ColumnSetHas(table->UniqueSet, column) || ColumnSetHas(table->MultiSet, column)) return true;
    if (column >= kCompositeColumnLimit) return false;
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        if (((table->UniqueMasks[i] | table->MultiMasks[i]) >> column) & 1) return true;
    }
    return false;
}

// The value of a column of a stored row as an insert takes it; the pointers go into the row.
ColumnValue ValueOfStored(const TableDescriptor* table, StoredRow* row, uint32_t column) {
    uint32_t storageClass = table->StorageClasses[column];
    if (storageClass != SC_COUNTER && RowMapHas(row->NullMap, column)) return ColumnValue{nullptr, 0, 0};
    uint8_t* field = RecordOf(row) + table->FieldOffsets[column];
    switch (storageClass) {
        case SC_BOOL:
            return ColumnValue{RowMapHas(row->BoolMap, column) ? row : nullptr, 1, 0};
        case SC_STRING:
        case SC_BLOB: {
            uint8_t* block = RecordOf(row) + ReadField(row, table->FieldOffsets[column]);
            uint32_t length;
            std::memcpy(&length, block, sizeof(length));
            // An empty text stays empty when its row is rebuilt.
            return ColumnValue{block + sizeof(length), length, length == 0 ? kValueEmpty : 0};
        }
        default:
            return ColumnValue{field, 8, 0};
    }
}

// Whether the undo record of adding or removing the row's keys fits the journal's step (always,
// for a store that is not journaled). The bound of the table's keys answers for all but the
// widest rows without building each key once more.
bool KeysFitTheStep(const uint8_t* storeBase, const StoredRow* row, const TableDescriptor* table) {
    if (!StoreJournaled(storeBase) || JournalRoomFor(storeBase, KeyRecordBytes(RowKeyBytesAtMost(table)))) return true;
    return JournalRoomFor(storeBase, KeyRecordBytes(RowKeyBytes(row, table)));
}

}  // namespace

bool IsStorableTableName(const char* upperName) {
    if (upperName == nullptr) return false;
    uint32_t length = 0;
    if (CheckKey(upperName, &length) != 0 || length > kMaxNameLength) return false;
    return std::memchr(upperName, '.', length) == nullptr;
}

TableDescriptor* TableStore::CreateTable(const char* upperName, int* error) {
    ChangeScope step;
    if (!IsStorableTableName(upperName)) {
        *error = ERR_KEY_NOT_STORABLE;
        return nullptr;
    }
    if (dictionary_.Root() == nullptr) {
        *error = OutOfMemory();
        return nullptr;
    }
    auto* table = static_cast<TableDescriptor*>(Space().Allocate(sizeof(TableDescriptor)));
    if (table == nullptr) {
        *error = OutOfMemory();
        return nullptr;
    }
    int keyError = 0;
    if (!dictionary_.AddTableName(upperName, table, &keyError)) {
        Space().Release(table);
        *error = keyError == ERR_KEY_EXISTS ? ERR_TABLE_EXISTS : keyError;
        return nullptr;
    }
    Keep(table, sizeof(TableDescriptor));
    std::memset(table, 0, sizeof(TableDescriptor));
    void* nullRow = Space().Allocate(kNullRowBytes);
    if (nullRow == nullptr) {
        int ignored = 0;
        dictionary_.RemoveTableName(upperName, &ignored);
        Space().Release(table);
        *error = OutOfMemory();
        return nullptr;
    }
    Keep(nullRow, kNullRowBytes);
    InitNullRow(nullRow);
    table->TableSideBlock = Space().LinkOf(nullRow);
    return table;
}

TableDescriptor* TableStore::FindTable(const char* upperName) const {
    if (dictionary_.Root() == nullptr || !IsStorableTableName(upperName)) return nullptr;
    int ignored = 0;
    return static_cast<TableDescriptor*>(dictionary_.Lookup(upperName, &ignored));
}

bool TableStore::AddTableName(const char* upperName, TableDescriptor* table, int* error) {
    ChangeScope step;
    if (!IsStorableTableName(upperName)) {
        *error = ERR_KEY_NOT_STORABLE;
        return false;
    }
    return dictionary_.AddTableName(upperName, table, error);
}

bool TableStore::RemoveTableName(const char* upperName, int* error) {
    ChangeScope step;
    return dictionary_.RemoveTableName(upperName, error);
}

void TableStore::DeleteNodeNameKeys(const TableDescriptor* table) {
    if ((table->KindFlags & TABLE_KIND_XML) == 0) return;
    IndexKey prefix;
    const char* id = table->TableIdText;
    uint32_t idLength = 0;
    while (idLength + 1 < sizeof(table->TableIdText) && id[idLength] != 0) ++idLength;
    if (!prefix.Append(id, idLength) ||
        !prefix.Append(".T.", 3)) {
        return;
    }
    int ignored = 0;
    dictionary_.DeletePrefix(prefix.Text(), true, &ignored);
}

void TableStore::FreeList(RowList* list, bool steps) {
    while (StoredRow* row = RowAt(list->First)) {
        ListUnlink(list, row);
        FreeRow(row);
        if (steps) StepDone();
    }
}

void TableStore::DeleteNameKeyOf(const TableDescriptor* table, const StoredRow* row) {
    if ((table->KindFlags & TABLE_KIND_XML) == 0 || NodeLevel(row) != 0) return;
    uint32_t length = 0;
    const char* name = NodeValue(row, &length);
    IndexKey key;
    int ignored = 0;
    if (name != nullptr && NodeNameKey(table, name, length, &key)) {
        // Only the key of this row's name: a key interned again since names another row.
        DictNode* node = dictionary_.LookupNode(key.Text(), &ignored);
        if (node != nullptr && node->Eq == static_cast<Link>(NodeToken(row))) dictionary_.Delete(key.Text(), &ignored);
    }
}

void TableStore::TakeOutRow(TableDescriptor* table, RowList* list, StoredRow* row) {
    RemoveRowKeys(dictionary_, row, table);
    DeleteNameKeyOf(table, row);
    ListUnlink(list, row);
}

void TableStore::DeleteListedRows(TableDescriptor* table, RowList* list, bool steps) {
    // From the tail: the newest row heads the chains of its non-unique keys, so each key goes
    // without a walk along its chain.
    while (StoredRow* row = RowAt(list->Last)) {
        TakeOutRow(table, list, row);
        FreeRow(row);
        if (steps) StepDone();
    }
}

void TableStore::DeleteLeftoverKeys(const TableDescriptor* table) {
    DeleteNodeNameKeys(table);
    int ignored = 0;
    DeleteIndexKeyTrees(dictionary_, table, &ignored);
}

int TableStore::DropTable(const char* upperName) {
    TableDescriptor* table = FindTable(upperName);
    if (table == nullptr) return 0;
    IntentScope intent(Space().Base, INTENT_DROP, Space().LinkOf(table));
    int ignored = 0;
    dictionary_.RemoveTableName(upperName, &ignored);
    intent.Step();
    FreeDroppedTable(table, intent.Held());
    return 1;
}

void TableStore::FreeDroppedTable(TableDescriptor* table, bool steps) {
    // Nothing should be pending when a table is dropped; rows that are go with it all the same,
    // but those a row set still holds are its to free.
    DeleteListedRows(table, &table->Committed, steps);
    DeleteListedRows(table, &table->PendingInsert, steps);
    ReleasePendingDeletes(table, steps);
    DeleteLeftoverKeys(table);
    Space().Release(Space().At<void>(table->TableSideBlock));
    Space().Release(table);
}

void TableStore::ListInsertAfter(RowList* list, StoredRow* row, StoredRow* after) {
    RowLink* node = LinkOfRow(row);
    Link self = LinkOf(row);
    KeepLinks(node);
    Keep(list, sizeof *list);
    if (after == nullptr) {
        node->Prev = 0;
        node->Next = list->First;
        if (list->First != 0) SetPrev(list->First, self);
        else list->Last = self;
        list->First = self;
    } else {
        RowLink* before = LinkOfRow(after);
        node->Prev = LinkOf(after);
        node->Next = before->Next;
        if (before->Next != 0) SetPrev(before->Next, self);
        else list->Last = self;
        KeepLinks(before);
        before->Next = self;
    }
    ++list->Count;
}

RowList TableStore::Joined(RowList* front, RowList* back) {
    RowList joined = *front;
    Keep(front, sizeof *front);
    Keep(back, sizeof *back);
    if (joined.First == 0) {
        joined = *back;
    } else if (back->First != 0) {
        SetNext(front->Last, back->First);
        SetPrev(back->First, front->Last);
        joined.Last = back->Last;
        joined.Count += back->Count;
    }
    *front = RowList{0, 0, 0};
    *back = RowList{0, 0, 0};
    return joined;
}

void TableStore::SetList(RowList* list, const RowList& rows) {
    Keep(list, sizeof *list);
    *list = rows;
}

void TableStore::ListUnlink(RowList* list, StoredRow* row) {
    RowLink* node = LinkOfRow(row);
    KeepLinks(node);
    Keep(list, sizeof *list);
    if (node->Prev != 0) SetNext(node->Prev, node->Next);
    else list->First = node->Next;
    if (node->Next != 0) SetPrev(node->Next, node->Prev);
    else list->Last = node->Prev;
    node->Next = 0;
    node->Prev = 0;
    if (list->Count > 0) --list->Count;
}

void TableStore::FreeRow(StoredRow* row) {
    ChangeScope step;
    Space().Release(LinkOfRow(row));
}

void TableStore::ParkDeleted(TableDescriptor* table, StoredRow* row) {
    SetRowFlags(row, row->RowFlags | ROW_PENDING_DELETE);
    ListAppend(&table->PendingDelete, row);
}

void TableStore::ReleasePendingDeletes(TableDescriptor* table, bool steps) {
    while (StoredRow* row = RowAt(table->PendingDelete.First)) {
        ListUnlink(&table->PendingDelete, row);
        SetRowFlags(row, row->RowFlags & ~uint64_t{ROW_PENDING_DELETE});
        if ((row->RowFlags & ROW_DELETED) == 0) FreeRow(row);
        if (steps) StepDone();
    }
}

bool TableStore::IsTableRow(const TableDescriptor* table, const StoredRow* row) const {
    // A row already taken out (deleted in the open transaction, a before-image, or marked
    // deleted) lies on no list that a delete or an update would unlink it from.
    if (row == nullptr || (row->RowFlags & (ROW_DELETED | ROW_PENDING_DELETE)) != 0) return false;
    return Space().LinkOf(row) != table->TableSideBlock;
}

StoredRow* TableStore::InsertRow(TableDescriptor* table, bool inTransaction, const ColumnValue* values,
                                 int counterMode, int* error) {
    ChangeScope step;
    // A table with its document copy changes as outside a transaction.
    inTransaction = inTransaction && !HasDocumentImage(table);
    uint64_t bytes = RowBlockBytes(table, values);
    void* block = bytes > kMaxRowBlock ? nullptr : Space().Allocate(static_cast<uint32_t>(bytes));
    if (block == nullptr) {
        *error = OutOfMemory();
        return nullptr;
    }
    Keep(block, static_cast<uint32_t>(bytes));
    std::memset(block, 0, bytes);
    StoredRow* row = RowOfLink(static_cast<RowLink*>(block));
    uint8_t* record = RecordOf(row);
    uint32_t counterBefore = table->Counter;
    uint32_t limit = ColumnLimit(table);
    uint32_t data = kFirstFieldOffset;
    for (uint32_t c = 0; c < limit; ++c) {
        if (table->StorageClasses[c] != SC_BOOL) data += 8;
    }
    for (uint32_t c = 0; c < limit; ++c) {
        const ColumnValue& value = values[c];
        uint32_t storageClass = table->StorageClasses[c];
        uint32_t field = table->FieldOffsets[c];
        if (storageClass == SC_COUNTER) {
            uint64_t counter = ValueWord(value);
            if (counterMode == COUNTER_NEXT) {
                if (value.Length == 0) counter = table->Counter + 1;
                Put(table->Counter, static_cast<uint32_t>(counter));
            }
            WriteField(row, field, counter);
            continue;
        }
        if (InsertValueIsNull(storageClass, value)) {
            SetBit(row->NullMap, c, true);
            continue;
        }
        switch (storageClass) {
            case SC_INT64:
            case SC_DOUBLE:
                WriteField(row, field, StoredWord(storageClass, value));
                break;
            case SC_STRING:
            case SC_BLOB:
                std::memcpy(record + data, &value.Length, sizeof(value.Length));
                CopyBytes(record + data + sizeof(value.Length), value);
                WriteField(row, field, data);
                data += static_cast<uint32_t>(storageClass == SC_STRING ? StringBlockBytes(value.Length)
                                                                        : BlobBlockBytes(value.Length));
                break;
            case SC_BOOL:
                SetBit(row->BoolMap, c, value.Data != nullptr);
                break;
            default:
                break;
        }
    }
    const bool fits = KeysFitTheStep(Space().Base, row, table);
    if (!fits || !AddRowKeys(dictionary_, row, table, error)) {
        if (!fits) *error = OutOfMemory();
        RemoveRowKeys(dictionary_, row, table);
        Space().Release(block);
        Put(table->Counter, counterBefore);
        return nullptr;
    }
    if (inTransaction) {
        SetRowFlags(row, row->RowFlags | ROW_INSERTED);
        ListAppend(&table->PendingInsert, row);
    } else {
        ListAppend(&table->Committed, row);
    }
    return row;
}

StoredRow* TableStore::UpdateRow(StoredRow* row, TableDescriptor* table, bool inTransaction,
                                 const ColumnValue* values, int* error) {
    ChangeScope step;
    // A table with its document copy changes as outside a transaction.
    inTransaction = inTransaction && !HasDocumentImage(table);
    if (!IsTableRow(table, row)) {
        *error = ERR_NO_CURSOR_POSITION;
        return nullptr;
    }
    bool rebuild = false;
    bool touchesKeys = false;
    uint32_t limit = ColumnLimit(table);
    for (uint32_t c = 0; c < limit; ++c) {
        uint32_t storageClass = table->StorageClasses[c];
        if (UpdateLeaves(values[c]) || storageClass == SC_COUNTER) continue;
        if (IsText(storageClass)) {
            bool wasNull = RowMapHas(row->NullMap, c);
            bool toNull = UpdateSetsNull(values[c]);
            if (wasNull != toNull || (!toNull && StoredLength(row, table->FieldOffsets[c]) != values[c].Length)) {
                rebuild = true;
            }
        }
        if (ColumnIsIndexed(table, c)) touchesKeys = true;
    }
    if (rebuild) return RebuildRow(row, table, inTransaction, values, error);
    return UpdateInPlace(row, table, inTransaction, values, touchesKeys, error);
}

StoredRow* TableStore::RebuildRow(StoredRow* row, TableDescriptor* table, bool inTransaction,
                                  const ColumnValue* values, int* error) {
    ColumnValue merged[kMaxColumns] = {};
    uint32_t limit = ColumnLimit(table);
    for (uint32_t c = 0; c < limit; ++c) {
        const ColumnValue& value = values[c];
        if (UpdateLeaves(value) || table->StorageClasses[c] == SC_COUNTER) {
            merged[c] = ValueOfStored(table, row, c);
        } else if (!UpdateSetsNull(value)) {
            merged[c] = value;
        }
    }
    RemoveRowKeys(dictionary_, row, table);
    StoredRow* fresh = InsertRow(table, inTransaction, merged, COUNTER_GIVEN, error);
    if (fresh == nullptr) {
        int ignored = 0;
        AddRowKeys(dictionary_, row, table, &ignored);
        return nullptr;
    }
    if ((row->RowFlags & ROW_INSERTED) != 0) {
        ListUnlink(&table->PendingInsert, row);
        FreeRow(row);
    } else {
        ListUnlink(&table->Committed, row);
        if (inTransaction) ParkDeleted(table, row);
        else FreeRow(row);
    }
    return fresh;
}

StoredRow* TableStore::UpdateInPlace(StoredRow* row, TableDescriptor* table, bool inTransaction,
                                     const ColumnValue* values, bool touchesKeys, int* error) {
    uint64_t bytes = StoredRowBlockBytes(table, row);
    void* copyBlock = Space().Allocate(static_cast<uint32_t>(bytes));
    if (copyBlock == nullptr) {
        *error = OutOfMemory();
        return nullptr;
    }
    Keep(copyBlock, static_cast<uint32_t>(bytes));
    std::memcpy(copyBlock, LinkOfRow(row), bytes);
    StoredRow* before = RowOfLink(static_cast<RowLink*>(copyBlock));
    // The copy holds the row as it was: it stands for every store into the row below.
    KeepFromCopy(row, before, static_cast<uint32_t>(bytes - sizeof(RowLink)));
    if (touchesKeys) RemoveRowKeys(dictionary_, row, table);

    uint32_t limit = ColumnLimit(table);
    for (uint32_t c = 0; c < limit; ++c) {
        const ColumnValue& value = values[c];
        uint32_t storageClass = table->StorageClasses[c];
        if (UpdateLeaves(value) || storageClass == SC_COUNTER) continue;
        bool toNull = UpdateSetsNull(value);
        uint32_t field = table->FieldOffsets[c];
        switch (storageClass) {
            case SC_INT64:
            case SC_DOUBLE:
                WriteField(row, field, toNull ? 0 : StoredWord(storageClass, value));
                SetBit(row->NullMap, c, toNull);
                break;
            case SC_STRING:
            case SC_BLOB:
                // Same length and NULL state, or the row would have been rebuilt. A value that
                // lies in the row itself (SET a = b, or a host's text read from the row) is
                // read from the copy: the columns written before it may have changed it.
                if (!toNull) {
                    ColumnValue source = value;
                    const auto data = reinterpret_cast<uintptr_t>(value.Data);
                    const auto start = reinterpret_cast<uintptr_t>(LinkOfRow(row));
                    if (data >= start && data - start < bytes)
                        source.Data = static_cast<const uint8_t*>(copyBlock) + (data - start);
                    uint8_t* bytesAt = RecordOf(row) + ReadField(row, field) + sizeof(uint32_t);
                    Keep(bytesAt, value.Length);
                    CopyBytes(bytesAt, source);
                }
                break;
            case SC_BOOL:
                SetBit(row->BoolMap, c, !toNull && value.Data != nullptr);
                SetBit(row->NullMap, c, toNull);
                break;
            default:
                break;
        }
    }

    const bool fits = !touchesKeys || KeysFitTheStep(Space().Base, row, table);
    if (!fits) *error = OutOfMemory();
    if (touchesKeys && (!fits || !AddRowKeys(dictionary_, row, table, error))) {
        RemoveRowKeys(dictionary_, row, table);
        uint64_t flags = row->RowFlags;
        Keep(row, static_cast<uint32_t>(bytes - sizeof(RowLink)));
        std::memcpy(row, before, bytes - sizeof(RowLink));
        row->RowFlags = flags;
        int ignored = 0;
        AddRowKeys(dictionary_, row, table, &ignored);
        Space().Release(copyBlock);
        return nullptr;
    }
    if (inTransaction && (row->RowFlags & ROW_INSERTED) == 0) {
        // The copy is the row as it was, for a rollback; the row itself is rewritten in the
        // transaction and moves to its pending inserts.
        ListUnlink(&table->Committed, row);
        SetRowFlags(row, row->RowFlags | ROW_INSERTED);
        ListAppend(&table->PendingInsert, row);
        ParkDeleted(table, before);
    } else {
        Space().Release(copyBlock);
    }
    return row;
}

void TableStore::DeleteRow(TableDescriptor* table, bool inTransaction, StoredRow* row) {
    ChangeScope step;
    // A table with its document copy changes as outside a transaction.
    inTransaction = inTransaction && !HasDocumentImage(table);
    if (!IsTableRow(table, row)) return;
    RemoveRowKeys(dictionary_, row, table);
    if ((row->RowFlags & ROW_INSERTED) != 0) {
        ListUnlink(&table->PendingInsert, row);
        FreeRow(row);
        return;
    }
    ListUnlink(&table->Committed, row);
    if (inTransaction) ParkDeleted(table, row);
    else FreeRow(row);
}

void TableStore::DeleteAllRows(TableDescriptor* table, bool inTransaction) {
    // A table with its document copy changes as outside a transaction.
    inTransaction = inTransaction && !HasDocumentImage(table);
    // Row by row, each with its keys: whatever a death half-way leaves is a whole table, so the
    // rows share steps.
    StepBatch batch(StoreJournaled(Space().Base));
    DeleteListedRows(table, &table->PendingInsert, true);
    if (!inTransaction) {
        DeleteListedRows(table, &table->Committed, true);
    } else {
        // The committed rows, in their order, go ahead of the before-images already parked:
        // taken from the tail (see DeleteListedRows), each goes to the head.
        while (StoredRow* row = RowAt(table->Committed.Last)) {
            TakeOutRow(table, &table->Committed, row);
            SetRowFlags(row, row->RowFlags | ROW_PENDING_DELETE);
            ListInsertAfter(&table->PendingDelete, row, nullptr);
            StepDone();
        }
    }
    ChangeScope step;
    DeleteLeftoverKeys(table);
}

// A copy of the descriptor that holds the new index alone, so the rows' keys of the other
// indexes are neither made again nor touched. False with *present when the table has the
// index already, else with the error (no free composite slot, an empty mask).
bool TableStore::IndexOnly(const TableDescriptor* table, bool unique, uint32_t column, uint64_t mask,
                           TableDescriptor* index, bool* present, int* error) const {
    *present = false;
    std::memcpy(index, table, sizeof *index);
    if (mask != 0) {
        // The same composite index again changes nothing, as a single-column one does: it
        // would take a second slot and give every row its key a second time.
        for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
            if ((unique ? table->UniqueMasks : table->MultiMasks)[i] == mask) {
                *present = true;
                return false;
            }
        }
        if (!AddCompositeIndex(index, unique, mask, error)) return false;
    } else if (ColumnSetHas(unique ? table->UniqueSet : table->MultiSet, column)) {
        *present = true;
        return false;
    } else {
        ColumnSetAdd(unique ? index->UniqueSet : index->MultiSet, column);
    }
    for (uint32_t w = 0; w < 4; ++w) {
        index->UniqueSet[w] = index->UniqueSet[w] & ~table->UniqueSet[w];
        index->MultiSet[w] = index->MultiSet[w] & ~table->MultiSet[w];
    }
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        if (index->UniqueMasks[i] == table->UniqueMasks[i]) index->UniqueMasks[i] = 0;
        if (index->MultiMasks[i] == table->MultiMasks[i]) index->MultiMasks[i] = 0;
    }
    return true;
}

void TableStore::RemoveIndexKeys(TableDescriptor* table, const TableDescriptor* index, const StoredRow* last,
                                 const IntentScope& intent) {
    // Only entries that hold a row are taken away: the key of another row that this one
    // collided with goes when that row's turn comes. Newest first (see DeleteListedRows).
    for (StoredRow* done = last != nullptr ? const_cast<StoredRow*>(last) : LastInTableOrder(table); done != nullptr;) {
        StoredRow* before = BeforeInTableOrder(table, done);
        RemoveRowKeys(dictionary_, done, index);
        intent.Step();
        done = before;
    }
}

bool TableStore::AddIndex(TableDescriptor* table, bool unique, uint32_t column, uint64_t mask, int* error) {
    TableDescriptor index;
    bool present = false;
    if (!IndexOnly(table, unique, column, mask, &index, &present, error)) return present;
    // A row whose keys, the new ones with the others, could not be taken away again in one
    // step of the shared store is refused the index.
    const bool journaled = StoreJournaled(Space().Base);
    TableDescriptor combined;
    if (journaled) {
        std::memcpy(&combined, table, sizeof combined);
        if (mask != 0) AddCompositeIndex(&combined, unique, mask, error);
        else ColumnSetAdd(unique ? combined.UniqueSet : combined.MultiSet, column);
    }
    IntentScope intent(Space().Base, INTENT_ADD_INDEX, Space().LinkOf(table));
    if (intent.Held()) {
        JournalIntent* record = intent.Intent();
        Keep(record->Args, sizeof record->Args);
        record->Args[0] = unique ? 1 : 0;
        record->Args[1] = column;
        record->Args[2] = static_cast<uint32_t>(mask);
        record->Args[3] = static_cast<uint32_t>(mask >> 32);
        intent.Step();
    }
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        const bool fits = !journaled || KeysFitTheStep(Space().Base, row, &combined);
        if (!fits) *error = OutOfMemory();
        if (fits && AddRowKeys(dictionary_, row, &index, error)) {
            intent.Step();
            continue;
        }
        RemoveIndexKeys(table, &index, row, intent);
        return false;
    }
    if (mask != 0) return AddCompositeIndex(table, unique, mask, error);
    ColumnSetAdd(unique ? table->UniqueSet : table->MultiSet, column);
    return true;
}

void TableStore::UndoAddIndex(TableDescriptor* table, const JournalIntent& record) {
    TableDescriptor index;
    bool present = false;
    int ignored = 0;
    const uint64_t mask = uint64_t{record.Args[2]} | uint64_t{record.Args[3]} << 32;
    if (!IndexOnly(table, record.Args[0] != 0, record.Args[1], mask, &index, &present, &ignored)) return;
    IntentScope intent(Space().Base, INTENT_ADD_INDEX, Space().LinkOf(table));
    RemoveIndexKeys(table, &index, nullptr, intent);
}

void TableStore::MarkRowDeleted(TableDescriptor* table, bool inTransaction, StoredRow* row) {
    ChangeScope step;
    // A table with its document copy changes as outside a transaction.
    inTransaction = inTransaction && !HasDocumentImage(table);
    if (!IsTableRow(table, row)) return;
    SetRowFlags(row, row->RowFlags | ROW_DELETED);
    RemoveRowKeys(dictionary_, row, table);
    if ((row->RowFlags & ROW_INSERTED) != 0) {
        ListUnlink(&table->PendingInsert, row);
        return;
    }
    ListUnlink(&table->Committed, row);
    if (inTransaction) ParkDeleted(table, row);
}

StoredRow* TableStore::FirstRow(const TableDescriptor* table) const {
    return RowAt(table->Committed.First != 0 ? table->Committed.First : table->PendingInsert.First);
}

StoredRow* TableStore::LastRow(const TableDescriptor* table) const {
    return RowAt(table->Committed.Last != 0 ? table->Committed.Last : table->PendingInsert.Last);
}

StoredRow* TableStore::NextRow(const TableDescriptor* table, const StoredRow* row) const {
    if (row == nullptr) return nullptr;
    Link next = LinkOfRow(const_cast<StoredRow*>(row))->Next;
    if (next != 0) return RowAt(next);
    if (LinkOf(row) == table->Committed.Last) return RowAt(table->PendingInsert.First);
    return nullptr;
}

StoredRow* TableStore::LastInTableOrder(const TableDescriptor* table) const {
    return RowAt(table->PendingInsert.Last != 0 ? table->PendingInsert.Last : table->Committed.Last);
}

StoredRow* TableStore::BeforeInTableOrder(const TableDescriptor* table, const StoredRow* row) const {
    Link previous = LinkOfRow(const_cast<StoredRow*>(row))->Prev;
    if (previous != 0) return RowAt(previous);
    if (LinkOf(row) == table->PendingInsert.First) return RowAt(table->Committed.Last);
    return nullptr;
}

StoredRow* TableStore::PrevRow(const TableDescriptor*, const StoredRow* row) const {
    if (row == nullptr) return nullptr;
    return RowAt(LinkOfRow(const_cast<StoredRow*>(row))->Prev);
}

void TableStore::ClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to) const {
    for (StoredRow* row = from; row != nullptr && row != to; row = NextRow(table, row)) {
        if ((row->RowFlags & ROW_MARKED) != 0) MarkRow(row, false);
    }
}

void TableStore::CommitTable(TableDescriptor* table) {
    // The commit of a transaction holds an intent that finishes it whatever step it died in;
    // without one (the catalog's parked rows) the commit is one step.
    const bool steps = IntentStands(Space().Base, INTENT_COMMIT);
    StepBatch batch(steps);
    ReleasePendingDeletes(table, steps);
    RowList& inserted = table->PendingInsert;
    for (StoredRow* row = RowAt(inserted.First); row != nullptr; row = RowAt(LinkOfRow(row)->Next)) {
        SetRowFlags(row, row->RowFlags & ~uint64_t{ROW_INSERTED});
        if (steps) StepDone();
    }
    SetList(&table->Committed, Joined(&table->Committed, &inserted));
}

void TableStore::FinishIntent(JournalIntent* intent) {
    const JournalIntent record = *intent;
    auto* table = Space().At<TableDescriptor>(record.Table);
    switch (record.Kind) {
        case INTENT_COMMIT:
            // The transaction committed the moment its intent was recorded: its tables that
            // its owner still holds are committed to the end.
            for (uint32_t i = 0; i < record.TableCount && i < kIntentTables; ++i) {
                auto* written = Space().At<TableDescriptor>(record.Tables[i]);
                if (written != nullptr && written->WriterOwner == record.Owner) CommitTable(written);
            }
            break;
        case INTENT_ROLLBACK:
            RollbackTable(table);
            break;
        case INTENT_DROP: {
            IntentScope drop(Space().Base, INTENT_DROP, record.Table);
            FreeDroppedTable(table, true);
            break;
        }
        case INTENT_ADD_INDEX:
            UndoAddIndex(table, record);
            break;
        case INTENT_DOCUMENT_IMAGE: {
            IntentScope copy(Space().Base, INTENT_DOCUMENT_IMAGE, record.Table);
            if (copy.Held()) FreeDocumentImageCopy(copy.Intent());
            break;
        }
        case INTENT_REINDEX:
            RebuildNodeKeys(*this, table);
            break;
        default:
            break;
    }
    // A change that could not be taken up is over all the same.
    if (intent->Kind != INTENT_NONE) {
        Keep(intent, sizeof *intent);
        std::memset(intent, 0, sizeof *intent);
    }
    CommitStep();
}

void TableStore::RollbackTable(TableDescriptor* table) {
    IntentScope intent(Space().Base, INTENT_ROLLBACK, Space().LinkOf(table));
    if (HasDocumentImage(table)) {
        RestoreDocumentImage(table, intent);
        return;
    }
    // Whoever finds the intent goes on from any row: the rows need no step each.
    StepBatch batch(intent.Held());
    while (StoredRow* row = RowAt(table->PendingInsert.Last)) {
        RemoveRowKeys(dictionary_, row, table);
        ListUnlink(&table->PendingInsert, row);
        FreeRow(row);
        intent.Step();
    }
    while (StoredRow* row = RowAt(table->PendingDelete.First)) {
        ListUnlink(&table->PendingDelete, row);
        ListAppend(&table->Committed, row);
        SetRowFlags(row, row->RowFlags & ~uint64_t{ROW_DELETED | ROW_PENDING_DELETE});
        int ignored = 0;
        AddRowKeys(dictionary_, row, table, &ignored);
        intent.Step();
    }
}

}  // namespace qarn
