// The clauses of a query: the select and GRAB lists, GROUP BY with HAVING and ORDER BY.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;

// What the select list leaves to the clauses after it.
struct SelectState {
    TokenRecord* OrderKeys[kMaxOrderKeys];
    // TOP (and GRAB's delete) of a select list whose ORDER BY follows: they run after the sort.
    TokenRecord* PendingTop;
    int32_t PendingGrabDelete;
    // The statement groups: its select list runs once per group, and DISTINCT and TOP, which
    // work on the groups' rows, stand after it.
    int32_t Grouped;
};

int32_t CompileSelectList(CodeBuilder& b);
int32_t CompileGrabList(CodeBuilder& b);
int32_t CompileGroupBy(CodeBuilder& b, int32_t whereSeen);
int32_t CompileOrderBy(CodeBuilder& b);

}  // namespace qarn
