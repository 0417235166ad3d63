// SQL rows as XML nodes: the row elements of a subselect result, and the forms that only the
// FOR bindings of SQL sources use. Each adds its rows after the target's last row, interns its
// names as names of stored nodes, gives *before the row the new rows follow (null when the
// table was empty), and fails with the run error set; rows added before a failure stay.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;
struct RowSet;
struct StoredRow;
struct TableDescriptor;

// One row element per row of an SQL result, with a child per non-NULL column: the element
// named after the result's table when it has one slot, else "row", LEVEL 1, POSITION numbered
// on after the table's top-level elements of that name (from 1); the children LEVEL 2,
// POSITION 1, named after their columns. The row name, then the column names in column
// order, are interned first as names of stored nodes (never statement-scoped). The cursor is
// attached to the result and put back. False with the run error 7 or 8 out of memory.
bool AppendSqlRowElements(Interpreter& in, TableDescriptor* target, RowSet* rows, StoredRow** before);
// Every column of every result row a top-level element named after its column, numbered by
// the row on after the table's elements of that name; a NULL value makes an element without
// text.
bool AppendSqlValueElements(Interpreter& in, TableDescriptor* target, RowSet* rows, StoredRow** before);
// The rows of an SQL table, in row order, as row elements named after it.
bool AppendTableRowElements(Interpreter& in, TableDescriptor* target, const TableDescriptor* source,
                            StoredRow** before);

// 1 + the POSITION of the table's last top-level element of the name, searching back from its
// last row; 1 when it has none.
int64_t NextTopPosition(const TableDescriptor* table, uint32_t nameId);

}  // namespace qarn
