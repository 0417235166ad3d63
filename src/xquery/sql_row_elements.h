// SQL rows as XML nodes, the forms that only the FOR bindings of SQL sources use (the row
// elements of a subselect result are Interpreter::AppendSqlRowElements). Each adds its rows
// after the target's last row, interns its names as names of stored nodes, gives *before the
// row the new rows follow (null when the table was empty), and fails with the run error set;
// rows added before a failure stay.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;
struct RowSet;
struct StoredRow;
struct TableDescriptor;

// Every column of every result row a top-level element named after its column, numbered by
// the row on after the table's elements of that name; a NULL value makes an element without
// text.
bool AppendSqlValueElements(Interpreter& in, TableDescriptor* target, RowSet* rows, StoredRow** before);
// The rows of an SQL table, in row order, as row elements named after it.
bool AppendTableRowElements(Interpreter& in, TableDescriptor* target, const TableDescriptor* source,
                            StoredRow** before);

}  // namespace qarn
