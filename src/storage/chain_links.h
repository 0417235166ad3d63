// The back links of the key chains that one statement's row changes walk. A chain lists the
// rows of a non-unique key newest first, linked one way, so taking a row out of it, or making
// its node reach the row's rebuilt copy, walks it from its head to the row; a statement that
// takes out or rebuilds most rows of a key walks the chain once per row, which grows with the
// square of the rows. Within a ChainLinksScope each chain a second row is looked for in is
// walked once more at most: every node passed is noted in a map of this process, from the
// chain's terminal and the node's row to the node and the node before it, and the map follows
// every node that leaves a chain, becomes its head or takes another row after that. Nothing
// of it is stored in the store: the chains change by the same stores in the same order as
// without it, and a map that cannot grow is given up for the walk. One map serves the
// process: its threads reach the stores one at a time, through the database's gate.
//
// A holder whose row changes come one call at a time (an update cursor) keeps its map from one
// scope to the next. Between its scopes nothing follows the changes of the chains, so the
// process counts them: every node that joins or leaves a chain, every forget, every row a node
// is moved to, and whatever the count cannot see but says may have changed the chains (a
// writer lock taken, the journal's undo). A kept map is trusted only while the count stands,
// which shows that no thread of this process changed a chain since; its holder shows the rest
// (that no other process changed the chains it holds).
#pragma once

#include <cstdint>

#include "storage/dictionary.h"

namespace qarn {

// Where a row's node lies in a chain; Previous is null at the head, Node null when the chain
// does not hold the row.
struct ChainPlace {
    DupNode* Node;
    DupNode* Previous;
};

class ChainLinks;
extern ChainLinks* ActiveChainLinks;
extern uint64_t ChainChanges;

// A map kept from one scope to the next; zeroed, it holds none yet.
struct KeptChainLinks {
    ChainLinks* Links;
    uint64_t Changes;  // the count when its last scope ended
};
// Gives the kept map's memory back.
void ReleaseKeptChainLinks(KeptChainLinks* kept);
// Counts a change of the chains that no hook sees.
inline void CountChainChange() { ++ChainChanges; }

// The map for the row changes of one statement, from its start to its end. It holds while
// nothing but the changes of rows (their keys added and taken out one row at a time) reaches
// the chains; a scope inside another leaves the outer one's map.
class ChainLinksScope {
public:
    ChainLinksScope();
    // With the kept map, made anew when there is none or the count moved since its last scope;
    // it stays the holder's at the end. With null, no map at all.
    explicit ChainLinksScope(KeptChainLinks* kept);
    ~ChainLinksScope();
    ChainLinksScope(const ChainLinksScope&) = delete;
    ChainLinksScope& operator=(const ChainLinksScope&) = delete;

private:
    ChainLinks* links_;
    KeptChainLinks* kept_ = nullptr;
};

// The row's place in the chain that ends at the terminal (whose Eq is the chain's head).
ChainPlace FindChainPlace(const StoreSpace& space, const DictNode* terminal, Link row);
// Before the node at the place leaves its chain.
void NoteChainRemoval(const StoreSpace& space, const DictNode* terminal, const ChainPlace& place);
// After the node at the place, found for oldRow, was made to hold another row (its Row now).
void NoteChainRowChange(const StoreSpace& space, const DictNode* terminal, const ChainPlace& place, Link oldRow);
// After the node at the place was linked into its chain right after place.Previous (its Next
// is the node that followed that one).
void NoteChainInsertion(const StoreSpace& space, const DictNode* terminal, const ChainPlace& place);
// After a node became the head of the chain (its Next is the head before it).
void NoteNewChainHeadSlow(const StoreSpace& space, const DictNode* terminal, const DupNode* node);
inline void NoteNewChainHead(const StoreSpace& space, const DictNode* terminal, const DupNode* node) {
    ++ChainChanges;
    if (ActiveChainLinks != nullptr) NoteNewChainHeadSlow(space, terminal, node);
}
// Chains and keys freed wholesale, or chain nodes moved to other rows: whatever the map holds
// is forgotten.
void ForgetChainLinks();
// How many times this process found a noted place out of step with its chain and gave the map
// up for the walk. Results stay right either way, so only this count shows a change of a chain
// that the map missed.
uint64_t ChainLinksOutOfStep();

}  // namespace qarn
