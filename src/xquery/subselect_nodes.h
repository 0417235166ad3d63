// The handlers that make subselects and SQL tables XML nodes: a FOR variable over an XQuery
// subselect, over an SQL subselect's rows or values, or over an SQL table; and the same loads
// as node sources of the update statements.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;
struct TokenRecord;

int32_t OpBindXmlSubselect(Interpreter& in);
int32_t OpBindSqlSubselectRows(Interpreter& in);
int32_t OpBindSqlSubselectValues(Interpreter& in);
int32_t OpSqlTableToXml(Interpreter& in);

// The node sources of the update statements: run the subselect operand (SqlSource its
// temporary XML table) and load its rows into that table, an XML subselect's first column as
// XML text (815 when it is not text, 814 when the text does not parse, 1003 when the load
// cannot start), an SQL subselect's rows as row elements. The new top-level nodes, in order,
// are appended to node list 1 (Xml.NodeListPair + 1), which the caller empties when it wants
// only this load's nodes; a result without rows adds none (no slot is bound). 1, or 0 with
// the run error (also 7 and the nested run's errors); a failed XML load takes its rows back
// out, SQL rows added before stay.
int32_t LoadXmlSubselectNodes(Interpreter& in, const TokenRecord* subselect);
int32_t LoadSqlSubselectNodes(Interpreter& in, const TokenRecord* subselect);

}  // namespace qarn
