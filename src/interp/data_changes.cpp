// The handlers of the statements that change tables: INSERT with values or a subselect,
// UPDATE with constant or per-row values, DELETE with and without a condition, the row
// removal of GRAB, and LOAD and SAVE, which hand a table to the delimited-text import and
// export. Rows change through the store's record changes with the statement's transaction
// state; the system catalog tables are the engine's own and refuse every statement.
//
// RowValues.Slots carry one entry per column to the store: a number points at its 8 bytes in
// RowValues.Words, a text or binary value at its bytes, a boolean holds itself; an entry of
// length 0 is NULL to an insert and "leave the column" to an update, so an update that sets a
// column NULL says so with {length 1, isNull 1}, and one that sets an empty text with
// kValueEmpty.
#include "interp/data_changes.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "interp/row_access.h"
#include "interp/row_values.h"
#include "interp/subselects.h"
#include "interp/tuple_handlers.h"
#include "interp/value_view.h"
#include "storage/chain_links.h"
#include "storage/region_journal.h"
#include "storage/table_access.h"
#include "storage/table_names.h"
#include "util/error_messages.h"
#include "util/number_text.h"

namespace qarn {
namespace {

constexpr uint32_t kMaxFileNameLength = 4096;

const ColumnValue kSetNull{nullptr, 1, 1};

TokenRecord* PopRecord(Interpreter& in) { return reinterpret_cast<TokenRecord*>(in.PopValue()); }

// The rows a statement changes in a shared table share the journal's steps (StepBatch). A
// process that dies in the statement leaves whole tables either way: inside a transaction its
// rollback takes every row back; outside one, the rows of the step it died in go back with the
// step, those of the steps before stay, as the rows before it did when each row was a step.
bool BatchesRows(const TableDescriptor* table) { return table->Shared != 0; }

// A value record as the entry of a column of the storage class: numbers are converted to the
// column's kind, a text goes to a text or binary column; any other pairing is NULL. An empty
// text is NULL for an insert, an empty value for an update.
ColumnValue EncodeValue(Interpreter& in, const TokenRecord& value, uint32_t column, uint32_t storageClass,
                        bool forUpdate) {
    const bool number = value.Type == TK_INTEGER_LITERAL || value.Type == TK_FLOAT_LITERAL ||
                        value.Type == TK_BOOLEAN_LITERAL;
    const bool text = value.Type == TK_STRING_LITERAL || value.Type == TK_XML_TEXT;
    uint64_t& word = in.RowValues.Words[column];
    in.RowValues.InUse = true;
    if (column >= in.RowValues.Used) in.RowValues.Used = column + 1;
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER: {
            if (!number) return ColumnValue{};
            int64_t v = value.Type == TK_FLOAT_LITERAL ? TruncateToInt64(value.DoubleValue) : value.IntValue;
            std::memcpy(&word, &v, sizeof v);
            return ColumnValue{&word, 8, 0};
        }
        case SC_DOUBLE: {
            if (!number) return ColumnValue{};
            double v = value.Type == TK_FLOAT_LITERAL ? value.DoubleValue : static_cast<double>(value.IntValue);
            std::memcpy(&word, &v, sizeof v);
            return ColumnValue{&word, 8, 0};
        }
        case SC_STRING: case SC_BLOB: {
            if (!text) return ColumnValue{};
            uint32_t length = value.Text != nullptr ? value.Length : 0;
            return ColumnValue{value.Text, length, length == 0 && forUpdate ? kValueEmpty : 0};
        }
        case SC_BOOL:
            if (!number) return ColumnValue{};
            // The value itself, not an address: the store reads a nonzero word as true.
            return ColumnValue{value.IntValue != 0 ? &word : nullptr, forUpdate ? 1u : 8u, 0};
        default:
            return ColumnValue{};
    }
}

bool RefusedTable(Interpreter& in, const TableDescriptor* table) {
    return table != nullptr && IsCatalogTable(table) && !in.Fail(ERR_CATALOG_READ_ONLY);
}

// A name record's text as a zero-terminated string of at most `limit` bytes.
bool CopyName(Interpreter& in, const TokenRecord* record, char* out, uint32_t limit) {
    if (record == nullptr || record->Text == nullptr || record->Length == 0 || record->Length > limit)
        return in.Fail(ERR_INTERPRETER_OPERAND);
    std::memcpy(out, record->Text, record->Length);
    out[record->Length] = 0;
    return true;
}

bool IsTableRow(const TableDescriptor* table, const StoredRow* row) {
    return table != nullptr && row != nullptr && row != NullRowOf(table);
}

}  // namespace

// Only the entries a statement filled: an insert clears them before and after its row.
void ClearRowSlots(Interpreter& in) {
    const uint32_t used = in.RowValues.Used < kMaxColumns ? in.RowValues.Used : kMaxColumns;
    std::memset(in.RowValues.Slots, 0, used * sizeof in.RowValues.Slots[0]);
    std::memset(in.RowValues.Words, 0, used * sizeof in.RowValues.Words[0]);
    in.RowValues.Used = 0;
    in.RowValues.InUse = false;
}

int32_t OpInsertValues(Interpreter& in) {
    in.RunError = 0;
    ClearRowSlots(in);
    // The target is the table's descriptor itself, the values records below it.
    auto* table = reinterpret_cast<TableDescriptor*>(in.PopValue());
    while (in.StackTop != in.ValueStack) {
        TokenRecord* value = PopRecord(in);
        if (value == nullptr) break;
        if (table == nullptr) continue;
        if (value->Column >= table->ColumnCount) return in.FailRun(ERR_INTERPRETER_OPERAND);
        in.RowValues.Slots[value->Column] = EncodeValue(in, *value, value->Column, table->StorageClasses[value->Column],
                                                        false);
    }
    if (table == nullptr) return 1;
    if (RefusedTable(in, table)) return 0;
    int error = 0;
    StoredRow* row = InsertRow(table, in.Context.Settings.InTransaction, in.RowValues.Slots, &error);
    ClearRowSlots(in);
    if (row == nullptr) return in.FailRun(static_cast<uint32_t>(error));
    in.RunAffectedRows = 1;
    return 1;
}

int32_t OpInsertSelect(Interpreter& in) {
    TokenRecord* subselect = PopRecord(in);
    if (subselect == nullptr || subselect->SubselectCode == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // The target columns in result-column order: the whole table, or the named columns as they
    // come off the stack.
    TableDescriptor* table = nullptr;
    uint32_t targets[kMaxColumns];
    uint32_t targetCount = 0;
    while (in.StackTop != in.ValueStack) {
        TokenRecord* record = PopRecord(in);
        if (record == nullptr) break;
        if (record->Descriptor == nullptr || (table != nullptr && record->Descriptor != table))
            return in.FailRun(ERR_INTERPRETER_OPERAND);
        table = record->Descriptor;
        if (record->Column == static_cast<uint32_t>(-1)) {
            for (uint32_t c = 0; c < table->ColumnCount && c < kMaxColumns; ++c) targets[c] = c;
            targetCount = table->ColumnCount;
            break;
        }
        if (record->Column >= table->ColumnCount || targetCount == kMaxColumns)
            return in.FailRun(ERR_INTERPRETER_OPERAND);
        targets[targetCount++] = record->Column;
    }
    if (table == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (RefusedTable(in, table)) return 0;

    Interpreter* nested = Interpreter::Create(in.Context);
    if (nested == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    RowSet* result = nullptr;
    uint32_t error = 0;
    int32_t ran = nested->RunProgram(subselect->SubselectCode, &error, &result, nullptr, in.Context);
    Interpreter::Free(nested);
    if (!ran) return in.FailRun(error != 0 ? error : uint32_t{ERR_INTERPRETER_OPERAND});
    if (result == nullptr || result->Nodes.First == nullptr) {
        FreeRowSet(result);
        return 1;
    }

    uint32_t columns = static_cast<uint32_t>(result->ColumnCount);
    uint32_t resultClasses[kMaxResultColumns];
    bool fits = columns <= targetCount;
    for (uint32_t i = 0; fits && i < columns; ++i) {
        int32_t from = StorageClassOfType(result->ColumnTypes[i]);
        int32_t to = StorageClassOfType(table->TypeKeywords[targets[i]]);
        resultClasses[i] = static_cast<uint32_t>(from);
        bool numbers = (from == SC_INT64 || from == SC_DOUBLE) && (to == SC_INT64 || to == SC_DOUBLE);
        if (!numbers && from != TK_NULL && from != to) {
            FreeRowSet(result);
            return in.FailRun(ERR_INSERT_SELECT_TYPE_MISMATCH);
        }
    }
    if (!fits) {
        FreeRowSet(result);
        return in.FailRun(ERR_INSERT_SELECT_COLUMN_COUNT);
    }

    // The result is read as the cursor's getters read it, so every form of result column reads
    // as a host would read it.
    uint32_t inserted = 0;
    StepBatch batch(BatchesRows(table));
    for (RowNode* node = result->Nodes.First; node != nullptr; node = node->Next) {
        ClearRowSlots(in);
        for (uint32_t i = 0; i < columns; ++i) {
            uint32_t c = targets[i];
            int32_t getter = static_cast<int32_t>(i);
            if (table->TypeKeywords[c] == TK_COUNTER || RowValueIsNull(result, node, getter)) continue;
            // The value as a record of its own kind; EncodeValue converts it to the column's.
            TokenRecord value{};
            const uint32_t to = table->StorageClasses[c];
            if (to == SC_STRING || to == SC_BLOB) {
                uint32_t length = 0;
                const void* bytes = to == SC_STRING
                                        ? static_cast<const void*>(RowValueText(result, node, getter, &length))
                                        : RowValueBlob(result, node, getter, &length);
                value.Type = TK_STRING_LITERAL;
                value.Text = static_cast<char*>(const_cast<void*>(bytes));
                value.Length = length;
            } else if (to == SC_BOOL) {
                value.Type = TK_BOOLEAN_LITERAL;
                value.IntValue = (RowValueBool(result, node, getter) & 0xFF) != 0 ? 1 : 0;
            } else if (resultClasses[i] == SC_DOUBLE) {
                SetDouble(&value, RowValueDouble(result, node, getter));
            } else {
                SetInteger(&value, RowValueInt64(result, node, getter));
            }
            in.RowValues.Slots[c] = EncodeValue(in, value, c, to, false);
        }
        int storeError = 0;
        if (InsertRow(table, in.Context.Settings.InTransaction, in.RowValues.Slots, &storeError) == nullptr) {
            error = static_cast<uint32_t>(storeError);
            break;
        }
        ++inserted;
        batch.RowDone();
    }
    FreeRowSet(result);
    ClearRowSlots(in);
    in.RunAffectedRows = inserted;
    return error != 0 ? in.FailRun(error) : 1;
}

int32_t OpDeleteRows(Interpreter& in) {
    TokenRecord* target = PopRecord(in);
    TableDescriptor* table = target != nullptr ? target->Descriptor : nullptr;
    if (table == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (RefusedTable(in, table)) return 0;
    if (in.ResultSet == nullptr) {
        if (in.SlotCount == 0) {
            in.SlotTables[0] = table;
            in.SlotCount = 1;
        }
        if (MaterializeJoinResult(in) == 0) return 0;
    }
    uint32_t deleted = 0;
    ChainLinksScope chains;
    StepBatch batch(BatchesRows(table));
    for (RowNode* node = in.ResultSet->Nodes.First; node != nullptr; node = node->Next) {
        StoredRow* row = TupleRows(node)[0];
        if (!IsTableRow(table, row)) continue;
        DeleteRow(table, in.Context.Settings.InTransaction, row);
        ++deleted;
        batch.RowDone();
    }
    in.RunAffectedRows = deleted;
    FreeRowSet(in.ResultSet);
    in.ResultSet = nullptr;
    return 1;
}

int32_t OpDeleteAllRows(Interpreter& in) {
    TokenRecord* target = PopRecord(in);
    TableDescriptor* table = target != nullptr ? target->Descriptor : nullptr;
    if (table == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    if (RefusedTable(in, table)) return 0;
    // The rows the open transaction inserted go too, and count.
    in.RunAffectedRows = table->Committed.Count + table->PendingInsert.Count;
    DeleteAllRows(table, in.Context.Settings.InTransaction);
    return 1;
}

int32_t OpSetColumnSlot(Interpreter& in) {
    in.RowValues.InUse = true;
    TokenRecord* value = PopRecord(in);
    TokenRecord* target = PopRecord(in);
    if (value == nullptr || target == nullptr || target->Descriptor == nullptr ||
        target->Column >= target->Descriptor->ColumnCount)
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    const uint32_t c = target->Column;
    if (c >= in.RowValues.Used) in.RowValues.Used = c + 1;
    const uint32_t to = Interpreter::StorageClassOf(*target);
    // A scalar subselect stands for its one value, taken in the column's kind.
    if (value->Type == TK_SUBSELECT || value->Type == TK_CORRELATED_SUBSELECT) {
        const TokenRecord* result = nullptr;
        if (!ScalarSubselectValue(in, *value, to == SC_COUNTER ? SC_INT64 : to, &result)) return 0;
        if (result == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
        value = const_cast<TokenRecord*>(result);
    }
    if (value->Type == TK_NULL) {
        in.RowValues.Slots[c] = kSetNull;
        return 1;
    }
    if (value->Type != TK_IDENTIFIER) {
        in.RowValues.Slots[c] = EncodeValue(in, *value, c, to, true);
        // A value the column cannot hold would read as "leave the column": the row would count
        // as changed while it kept its value.
        if (in.RowValues.Slots[c].Data == nullptr && in.RowValues.Slots[c].Length == 0 &&
            in.RowValues.Slots[c].IsNull == 0)
            return in.FailRun(ERR_SET_VALUE_MISMATCH);
        return 1;
    }
    if (value->Descriptor == nullptr || value->Column >= kMaxColumns) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // A column set to itself keeps its value.
    if (value->Descriptor == target->Descriptor && value->Column == c && value->Slot == target->Slot) return 1;
    const StoredRow* row = in.CurrentRowOf(*value);
    const uint32_t from = Interpreter::StorageClassOf(*value);
    if (row == nullptr || (from != SC_COUNTER && RowIsNull(row, value->Column))) {
        in.RowValues.Slots[c] = kSetNull;
        return 1;
    }
    // The column's value as a record of its own kind; EncodeValue converts it to the target's.
    TokenRecord copy{};
    const ValueView view = ViewOfColumn(row, value->Column, Interpreter::FieldOffsetOf(*value), from);
    switch (from == SC_BLOB ? VIEW_TEXT : view.Kind) {
        case VIEW_INT: SetInteger(&copy, view.Int); break;
        case VIEW_DOUBLE: SetDouble(&copy, view.Double); break;
        case VIEW_TEXT:
            copy.Type = TK_STRING_LITERAL;
            copy.Text = const_cast<char*>(RowGetVarData(row, Interpreter::FieldOffsetOf(*value), &copy.Length));
            break;
        default: return in.FailRun(ERR_INTERPRETER_OPERAND);
    }
    // Numbers and booleans meet numbers and booleans, texts and binaries each other.
    const bool copyIsText = copy.Type == TK_STRING_LITERAL;
    if (copyIsText != (to == SC_STRING || to == SC_BLOB)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    in.RowValues.Slots[c] = EncodeValue(in, copy, c, to, true);
    return 1;
}

namespace {

int32_t UpdateResultRows(Interpreter& in, const uintptr_t* setBlock) {
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    if (in.SlotCount == 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    const uint32_t last = in.SlotCount - 1;
    TableDescriptor* table = in.SlotTables[last];
    if (RefusedTable(in, table)) return 0;
    bool ran = false;
    uint32_t updated = 0;
    const uint32_t columns = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    ChainLinksScope chains;
    StepBatch batch(BatchesRows(table));
    for (RowNode* node = in.ResultSet->Nodes.First; node != nullptr; node = node->Next) {
        StoredRow* row = TupleRows(node)[last];
        if (!IsTableRow(table, row)) continue;
        if (setBlock != nullptr) {
            for (uint32_t s = 0; s < in.SlotCount; ++s) in.SetCurrentRow(s, TupleRows(node)[s]);
            ran = true;
            if (in.RunCodeReset(setBlock) == 0) return 0;
        }
        // The store reads a copy: a later row's SET block refills the entries. It reads the
        // table's columns, no more.
        ColumnValue values[kMaxColumns];
        std::memcpy(values, in.RowValues.Slots, columns * sizeof values[0]);
        int error = 0;
        StoredRow* fresh = UpdateRow(table, in.Context.Settings.InTransaction, row, values, &error);
        if (fresh == nullptr) return in.FailRun(static_cast<uint32_t>(error));
        // A rebuilt row has a new handle and the old one is freed: the later tuples of a join
        // that hold the row take the new one.
        if (fresh != row && in.SlotCount > 1)
            for (RowNode* later = node->Next; later != nullptr; later = later->Next)
                if (TupleRows(later)[last] == row) TupleRows(later)[last] = fresh;
        ++updated;
        batch.RowDone();
    }
    if (setBlock != nullptr) in.SkipBlockUnlessRan(setBlock, ran);
    ClearRowSlots(in);
    in.RunAffectedRows = updated;
    FreeRowSet(in.ResultSet);
    in.ResultSet = nullptr;
    return 1;
}

}  // namespace

int32_t OpUpdateRowsConst(Interpreter& in) { return UpdateResultRows(in, nullptr); }

int32_t OpUpdateRowsEval(Interpreter& in) { return UpdateResultRows(in, in.ProgramCounter); }

int32_t OpDeleteResultRows(Interpreter& in) {
    if (in.ResultSet == nullptr && MaterializeJoinResult(in) == 0) return 0;
    RowSet* set = in.ResultSet;
    // Projected rows keep field addresses, not their rows: GRAB takes rows by their tuples.
    if (set->Projected) return in.FailRun(ERR_INTERPRETER_OPERAND);
    bool noted[kMaxTableSlots] = {};
    for (int32_t c = 0; c < set->ColumnCount; ++c) {
        uint32_t slot = set->ColumnSlots[c];
        if (slot < kMaxTableSlots && slot < static_cast<uint32_t>(set->SlotCount) && set->SlotTables[slot] != nullptr)
            noted[slot] = true;
    }
    for (uint32_t s = 0; s < kMaxTableSlots; ++s)
        if (noted[s] && RefusedTable(in, set->SlotTables[s])) return 0;
    ChainLinksScope chains;
    StepBatch batch(true);
    for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next) {
        for (uint32_t s = 0; s < kMaxTableSlots; ++s) {
            if (!noted[s]) continue;
            TableDescriptor* table = set->SlotTables[s];
            StoredRow* row = TupleRows(node)[s];
            // A row that several tuples hold is taken out once; the null row of an outer join
            // is no row of its table.
            if (!IsTableRow(table, row) || (row->RowFlags & ROW_DELETED) != 0) continue;
            MarkRowDeleted(table, in.Context.Settings.InTransaction, row);
        }
        batch.RowDone();
    }
    for (uint32_t s = 0; s < kMaxTableSlots; ++s)
        if (noted[s]) set->DeletedRowFlags |= set->SlotTables[s]->Shared ? DELETED_SHARED_ROWS : DELETED_LOCAL_ROWS;
    in.RunAffectedRows = set->Nodes.Count;
    return 1;
}

int32_t OpLoadTableFromFiles(Interpreter& in) {
    char tableName[kMaxNameLength + 1];
    if (!CopyName(in, PopRecord(in), tableName, kMaxNameLength)) return 0;
    TableDescriptor* table = FindTableByName(tableName, static_cast<uint32_t>(std::strlen(tableName)));
    if (RefusedTable(in, table)) return 0;
    char fileName[kMaxFileNameLength + 1];
    // The run keeps nothing of the table across the imports, which name it by text.
    while (in.StackTop != in.ValueStack) {
        TokenRecord* file = PopRecord(in);
        if (file == nullptr) break;
        if (!CopyName(in, file, fileName, kMaxFileNameLength)) return 0;
        int error = 0;
        if (!in.Context.Services->ImportText(in.Context.Owner, tableName, fileName, &error))
            return in.FailRun(static_cast<uint32_t>(error));
    }
    return 1;
}

int32_t OpSaveTableToFile(Interpreter& in) {
    char fileName[kMaxFileNameLength + 1];
    char tableName[kMaxNameLength + 1];
    if (!CopyName(in, PopRecord(in), fileName, kMaxFileNameLength) ||
        !CopyName(in, PopRecord(in), tableName, kMaxNameLength))
        return 0;
    int error = 0;
    if (!in.Context.Services->ExportText(in.Context.Owner, tableName, fileName, &error))
        return in.FailRun(static_cast<uint32_t>(error));
    return 1;
}

}  // namespace qarn
