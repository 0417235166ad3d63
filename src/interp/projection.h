// The projection handlers, which name the result columns over the tuples or evaluate the
// select list per tuple into projected rows, and what they hand to the other handlers that
// build projected rows: the select list's values and the fitting of a new row's computed
// values to the kinds of the set's columns.
#pragma once

#include <cstdint>

#include "interp/row_set.h"

namespace qarn {

class Interpreter;

int32_t OpDefineResultColumns(Interpreter& in);
int32_t OpProjectRows(Interpreter& in);
// Pops the select list's values, down to a zero word, into ProjectionItems (a scalar subselect
// as its value); false with the run error set.
bool PopProjectionItems(Interpreter& in);
// A new row node, not linked, holding ProjectionItems as a projected row; null when the heap
// has no room.
RowNode* BuildProjectedRow(Interpreter& in, RowSet* set);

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
