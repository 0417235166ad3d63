// The code of a FLWOR statement's variables: each binding's selection, its predicate terms, and
// the WHERE terms and joins on its slot.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;

int32_t CompileXqlOperand(CodeBuilder& b, TokenRecord* variable, WhereTerm* terms);
// The planned WHERE entries in order: terms as expressions, AND and OR as their opcodes.
int32_t EmitXqlWhereEntries(CodeBuilder& b);
int32_t EmitXqlVarTermConjunction(CodeBuilder& b, TokenRecord* variable, WhereTerm* terms);

}  // namespace qarn
