// XQuery updates: the sections of INSERT ... INTO, DELETE FROM and the node updates of FLWOR
// statements; each reports the table it changes in tables.
#pragma once

#include <cstdint>

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

int32_t CompileXqlInsertArgs(CodeBuilder& b, TableDescriptor** tables);
int32_t BuildXqlDeleteFrom(CodeBuilder& b, TableDescriptor** tables);
int32_t CompileXqlDelete(CodeBuilder& b, TableDescriptor** tables);
int32_t CompileXqlRename(CodeBuilder& b, TableDescriptor** tables);
int32_t CompileXqlReplace(CodeBuilder& b, TableDescriptor** tables);
int32_t BuildXqlReplace(CodeBuilder& b, TableDescriptor** tables);
int32_t BuildXqlInsert(CodeBuilder& b, TableDescriptor** tables);

}  // namespace qarn
