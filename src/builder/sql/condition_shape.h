// The shape of an SQL condition before it is planned: nested ANDs flattened into one list of
// terms, the terms that every branch of an OR holds taken out of the OR beside it, and one
// column held equal to two values it cannot both be. The planner then sees the join terms a
// user wrote inside brackets or repeated in OR branches as the joins they are, and an OR group
// as one term wherever it stands among the AND terms.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/postfix_program.h"

namespace qarn {

class CodeBuilder;

constexpr int kShapeNodes = 3 * kTermEntries;

// One node of a condition's tree while it is shaped: a leaf (an entry of the split condition)
// or an AND or OR over the nodes of its child list.
struct ShapeNode {
    uint32_t Kind;   // TERM_SINGLE for a leaf, TERM_AND or TERM_OR
    int32_t Entry;   // a leaf's entry in the builder's Terms
    int32_t Child;   // the first child, -1 for none
    int32_t Next;    // the next child of the same parent, -1 for none
};

struct ConditionShape {
    ShapeNode Nodes[kShapeNodes];
    int32_t NodeCount;
    uintptr_t Words[kProgramBufferWords];   // the condition written again
};

// Shapes the condition from start to end of the working copy, split into count entries of the
// builder's Terms. When its top is an AND (or a single term), groupOrs is set, and where the
// shape differs from the words, they are written again as a left-deep chain of AND terms of
// which an OR group is one, ending at end: then start receives their first word (the words
// before it are passed over) and the result is true. An OR at the top leaves the words as
// they stand.
bool ShapeCondition(CodeBuilder& b, int32_t end, int32_t count, int32_t& start, bool& groupOrs);

// Whether two of the terms hold one column of a table of the statement equal to two different
// values: no row can pass both, and the condition is false.
bool HoldsContradiction(CodeBuilder& b, const WhereTerm* terms, int32_t count);

}  // namespace qarn
