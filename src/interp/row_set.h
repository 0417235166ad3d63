// The interpreter's row container: the tuple sets that restrictions and joins build and the
// result that the select list makes of them, which becomes the instance's cursor. A RowSet is
// a list of RowNodes, each carrying either one stored-row pointer per table slot (tuple form)
// or one 8-byte field per result column and its strings (projected form). Tuple nodes come
// from node blocks sized for the expected number of tuples, so building a product allocates
// once per block; a set is freed whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/table_model.h"
#include "util/flag_bits.h"

namespace qarn {

struct SlotRowList;
struct BlockPageMap;

constexpr uint32_t kMaxTableSlots = 32;
constexpr uint32_t kMaxResultColumns = 256;
// A result name holds a source column's name of up to 64 bytes and its terminator.
constexpr uint32_t kResultNameBytes = kMaxNameLength + 1;

struct RowNode {
    RowNode* Next;
    RowNode* Prev;
    // The payload follows.
};

inline StoredRow** TupleRows(RowNode* node) { return reinterpret_cast<StoredRow**>(node + 1); }
inline uint8_t* NodePayload(RowNode* node) { return reinterpret_cast<uint8_t*>(node + 1); }
// A payload's few row pointers are cleared or copied word by word: the library's clearing and
// copying of a few bytes takes a masked wide store, which some processors run far slower than
// the plain stores. The words are volatile so the compiler keeps them as stores, not a call.
inline void ClearTupleRows(RowNode* node, uint32_t payloadBytes) {
    volatile uintptr_t* words = reinterpret_cast<volatile uintptr_t*>(node + 1);
    for (uint32_t w = 0; w < payloadBytes / sizeof(uintptr_t); ++w) words[w] = 0;
}
inline void CopyTupleRows(RowNode* to, const RowNode* from, uint32_t payloadBytes) {
    volatile uintptr_t* words = reinterpret_cast<volatile uintptr_t*>(to + 1);
    const uintptr_t* source = reinterpret_cast<const uintptr_t*>(from + 1);
    for (uint32_t w = 0; w < payloadBytes / sizeof(uintptr_t); ++w) words[w] = source[w];
}

// The head of a node list.
struct NodeList {
    RowNode* First;
    RowNode* Last;
    uint32_t Count;
};

// A block of tuple nodes: the header, then room for its nodes; at most this many bytes, below
// the local heap's mapping threshold of 256 KB.
constexpr uint32_t kNodeBlockBytes = 0x3F000;
// Every node of a block has the block's node size, so a block can be walked node by node.
struct NodeBlock {
    uint8_t* LastHandedOut;
    uint8_t* End;
    NodeBlock* Previous;
    uint32_t NodeBytes;
};

// RowSet flags of rows a GRAB took out of their tables, read when the cursor is freed.
enum DeletedRowFlag : uint32_t {
    DELETED_LOCAL_ROWS = 1,
    DELETED_SHARED_ROWS = 2,
};
static_assert(DisjointBits({DELETED_LOCAL_ROWS, DELETED_SHARED_ROWS}));

struct RowSet {
    NodeList Nodes;
    int32_t SlotCount;
    int32_t ColumnCount;
    uint32_t Projected;     // 0 tuple form, 1 projected form
    // The last columns of a RETURN result that only its ORDER BY reads: no DISTINCT compares
    // them, and they go from the result before the host sees it.
    int32_t HiddenColumns;
    uint64_t NullSlotMask;  // bit s: tuples may hold the null row of slot s's table
    // Bit s: no row of slot s's table stands in two tuples, so a join on a key unique in that
    // table meets each of the other side's rows at most once; joins keep it, 0 knows nothing.
    uint64_t DistinctSlots;
    // Per result column: the field offset in its source row (0 for a computed column), the
    // source column (-1 computed), the table slot and the type code.
    uint32_t ColumnFieldOffsets[kMaxResultColumns];
    int32_t ColumnSourceColumns[kMaxResultColumns];
    uint32_t ColumnSlots[kMaxResultColumns];
    int32_t ColumnTypes[kMaxResultColumns];
    TableDescriptor* SlotTables[kMaxTableSlots];
    char ColumnNames[kMaxResultColumns][kResultNameBytes];
    uint32_t DeletedRowFlags;
    NodeBlock* NodeBlocks;  // newest block, or null when every node is a heap block of its own
    // The pages the blocks cover, which tell a node of a block from a heap block of its own
    // (row_set.cpp); null while the set has no block.
    BlockPageMap* BlockPages;
    // Nonzero when the nodes lie in another set's blocks, which free them: freeing this set
    // or dropping a node of it then frees no node. Not part of a set's shape.
    uint32_t BorrowedNodes;
};

// The payload of a tuple node: one row pointer per FROM table.
inline uint32_t TuplePayloadBytes(uint32_t tableCount) {
    return tableCount * static_cast<uint32_t>(sizeof(StoredRow*));
}

// An empty set of no columns in the local heap, or null when the heap is exhausted. The
// per-column entries and names are not cleared beyond column 0's entries: whoever raises
// ColumnCount writes every entry and the name of each column it adds.
RowSet* NewRowSet();
// Frees the blocks or the nodes, then the set; null is ignored.
void FreeRowSet(RowSet* set);
// Frees the blocks or the nodes and makes the set what NewRowSet makes, in place.
void EmptyRowSet(RowSet* set);
// Gives `to` the shape of `from`, everything but its rows: `to` ends with an empty node list
// and no blocks. Of the per-column entries and names only those of from's columns are copied;
// the rest of `to` stays as it is, as a set from NewRowSet has them cleared. A set is some
// 21 KB, nearly all of it room for columns a statement does not have.
void CopyRowSetShape(RowSet* to, const RowSet* from);

// The next tuple node of the set's newest block, or the first of a new block of the given
// number of nodes (fewer when they would pass kNodeBlockBytes); null when the heap is exhausted. Links and payload are not set.
RowNode* AllocRowNode(RowSet* set, uint32_t nodesPerBlock, uint32_t payloadBytes);
// A separate heap block holding a copy of the node's payload of the given size; links unset.
RowNode* CloneRowNode(const RowNode* node, uint32_t payloadBytes);

// Links the node after `after`, or at the head when that is null.
void ListInsertAfter(NodeList* list, RowNode* node, RowNode* after);
inline void ListAppend(NodeList* list, RowNode* node) { ListInsertAfter(list, node, list->Last); }
// Unlinks the node without freeing it; null is ignored.
void ListUnlink(NodeList* list, RowNode* node);
// Unlinks a node from a set and frees it when it is a heap block of its own; a node of a
// block stays in its block until the set goes. Either costs the same whatever the number of
// the set's blocks.
void DropRowNode(RowSet* set, RowNode* node);
// Frees a node that is in no list when it is a heap block of its own, not one of the set's
// blocks' nodes; null is ignored.
void FreeUnlinkedRowNode(const RowSet* set, RowNode* node);

// Every tuple of the set with every source row of a slot: the slot's restricted list, or all
// rows of its table when the list is unrestricted. A tuple gets the first source row in
// place and a copy, linked right after it, for each further row; a tuple with no source row
// is dropped. False when the heap is exhausted.
bool CrossTupleSetWithSlot(RowSet* set, uint32_t slot, const SlotRowList& list,
                           TableDescriptor* slotTable, uint32_t payloadBytes);
// Every tuple of a with every tuple of b; a empties when b is empty. False when the heap is
// exhausted.
bool CrossTupleSets(RowSet* a, const RowSet* b, uint32_t payloadBytes);

}  // namespace qarn
