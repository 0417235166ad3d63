// The readers of a result row's column values; the forms of a row are described in the header.
#include "interp/row_values.h"

#include "parser/token_record.h"
#include "util/number_text.h"

namespace qarn {
namespace {

// Shared empty text handed back by RowValueText and RowValueBlob when there is no value, so a
// caller gets a terminated text rather than null.
const char kEmptyText[] = "";

// A held text of a projected node, or null for offset 0.
const uint8_t* HeldBlock(const ResultCell& cell) {
    // Held is the text block's byte offset from NodeBase, the projected node's first field;
    // RowValueBlock passes on the null from offset 0 with *found already true.
    return cell.Held == 0 ? nullptr : cell.NodeBase + cell.Held;
}

// A block begins with its u32 length and its bytes follow at +4; memcpy reads the length without
// assuming alignment.
uint32_t BlockLength(const uint8_t* block) {
    uint32_t length;
    std::memcpy(&length, block, 4);
    return length;
}

// Stored fields are reinterpreted as int64 with no conversion, so RowValueInt64 converts projected
// double columns before falling back here; a boolean column's field is its map bit, 0 or 1.
int64_t CellInt64(const ResultCell& cell) {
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

// The literal kinds (TK_INTEGER_LITERAL and the rest) fall to false, so CellOf reads them as
// values held in the field itself.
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

// A tuple cell names the slot's stored row and source column; a projected cell reads the c-th
// 8-byte field of the node payload. For a declared type that field is the stored field's address,
// and subtracting ColumnFieldOffsets[c] gives the row start: a field at row+24 with offset 24
// yields row. A zero field leaves Row null, which RowIsNull reports as null.
ResultCell CellOf(const RowSet* set, RowNode* node, int32_t c) {
    ResultCell cell;
    int32_t source = set->ColumnSourceColumns[c];
    uint32_t slot = set->ColumnSlots[c];
    // The bound on slot guards the SlotTables index; any slot past it gets no table, and the cell
    // then reads as NULL.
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
    // Any other type holds its value in the field; XML text is read as a string literal, and an
    // unknown type as NULL.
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

int64_t RowValueInt64(const RowSet* set, RowNode* node, int32_t c) {
    ResultCell cell = CellOf(set, node, c);
    // A projected double column stores double bits, so they are converted through TruncateToInt64
    // here instead of being reinterpreted by CellInt64.
    if (set->Projected && cell.FromRow() && IsDoubleType(set->ColumnTypes[c])) {
        uint64_t field = cell.RowField();
        double d;
        std::memcpy(&d, &field, 8);
        return TruncateToInt64(d);
    }
    return CellInt64(cell);
}

double RowValueDouble(const RowSet* set, RowNode* node, int32_t c) {
    ResultCell cell = CellOf(set, node, c);
    if (cell.FromRow()) {
        uint64_t field = cell.RowField();
        // Booleans and projected integer columns hold integer bits that are converted; every other
        // stored field is read as double bits.
        if (cell.StorageClass() == SC_BOOL || (set->Projected && IsIntegerType(set->ColumnTypes[c])))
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

const uint8_t* RowValueBlock(const RowSet* set, RowNode* node, int32_t c, bool binary, bool* found) {
    ResultCell cell = CellOf(set, node, c);
    *found = false;
    // A held value is a block only as a string literal; a stored one only in the string class, or
    // also the blob class when binary is set.
    if (!cell.FromRow()) {
        if (cell.HeldType != TK_STRING_LITERAL) return nullptr;
        *found = true;
        return HeldBlock(cell);
    }
    uint32_t sc = cell.StorageClass();
    if (sc != SC_STRING && !(binary && sc == SC_BLOB)) return nullptr;
    *found = true;
    // With no stored row, *found stays true and the null block is passed on.
    return cell.Row == nullptr ? nullptr : cell.RowBlock();
}

const char* RowValueText(const RowSet* set, RowNode* node, int32_t c, uint32_t* length) {
    // A negative column reads as empty text and leaves *length unset.
    if (c < 0) return kEmptyText;
    bool found;
    const uint8_t* block = RowValueBlock(set, node, c, false, &found);
    if (block == nullptr) return kEmptyText;
    if (length) *length = BlockLength(block);
    return reinterpret_cast<const char*>(block + 4);
}

const void* RowValueBlob(const RowSet* set, RowNode* node, int32_t c, uint32_t* length) {
    if (c < 0) return nullptr;
    bool found;
    const uint8_t* block = RowValueBlock(set, node, c, true, &found);
    if (block == nullptr) {
        // A projected value of no bytes is an empty value; a stored field of 0 is none.
        return found && set->Projected ? kEmptyText : nullptr;
    }
    if (length) *length = BlockLength(block);
    return block + 4;
}

int32_t RowValueBool(const RowSet* set, RowNode* node, int32_t c) {
    if (c < 0) return 0;
    ResultCell cell = CellOf(set, node, c);
    if (cell.FromRow()) return cell.RowBool() ? 1 : 0;
    switch (cell.HeldType) {
        case TK_INTEGER_LITERAL: return cell.Held != 0 ? 1 : 0;
        case TK_FLOAT_LITERAL: return cell.HeldDouble() != 0.0 ? 1 : 0;
        default: return 0;
    }
}

bool RowValueTicks(const RowSet* set, RowNode* node, int32_t c, int64_t* ticks) {
    if (c < 0) return false;
    ResultCell cell = CellOf(set, node, c);
    // Any stored cell is read through CellInt64; of held values only integers and floats count as
    // ticks.
    if (!cell.FromRow() && cell.HeldType != TK_INTEGER_LITERAL && cell.HeldType != TK_FLOAT_LITERAL)
        return false;
    *ticks = CellInt64(cell);
    return true;
}

int32_t RowValueIsNull(const RowSet* set, RowNode* node, int32_t c) {
    if (c < 0) return 0;
    ResultCell cell = CellOf(set, node, c);
    if (cell.FromRow()) return cell.RowIsNull() ? 1 : 0;
    switch (cell.HeldType) {
        case TK_NULL: return 1;
        // A held text with offset 0 counts as NULL; held numbers are never NULL.
        case TK_STRING_LITERAL: return cell.Held == 0 ? 1 : 0;
        default: return 0;
    }
}

}  // namespace qarn
