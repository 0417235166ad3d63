// The cursor: the RowSet a query leaves, the current row the host moves through it, the
// column metadata and the typed getters, and the closing of the cursor. The getters read the
// current row through interp/row_values.h.
#include "instance/cursor.h"

#include <cstring>

#include "instance/database.h"
#include "instance/instance.h"
#include "instance/lock_clears.h"
#include "instance/table_locks.h"
#include "interp/row_access.h"
#include "interp/row_set.h"
#include "interp/row_values.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/region_journal.h"
#include "storage/table_access.h"
#include "util/date_ticks.h"
#include "util/error_list.h"
#include "util/guid_text.h"
#include "util/number_text.h"

namespace qarn {

// Whether the cursor's rows are still held

namespace {

// What a cursor watches that has no table lock to lose; a lost one watches it too, with a
// value it never has, so that its every call takes the slow way and fails.
constexpr uint32_t kNoClears = 0;

// A clear was counted since the cursor last looked: under the mutex, the instance finds out
// whether one of its own tables was cleared. False with 36 when the cursor lost its rows.
[[gnu::noinline]] bool CheckCursorHold(Instance* in) {
    if (!in->Results.Hold.Lost) {
        WaitForDatabase();
        DropObjectsOfEarlierOpenings(in);
        if (in->Results.Set != nullptr) {
            NoteClearedLocks(in);
            if (!in->Results.Hold.Lost) in->Results.Hold.Seen = ReadClearCount(in->Results.Hold.Clears);
        }
        ReleaseDatabase();
        if (in->Results.Set == nullptr) return in->Fail(ERR_NO_CURSOR_POSITION) != 0;
        if (!in->Results.Hold.Lost) return true;
    }
    return in->Fail(ERR_CURSOR_LOCKS_CLEARED) != 0;
}

// The movement functions and getters take no mutex; a clear is rare, so this is one load and
// one compare of the count against what the cursor last saw.
inline bool CursorRowsHeld(Instance* in) {
    if (__builtin_expect(ReadClearCount(in->Results.Hold.Clears) == in->Results.Hold.Seen, 1)) return true;
    return CheckCursorHold(in);
}

}  // namespace

CursorHold IdleCursorHold() { return CursorHold{&kNoClears, 0, 0}; }

void HoldCursor(Instance* in) {
    CurrentClearCount(in);
    const uint32_t* count = in->Locks.ClearCount;
    in->Results.Hold = count != nullptr ? CursorHold{count, in->Locks.ClearsChecked, 0} : IdleCursorHold();
}

void LoseCursorOf(Instance* in, const TableDescriptor* table) {
    const RowSet* set = in->Results.Set;
    if (set == nullptr || in->Results.Hold.Lost) return;
    const int32_t slots = set->SlotCount < int32_t{kMaxTableSlots} ? set->SlotCount : int32_t{kMaxTableSlots};
    for (int32_t s = 0; s < slots; ++s) {
        if (set->SlotTables[s] != table) continue;
        in->Results.Hold = CursorHold{&kNoClears, 1, 1};
        return;
    }
}

bool CursorLost(Instance* in) {
    NoteClearedLocks(in);
    return in->Results.Hold.Lost != 0 && in->Fail(ERR_CURSOR_LOCKS_CLEARED) == 0;
}

// Movement and metadata

QARN_ROW Instance::First() {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr || !CursorRowsHeld(this)) return 0;
    Results.Row = Results.Set->Nodes.First;
    return reinterpret_cast<QARN_ROW>(Results.Row);
}

QARN_ROW Instance::Last() {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr || !CursorRowsHeld(this)) return 0;
    Results.Row = Results.Set->Nodes.Last;
    return reinterpret_cast<QARN_ROW>(Results.Row);
}

// How many rows ahead of the current one Next asks for the rows a tuple result is read from.
constexpr uint32_t kRowsAhead = 8;

QARN_ROW Instance::Next() {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr || !CursorRowsHeld(this)) return 0;
    Results.Row = Results.Row == nullptr ? Results.Set->Nodes.First : Results.Row->Next;
    // A result in tuple form is read from its source rows, and a join leaves one side's rows
    // in the other side's order: at a million rows each read is a miss. The rows of the node
    // some rows ahead are asked for now, so the misses of several rows overlap; a row's header
    // (its null bits) and its first fields lie in two lines. The loop stays in this function:
    // as a function of its own, with no effect the compiler can see, it is dropped whole.
    RowNode* ahead = Results.Row;
    for (uint32_t k = 0; k < kRowsAhead && ahead != nullptr; ++k) ahead = ahead->Next;
    if (ahead != nullptr && Results.Set->Projected == 0) {
        StoredRow* const* rows = TupleRows(ahead);
        const int32_t slots =
            Results.Set->SlotCount < int32_t{kMaxTableSlots} ? Results.Set->SlotCount : int32_t{kMaxTableSlots};
        for (int32_t s = 0; s < slots; ++s) {
            if (Results.Set->SlotTables[s] == nullptr) continue;
            __builtin_prefetch(rows[s]);
            __builtin_prefetch(reinterpret_cast<const uint8_t*>(rows[s]) + kFirstFieldOffset);
        }
    }
    return reinterpret_cast<QARN_ROW>(Results.Row);
}

QARN_ROW Instance::Previous() {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr || !CursorRowsHeld(this)) return 0;
    Results.Row = Results.Row == nullptr ? Results.Set->Nodes.Last : Results.Row->Prev;
    return reinterpret_cast<QARN_ROW>(Results.Row);
}

int32_t Instance::RowCount() {
    DropObjectsOfEarlierOpenings(this);
    return Results.Set == nullptr ? 0 : static_cast<int32_t>(Results.Set->Nodes.Count);
}

int32_t Instance::GetColumnCount() {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr) {
        Fail(ERR_NO_CURSOR_POSITION);
        return -1;
    }
    return Results.Set->ColumnCount;
}

namespace {

int32_t FindResultColumn(const Instance* in, const char* name) {
    const RowSet* set = in->Results.Set;
    if (set == nullptr || name == nullptr) return -1;
    for (int32_t c = 0; c < set->ColumnCount; ++c)
        if (std::strcmp(set->ColumnNames[c], name) == 0) return c;
    return -1;
}

}  // namespace

int32_t Instance::GetColumnIndex(const char* columnName) {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr) {
        Fail(ERR_NO_CURSOR_POSITION);
        return -1;
    }
    int32_t c = FindResultColumn(this, columnName);
    return c < 0 ? -1 : c + 1;
}

const char* Instance::GetColumnName(int32_t column) {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr) {
        Fail(ERR_NO_CURSOR_POSITION);
        return nullptr;
    }
    if (column < 1 || column > Results.Set->ColumnCount) {
        Fail(ERR_COLUMN_OUT_OF_RANGE);
        return nullptr;
    }
    return Results.Set->ColumnNames[column - 1];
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
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr) return Fail(ERR_NO_CURSOR_POSITION);
    if (column < 1 || column > Results.Set->ColumnCount) return Fail(ERR_COLUMN_OUT_OF_RANGE);
    return SqlColumnTypeOf(Results.Set->ColumnTypes[column - 1]);
}

int32_t Instance::GetSqlColumnTypeByName(const char* columnName) {
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr) return Fail(ERR_NO_CURSOR_POSITION);
    int32_t c = FindResultColumn(this, columnName);
    if (c < 0) return Fail(ERR_COLUMN_NOT_FOUND);
    return SqlColumnTypeOf(Results.Set->ColumnTypes[c]);
}

// Reading a column of the current row

namespace {

// The column (0-based) a getter names, or -1 after setting 32, 33 or 34.
int32_t GetterColumn(Instance* in, int32_t number, const char* name) {
    DropObjectsOfEarlierOpenings(in);
    if (in->Results.Set != nullptr && !CursorRowsHeld(in)) return -1;
    if (in->Results.Set == nullptr || in->Results.Row == nullptr) {
        in->Fail(ERR_NO_CURSOR_POSITION);
        return -1;
    }
    if (name != nullptr) {
        int32_t c = FindResultColumn(in, name);
        if (c < 0) in->Fail(ERR_COLUMN_NOT_FOUND);
        return c;
    }
    if (number < 1 || number > in->Results.Set->ColumnCount) {
        in->Fail(ERR_COLUMN_OUT_OF_RANGE);
        return -1;
    }
    return number - 1;
}

}  // namespace

int64_t ReadInt64(const Instance* in, int32_t c) { return RowValueInt64(in->Results.Set, in->Results.Row, c); }
double ReadDouble(const Instance* in, int32_t c) { return RowValueDouble(in->Results.Set, in->Results.Row, c); }
const char* ReadText(const Instance* in, int32_t c, uint32_t* length) {
    return RowValueText(in->Results.Set, in->Results.Row, c, length);
}
const void* ReadBlob(const Instance* in, int32_t c, uint32_t* length) {
    return RowValueBlob(in->Results.Set, in->Results.Row, c, length);
}
int32_t ReadBool(const Instance* in, int32_t c) { return RowValueBool(in->Results.Set, in->Results.Row, c); }
bool ReadTicks(const Instance* in, int32_t c, int64_t* ticks) {
    return RowValueTicks(in->Results.Set, in->Results.Row, c, ticks);
}
int32_t ReadIsNull(const Instance* in, int32_t c) { return RowValueIsNull(in->Results.Set, in->Results.Row, c); }

int32_t Instance::GetIntVal(int32_t column) {
    int32_t c = GetterColumn(this, column, nullptr);
    return c < 0 ? 0 : static_cast<int32_t>(ReadInt64(this, c));
}
int32_t Instance::GetIntValByName(const char* name) {
    int32_t c = GetterColumn(this, 0, name);
    return c < 0 ? 0 : static_cast<int32_t>(ReadInt64(this, c));
}
int64_t Instance::GetIntVal64(int32_t column) {
    int32_t c = GetterColumn(this, column, nullptr);
    return c < 0 ? 0 : ReadInt64(this, c);
}
int64_t Instance::GetIntVal64ByName(const char* name) {
    int32_t c = GetterColumn(this, 0, name);
    return c < 0 ? 0 : ReadInt64(this, c);
}
uint32_t Instance::GetUIntVal(int32_t column) {
    int32_t c = GetterColumn(this, column, nullptr);
    return c < 0 ? 0 : static_cast<uint32_t>(ReadInt64(this, c));
}
uint32_t Instance::GetUIntValByName(const char* name) {
    int32_t c = GetterColumn(this, 0, name);
    return c < 0 ? 0 : static_cast<uint32_t>(ReadInt64(this, c));
}
double Instance::GetDblVal(int32_t column) {
    int32_t c = GetterColumn(this, column, nullptr);
    return c < 0 ? 0.0 : ReadDouble(this, c);
}
double Instance::GetDblValByName(const char* name) {
    int32_t c = GetterColumn(this, 0, name);
    return c < 0 ? 0.0 : ReadDouble(this, c);
}

const char* Instance::GetCharVal(int32_t column, uint32_t* length) {
    if (length) *length = 0;
    return ReadText(this, GetterColumn(this, column, nullptr), length);
}
const char* Instance::GetCharValByName(const char* name, uint32_t* length) {
    if (length) *length = 0;
    return ReadText(this, GetterColumn(this, 0, name), length);
}

const void* Instance::GetBlobVal(int32_t column, uint32_t* length) {
    return ReadBlob(this, GetterColumn(this, column, nullptr), length);
}
const void* Instance::GetBlobValByName(const char* name, uint32_t* length) {
    return ReadBlob(this, GetterColumn(this, 0, name), length);
}

int32_t Instance::GetBoolVal(int32_t column) { return ReadBool(this, GetterColumn(this, column, nullptr)); }
int32_t Instance::GetBoolValByName(const char* name) { return ReadBool(this, GetterColumn(this, 0, name)); }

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
    if (ReadTicks(this, GetterColumn(this, column, nullptr), &ticks) && value) WriteTm(ticks, value);
}
void Instance::GetDateTimeValByName(const char* name, struct tm* value) {
    int64_t ticks;
    if (ReadTicks(this, GetterColumn(this, 0, name), &ticks) && value) WriteTm(ticks, value);
}
void Instance::GetDateTimeValBig(int32_t column, QARN_DateRecord* value) {
    int64_t ticks;
    if (ReadTicks(this, GetterColumn(this, column, nullptr), &ticks) && value) TicksToDateTime(ticks, value);
}
void Instance::GetDateTimeValByNameBig(const char* name, QARN_DateRecord* value) {
    int64_t ticks;
    if (ReadTicks(this, GetterColumn(this, 0, name), &ticks) && value) TicksToDateTime(ticks, value);
}

void Instance::GetGUIDVal(int32_t column, QARN_GUID* value) {
    int32_t c = GetterColumn(this, column, nullptr);
    if (c >= 0 && value) ParseGuidString(ReadText(this, c, nullptr), value);
}
void Instance::GetGUIDValByName(const char* name, QARN_GUID* value) {
    int32_t c = GetterColumn(this, 0, name);
    if (c >= 0 && value) ParseGuidString(ReadText(this, c, nullptr), value);
}
const char* Instance::GetStrGUIDVal(int32_t column) {
    return ReadText(this, GetterColumn(this, column, nullptr), nullptr);
}
const char* Instance::GetStrGUIDValByName(const char* name) {
    return ReadText(this, GetterColumn(this, 0, name), nullptr);
}

int32_t Instance::IsNull(int32_t column) { return ReadIsNull(this, GetterColumn(this, column, nullptr)); }
int32_t Instance::IsNullByName(const char* name) { return ReadIsNull(this, GetterColumn(this, 0, name)); }

namespace {

// SetNull changes a stored row, so it goes where every change goes: through the store's
// update, under the database mutex, on a cursor opened FOR UPDATE, so that index keys, NOT
// NULL columns and transactions stay right and no reader's row changes under it.
int32_t WriteNullHeld(Instance* in, int32_t c) {
    if (CursorLost(in)) return 0;
    ResultCell cell = CellOf(in->Results.Set, in->Results.Row, c);
    if (!cell.FromRow() || cell.Row == nullptr || cell.Table == nullptr)
        return in->Fail(ERR_COMPUTED_UPDATE_COLUMN);
    // The table's null row stands in a tuple for a missing outer-join partner; it is no row of
    // the table and is never changed.
    if (cell.Row == NullRowOf(cell.Table)) return in->Fail(ERR_NO_CURSOR_POSITION);
    ColumnValue values[kMaxColumns] = {};
    values[cell.Column] = ColumnValue{nullptr, 1, 1};
    auto* table = const_cast<TableDescriptor*>(cell.Table);
    auto* row = const_cast<StoredRow*>(cell.Row);
    int error = 0;
    StoredRow* updated = UpdateRow(table, in->TransactionActive != 0, row, values, &error);
    if (updated != nullptr && updated != row) ReplaceCursorRow(in, row, updated);
    return updated != nullptr ? 1 : in->Fail(error);
}

int32_t WriteNull(Instance* in, int32_t c) {
    if (c < 0) return 0;
    if (!in->Locks.WriteMode) return in->Fail(ERR_NEEDS_UPDATE_CURSOR);
    WaitForDatabase();
    const int32_t result = WriteNullHeld(in, c);
    ReleaseDatabase();
    return result;
}

}  // namespace

int32_t Instance::SetNull(int32_t column) { return WriteNull(this, GetterColumn(this, column, nullptr)); }
int32_t Instance::SetNullByName(const char* name) { return WriteNull(this, GetterColumn(this, 0, name)); }

// Every node of the cursor that reaches the old row reaches the new one instead: the old one
// is gone.
void ReplaceCursorRow(Instance* in, const StoredRow* old, StoredRow* replacement) {
    RowSet* set = in->Results.Set;
    if (set == nullptr) return;
    const auto from = reinterpret_cast<uintptr_t>(old);
    const auto to = reinterpret_cast<uintptr_t>(replacement);
    for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next) {
        if (!set->Projected) {
            StoredRow** rows = TupleRows(node);
            for (int32_t s = 0; s < set->SlotCount; ++s)
                if (rows[s] == old) rows[s] = replacement;
            continue;
        }
        for (int32_t c = 0; c < set->ColumnCount; ++c) {
            if (!IsDeclaredType(set->ColumnTypes[c])) continue;
            uint8_t* at = NodePayload(node) + 8 * static_cast<size_t>(c);
            uint64_t field;
            std::memcpy(&field, at, 8);
            if (field != 0 && field - set->ColumnFieldOffsets[c] == from) {
                field = to + set->ColumnFieldOffsets[c];
                std::memcpy(at, &field, 8);
            }
        }
    }
}

// Attaching, freeing and closing

CursorPlace AttachCursor(Instance* in, RowSet* set) {
    CursorPlace previous{in->Results.Set, in->Results.Row, in->Results.Hold};
    in->Results.Set = set;
    in->Results.Row = nullptr;
    // Its caller holds what the set reads for the moment it is attached.
    in->Results.Hold = IdleCursorHold();
    return previous;
}

void DetachCursor(Instance* in, const CursorPlace& previous) {
    in->Results.Set = previous.Set;
    in->Results.Row = previous.Row;
    in->Results.Hold = previous.Hold;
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

    // Room for this many rows at once: an array grown by doubling would copy itself and, on
    // pages fresh each time, touch about twice the memory. Without room it grows as it goes.
    void Reserve(uint32_t rows) {
        if (rows <= Capacity) return;
        auto* room = static_cast<Entry*>(LocalStoreRealloc(Items, uint64_t{rows} * sizeof(Entry)));
        if (room == nullptr) return;
        Items = room;
        Capacity = rows;
    }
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
    // The rows are out of their tables already: a process that dies among them leaves whole
    // tables whichever it freed, so they share the journal's steps.
    void FreeAll() {
        StepBatch batch(true);
        for (uint32_t i = 0; i < Count; ++i) {
            StoreOf(Items[i].Table).FreeRow(Items[i].Row);
            batch.RowDone();
        }
        if (Items) LocalStoreFree(Items);
    }
};

}  // namespace

void FreeCursor(Instance* in) { FreeRowSet(TakeCursorSet(in)); }

RowSet* TakeCursorSet(Instance* in) {
    ReleaseKeptChainLinks(&in->Results.Chains);
    RowSet* set = in->Results.Set;
    if (set != nullptr) {
        // A lost cursor's rows may be freed, and their tables dropped.
        if (set->DeletedRowFlags != 0 && !in->Results.Hold.Lost) {
            DeletedRows rows;
            // Rows of one table: each node holds at most one of them.
            if (!set->Projected && set->SlotCount == 1) rows.Reserve(set->Nodes.Count);
            for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next) {
                if (!set->Projected) {
                    for (int32_t s = 0; s < set->SlotCount && s < static_cast<int32_t>(kMaxTableSlots); ++s)
                        rows.Take(set->SlotTables[s], TupleRows(node)[s]);
                    continue;
                }
                for (int32_t c = 0; c < set->ColumnCount; ++c) {
                    ResultCell cell = CellOf(set, node, c);
                    if (cell.FromRow()) rows.Take(cell.Table, const_cast<StoredRow*>(cell.Row));
                }
            }
            rows.FreeAll();
        }
        in->Results.Set = nullptr;
        in->Results.Row = nullptr;
        in->Results.Hold = IdleCursorHold();
    }
    if (in->Results.Buffer != nullptr) {
        LocalStoreFree(in->Results.Buffer);
        in->Results.Buffer = nullptr;
    }
    return set;
}

int32_t Instance::CloseCursor() {
    WaitForDatabase();
    DropObjectsOfEarlierOpenings(this);
    if (Results.Set == nullptr) {
        ReleaseDatabase();
        return 1;
    }
    if (Locks.LocksHeldForTransaction) {
        ReleaseDatabase();
        return Fail(ERR_PENDING_TRANSACTION);
    }
    EndCursorWork(this);
    ReleaseDatabase();
    return 1;
}

void EndCursorWork(Instance* in) {
    FreeCursor(in);
    ReleaseLockList(in);
    in->Locks.WriteMode = 0;
    in->Locks.LocksHeldForTransaction = 0;
}

}  // namespace qarn
