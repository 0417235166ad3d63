// The rows a path step of an XQuery run stands on: the subtree that the search for enclosing
// nodes found, the two rows a step predicate runs over, the enclosing nodes a step predicate
// is repeated over, and the nodes its variables stood on outside it. The interpreter holds it
// by value; only TupleNodeSlots needs resetting per run, the rest is set before it is read.
#pragma once

#include <cstdint>

#include "interp/row_set.h"
#include "xml/xml_load_state.h"

namespace qarn {

struct StoredRow;

// Where a step predicate may stand on several enclosing nodes of the candidate (a "//"
// after it), the run is repeated over them: which one each relative selection of the run
// takes (0 the nearest), and whether a further one may follow it, in the order they run;
// and whether a selection of the run found no node of its rank.
struct StepEnclosingChoice {
    static constexpr uint32_t kSelections = 8;
    uint8_t Rank[kSelections];
    // A rank counts enclosing nodes, at most one per level of a document.
    static_assert(kXmlMaxDepth <= UINT8_MAX, "a rank must count every enclosing node");
    bool MayGoOn[kSelections];
    uint32_t Count;
    bool Missed;
};

struct PathStepState {
    // The subtree that MarkEnclosingSubtree found.
    StoredRow* SubtreeAnchor;
    StoredRow* SubtreeEnd;
    // The two rows a step predicate runs over.
    const StoredRow* StepContextNode;
    const StoredRow* StepCandidateNode;
    StepEnclosingChoice StepEnclosing;
    // While a step predicate runs, its path's slot holds the node under test; the node the
    // slot's variable stood on before is kept here (indexed as the interpreter's CurrentRows,
    // from -32), and the mask (bit slot + 32) tells which slots hold a node under test.
    StoredRow* TupleNodes[2 * kMaxTableSlots];
    uint64_t TupleNodeSlots;
};

}  // namespace qarn
