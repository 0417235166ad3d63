// The opcode table: where an opcode number meets the handler word that runs it. The code
// builder copies handler words into threaded programs and checks builtin calls against the
// signatures of records 1 to 14; the interpreter calls the words. Constant data, declared
// here so the builder needs nothing of the interpreter; interp/opcode_table.cpp defines it.
#pragma once

#include <cstdint>

#include "parser/opcodes.h"

namespace qarn {

// A handler word is the address of a thunk: it finds the running interpreter itself, so
// threaded code never carries an object pointer. Nonzero goes on; 0 stops the run.
using OpcodeHandler = int32_t (*)();

struct OpcodeRecord {
    int32_t ResultType;        // a builtin's result: TK_STRING_LITERAL, _INTEGER_ or _FLOAT_
    int32_t ArgumentCount;     // a builtin's arguments, 1 to 3; 0 for every other opcode
    int32_t ArgumentTypes[3];  // each argument's literal type in call order; 0 when absent
    OpcodeHandler Handler;     // null: the opcode never reaches a threaded program
};

struct OpcodeTableRecords {
    OpcodeRecord Records[kOpcodeCount];
    const OpcodeRecord& operator[](uintptr_t opcode) const { return Records[opcode]; }
};

extern const OpcodeTableRecords OpcodeTable;

// The word that runs an opcode, 0 for one without a handler.
inline uintptr_t HandlerWord(uintptr_t opcode) {
    return opcode < static_cast<uintptr_t>(kOpcodeCount)
               ? reinterpret_cast<uintptr_t>(OpcodeTable[opcode].Handler)
               : 0;
}

// The lowest opcode whose record holds this handler word, or -1 for a word that is no
// handler. Opcodes that share a thunk (outer-join comparisons, SOME) answer as the first.
int32_t OpcodeOfHandler(uintptr_t word);

// How many values an opcode of an expression takes from the stack for the one it leaves, or
// -1 for one that takes no fixed number.
int32_t OperandsTaken(uintptr_t opcode);

}  // namespace qarn
