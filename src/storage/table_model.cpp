// Building blocks of the table and row layouts: field offsets, row sizes, the null row,
// composite index masks and table identities.
#include "storage/table_model.h"

#include <cstring>

namespace qarn {

void InitNullRow(void* block) {
    std::memset(block, 0, kNullRowBytes);
    StoredRow* row = static_cast<StoredRow*>(block);
    for (uint64_t& word : row->NullMap) word = ~uint64_t{0};
}

bool CompositeMaskAdd(uint64_t* mask, uint32_t column, int* error) {
    if (column >= kCompositeColumnLimit) {
        *error = 123;
        return false;
    }
    *mask |= uint64_t{1} << column;
    return true;
}

bool AddCompositeIndex(TableDescriptor* table, bool unique, uint64_t mask, int* error) {
    if (mask == 0) {
        *error = 120;
        return false;
    }
    Word64At4* masks = unique ? table->UniqueMasks : table->MultiMasks;
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        if (masks[i] == 0) {
            masks[i] = mask;
            return true;
        }
    }
    *error = 166;
    return false;
}

void AssignFieldOffsets(TableDescriptor* table) {
    uint32_t next = kFirstFieldOffset;
    uint32_t count = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    for (uint32_t c = 0; c < count; ++c) {
        if (table->StorageClasses[c] == SC_BOOL) {
            table->FieldOffsets[c] = 0;
        } else {
            table->FieldOffsets[c] = next;
            next += 8;
        }
    }
}

uint64_t RowBlockBytes(const TableDescriptor* table, const ColumnValue* values) {
    uint64_t bytes = sizeof(RowLink) + kFirstFieldOffset;
    uint32_t count = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    for (uint32_t c = 0; c < count; ++c) {
        uint32_t storageClass = table->StorageClasses[c];
        if (storageClass == SC_BOOL) continue;
        bytes += 8;
        if (InsertValueIsNull(storageClass, values[c])) continue;
        if (storageClass == SC_STRING) bytes += StringBlockBytes(values[c].Length);
        if (storageClass == SC_BLOB) bytes += BlobBlockBytes(values[c].Length);
    }
    return bytes;
}

void FormatTableIdText(Link offset, char (&text)[9]) {
    static const char kDigits[] = "0123456789ABCDEF";
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = kDigits[offset & 15];
        offset >>= 4;
    } while (offset != 0);
    for (int i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
    text[n] = 0;
}

void SetTableIdText(TableDescriptor* table, const StoreSpace& space) {
    FormatTableIdText(space.LinkOf(table), table->TableIdText);
}

}  // namespace qarn
