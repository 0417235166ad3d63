// Hashing and equality of row keys (see row_keys.h).
#include "interp/row_keys.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "interp/row_access.h"
#include "interp/value_view.h"
#include "parser/token_record.h"

namespace qarn {

// Each step multiplies by 31 and adds the next byte. Example: from h = 0, the bytes {1, 2} give 1,
// then 1 × 31 + 2 = 33.
uint32_t HashBytes(uint32_t h, const uint8_t* bytes, uint32_t count) {
    // The byte widens as a signed value, so 0xFF adds 0xFFFFFFFF, not 255.
    for (uint32_t i = 0; i < count; ++i) h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    return h;
}

namespace {

// Both columns are known not to be NULL. Blob keys, when they count at all, are taken by
// their fields, as the hash takes them.
bool ValuesEqual(const StoredRow* a, uint32_t columnA, uint32_t offsetA, uint32_t classA,
                 const StoredRow* b, uint32_t columnB, uint32_t offsetB, uint32_t classB, bool blobFields) {
    // Different classes are unequal unless both are numbers, so an integer and a double go on to
    // compare by value, while a string and an integer never match.
    if (classA != classB && !(IsNumberClass(classA) && IsNumberClass(classB))) return false;
    // Both classes are SC_BLOB here. Only the 8-byte fields are compared, never the bytes they
    // point to. With blobFields false, blobs never match.
    if (classA == SC_BLOB) return blobFields && RowGetInt64(a, offsetA) == RowGetInt64(b, offsetB);
    // Any other pair is compared by value, as the TK_EQ operator holds between the two column
    // views.
    return ViewHolds(ViewOfColumn(a, columnA, offsetA, classA), ViewOfColumn(b, columnB, offsetB, classB), TK_EQ);
}

}  // namespace

uint32_t HashRowKey(const StoredRow* const* rows, const uint32_t* classes, const uint32_t* offsets,
                    const uint32_t* columns, int32_t keyCount, const bool* byValue) {
    // Skipped NULLs leave no trace. The keys (NULL, 5) and (5, NULL) hash alike, and the equality
    // functions tell them apart.
    uint32_t h = 0;
    for (int32_t k = 0; k < keyCount; ++k) {
        const StoredRow* row = rows[k];
        if (RowIsNull(row, columns[k])) continue;
        // Only integer classes are widened; a double key already hashes by value. An integer 1
        // then hashes as the bytes of 1.0, the same as a double column holding 1.0.
        const bool asDouble = byValue != nullptr && byValue[k] && classes[k] != SC_DOUBLE && IsNumberClass(classes[k]);
        switch (asDouble ? SC_DOUBLE : classes[k]) {
            case SC_INT64: case SC_COUNTER: case SC_BLOB:
                h = HashBytes(h, reinterpret_cast<const uint8_t*>(row) + offsets[k], 8);
                break;
            case SC_DOUBLE: {
                double value = asDouble ? static_cast<double>(RowGetInt64(row, offsets[k])) : RowGetDouble(row, offsets[k]);
                // -0.0 == 0 is true, so storing 0.0 makes both zeros hash the same bytes.
                if (value == 0) value = 0.0;  // -0.0 hashes as 0.0
                // NaNs can differ in their bits, so each one hashes as the one quiet NaN.
                if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
                uint8_t bytes[8];
                std::memcpy(bytes, &value, sizeof bytes);
                h = HashBytes(h, bytes, 8);
                break;
            }
            case SC_STRING: {
                uint32_t length;
                const char* text = RowGetVarData(row, offsets[k], &length);
                // The text is hashed up to its length or its first zero byte, whichever comes
                // first.
                uint32_t n = 0;
                while (n < length && text[n] != 0) ++n;
                h = HashBytes(h, reinterpret_cast<const uint8_t*>(text), n);
                break;
            }
            case SC_BOOL:
                // A boolean is read from the row's boolean map by column number, not from a field.
                h = h * 31 + (RowGetBool(row, columns[k]) ? 1 : 0);
                break;
            default:
                break;
        }
    }
    return h;
}

int32_t RowKeysEqual(const StoredRow* const* rowsA, const StoredRow* const* rowsB,
                     const uint32_t* classes, const uint32_t* offsets, const uint32_t* columns,
                     int32_t keyCount) {
    for (int32_t k = 0; k < keyCount; ++k) {
        // Two NULLs count as equal here, so NULL keys fall into one group.
        bool nullA = RowIsNull(rowsA[k], columns[k]), nullB = RowIsNull(rowsB[k], columns[k]);
        if (nullA || nullB) {
            if (nullA != nullB) return 0;
            continue;
        }
        if (!ValuesEqual(rowsA[k], columns[k], offsets[k], classes[k], rowsB[k], columns[k], offsets[k],
                         classes[k], true))
            return 0;
    }
    return 1;
}

int32_t RowKeysEqualCross(const StoredRow* const* rowsA, const StoredRow* const* rowsB,
                          const uint32_t* classesA, const uint32_t* classesB,
                          const uint32_t* offsetsA, const uint32_t* offsetsB,
                          const uint32_t* columnsA, const uint32_t* columnsB, int32_t keyCount) {
    for (int32_t k = 0; k < keyCount; ++k) {
        // A NULL on either side matches nothing, not even another NULL.
        if (RowIsNull(rowsA[k], columnsA[k]) || RowIsNull(rowsB[k], columnsB[k])) return 0;
        if (!ValuesEqual(rowsA[k], columnsA[k], offsetsA[k], classesA[k], rowsB[k], columnsB[k], offsetsB[k],
                         classesB[k], true))
            return 0;
    }
    return 1;
}

int32_t RowColumnsEqual(const StoredRow* rowA, const StoredRow* rowB, uint32_t columnA, uint32_t columnB,
                        uint32_t offsetA, uint32_t offsetB, uint32_t classA, uint32_t classB) {
    if (RowIsNull(rowA, columnA) || RowIsNull(rowB, columnB)) return 0;
    // blobFields is false here, so two blob columns are never equal.
    return ValuesEqual(rowA, columnA, offsetA, classA, rowB, columnB, offsetB, classB, false) ? 1 : 0;
}

}  // namespace qarn
