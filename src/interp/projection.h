// The projection handlers, which name the result columns over the tuples or evaluate the
// select list per tuple into projected rows, and what they hand to the other handlers that
// build projected rows: the select list's values and the fitting of a new row's computed
// values to the kinds of the set's columns.
#pragma once

#include <cstdint>

#include "interp/row_set.h"
#include "parser/token_record.h"

namespace qarn {

class Interpreter;

int32_t OpDefineResultColumns(Interpreter& in);
int32_t OpProjectRows(Interpreter& in);
// Pops the select list's values, down to a zero word, into ProjectionItems (a scalar subselect
// as its value); false with the run error set.
bool PopProjectionItems(Interpreter& in);
// A new row node, not linked, holding ProjectionItems as a projected row; null when the heap
// has no room. It is a heap block of its own, or with blocks given and no text in the row, a
// node of that set's node blocks, which the set frees (FreeUnlinkedRowNode gives back either).
RowNode* BuildProjectedRow(Interpreter& in, RowSet* blocks);

// A select list's item that names a table's column, or all of them, rather than a value.
inline bool IsColumnItem(const TokenRecord* item) { return item->Type == TK_IDENTIFIER || item->Type == TK_ALL_COLUMNS; }
// Appends to the set the result columns that ProjectionItems define: a column's (or a table's)
// from its table, a computed one as "col" and its number; false with the run error set.
bool DefineProjectionColumns(Interpreter& in, RowSet* set);
// The kind of each field of a row of ProjectionItems into kinds (TK_IDENTIFIER for a table
// column's field, ProjectedKindOf for a computed one); the number of fields.
int32_t ProjectionKinds(const Interpreter& in, int32_t* kinds);

// The kind a computed value is held as in a projected row: an integer (booleans too), a double,
// a text (XML texts too; one without bytes is a zero field, NULL), or TK_NULL for any other
// value, held as a zero field.
int32_t ProjectedKindOf(int32_t type);

// Fits a row of the given field kinds to the computed columns of the shape, whose kinds are
// columnKinds: a column of NULLs so far takes the kind of the row's value, an integer beside
// doubles becomes its double in the row (node, when given), and a double beside integers turns
// the column to doubles, the values of the rows from earlier on along their links too. False for
// a text beside numbers, with the columns before it fitted already.
bool FitRowKinds(const RowSet* shape, int32_t* columnKinds, RowNode* earlier, RowNode* node, const int32_t* rowKinds);

// Appends a projected row to the set so that every computed column holds one kind; rowTypes
// gives the kind of each of the row's fields. The first value that is not NULL gives a column
// its kind. An integer beside doubles is held as its double, in the rows before the first
// double too. False, with nothing appended, for a text beside numbers.
bool AppendProjectedRow(RowSet* set, RowNode* node, const int32_t* rowTypes);

}  // namespace qarn
