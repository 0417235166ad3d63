// last(): the POSITION of the last element that shares the context node's name and parent.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

// Pops a path operand and pushes the integer for its variable's current node.
int32_t OpLastPosition(Interpreter& in);

}  // namespace qarn
