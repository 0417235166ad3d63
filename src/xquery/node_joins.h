// Equality joins of node sets: a variable's nodes kept where a path below the node equals a
// path below another variable's current node. Both handlers carry the block that the plain
// node filter would run for each node (the one comparison of the two paths), and run it so
// where the block is not that comparison or its values cannot be hashed.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

// OP_FILTER_JOINED_NODES: inside an expansion, whose every tuple meets the variable's same
// nodes, the nodes' values are hashed once for all tuples and each tuple looks its values up.
int32_t OpFilterJoinedNodes(Interpreter& in);
// OP_SELECT_JOINED_NODES (keep 1) and OP_SELECT_FILTERED_NODES (keep 0): the variable's nodes
// selected by its path, then filtered. With keep, the selection and its hashed values are kept
// for the statement, so that a subselect run once per outer node selects and hashes once; the
// builder gives keep 0 to a statement that changes rows or reads a table it makes itself.
int32_t OpSelectJoinedNodes(Interpreter& in, int32_t keep);

}  // namespace qarn
