// Writing program words: every word goes through EmitCode or EmitOperand, which refuse the
// 1025th word, so no statement writes past the program buffer.
#include "parser/program_writer.h"

#include "parser/opcodes.h"
#include "parser/query_parser.h"
#include "util/error_list.h"

namespace qarn {

int32_t EmitCode(QueryParser& p, uintptr_t word) {
    if (p.ProgramLength >= kProgramWords) {
        p.ErrorCode = ERR_INTERPRETER_OPERAND;
        return 0;
    }
    p.Program[p.ProgramLength++] = word;
    return 1;
}

int32_t EmitOperand(QueryParser& p, TokenRecord* token) {
    if (p.ProgramLength + 2 > kProgramWords) {
        p.ErrorCode = ERR_INTERPRETER_OPERAND;
        return 0;
    }
    p.Program[p.ProgramLength++] = OP_PUSH;
    p.Program[p.ProgramLength++] = reinterpret_cast<uintptr_t>(token);
    return 1;
}

}  // namespace qarn
