// Where the TOKEN and PATH keys of an XML node row hold it: the DupNode of each of its two
// chains that points at the row, kept in the row itself. A chain lists its rows newest first,
// which for a node row is table order backward (loads append, a rebuild walks the table), and
// links one way; so taking a row out of a chain, or making its node reach a rebuilt copy,
// walks the chain from its head to the row, and a row linked in the middle of the table has
// no way to its place in the chain but a rebuild of every key. Through the places each of
// them costs a few steps:
//   - the node at a row's place holds the row: a rebuilt copy takes the node over;
//   - a node leaves its chain by taking over the next node's row (and that row's place),
//     the next node going instead; only the last node of a chain needs the node before it,
//     which is the place of the nearest later row of the key in table order;
//   - a new row goes next to the node of its nearest row of the key in table order, found by
//     walking the table outward from the row: after the node of a later row, or in the place
//     of an earlier one, whose row moves on to a new node behind it.
// So a change of one node costs its own rows and the rows it passes to its neighbours of the
// same keys, not the rows of the table.
//
// The places are two u32 links in the row header, where the null map keeps the columns 64 to
// 127, which a table of seven columns never has: rows written before the places were kept
// hold 0 there. The table's NodeKeyPlaces byte says whether they are kept: set for a new XML
// table and by every rebuild of the table's keys, cleared when its keys are taken away. While
// it is set, every change of a TOKEN or PATH chain of the table keeps the places (the index
// keys' chain changes, the loaders' fast path and the changes here), so a place whose node
// holds the row is the row's node in that chain, and a place whose node does not (0, or a
// node that holds another row or none) says the row has no such key. A table without the byte
// has its chains walked as before, and the node updates rebuild its keys, which sets it.
#pragma once

#include <cstdint>

#include "storage/dictionary.h"
#include "storage/table_model.h"

namespace qarn {

// The places' offsets in a row: the null map word of columns 64 to 127.
constexpr uint32_t kNodeTokenPlace = 16;
constexpr uint32_t kNodePathPlace = 20;
static_assert(offsetof(StoredRow, NullMap) + sizeof(uint64_t) == kNodeTokenPlace);

// Whether the table's rows keep the places of their TOKEN and PATH keys.
inline bool NodeKeyPlacesKept(const TableDescriptor* table) { return table->NodeKeyPlaces != 0; }
void SetNodeKeyPlacesKept(TableDescriptor* table, bool kept);

// The place slot of a ".M" key of a column in a row: kNodeTokenPlace or kNodePathPlace for the
// TOKEN and PATH keys of a node row of an XML table, else 0 (no place kept).
uint32_t NodeKeyPlaceSlot(const TableDescriptor* table, const StoredRow* row, uint32_t column);
void SetNodeKeyPlace(StoredRow* row, uint32_t slot, Link node);
// The node at the row's place when it holds the row, else null.
DupNode* NodeAtPlace(const StoreSpace& space, const TableDescriptor* table, const StoredRow* row, uint32_t slot);

// The chain changes of index_keys.cpp through the places, for a table that keeps them; the
// key's terminal and its text are given. False when the place cannot say (the change is left
// to the walk of the chain).
bool RemoveAtPlace(Dictionary& dictionary, const TableDescriptor* table, const char* key, DictNode* terminal,
                   StoredRow* row, uint32_t slot);
// The row's node made to reach newRow, which takes over the place.
bool RepointAtPlace(Dictionary& dictionary, const TableDescriptor* table, DictNode* terminal, StoredRow* oldRow,
                    StoredRow* newRow, uint32_t slot);

// The walk outward from new rows to their neighbours may pass this many rows over one
// statement; past that its rows' keys are made again from the table (see AddNodeKeysInPlace).
// Zeroed, it is not limited.
struct NodeKeySearch {
    bool Limited;
    uint64_t StepsLeft;
};

// Adds the TOKEN and PATH keys of a node row that is linked at its place in the table, each
// at the place in its chain that table order gives it, in a table that keeps the places and
// has no index but those (a table that lacks either is left alone: its keys are made again
// from the rows after the change). When the walk to its neighbours would pass the search's
// limit, when it finds a chain out of step with the table, or when a key cannot be added (its
// memory, or a key past 255 bytes), every key of the table is taken away instead
// (ClearIndexKeys, which makes the table keep no places): the rebuild that ends the change
// makes them again, and reports what fails then.
void AddNodeKeysInPlace(TableDescriptor* table, StoredRow* row, NodeKeySearch* search);
// Takes a row's keys out (RemoveRowKeys in the table's store) before the row changes them or
// leaves the table. A table that keeps no places has no keys while it is edited (the editor
// cleared them for the rebuild, or AddNodeKeysInPlace did): nothing is done there.
void RemoveNodeRowKeys(TableDescriptor* table, StoredRow* row);

}  // namespace qarn
