// The JOIN ... ON list: each ON term's join after the steps that make its operands one row
// source, and the WHERE filters that wait for the joined rows.
#pragma once

#include <cstdint>

#include "builder/where_term.h"

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

// Per ON term, in the order the ONs are written: the slots of its JOIN's left and right
// operand (a bit per slot), where one of them holds tables that a comma or a CROSS JOIN
// put apart, which must stand as one row source before the term joins them.
struct JoinOperandSlots {
    uint64_t Left, Right;
    bool LeftApart, RightApart;
};

struct JoinPlan {
    JoinOperandSlots Operands[kMaxTableSlotsPlanned];
    uint64_t OperandTerms;  // bit i: term i has its operands above
    // The WHERE filters that run once the JOIN ... ON section that follows the condition has
    // joined the rows: terms, or with AfterWhole the whole condition's entries in postfix
    // order; AfterFalse when the condition is false, so the joined rows are dropped.
    WhereTerm* AfterTerms[kTermEntries + 1];
    int32_t AfterCount;
    bool AfterWhole;
    bool AfterFalse;
};

int32_t CompileJoinOn(CodeBuilder& b, TableDescriptor** tables, int32_t whereSeen);
void ClearAfterJoins(CodeBuilder& b);

}  // namespace qarn
