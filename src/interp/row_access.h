// How the interpreter reads a stored row's columns: the NULL and boolean maps, the 8-byte
// fields and the text and binary blocks that a field points to, and the storage class that
// goes with a declared type keyword or a value type.
#pragma once

#include <cstdint>
#include <cstring>

#include "parser/token_record.h"
#include "storage/index_keys.h"
#include "storage/table_model.h"

namespace qarn {

inline uint32_t GetColumnStorageClass(const TableDescriptor* table, uint32_t column) {
    return column < kMaxColumns ? table->StorageClasses[column] : 0;
}
// The storage classes whose values compare and hash as numbers, one class with another.
inline bool IsNumberClass(uint32_t storageClass) {
    return storageClass == SC_INT64 || storageClass == SC_COUNTER || storageClass == SC_DOUBLE;
}
inline bool RowIsNull(const StoredRow* row, uint32_t column) { return RowMapHas(row->NullMap, column); }
inline bool RowGetBool(const StoredRow* row, uint32_t column) { return RowMapHas(row->BoolMap, column); }

// Fields are read bytewise: a row's fields are 8-aligned in the store, but a shared view or
// a projected field address carries no promise a compiler could rely on.
inline int64_t RowGetInt64(const StoredRow* row, uint32_t fieldOffset) {
    int64_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(row) + fieldOffset, sizeof value);
    return value;
}
inline double RowGetDouble(const StoredRow* row, uint32_t fieldOffset) {
    double value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(row) + fieldOffset, sizeof value);
    return value;
}
// The bytes of a text or binary column; the field's low word is the block's position from
// the row handle, the block {u32 length; bytes} (a text's bytes end in a zero byte).
inline const char* RowGetVarData(const StoredRow* row, uint32_t fieldOffset, uint32_t* length) {
    uint32_t position;
    std::memcpy(&position, reinterpret_cast<const uint8_t*>(row) + fieldOffset, sizeof position);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(row) + position;
    std::memcpy(length, block, sizeof *length);
    return reinterpret_cast<const char*>(block + 4);
}

// The null row of a table, in the process's view of its store: every column reads as NULL.
StoredRow* NullRowOf(const TableDescriptor* table);

// Rows of a whole table: the committed rows and the pending inserts.
inline uint32_t TableRowCount(const TableDescriptor* table) {
    return table->Committed.Count + table->PendingInsert.Count;
}

// What an index lookup searches for, out of a statement's value record.
inline KeyProbe ProbeOf(const TokenRecord& value) {
    return KeyProbe{value.IntValue, value.DoubleValue, value.Text, value.Length};
}

// The storage class of a declared type keyword or a value token type: SC_STRING, SC_INT64,
// SC_BOOL, SC_DOUBLE or SC_BLOB; -101 for TK_NULL; 0 for any other code. A counter type maps to
// SC_INT64: result columns carry plain numbers.
int32_t StorageClassOfType(int32_t type);

}  // namespace qarn
