// Range scans of a column's single-column index: the rows whose value lies between two bounds,
// found by walking only the parts of the dictionary's trie that can hold such keys, so the
// cost grows with the keys found, not with the table. Texts are keyed by their bytes, which
// sort as the texts compare; integers by their decimals, which sort as their numbers do among
// numbers of one sign and one count of digits (negatives the other way round), so a range is
// a walk over the positive keys and one over the negative ones that weighs the digit counts as
// it goes; doubles likewise by their digits before the point, then their six decimals.
#pragma once

#include <cstdint>

#include "storage/dictionary.h"
#include "storage/index_keys.h"

namespace qarn {

// The values a range scan looks for, by the column's storage class.
struct KeyRange {
    // SC_INT64 and SC_COUNTER: LowInt to HighInt, both included (LowInt <= HighInt).
    int64_t LowInt, HighInt;
    // SC_DOUBLE: LowReal to HighReal, both included, either infinite for an open side (the
    // infinities' own keys are then found too); no NaN. The keys hold six decimals, so rows
    // just outside the bounds come too.
    double LowReal, HighReal;
    // SC_STRING: null for an open side; a bound's bytes count up to its first zero byte.
    const char* LowText;
    uint32_t LowLength;
    bool LowIncluded;
    const char* HighText;
    uint32_t HighLength;
    bool HighIncluded;
};

enum RangeScanResult : int32_t {
    RANGE_FOUND,      // the rows are in the array (none: null with count 0)
    RANGE_TOO_MANY,   // more rows than the most asked for: nothing is returned
    RANGE_FAILED,     // the array could not be had: *error holds the memory error
};

// The rows (StoredRow pointers) of the keys in the range of the column's ".U" index, else its
// ".M" index (each key's rows oldest first), in the array heap named. The rows of the NULL key
// come with a text range that holds its byte 0x01; the caller tests every row. Stops with
// RANGE_TOO_MANY once more than `most` rows are found.
RangeScanResult ScanIndexRange(const Dictionary& dictionary, const TableDescriptor* table, uint32_t column,
                               const KeyRange& range, uint32_t most, const StoreSpace& arrays,
                               int arraysOutOfMemory, void*** rows, uint32_t* count, int* error);

}  // namespace qarn
