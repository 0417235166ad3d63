// The XML table statements of XQuery (xml_table_statements.cpp), each on the statement's
// tokens from index 0, and CreateXmlTable, which gives every XML table the statements and the
// XQuery parser make its node-row schema.
#pragma once

#include <cstdint>

namespace qarn {

class QueryParser;
struct TableDescriptor;

TableDescriptor* CreateXmlTable(QueryParser& p, const char* name, uint32_t length, int shared, int persistent);
int32_t ParseXqlCreateTable(QueryParser& p);
int32_t ParseXqlLoad(QueryParser& p);
int32_t ParseXqlSave(QueryParser& p);
int32_t ParseXqlInsertInto(QueryParser& p);
int32_t ParseXqlDrop(QueryParser& p);
int32_t ParseXqlDeleteFrom(QueryParser& p, int32_t first, int32_t end);

}  // namespace qarn
