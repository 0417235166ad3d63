// The operands of the general comparison: a path below a variable, with its alternatives
// copied so that their texts end in a zero byte, or a value; and the nodes such a path stands
// for below its variable's current node (or the nodes a LET variable holds in the tuple). The
// comparison itself (path_compare.cpp) and the equality joins of node sets (node_joins.cpp)
// read their operands alike.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"
#include "parser/token_record.h"
#include "xquery/node_selection.h"

namespace qarn {

struct XqlOperand {
    bool IsPath;
    const TokenRecord* Value;  // a value operand
    PathOperands Paths;        // a path operand and its alternatives
    int32_t Type;              // a path's value type and its NULL-tested column
    uint32_t Tested;
    bool ByName;
};

// Pops one operand: a path with its alternatives, or a value. False with the run error set.
bool PopXqlOperand(Interpreter& in, XqlOperand* out);
// The nodes of a path operand, appended to a node list of the current pair (0 or 1). False
// with the run error set.
bool CollectPathNodes(Interpreter& in, uint32_t list, const XqlOperand& operand);

}  // namespace qarn
