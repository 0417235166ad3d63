// Building blocks of the table and row layouts: field offsets, row sizes, the null row,
// composite index masks and table identities.
#include "storage/table_model.h"
#include "util/error_list.h"

#include <algorithm>
#include <cstring>

namespace qarn {

void InitNullRow(void* block) {
    // Keep records the block's old bytes before the memset, so the store's journal can undo the
    // writes if the change is cut off.
    Keep(block, kNullRowBytes);
    std::memset(block, 0, kNullRowBytes);
    StoredRow* row = static_cast<StoredRow*>(block);
    // All four words are set, so every column below kMaxColumns reads as NULL whatever its storage
    // class; the fields stay zero.
    for (uint64_t& word : row->NullMap) word = ~uint64_t{0};
}

bool CompositeMaskAdd(uint64_t* mask, uint32_t column, int* error) {
    // A mask has one bit per column, so a column of 64 or more would shift past the word; it is
    // refused instead.
    if (column >= kCompositeColumnLimit) {
        *error = ERR_TOO_MANY_COLUMNS;
        return false;
    }
    *mask |= uint64_t{1} << column;
    return true;
}

bool AddCompositeIndex(TableDescriptor* table, bool unique, uint64_t mask, int* error) {
    if (mask == 0) {
        *error = ERR_KEY_COLUMN_NOT_FOUND;
        return false;
    }
    // A zero slot counts as free, which is why an empty mask is refused above: stored, it would
    // leave its slot looking free.
    Word64At4* masks = unique ? table->UniqueMasks : table->MultiMasks;
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        if (masks[i] == 0) {
            Keep(&masks[i], sizeof(uint64_t));
            masks[i] = mask;
            return true;
        }
    }
    *error = ERR_TOO_MANY_INDEX_COLUMNS;
    return false;
}

void AssignFieldOffsets(TableDescriptor* table) {
    Keep(table->FieldOffsets, sizeof table->FieldOffsets);
    uint32_t next = kFirstFieldOffset;
    // ColumnCount is clamped so that the per-column arrays are never read past kMaxColumns.
    uint32_t count = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    for (uint32_t c = 0; c < count; ++c) {
        // An SC_BOOL column keeps its value in the row's BoolMap, so it takes no field. For
        // example, the classes INT64, BOOL, STRING get offsets 72, 0, 80.
        if (table->StorageClasses[c] == SC_BOOL) {
            table->FieldOffsets[c] = 0;
        } else {
            table->FieldOffsets[c] = next;
            next += 8;
        }
    }
}

void SetTableColumns(TableDescriptor* table, const ColumnSchema* columns, uint32_t count) {
    Keep(table, sizeof *table);
    table->ColumnCount = count < kMaxColumns ? count : kMaxColumns;
    for (uint32_t c = 0; c < table->ColumnCount; ++c) {
        table->StorageClasses[c] = columns[c].StorageClass;
        table->TypeKeywords[c] = columns[c].TypeKeyword;
        table->DeclaredSizes[c] = 0;
        std::memset(table->ColumnNames[c], 0, sizeof table->ColumnNames[c]);
        // The memset before it keeps the copy zero-terminated: the arrays hold 65 bytes and at
        // most 64 are copied, so a longer name is cut at 64.
        std::strncpy(table->ColumnNames[c], columns[c].Name, kMaxNameLength);
    }
    AssignFieldOffsets(table);
}

namespace {

// Link words, header and one field per column that is not SC_BOOL, and the data block of each
// text or binary value that lengthOf (column, length out) says is not NULL.
template <class LengthOf>
uint64_t BlockBytes(const TableDescriptor* table, LengthOf lengthOf) {
    // A row block starts with its two link words, then the flags and the two maps.
    uint64_t bytes = sizeof(RowLink) + kFirstFieldOffset;
    uint32_t count = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    for (uint32_t c = 0; c < count; ++c) {
        uint32_t storageClass = table->StorageClasses[c];
        if (storageClass == SC_BOOL) continue;
        bytes += 8;
        uint32_t length = 0;
        // Only a text or binary value that is not NULL adds a data block. For length 5, a string
        // block is (5+12)&~7 = 16 bytes and a binary block (5+11)&~7 = 16 bytes.
        if ((storageClass != SC_STRING && storageClass != SC_BLOB) || !lengthOf(c, &length)) continue;
        bytes += storageClass == SC_STRING ? StringBlockBytes(length) : BlobBlockBytes(length);
    }
    return bytes;
}

}  // namespace

uint64_t RowBlockBytes(const TableDescriptor* table, const ColumnValue* values) {
    return BlockBytes(table, [&](uint32_t c, uint32_t* length) {
        *length = values[c].Length;
        // This uses the insert rules, so a value that an insert would store as NULL adds no block.
        return !InsertValueIsNull(table->StorageClasses[c], values[c]);
    });
}

uint64_t StoredRowBlockBytes(const TableDescriptor* table, const StoredRow* row) {
    // The end of the last data block, not the sum of the blocks: XML node rows lay their
    // PATH block out with room to spare, so blocks need not follow each other by their sizes.
    const auto* record = reinterpret_cast<const uint8_t*>(row);
    uint64_t end = sizeof(RowLink) + kFirstFieldOffset;
    uint32_t count = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    for (uint32_t c = 0; c < count; ++c) {
        uint32_t storageClass = table->StorageClasses[c];
        if (storageClass == SC_BOOL) continue;
        uint64_t field;
        std::memcpy(&field, record + table->FieldOffsets[c], sizeof(field));
        // Each field's end counts even when the column has no block, so a row of numbers alone
        // still measures to its last field.
        end = std::max<uint64_t>(end, sizeof(RowLink) + table->FieldOffsets[c] + 8);
        if ((storageClass != SC_STRING && storageClass != SC_BLOB) || RowMapHas(row->NullMap, c)) continue;
        uint32_t length;
        // The field holds the record offset of the block, whose first four bytes are the length.
        std::memcpy(&length, record + field, sizeof(length));
        uint64_t block = storageClass == SC_STRING ? StringBlockBytes(length) : BlobBlockBytes(length);
        end = std::max<uint64_t>(end, sizeof(RowLink) + field + block);
    }
    return end;
}

void FormatTableIdText(Link offset, char (&text)[9]) {
    static const char kDigits[] = "0123456789ABCDEF";
    char reversed[8];
    int n = 0;
    // The do-while writes "0" for offset 0. For example, 0x1A3 collects 3, A, 1 and is written out
    // reversed as "1A3". A 4-byte link gives at most 8 digits, which leaves room for the zero
    // byte.
    do {
        reversed[n++] = kDigits[offset & 15];
        offset >>= 4;
    } while (offset != 0);
    for (int i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
    text[n] = 0;
}

void SetTableIdText(TableDescriptor* table, const StoreSpace& space) {
    Keep(table->TableIdText, sizeof table->TableIdText);
    FormatTableIdText(space.LinkOf(table), table->TableIdText);
}

}  // namespace qarn
