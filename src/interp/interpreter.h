// The interpreter that runs threaded programs, and the pointer through which the opcode thunks
// find the interpreter whose program is running (one per thread: each host thread runs its own
// instance's statements).
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter {
public:
    uint32_t RunError;   // error number of the run, 0 = none
};

extern thread_local Interpreter* CurrentInterpreter;

}  // namespace qarn
