// A condition taken apart: split into leaf terms and AND/OR entries, re-nested, each leaf typed
// and classified (restriction, join, constant, filter on joined rows), constants decided at
// build time and the terms ordered by priority. The WHERE planner and the FLWOR planner share
// it; its scratch arrays live in the builder.
#pragma once

#include <cstdint>

#include "builder/where_term.h"

namespace qarn {

class CodeBuilder;

constexpr int32_t kNoJoinSlot = 9999;   // the join slots of a term that joins no tables

// The entries of a split condition and its re-nested form.
struct ConditionScratch {
    WhereTerm Nested[kTermEntries];
    WhereTerm* List[kTermEntries + 1];
    int32_t SubtreeStart[kTermEntries];  // per split entry, the first entry of its subtree
    int32_t OpenSubtrees[kTermEntries];
    int32_t Spine[kTermEntries];
};

// Splits and nests the condition from start to end into out, then checks and classifies
// every leaf; anyOr tells whether an OR joins its terms, orInside (when given) whether one
// stands anywhere, inside a sub-condition too. With shape, a condition whose top is an AND is
// first given the shape of ShapeCondition (builder/sql/condition_shape.h), and an OR below
// that AND is one term wherever it stands, the first term too; without, the chain of
// connectives down the condition's left edge is kept whole, ORs included.
int32_t PrepareCondition(CodeBuilder& b, int32_t start, int32_t end, uintptr_t nodeTest, WhereTerm* out,
                         int32_t& entries, bool& anyOr, bool* orInside = nullptr, bool shape = false);
int32_t ClassifyWhereTerm(CodeBuilder& b, WhereTerm& term);
int32_t EvalConstTerm(CodeBuilder& b, const WhereTerm& term, int32_t& result);
// Orders the terms of a mode-0 condition by priority into list (n entries, zero-ended):
// constants are decided, a false one makes the condition false and the list empty.
int32_t OrderTerms(CodeBuilder& b, WhereTerm* entries, int32_t count, WhereTerm** list, bool keepTrueConstants,
                   int32_t& n, bool& isFalse);
// The closing marker of the section after ReadPos, or -1 (503) when the section is open.
int32_t FindSectionEnd(CodeBuilder& b, uintptr_t closing);

}  // namespace qarn
