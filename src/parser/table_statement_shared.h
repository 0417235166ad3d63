// The parts of the table statements (defined in sql/ddl_parser.cpp) that the XML table
// statements share: the check that tables may change now, the end of a statement, the file
// operands of LOAD and SAVE, and DROP TABLE.
#pragma once

#include <cstdint>

namespace qarn {

class QueryParser;

int32_t MayChangeTables(QueryParser& p, uint32_t transactionError);
int32_t AtStatementEnd(QueryParser& p, int32_t index);
int32_t PushFileTable(QueryParser& p, int32_t index, uint32_t missingError, uint32_t kind);
int32_t PushFileNames(QueryParser& p, int32_t& index);
int32_t ParseSaveAs(QueryParser& p, uintptr_t marker, uintptr_t opcode);
int32_t ParseDropTable(QueryParser& p);

}  // namespace qarn
