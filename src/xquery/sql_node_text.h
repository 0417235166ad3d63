// The text an SQL value becomes as the VALUE of an XML node, by the type of its column.
#pragma once

#include <cstdint>

#include "util/number_text.h"

namespace qarn {

class Interpreter;
struct RowNode;
struct RowSet;
struct StoredRow;
struct TableDescriptor;

// The text of an SQL value as a node's VALUE: Data points into the value's row or into
// Buffer, which holds numbers, booleans and dates.
struct SqlNodeText {
    const char* Data;
    uint32_t Length;
    char Buffer[kDoubleTextSize];
};

// The VALUE text of a node made from column c (from 0) of an SQL value, by the column's type
// code: text and blobs as they are, booleans "true"/"false", integers in decimal, floating
// values with six decimals, dates, times and date-times in the instance's output patterns.
// False when the value is NULL (no text). From a row of a result (ResultColumnText) or from a
// stored row of an SQL table (StoredColumnText).
bool ResultColumnText(Interpreter& in, const RowSet* rows, RowNode* node, int32_t column, SqlNodeText* out);
bool StoredColumnText(Interpreter& in, const TableDescriptor* table, const StoredRow* row, uint32_t column,
                      SqlNodeText* out);

}  // namespace qarn
