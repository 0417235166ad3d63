// The values of a result row's columns, read by (set, node, column): what the cursor's getters
// hand the host, and what the handlers read of a subselect's result, so both read every form
// of result column alike.
//
// A result row comes in one of two forms. A tuple row holds one stored row per table slot,
// and its columns are read as stored, with no conversion. A projected row holds one 8-byte
// field per column, read by the column's type: a number, the offset of a text inside the
// node, NULL, or (for a column taken from a table) the address of the stored field, from
// which the stored row is found. Booleans live in a row's boolean map, never in a field, so
// they are read from the map in both forms. Columns are 0-based and within the set's count;
// a negative column (the getter found none) reads as no value.
#pragma once

#include <cstdint>
#include <cstring>

#include "interp/row_set.h"
#include "storage/table_model.h"

namespace qarn {

// The declared types of table columns: a projected column of one of these holds the address
// of a stored field. Any other type is a value held in the field itself.
bool IsDeclaredType(int32_t type);

// Where one column's value of a row lives.
struct ResultCell {
    // The value kind of a projected column that holds its value itself; 0 for a value read
    // from a stored row (tuple rows and projected table columns).
    int32_t HeldType = 0;
    uint64_t Held = 0;                  // the held field's bits
    const uint8_t* NodeBase = nullptr;  // a projected node's first field, for text offsets
    const StoredRow* Row = nullptr;     // the stored row, null when there is none
    const TableDescriptor* Table = nullptr;
    uint32_t Column = 0;                // the source column in Row's table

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

ResultCell CellOf(const RowSet* set, RowNode* node, int32_t column);

int64_t RowValueInt64(const RowSet* set, RowNode* node, int32_t column);
double RowValueDouble(const RowSet* set, RowNode* node, int32_t column);
// The text or binary block of a column: *found false when the column holds no such value
// (a number, a boolean); a null block with *found true is a value of no bytes.
const uint8_t* RowValueBlock(const RowSet* set, RowNode* node, int32_t column, bool binary, bool* found);
// A text column's bytes, "" for none; *length is set only when there are bytes.
const char* RowValueText(const RowSet* set, RowNode* node, int32_t column, uint32_t* length);
// A binary (or text) column's bytes; null for none, and a projected value of no bytes is "".
const void* RowValueBlob(const RowSet* set, RowNode* node, int32_t column, uint32_t* length);
int32_t RowValueBool(const RowSet* set, RowNode* node, int32_t column);
// A stored column's field, or a held number, as ticks; false for a held value of another
// kind (a text, NULL).
bool RowValueTicks(const RowSet* set, RowNode* node, int32_t column, int64_t* ticks);
int32_t RowValueIsNull(const RowSet* set, RowNode* node, int32_t column);

}  // namespace qarn
