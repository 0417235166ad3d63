// The node tables of an XQuery statement: the pushes of its tables, the node filter of a
// statement over one table, and the temporary tables it drops.
#pragma once

#include <cstdint>

namespace qarn {

class CodeBuilder;

int32_t CompileNodeFilter(CodeBuilder& b);
int32_t EmitTablePushes(CodeBuilder& b, uintptr_t closing, uintptr_t opcode);
void DropStatementTempTables(CodeBuilder& b);

}  // namespace qarn
