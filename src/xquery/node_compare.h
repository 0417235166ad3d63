// Comparisons of node values: two nodes, the nodes of the current node list 0 against a value,
// and those nodes against every row of a subselect; each gives 1 or 0.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;
struct StoredRow;
struct TokenRecord;

int32_t NodeValuesEqual(Interpreter& in, const StoredRow* a, const StoredRow* b, int32_t typeA, int32_t typeB);
int32_t CompareNodeValues(Interpreter& in, const StoredRow* a, const StoredRow* b, int32_t typeA, int32_t typeB,
                          int32_t op);
int32_t CompareNodesWithValue(Interpreter& in, const TokenRecord& value, int32_t valueType, int32_t op,
                              uint32_t testedColumn);
int32_t CompareValueWithNodes(Interpreter& in, const TokenRecord& value, int32_t valueType, int32_t op,
                              uint32_t testedColumn);
int32_t CompareNodesWithSubselect(Interpreter& in, int32_t valueType, const TokenRecord& subselect, int32_t op);
int32_t CompareSubselectWithNodes(Interpreter& in, int32_t valueType, const TokenRecord& subselect, int32_t op);

}  // namespace qarn
