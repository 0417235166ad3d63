// The WHERE planner: a statement's condition planned over its tables, and the code that opens,
// restricts, joins and filters them.
#pragma once

#include <cstdint>

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

int32_t PlanWhereClause(CodeBuilder& b, TableDescriptor** tables);

}  // namespace qarn
