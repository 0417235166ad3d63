// Writing the output program: every word of a statement's program goes through these two,
// which refuse a word past kProgramWords with ERR_INTERPRETER_OPERAND in the parser, so no
// statement writes past the program buffer. Every clause writes its words through them, so
// they are defined here, where the clause parsers see them.
#pragma once

#include <cstdint>

#include "parser/opcodes.h"
#include "parser/query_parser.h"
#include "parser/token_record.h"
#include "util/error_list.h"

namespace qarn {

inline int32_t EmitCode(QueryParser& p, uintptr_t word) {
    if (p.ProgramLength >= kProgramWords) {
        p.ErrorCode = ERR_INTERPRETER_OPERAND;
        return 0;
    }
    p.Program[p.ProgramLength++] = word;
    return 1;
}

// OP_PUSH and the token's address.
inline int32_t EmitOperand(QueryParser& p, TokenRecord* token) {
    if (p.ProgramLength + 2 > kProgramWords) {
        p.ErrorCode = ERR_INTERPRETER_OPERAND;
        return 0;
    }
    p.Program[p.ProgramLength++] = OP_PUSH;
    p.Program[p.ProgramLength++] = reinterpret_cast<uintptr_t>(token);
    return 1;
}

}  // namespace qarn
