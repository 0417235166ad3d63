// The operands of SQL terms that read XML nodes: a column of an XML table marked as a node
// operand, and a LET variable's operand noted with its value table. Both languages' clause
// compilers ask for them.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;

int32_t MarkXmlColumnOperand(CodeBuilder& b, TokenRecord* operand);
void NoteLetOperand(CodeBuilder& b, TokenRecord* operand);

}  // namespace qarn
