// Keys over row columns, for grouping, DISTINCT and the joins: a hash of k key columns of a
// row, and equality of key columns between rows of the same tables (NULL equals NULL, so
// NULL keys group together) or of different tables (NULL matches nothing). A key describes,
// per column, the row to read, the storage class, the field offset and the column number.
// Doubles hash by their value, so 0.0 and -0.0, which are equal, share one bucket.
#pragma once

#include <cstdint>

namespace qarn {

// h = h x 31 + signed byte, over the bytes: the one hash of row keys, join keys and
// duplicate removal, so equal keys meet in one bucket whichever of them hashes.
uint32_t HashBytes(uint32_t h, const uint8_t* bytes, uint32_t count);

struct StoredRow;

// The one hash of k key columns, each read from its own row; NULL columns add nothing. With
// byValue, key k of a number class hashes by its value as a double where byValue[k] is set: a
// join whose two sides differ in class there meets an integer 1 and a double 1.0 in one
// bucket. Grouping and duplicate removal walk their buckets in order, so the hash of a key
// decides where its group stands in their result: a change to the hash reorders them.
uint32_t HashRowKey(const StoredRow* const* rows, const uint32_t* classes, const uint32_t* offsets,
                    const uint32_t* columns, int32_t keyCount, const bool* byValue = nullptr);

int32_t RowKeysEqual(const StoredRow* const* rowsA, const StoredRow* const* rowsB,
                     const uint32_t* classes, const uint32_t* offsets, const uint32_t* columns,
                     int32_t keyCount);

// The two sides may differ in class where both are numbers: an integer and a double key
// match when their values are equal.
int32_t RowKeysEqualCross(const StoredRow* const* rowsA, const StoredRow* const* rowsB,
                          const uint32_t* classesA, const uint32_t* classesB,
                          const uint32_t* offsetsA, const uint32_t* offsetsB,
                          const uint32_t* columnsA, const uint32_t* columnsB, int32_t keyCount);

// Two columns equal and neither NULL; blobs are never equal.
int32_t RowColumnsEqual(const StoredRow* rowA, const StoredRow* rowB, uint32_t columnA, uint32_t columnB,
                        uint32_t offsetA, uint32_t offsetB, uint32_t classA, uint32_t classB);

}  // namespace qarn
