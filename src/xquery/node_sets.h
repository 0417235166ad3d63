// The handlers of the node sets of XQuery variables (node_sets.cpp) and of the node-value
// predicates that narrow them (node_predicates.cpp).
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t OpResetNodeVariable(Interpreter& in);
int32_t OpFilterNodesByCondition(Interpreter& in);
int32_t OpSelectNodesByName(Interpreter& in);
int32_t OpSelectNodesByIndex(Interpreter& in);
int32_t OpFilterNodesBySubtree(Interpreter& in);
int32_t OpSelectRelativeNodes(Interpreter& in);
// OP_NODE_LT to OP_NODE_NOT_BETWEEN, by opcode.
int32_t OpNodePredicate(Interpreter& in, int32_t opcode);

}  // namespace qarn
