// The SQL statements only the SQL entry dispatches to, and the SELECT pieces DELETE, UPDATE
// and INSERT reuse. The table statements (ddl_parser.cpp) change the stores while they are
// parsed and write no program, except LOAD and SAVE, which write the program of their file
// operation; each works on the statement's tokens from index 0.
#pragma once

#include <cstdint>

namespace qarn {

class QueryParser;

int32_t ParseGrab(QueryParser& p, int32_t first, int32_t end);
int32_t ParseFromClause(QueryParser& p, int32_t start, int32_t end, uintptr_t& header);
int32_t EmitNodeListSections(QueryParser& p, int32_t start, int32_t end);

int32_t ParseCreateTable(QueryParser& p);
int32_t ParseCreateIndex(QueryParser& p);
int32_t ParseRenameTable(QueryParser& p);
int32_t ParseLoad(QueryParser& p);
int32_t ParseSave(QueryParser& p);

}  // namespace qarn
