// Writing the output program: the words of a statement's program go through these two, which
// refuse a word past kProgramWords with ERR_INTERPRETER_OPERAND in the parser.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class QueryParser;

int32_t EmitCode(QueryParser& p, uintptr_t word);
// OP_PUSH and the token's address.
int32_t EmitOperand(QueryParser& p, TokenRecord* token);

}  // namespace qarn
