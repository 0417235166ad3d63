// The listing of a threaded program: one line per instruction, its opcode by name with its
// stack picture and each operand by what it is (a token, a table by name, a number), never an
// address, so that every build prints the same text for the same statement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarn {

// Lists length words of program, whose word kinds the builder recorded in kinds. Writes at most
// capacity bytes (zero-terminated when capacity > 0); returns the length the listing needs.
size_t DumpThreadedProgram(const uintptr_t* program, const uint8_t* kinds, int32_t length,
                           char* out, size_t capacity);

}  // namespace qarn
