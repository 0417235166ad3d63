// The cursor: the RowSet a query leaves, the current row the host moves through it, the
// column metadata and the typed getters, and the closing of the cursor.
//
// A result row comes in one of two forms. A tuple row holds one stored row per table slot,
// and its columns are read as stored, with no conversion. A projected row holds one 8-byte
// field per column, read by the column's type: a number, the offset of a text inside the
// node, NULL, or (for a column taken from a table) the address of the stored field, from
// which the stored row is found. Booleans live in a row's boolean map, never in a field, so
// they are read from the map in both forms. The movement functions and getters take no
// mutex: the table locks that the cursor holds keep its rows in place.
#include <cstring>

#include "instance/database.h"
#include "instance/instance.h"
#include "instance/table_locks.h"
#include "interp/row_access.h"
#include "interp/row_set.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/date_ticks.h"
#include "util/error_list.h"
#include "util/guid_text.h"
#include "util/number_text.h"

namespace qarn {
namespace {

const char kEmptyText[] = "";

// The declared types of table columns: a projected column of one of these holds the address
// of a stored field. Any other type is a value held in the field itself.
bool IsDeclaredType(int32_t type) {
    switch (type) {
        case TK_INT: case TK_INTEGER: case TK_LONG: case TK_SHORT: case TK_SMALLINT:
        case TK_DATE: case TK_DATETIME: case TK_TIME: case TK_FLOAT: case TK_DOUBLE:
        case TK_SINGLE: case TK_REAL: case TK_CURRENCY: case TK_CHAR: case TK_VARCHAR:
        case TK_CHARACTER: case TK_TEXT: case TK_GUID: case TK_BLOB: case TK_LONGBINARY:
        case TK_BOOL: case TK_BOOLEAN: case TK_YESNO: case TK_COUNTER:
            return true;
        default:
            return false;
    }
}

// Where one column's value of the current row lives.
struct Cell {
    // The value kind of a projected column that holds its value itself; 0 for a value read
    // from a stored row (tuple rows and projected table columns).
    int32_t HeldType = 0;
    uint64_t Held = 0;              // the held field's bits
    const uint8_t* NodeBase = nullptr;  // a projected node's first field, for text offsets
    const StoredRow* Row = nullptr;     // the stored row, null when there is none
    const TableDescriptor* Table = nullptr;
    uint32_t Column = 0;            // the source column in Row's table

    bool FromRow() const { return HeldType == 0; }
    uint32_t StorageClass() const {
        return Table != nullptr && Column < kMaxColumns ? Table->StorageClasses[Column] : 0;
    }
    bool RowIsNull() const { return Row == nullptr || RowMapHas(Row->NullMap, Column); }
    bool RowBool() const { return Row != nullptr && RowMapHas(Row->BoolMap, Column); }
    // The stored 8-byte field; a boolean column has none, and reads as its bit.
    uint64_t RowField() const {
        if (Row == nullptr) return 0;
        if (StorageClass() == SC_BOOL) return RowBool() ? 1 : 0;
        uint64_t field;
        std::memcpy(&field, reinterpret_cast<const uint8_t*>(Row) + Table->FieldOffsets[Column], 8);
        return field;
    }
    double HeldDouble() const {
        double d;
        std::memcpy(&d, &Held, 8);
        return d;
    }
    // A text or binary block {u32 length, bytes} of the stored row, or null.
    const uint8_t* RowBlock() const {
        uint64_t offset = RowField();
        if (offset == 0) return nullptr;
        return reinterpret_cast<const uint8_t*>(Row) + offset;
    }
};

}  // namespace

// --- Movement and metadata ---------------------------------------------------------------

QARN_ROW Instance::First() {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) return 0;
    CurrentRow = Cursor->Nodes.First;
    return reinterpret_cast<QARN_ROW>(CurrentRow);
}

QARN_ROW Instance::Last() {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) return 0;
    CurrentRow = Cursor->Nodes.Last;
    return reinterpret_cast<QARN_ROW>(CurrentRow);
}

QARN_ROW Instance::Next() {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) return 0;
    CurrentRow = CurrentRow == nullptr ? Cursor->Nodes.First : CurrentRow->Next;
    return reinterpret_cast<QARN_ROW>(CurrentRow);
}

QARN_ROW Instance::Previous() {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) return 0;
    CurrentRow = CurrentRow == nullptr ? Cursor->Nodes.Last : CurrentRow->Prev;
    return reinterpret_cast<QARN_ROW>(CurrentRow);
}

int32_t Instance::RowCount() {
    DropObjectsOfEarlierOpenings();
    return Cursor == nullptr ? 0 : static_cast<int32_t>(Cursor->Nodes.Count);
}

int32_t Instance::GetColumnCount() {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) {
        Fail(ERR_NO_CURSOR_POSITION);
        return -1;
    }
    return Cursor->ColumnCount;
}

int32_t Instance::FindResultColumn(const char* name) const {
    if (Cursor == nullptr || name == nullptr) return -1;
    for (int32_t c = 0; c < Cursor->ColumnCount; ++c)
        if (std::strcmp(Cursor->ColumnNames[c], name) == 0) return c;
    return -1;
}

int32_t Instance::GetColumnIndex(const char* columnName) {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) {
        Fail(ERR_NO_CURSOR_POSITION);
        return -1;
    }
    int32_t c = FindResultColumn(columnName);
    return c < 0 ? -1 : c + 1;
}

const char* Instance::GetColumnName(int32_t column) {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) {
        Fail(ERR_NO_CURSOR_POSITION);
        return nullptr;
    }
    if (column < 1 || column > Cursor->ColumnCount) {
        Fail(ERR_COLUMN_OUT_OF_RANGE);
        return nullptr;
    }
    return Cursor->ColumnNames[column - 1];
}

namespace {

int32_t SqlColumnTypeOf(int32_t type) {
    switch (type) {
        case TK_YESNO: case TK_BOOL: case TK_BOOLEAN: case TK_BOOLEAN_LITERAL:
            return 1;
        case TK_TIME: case TK_DATETIME: case TK_DATE:
            return 2;
        case TK_SMALLINT: case TK_SHORT: case TK_LONG: case TK_INTEGER: case TK_INT:
        case TK_COUNTER: case TK_INTEGER_LITERAL:
            return 3;
        case TK_SINGLE: case TK_FLOAT: case TK_DOUBLE: case TK_CURRENCY: case TK_REAL:
        case TK_FLOAT_LITERAL:
            return 4;
        case TK_VARCHAR: case TK_TEXT: case TK_CHARACTER: case TK_CHAR: case TK_STRING_LITERAL:
        case TK_XML_TEXT:
            return 5;
        case TK_LONGBINARY: case TK_BLOB:
            return 6;
        case TK_GUID:
            return 7;
        default:
            return 0;
    }
}

}  // namespace

int32_t Instance::GetSqlColumnType(int32_t column) {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) return Fail(ERR_NO_CURSOR_POSITION);
    if (column < 1 || column > Cursor->ColumnCount) return Fail(ERR_COLUMN_OUT_OF_RANGE);
    return SqlColumnTypeOf(Cursor->ColumnTypes[column - 1]);
}

int32_t Instance::GetSqlColumnTypeByName(const char* columnName) {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) return Fail(ERR_NO_CURSOR_POSITION);
    int32_t c = FindResultColumn(columnName);
    if (c < 0) return Fail(ERR_COLUMN_NOT_FOUND);
    return SqlColumnTypeOf(Cursor->ColumnTypes[c]);
}

// --- Reading a column of the current row -------------------------------------------------

// The column (0-based) a getter names, or -1 after setting 32, 33 or 34.
int32_t Instance::GetterColumn(int32_t number, const char* name) {
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr || CurrentRow == nullptr) {
        Fail(ERR_NO_CURSOR_POSITION);
        return -1;
    }
    if (name != nullptr) {
        int32_t c = FindResultColumn(name);
        if (c < 0) Fail(ERR_COLUMN_NOT_FOUND);
        return c;
    }
    if (number < 1 || number > Cursor->ColumnCount) {
        Fail(ERR_COLUMN_OUT_OF_RANGE);
        return -1;
    }
    return number - 1;
}

namespace {

Cell CellOf(const RowSet* set, RowNode* node, int32_t c) {
    Cell cell;
    int32_t source = set->ColumnSourceColumns[c];
    uint32_t slot = set->ColumnSlots[c];
    const TableDescriptor* table = slot < kMaxTableSlots ? set->SlotTables[slot] : nullptr;
    if (!set->Projected) {
        if (source < 0 || table == nullptr || slot >= static_cast<uint32_t>(set->SlotCount)) {
            cell.HeldType = TK_NULL;
            return cell;
        }
        cell.Row = TupleRows(node)[slot];
        cell.Table = table;
        cell.Column = static_cast<uint32_t>(source);
        return cell;
    }
    uint64_t field;
    std::memcpy(&field, NodePayload(node) + 8 * static_cast<size_t>(c), 8);
    int32_t type = set->ColumnTypes[c];
    if (IsDeclaredType(type)) {
        if (source < 0 || table == nullptr) {
            cell.HeldType = TK_NULL;
            return cell;
        }
        cell.Table = table;
        cell.Column = static_cast<uint32_t>(source);
        if (field != 0) {
            auto address = static_cast<uintptr_t>(field);
            cell.Row = reinterpret_cast<const StoredRow*>(address - set->ColumnFieldOffsets[c]);
        }
        return cell;
    }
    switch (type) {
        case TK_INTEGER_LITERAL: case TK_FLOAT_LITERAL: case TK_STRING_LITERAL:
            cell.HeldType = type;
            break;
        case TK_XML_TEXT:
            cell.HeldType = TK_STRING_LITERAL;
            break;
        case TK_BOOLEAN_LITERAL:
            // A comparison's result: held as the integer 1 or 0.
            cell.HeldType = TK_INTEGER_LITERAL;
            break;
        default:
            cell.HeldType = TK_NULL;
            break;
    }
    cell.Held = field;
    cell.NodeBase = NodePayload(node);
    return cell;
}

// A held text of a projected node, or null for offset 0.
const uint8_t* HeldBlock(const Cell& cell) {
    return cell.Held == 0 ? nullptr : cell.NodeBase + cell.Held;
}

uint32_t BlockLength(const uint8_t* block) {
    uint32_t length;
    std::memcpy(&length, block, 4);
    return length;
}

int64_t CellInt64(const Cell& cell) {
    if (cell.FromRow()) {
        if (cell.Row == nullptr) return 0;
        uint64_t field = cell.RowField();
        // A projected table column of a double type converts; a tuple column is read as stored.
        return static_cast<int64_t>(field);
    }
    switch (cell.HeldType) {
        case TK_INTEGER_LITERAL: return static_cast<int64_t>(cell.Held);
        case TK_FLOAT_LITERAL: return TruncateToInt64(cell.HeldDouble());
        default: return 0;
    }
}

bool IsDoubleType(int32_t type) {
    return type == TK_SINGLE || type == TK_FLOAT || type == TK_DOUBLE || type == TK_CURRENCY ||
           type == TK_REAL;
}

bool IsIntegerType(int32_t type) {
    return type == TK_SMALLINT || type == TK_SHORT || type == TK_LONG || type == TK_INTEGER ||
           type == TK_INT || type == TK_COUNTER;
}

}  // namespace

int64_t Instance::ReadInt64(int32_t c) {
    Cell cell = CellOf(Cursor, CurrentRow, c);
    if (Cursor->Projected && cell.FromRow() && IsDoubleType(Cursor->ColumnTypes[c])) {
        uint64_t field = cell.RowField();
        double d;
        std::memcpy(&d, &field, 8);
        return TruncateToInt64(d);
    }
    return CellInt64(cell);
}

double Instance::ReadDouble(int32_t c) {
    Cell cell = CellOf(Cursor, CurrentRow, c);
    if (cell.FromRow()) {
        uint64_t field = cell.RowField();
        if (cell.StorageClass() == SC_BOOL || (Cursor->Projected && IsIntegerType(Cursor->ColumnTypes[c])))
            return static_cast<double>(static_cast<int64_t>(field));
        double d;
        std::memcpy(&d, &field, 8);
        return d;
    }
    switch (cell.HeldType) {
        case TK_INTEGER_LITERAL: return static_cast<double>(static_cast<int64_t>(cell.Held));
        case TK_FLOAT_LITERAL: return cell.HeldDouble();
        default: return 0.0;
    }
}

// The text or binary block of a column: *found false when the column holds no such value
// (a number, a boolean); a null block with *found true is a value of no bytes.
const uint8_t* Instance::ReadBlock(int32_t c, bool binary, bool* found) {
    Cell cell = CellOf(Cursor, CurrentRow, c);
    *found = false;
    if (!cell.FromRow()) {
        if (cell.HeldType != TK_STRING_LITERAL) return nullptr;
        *found = true;
        return HeldBlock(cell);
    }
    uint32_t sc = cell.StorageClass();
    if (sc != SC_STRING && !(binary && sc == SC_BLOB)) return nullptr;
    *found = true;
    return cell.Row == nullptr ? nullptr : cell.RowBlock();
}

int32_t Instance::GetIntVal(int32_t column) {
    int32_t c = GetterColumn(column, nullptr);
    return c < 0 ? 0 : static_cast<int32_t>(ReadInt64(c));
}
int32_t Instance::GetIntValByName(const char* name) {
    int32_t c = GetterColumn(0, name);
    return c < 0 ? 0 : static_cast<int32_t>(ReadInt64(c));
}
int64_t Instance::GetIntVal64(int32_t column) {
    int32_t c = GetterColumn(column, nullptr);
    return c < 0 ? 0 : ReadInt64(c);
}
int64_t Instance::GetIntVal64ByName(const char* name) {
    int32_t c = GetterColumn(0, name);
    return c < 0 ? 0 : ReadInt64(c);
}
uint32_t Instance::GetUIntVal(int32_t column) {
    int32_t c = GetterColumn(column, nullptr);
    return c < 0 ? 0 : static_cast<uint32_t>(ReadInt64(c));
}
uint32_t Instance::GetUIntValByName(const char* name) {
    int32_t c = GetterColumn(0, name);
    return c < 0 ? 0 : static_cast<uint32_t>(ReadInt64(c));
}
double Instance::GetDblVal(int32_t column) {
    int32_t c = GetterColumn(column, nullptr);
    return c < 0 ? 0.0 : ReadDouble(c);
}
double Instance::GetDblValByName(const char* name) {
    int32_t c = GetterColumn(0, name);
    return c < 0 ? 0.0 : ReadDouble(c);
}

const char* Instance::ReadText(int32_t c, uint32_t* length) {
    if (c < 0) return kEmptyText;
    bool found;
    const uint8_t* block = ReadBlock(c, false, &found);
    if (block == nullptr) return kEmptyText;
    if (length) *length = BlockLength(block);
    return reinterpret_cast<const char*>(block + 4);
}

const char* Instance::GetCharVal(int32_t column, uint32_t* length) {
    if (length) *length = 0;
    return ReadText(GetterColumn(column, nullptr), length);
}
const char* Instance::GetCharValByName(const char* name, uint32_t* length) {
    if (length) *length = 0;
    return ReadText(GetterColumn(0, name), length);
}

const void* Instance::ReadBlob(int32_t c, uint32_t* length) {
    if (c < 0) return nullptr;
    bool found;
    const uint8_t* block = ReadBlock(c, true, &found);
    if (block == nullptr) {
        // A projected value of no bytes is an empty value; a stored field of 0 is none.
        return found && Cursor->Projected ? kEmptyText : nullptr;
    }
    if (length) *length = BlockLength(block);
    return block + 4;
}

const void* Instance::GetBlobVal(int32_t column, uint32_t* length) {
    return ReadBlob(GetterColumn(column, nullptr), length);
}
const void* Instance::GetBlobValByName(const char* name, uint32_t* length) {
    return ReadBlob(GetterColumn(0, name), length);
}

int32_t Instance::ReadBool(int32_t c) {
    if (c < 0) return 0;
    Cell cell = CellOf(Cursor, CurrentRow, c);
    if (cell.FromRow()) return cell.RowBool() ? 1 : 0;
    switch (cell.HeldType) {
        case TK_INTEGER_LITERAL: return cell.Held != 0 ? 1 : 0;
        case TK_FLOAT_LITERAL: return cell.HeldDouble() != 0.0 ? 1 : 0;
        default: return 0;
    }
}

int32_t Instance::GetBoolVal(int32_t column) { return ReadBool(GetterColumn(column, nullptr)); }
int32_t Instance::GetBoolValByName(const char* name) { return ReadBool(GetterColumn(0, name)); }

bool Instance::ReadTicks(int32_t c, int64_t* ticks) {
    if (c < 0) return false;
    Cell cell = CellOf(Cursor, CurrentRow, c);
    if (!cell.FromRow() && cell.HeldType != TK_INTEGER_LITERAL && cell.HeldType != TK_FLOAT_LITERAL)
        return false;
    *ticks = CellInt64(cell);
    return true;
}

namespace {

void WriteTm(int64_t ticks, struct tm* value) {
    DateRecord r;
    TicksToDateTime(ticks, &r);
    value->tm_sec = r.Second;
    value->tm_min = r.Minute;
    value->tm_hour = r.Hour;
    value->tm_mday = r.Day;
    value->tm_mon = r.Month - 1;
    value->tm_year = r.Year - 1900;
    value->tm_wday = r.DayOfWeek - 1;
    value->tm_yday = r.DayOfYear - 1;
}

}  // namespace

void Instance::GetDateTimeVal(int32_t column, struct tm* value) {
    int64_t ticks;
    if (ReadTicks(GetterColumn(column, nullptr), &ticks) && value) WriteTm(ticks, value);
}
void Instance::GetDateTimeValByName(const char* name, struct tm* value) {
    int64_t ticks;
    if (ReadTicks(GetterColumn(0, name), &ticks) && value) WriteTm(ticks, value);
}
void Instance::GetDateTimeValBig(int32_t column, QARN_DateRecord* value) {
    int64_t ticks;
    if (ReadTicks(GetterColumn(column, nullptr), &ticks) && value) TicksToDateTime(ticks, value);
}
void Instance::GetDateTimeValByNameBig(const char* name, QARN_DateRecord* value) {
    int64_t ticks;
    if (ReadTicks(GetterColumn(0, name), &ticks) && value) TicksToDateTime(ticks, value);
}

void Instance::GetGUIDVal(int32_t column, QARN_GUID* value) {
    int32_t c = GetterColumn(column, nullptr);
    if (c >= 0 && value) ParseGuidString(ReadText(c, nullptr), value);
}
void Instance::GetGUIDValByName(const char* name, QARN_GUID* value) {
    int32_t c = GetterColumn(0, name);
    if (c >= 0 && value) ParseGuidString(ReadText(c, nullptr), value);
}
const char* Instance::GetStrGUIDVal(int32_t column) { return ReadText(GetterColumn(column, nullptr), nullptr); }
const char* Instance::GetStrGUIDValByName(const char* name) { return ReadText(GetterColumn(0, name), nullptr); }

int32_t Instance::ReadIsNull(int32_t c) {
    if (c < 0) return 0;
    Cell cell = CellOf(Cursor, CurrentRow, c);
    if (cell.FromRow()) return cell.RowIsNull() ? 1 : 0;
    switch (cell.HeldType) {
        case TK_NULL: return 1;
        case TK_STRING_LITERAL: return cell.Held == 0 ? 1 : 0;
        default: return 0;
    }
}

int32_t Instance::IsNull(int32_t column) { return ReadIsNull(GetterColumn(column, nullptr)); }
int32_t Instance::IsNullByName(const char* name) { return ReadIsNull(GetterColumn(0, name)); }

// SetNull changes a stored row, so it goes where every change goes: through the store's
// update, under the database mutex, on a cursor opened FOR UPDATE, so that index keys, NOT
// NULL columns and transactions stay right and no reader's row changes under it.
int32_t Instance::WriteNull(int32_t c) {
    if (c < 0) return 0;
    if (!WriteMode) return Fail(ERR_NEEDS_UPDATE_CURSOR);
    Cell cell = CellOf(Cursor, CurrentRow, c);
    if (!cell.FromRow() || cell.Row == nullptr || cell.Table == nullptr)
        return Fail(ERR_COMPUTED_UPDATE_COLUMN);
    // The table's null row stands in a tuple for a missing outer-join partner; it is no row of
    // the table and is never changed.
    if (cell.Row == NullRowOf(cell.Table)) return Fail(ERR_NO_CURSOR_POSITION);
    ColumnValue values[kMaxColumns] = {};
    values[cell.Column] = ColumnValue{nullptr, 1, 1};
    auto* table = const_cast<TableDescriptor*>(cell.Table);
    auto* row = const_cast<StoredRow*>(cell.Row);
    WaitForDatabase();
    int error = 0;
    StoredRow* updated = UpdateRow(table, row, values, &error);
    if (updated != nullptr && updated != row) ReplaceCursorRow(row, updated);
    ReleaseDatabase();
    return updated != nullptr ? 1 : Fail(error);
}

int32_t Instance::SetNull(int32_t column) { return WriteNull(GetterColumn(column, nullptr)); }
int32_t Instance::SetNullByName(const char* name) { return WriteNull(GetterColumn(0, name)); }

// Every node of the cursor that reaches the old row reaches the new one instead: the old one
// is gone.
void Instance::ReplaceCursorRow(const StoredRow* old, StoredRow* replacement) {
    if (Cursor == nullptr) return;
    const auto from = reinterpret_cast<uintptr_t>(old);
    const auto to = reinterpret_cast<uintptr_t>(replacement);
    for (RowNode* node = Cursor->Nodes.First; node != nullptr; node = node->Next) {
        if (!Cursor->Projected) {
            StoredRow** rows = TupleRows(node);
            for (int32_t s = 0; s < Cursor->SlotCount; ++s)
                if (rows[s] == old) rows[s] = replacement;
            continue;
        }
        for (int32_t c = 0; c < Cursor->ColumnCount; ++c) {
            if (!IsDeclaredType(Cursor->ColumnTypes[c])) continue;
            uint8_t* at = NodePayload(node) + 8 * static_cast<size_t>(c);
            uint64_t field;
            std::memcpy(&field, at, 8);
            if (field != 0 && field - Cursor->ColumnFieldOffsets[c] == from) {
                field = to + Cursor->ColumnFieldOffsets[c];
                std::memcpy(at, &field, 8);
            }
        }
    }
}

// --- Attaching, freeing and closing ------------------------------------------------------

Instance::CursorPlace Instance::AttachCursor(RowSet* set) {
    CursorPlace previous{Cursor, CurrentRow};
    Cursor = set;
    CurrentRow = nullptr;
    return previous;
}

void Instance::DetachCursor(const CursorPlace& previous) {
    Cursor = previous.Set;
    CurrentRow = previous.Row;
}

namespace {

// Rows a GRAB took out of their tables and left to the cursor: gathered first (each once,
// its ROW_DELETED bit cleared as it is taken), then freed, so that no row is read after it
// went. A row still on a transaction's pending-delete list is the transaction's to free or
// put back; it only loses the mark.
struct DeletedRows {
    struct Entry {
        const TableDescriptor* Table;
        StoredRow* Row;
    };
    Entry* Items = nullptr;
    uint32_t Count = 0, Capacity = 0;

    void Take(const TableDescriptor* table, StoredRow* row) {
        if (table == nullptr || row == nullptr || row == NullRowOf(table)) return;
        if ((row->RowFlags & ROW_DELETED) == 0) return;
        SetRowFlags(row, row->RowFlags & ~uint64_t{ROW_DELETED});
        if (row->RowFlags & ROW_PENDING_DELETE) return;
        if (Count == Capacity) {
            uint32_t grown = Capacity ? Capacity * 2 : 64;
            auto* bigger = static_cast<Entry*>(LocalStoreRealloc(Items, grown * sizeof(Entry)));
            // Without room the row stays out of its table, unfreed: a leak, never a row read
            // after it was freed.
            if (bigger == nullptr) return;
            Items = bigger;
            Capacity = grown;
        }
        Items[Count++] = Entry{table, row};
    }
    void FreeAll() {
        for (uint32_t i = 0; i < Count; ++i) StoreOf(Items[i].Table).FreeRow(Items[i].Row);
        if (Items) LocalStoreFree(Items);
    }
};

}  // namespace

void Instance::FreeCursor() { FreeRowSet(TakeCursorSet()); }

RowSet* Instance::TakeCursorSet() {
    RowSet* set = Cursor;
    if (Cursor != nullptr) {
        if (Cursor->DeletedRowFlags != 0) {
            DeletedRows rows;
            for (RowNode* node = Cursor->Nodes.First; node != nullptr; node = node->Next) {
                if (!Cursor->Projected) {
                    for (int32_t s = 0; s < Cursor->SlotCount && s < static_cast<int32_t>(kMaxTableSlots); ++s)
                        rows.Take(Cursor->SlotTables[s], TupleRows(node)[s]);
                    continue;
                }
                for (int32_t c = 0; c < Cursor->ColumnCount; ++c) {
                    Cell cell = CellOf(Cursor, node, c);
                    if (cell.FromRow()) rows.Take(cell.Table, const_cast<StoredRow*>(cell.Row));
                }
            }
            rows.FreeAll();
        }
        Cursor = nullptr;
        CurrentRow = nullptr;
    }
    if (ResultBuffer != nullptr) {
        LocalStoreFree(ResultBuffer);
        ResultBuffer = nullptr;
    }
    return set;
}

int32_t Instance::CloseCursor() {
    WaitForDatabase();
    DropObjectsOfEarlierOpenings();
    if (Cursor == nullptr) {
        ReleaseDatabase();
        return 1;
    }
    if (LocksHeldForTransaction) {
        ReleaseDatabase();
        return Fail(ERR_PENDING_TRANSACTION);
    }
    EndCursorWork();
    ReleaseDatabase();
    return 1;
}

void Instance::EndCursorWork() {
    FreeCursor();
    ReleaseLockList(this);
    WriteMode = 0;
    LocksHeldForTransaction = 0;
}

}  // namespace qarn
