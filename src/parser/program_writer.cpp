// Writing program words: every word goes through EmitCode or EmitOperand, which refuse the
// 1025th word, so no statement writes past the program buffer.
#include "parser/opcodes.h"
#include "parser/query_parser.h"
#include "util/error_list.h"

namespace qarn {

int32_t QueryParser::EmitCode(uintptr_t word) {
    if (ProgramLength >= kProgramWords) {
        ErrorCode = ERR_INTERPRETER_OPERAND;
        return 0;
    }
    Program[ProgramLength++] = word;
    return 1;
}

int32_t QueryParser::EmitOperand(TokenRecord* token) {
    if (ProgramLength + 2 > kProgramWords) {
        ErrorCode = ERR_INTERPRETER_OPERAND;
        return 0;
    }
    Program[ProgramLength++] = OP_PUSH;
    Program[ProgramLength++] = reinterpret_cast<uintptr_t>(token);
    return 1;
}

}  // namespace qarn
