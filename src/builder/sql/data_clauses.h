// The statements that change rows: DELETE, UPDATE's SET list and INSERT's columns and values.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

struct InsertState {
    TokenRecord* Columns[kTermEntries];
};

int32_t CompileDelete(CodeBuilder& b, TableDescriptor** tables, int32_t whereSeen);
int32_t CompileUpdateSet(CodeBuilder& b);
int32_t CompileInsert(CodeBuilder& b, TableDescriptor** tables);

}  // namespace qarn
