// What one run keeps of the XML tables it works on: the node lists its handlers gather node
// rows in, the loads of XML text with their POSITION counters, the name arrays of the tables,
// and the text an export made. The interpreter holds one by value; a new one is zeroed and
// then set up by Init, every run begins with BeginRun and ends with EndRun, so a run that
// touched none of it passes it over.
#pragma once

#include <cstdint>

#include "storage/node_key_places.h"
#include "xml/token_array.h"
#include "xml/xml_loader.h"

namespace qarn {

struct StoredRow;

// Step predicates nest as deep as this; each depth has a pair of node lists of its own, so an
// inner predicate leaves the lists of the comparison around it as they were. Pair 0 (lists 0
// and 1) serves the statement's own code.
constexpr uint32_t kMaxStepPredicateDepth = 8;
constexpr uint32_t kNodeListCount = 2 * (kMaxStepPredicateDepth + 1);
constexpr uint32_t kNodeListInline = 64;

// A growable list of row pointers with room for 64 inline.
struct NodeListState {
    uint32_t Count;
    uint32_t Capacity;
    StoredRow** Data;  // the inline entries or a heap array
    StoredRow* Inline[kNodeListInline];
};

struct XmlRunState {
    // The pair of node lists of the current step-predicate depth (lists NodeListPair and
    // NodeListPair + 1).
    uint32_t NodeListPair;
    NodeListState NodeLists[kNodeListCount];
    // Some node list may hold rows or a heap array: set by every append, cleared when all are
    // released, so a run that used none passes them over.
    bool NodeListsInUse;
    // Every load of the run, and its POSITION counters, which last until the run ends. Its
    // failed steps leave their number in Loader.Error, which the code that drives it makes
    // the run's.
    XmlLoader Loader;
    // The names of the XML tables of this run (TokenArraySet::Get): built once per table
    // (again when names were interned since), freed when the run ends. Code that drops a
    // table's name rows or the table in a run forgets its array first.
    TokenArraySet TokenArrays;
    // The text OP_XML_TO_STRING made, zero-terminated; its length is the run's affected-row
    // count. Whoever runs the program takes it over.
    char* ResultText;
    // The series of node edits an update handler has open (xquery/node_edit_series.h), null
    // when none is.
    class NodeEditSeries* EditSeries;
    // How far the node edits of the update handler that runs may walk the table to the
    // neighbours of their new rows' keys (storage/node_key_places.h); not limited outside one.
    NodeKeySearch KeySearch;

    // Points the lists at their inline entries and the loader at the name arrays.
    void Init();
    // Before a run: whatever was taken outside a run goes, and the lists start at pair 0.
    void BeginRun();
    // After a run: the node-list arrays, the position counters and the name arrays are freed.
    void EndRun();

    // Appends a row to a list: 0, 18 for a list beyond the last, or 7 when the list cannot grow.
    uint32_t AppendNode(uint32_t list, StoredRow* row);
    // Empties the current pair of lists and frees their arrays.
    void ResetNodeLists();
    const NodeListState& NodeListAt(uint32_t list) const { return NodeLists[list]; }

private:
    // Frees the node-list arrays and the position counters.
    void ReleaseWorkArrays();
};

}  // namespace qarn
