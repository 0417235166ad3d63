// The node copy list: full copies of node rows (all seven columns, texts included), held
// apart from their table so that the rows a node update fed into the table can be taken off
// its end and copied to every target. Entries are local-heap blocks linked by native
// pointers, in document order, top node first; each entry's NodeRecord points at the texts
// the entry holds itself.
#pragma once

#include <cstdint>

#include "storage/node_rows.h"

namespace qarn {

class Interpreter;

struct NodeCopyEntry {
    NodeCopyEntry* Next;
    NodeCopyEntry* Prev;
    // PATH and VALUE point into the bytes that follow the entry.
    NodeRecord Record;
};

struct NodeCopyList {
    NodeCopyEntry* First;
    NodeCopyEntry* Last;
    uint32_t Count;
};

// A copy of the row (its seven columns and texts) linked at the front of the list; callers
// take rows from the table's end backward, so the list ends in document order. Null with the
// run error 7 when the entry cannot be had.
NodeCopyEntry* CopyNodeRowToList(Interpreter& in, NodeCopyList* list, const StoredRow* row);
// Frees every entry and leaves the list empty.
void FreeNodeCopyList(NodeCopyList* list);

}  // namespace qarn
