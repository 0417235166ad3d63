// What the projection hands to the other handlers that build projected rows: the fitting of a
// new row's computed values to the kinds of the set's columns.
#pragma once

#include <cstdint>

#include "interp/row_set.h"

namespace qarn {

// The kind a computed value is held as in a projected row: an integer (booleans too), a double,
// a text (XML texts too; one without bytes is a zero field, NULL), or TK_NULL for any other
// value, held as a zero field.
int32_t ProjectedKindOf(int32_t type);

// Appends a projected row to the set so that every computed column holds one kind; rowTypes
// gives the kind of each of the row's fields. The first value that is not NULL gives a column
// its kind. An integer beside doubles is held as its double, in the rows before the first
// double too. False, with nothing appended, for a text beside numbers.
bool AppendProjectedRow(RowSet* set, RowNode* node, const int32_t* rowTypes);

}  // namespace qarn
