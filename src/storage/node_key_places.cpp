// The places of node rows' TOKEN and PATH keys in their chains (see node_key_places.h).
//
// Every change here keeps the rules of a chain (newest first, the head holding the count, a
// key gone with its last node) and the chain-links map of chain_links.h in step, and each
// runs inside the step of the row change that asks for it.
#include "storage/node_key_places.h"

#include <cstring>
#include <initializer_list>

#include "storage/chain_links.h"
#include "storage/index_keys.h"
#include "storage/node_rows.h"
#include "storage/region_journal.h"
#include "storage/shared_region_header.h"
#include "storage/table_access.h"
#include "util/error_list.h"

namespace qarn {
namespace {

uint8_t* BytesOf(StoredRow* row) { return reinterpret_cast<uint8_t*>(row); }
const uint8_t* BytesOf(const StoredRow* row) { return reinterpret_cast<const uint8_t*>(row); }

Link PlaceOf(const StoredRow* row, uint32_t slot) {
    Link node;
    std::memcpy(&node, BytesOf(row) + slot, sizeof node);
    return node;
}

// The lists link rows by their list links, the chains by their records.
StoredRow* ListedRow(const StoreSpace& space, Link link) {
    return link == 0 ? nullptr : RowOfLink(space.At<RowLink>(link));
}
Link ListLinkOf(const StoreSpace& space, const StoredRow* row) {
    return space.LinkOf(LinkOfRow(const_cast<StoredRow*>(row)));
}

// Rows in table order: the committed list, then the rows a transaction inserted.
StoredRow* LaterRow(const StoreSpace& space, const TableDescriptor* table, const StoredRow* row) {
    const Link next = LinkOfRow(const_cast<StoredRow*>(row))->Next;
    if (next != 0) return ListedRow(space, next);
    return ListLinkOf(space, row) == table->Committed.Last ? ListedRow(space, table->PendingInsert.First) : nullptr;
}
StoredRow* EarlierRow(const StoreSpace& space, const TableDescriptor* table, const StoredRow* row) {
    const Link previous = LinkOfRow(const_cast<StoredRow*>(row))->Prev;
    if (previous != 0) return ListedRow(space, previous);
    return ListLinkOf(space, row) == table->PendingInsert.First ? ListedRow(space, table->Committed.Last) : nullptr;
}

// Whether the row lies on one of the table's lists, as its neighbours' links show.
bool IsLinked(const StoreSpace& space, const TableDescriptor* table, const StoredRow* row) {
    const Link self = ListLinkOf(space, row);
    const RowLink* link = LinkOfRow(const_cast<StoredRow*>(row));
    const bool nextOk = link->Next != 0 ? space.At<RowLink>(link->Next)->Prev == self
                                        : self == table->Committed.Last || self == table->PendingInsert.Last;
    const bool prevOk = link->Prev != 0 ? space.At<RowLink>(link->Prev)->Next == self
                                        : self == table->Committed.First || self == table->PendingInsert.First;
    return nextOk && prevOk;
}

// A key holds a text up to its first zero byte.
uint32_t TextLength(const char* text, uint32_t limit) {
    const void* zero = std::memchr(text, 0, limit);
    return zero == nullptr ? limit : static_cast<uint32_t>(static_cast<const char*>(zero) - text);
}

// Whether two node rows have the same key of a column: both NULL, or the same value as the
// key text gives it (a text up to its first zero byte).
bool SameKeyValue(const TableDescriptor* table, const StoredRow* a, const StoredRow* b, uint32_t column) {
    const bool nullA = RowMapHas(a->NullMap, column);
    if (nullA != RowMapHas(b->NullMap, column)) return false;
    if (nullA) return true;
    const uint32_t field = table->FieldOffsets[column];
    uint64_t wordA, wordB;
    std::memcpy(&wordA, BytesOf(a) + field, sizeof wordA);
    std::memcpy(&wordB, BytesOf(b) + field, sizeof wordB);
    if (table->StorageClasses[column] != SC_STRING) return wordA == wordB;
    uint32_t lengthA, lengthB;
    std::memcpy(&lengthA, BytesOf(a) + wordA, sizeof lengthA);
    std::memcpy(&lengthB, BytesOf(b) + wordB, sizeof lengthB);
    const auto* textA = reinterpret_cast<const char*>(BytesOf(a) + wordA + sizeof lengthA);
    const auto* textB = reinterpret_cast<const char*>(BytesOf(b) + wordB + sizeof lengthB);
    lengthA = TextLength(textA, lengthA);
    lengthB = TextLength(textB, lengthB);
    return lengthA == lengthB && std::memcmp(textA, textB, lengthA) == 0;
}

// Whether the node's successor in its chain holds its place: the node then lies in the chain
// of that slot, not in the row's other one. A node without successor passes.
bool SuccessorInStep(const StoreSpace& space, const TableDescriptor* table, const DupNode* node, uint32_t slot) {
    if (node->Next == 0) return true;
    const auto* next = space.At<DupNode>(node->Next);
    return next->Row != 0 && NodeAtPlace(space, table, space.At<StoredRow>(next->Row), slot) == next;
}

}  // namespace

void SetNodeKeyPlacesKept(TableDescriptor* table, bool kept) { Put(table->NodeKeyPlaces, static_cast<uint8_t>(kept ? 1 : 0)); }

uint32_t NodeKeyPlaceSlot(const TableDescriptor* table, const StoredRow* row, uint32_t column) {
    if ((table->KindFlags & TABLE_KIND_XML) == 0 || NodeLevel(row) == 0) return 0;
    return column == XML_TOKEN ? kNodeTokenPlace : column == XML_PATH ? kNodePathPlace : 0;
}

void SetNodeKeyPlace(StoredRow* row, uint32_t slot, Link node) {
    Keep(BytesOf(row) + slot, sizeof node);
    std::memcpy(BytesOf(row) + slot, &node, sizeof node);
}

DupNode* NodeAtPlace(const StoreSpace& space, const TableDescriptor* table, const StoredRow* row, uint32_t slot) {
    const Link at = PlaceOf(row, slot);
    if (at == 0 || at % 4 != 0) return nullptr;
    // A region's rows may come from a file: a place beyond its end is no node.
    if (table->Shared != 0 &&
        uint64_t{at} + sizeof(DupNode) > reinterpret_cast<const SharedRegionHeader*>(space.Base)->RegionSize)
        return nullptr;
    auto* node = space.At<DupNode>(at);
    return node->Row == space.LinkOf(row) ? node : nullptr;
}

bool RemoveAtPlace(Dictionary& dictionary, const TableDescriptor* table, const char* key, DictNode* terminal,
                   StoredRow* row, uint32_t slot) {
    const StoreSpace& space = dictionary.Space();
    DupNode* node = NodeAtPlace(space, table, row, slot);
    auto* head = space.At<DupNode>(terminal->Eq);
    if (node == nullptr || head == nullptr) return false;
    int ignored = 0;
    if (node->Next != 0) {
        // The node takes over the next node's row, and the next node goes.
        if (!SuccessorInStep(space, table, node, slot)) return false;
        auto* next = space.At<DupNode>(node->Next);
        const Link moved = next->Row;
        NoteChainRemoval(space, terminal, ChainPlace{next, node});
        Keep(node, sizeof *node);
        node->Row = moved;
        node->Next = next->Next;
        if (node == head) node->Count = node->Count > 0 ? node->Count - 1 : 0;
        else if (head->Count > 0) Put(head->Count, head->Count - 1);
        NoteChainRowChange(space, terminal, ChainPlace{node, nullptr}, space.LinkOf(row));
        SetNodeKeyPlace(space.At<StoredRow>(moved), slot, space.LinkOf(node));
        dictionary.ReleaseDupNode(next);
    } else if (node == head) {
        // The last node: the key goes with it.
        NoteChainRemoval(space, terminal, ChainPlace{node, nullptr});
        dictionary.Delete(key, &ignored);
        dictionary.ReleaseDupNode(node);
    } else {
        // The chain's oldest row: the node before it is the place of the nearest later row of
        // the key. Past as many rows as the chain holds, walking the chain costs less.
        if (!IsLinked(space, table, row)) return false;
        const uint32_t column = slot == kNodeTokenPlace ? XML_TOKEN : XML_PATH;
        DupNode* previous = nullptr;
        uint64_t steps = head->Count;
        for (StoredRow* later = LaterRow(space, table, row); later != nullptr && steps-- > 0;
             later = LaterRow(space, table, later)) {
            if (NodeLevel(later) == 0 || !SameKeyValue(table, later, row, column)) continue;
            previous = NodeAtPlace(space, table, later, slot);
            if (previous != nullptr) break;
        }
        if (previous == nullptr || previous->Next != space.LinkOf(node)) return false;
        NoteChainRemoval(space, terminal, ChainPlace{node, previous});
        Put(previous->Next, Link{0});
        if (head->Count > 0) Put(head->Count, head->Count - 1);
        dictionary.ReleaseDupNode(node);
    }
    SetNodeKeyPlace(row, slot, 0);
    return true;
}

bool RepointAtPlace(Dictionary& dictionary, const TableDescriptor* table, DictNode* terminal, StoredRow* oldRow,
                    StoredRow* newRow, uint32_t slot) {
    const StoreSpace& space = dictionary.Space();
    DupNode* node = NodeAtPlace(space, table, oldRow, slot);
    if (node == nullptr || !SuccessorInStep(space, table, node, slot)) return false;
    Put(node->Row, space.LinkOf(newRow));
    NoteChainRowChange(space, terminal, ChainPlace{node, nullptr}, space.LinkOf(oldRow));
    SetNodeKeyPlace(newRow, slot, space.LinkOf(node));
    SetNodeKeyPlace(oldRow, slot, 0);
    return true;
}

namespace {

// One key of the new row: its chain, and the nearest row of the key around the row in table
// order with that row's node.
struct KeyNeighbour {
    uint32_t Column;
    uint32_t Slot;
    IndexKey Key;
    DictNode* Terminal;    // null once the key needs no neighbour
    StoredRow* Neighbour;  // null until found
    DupNode* Node;
    bool Later;            // the neighbour follows the row
};

// Walks outward from the row, a row each way in turn, until every key with a chain has its
// neighbour; false when the search's limit is reached first or the table ends on both sides.
bool FindNeighbours(const StoreSpace& space, const TableDescriptor* table, const StoredRow* row,
                    KeyNeighbour* keys, uint32_t count, NodeKeySearch* search) {
    uint32_t open = 0;
    for (uint32_t k = 0; k < count; ++k) open += keys[k].Terminal != nullptr ? 1 : 0;
    StoredRow* earlier = EarlierRow(space, table, row);
    StoredRow* later = LaterRow(space, table, row);
    auto look = [&](StoredRow* at, bool isLater) {
        if (NodeLevel(at) == 0) return;
        for (uint32_t k = 0; k < count; ++k) {
            KeyNeighbour& key = keys[k];
            if (key.Terminal == nullptr || key.Neighbour != nullptr || !SameKeyValue(table, at, row, key.Column))
                continue;
            // A row of the key that its chain does not hold (its key could not be added) is
            // passed over.
            DupNode* node = NodeAtPlace(space, table, at, key.Slot);
            if (node == nullptr) continue;
            key.Neighbour = at;
            key.Node = node;
            key.Later = isLater;
            --open;
        }
    };
    while (open != 0) {
        if (earlier == nullptr && later == nullptr) return false;
        for (StoredRow** side : {&later, &earlier}) {
            if (*side == nullptr || open == 0) continue;
            if (search != nullptr && search->Limited) {
                if (search->StepsLeft == 0) return false;
                --search->StepsLeft;
            }
            look(*side, side == &later);
            *side = side == &later ? LaterRow(space, table, *side) : EarlierRow(space, table, *side);
        }
    }
    return true;
}

// Links a node of the row into the chain next to its neighbour's node.
bool LinkByNeighbour(Dictionary& dictionary, const TableDescriptor* table, KeyNeighbour& key, StoredRow* row,
                     int* error) {
    const StoreSpace& space = dictionary.Space();
    // The neighbours' chain is the key's: the node after the neighbour's holds its own place.
    if (!SuccessorInStep(space, table, key.Node, key.Slot)) return false;
    DupNode* fresh = dictionary.TakeDupNode(error);
    if (fresh == nullptr) return false;
    auto* head = space.At<DupNode>(key.Terminal->Eq);
    fresh->Count = 1;
    if (key.Later) {
        // Older than the later row: right behind its node.
        fresh->Row = space.LinkOf(row);
        fresh->Next = key.Node->Next;
        Put(key.Node->Next, space.LinkOf(fresh));
        Put(head->Count, head->Count + 1);
        NoteChainInsertion(space, key.Terminal, ChainPlace{fresh, key.Node});
        SetNodeKeyPlace(row, key.Slot, space.LinkOf(fresh));
    } else if (key.Node == head) {
        // Newer than every row of the key.
        fresh->Row = space.LinkOf(row);
        LinkAtHead(space, key.Terminal, fresh);
        SetNodeKeyPlace(row, key.Slot, space.LinkOf(fresh));
    } else {
        // Newer than the earlier row: in its node's place, the earlier row moving on to the
        // new node right behind it.
        const Link earlier = space.LinkOf(key.Neighbour);
        fresh->Row = earlier;
        fresh->Next = key.Node->Next;
        Keep(key.Node, sizeof *key.Node);
        key.Node->Row = space.LinkOf(row);
        NoteChainRowChange(space, key.Terminal, ChainPlace{key.Node, nullptr}, earlier);
        key.Node->Next = space.LinkOf(fresh);
        NoteChainInsertion(space, key.Terminal, ChainPlace{fresh, key.Node});
        Put(head->Count, head->Count + 1);
        SetNodeKeyPlace(key.Neighbour, key.Slot, space.LinkOf(fresh));
        SetNodeKeyPlace(row, key.Slot, space.LinkOf(key.Node));
    }
    return true;
}

// A key no row holds yet: the row's node is its chain.
bool AddNewKey(Dictionary& dictionary, const KeyNeighbour& key, StoredRow* row, int* error) {
    DupNode* fresh = dictionary.TakeDupNode(error);
    if (fresh == nullptr) return false;
    fresh->Count = 1;
    fresh->Row = dictionary.Space().LinkOf(row);
    if (!dictionary.Insert(key.Key.Text(), fresh, nullptr, error)) {
        dictionary.ReleaseDupNode(fresh);
        return false;
    }
    CountChainChange();
    SetNodeKeyPlace(row, key.Slot, dictionary.Space().LinkOf(fresh));
    return true;
}

}  // namespace

namespace {

// Both keys of the row at their places, in one step; false when they cannot be.
bool LinkNodeKeys(TableStore& store, TableDescriptor* table, StoredRow* row, NodeKeySearch* search) {
    Dictionary& dictionary = store.Keys();
    ChangeScope step;
    KeyNeighbour keys[2] = {{XML_TOKEN, kNodeTokenPlace, {}, nullptr, nullptr, nullptr, false},
                            {XML_PATH, kNodePathPlace, {}, nullptr, nullptr, nullptr, false}};
    for (KeyNeighbour& key : keys) {
        SetNodeKeyPlace(row, key.Slot, 0);
        if (!key.Key.BeginIndex(table, ".M", key.Column) || !key.Key.AppendRowValue(table, row, key.Column))
            return false;
        int ignored = 0;
        key.Terminal = dictionary.LookupNode(key.Key.Text(), &ignored);
        // A key without a chain is out of step.
        if (key.Terminal != nullptr && key.Terminal->Eq == 0) return false;
    }
    if (!FindNeighbours(store.Space(), table, row, keys, 2, search)) return false;
    for (KeyNeighbour& key : keys) {
        int failure = 0;
        const bool linked = key.Terminal == nullptr ? AddNewKey(dictionary, key, row, &failure)
                                                    : LinkByNeighbour(dictionary, table, key, row, &failure);
        if (!linked) return false;
    }
    return true;
}

}  // namespace

void AddNodeKeysInPlace(TableDescriptor* table, StoredRow* row, NodeKeySearch* search) {
    if (!NodeKeyPlacesKept(table) || !HasOnlyNodeKeys(table) || NodeLevel(row) == 0) return;
    TableStore store = StoreOf(table);
    if (!LinkNodeKeys(store, table, row, search)) ClearIndexKeys(store, table);
}

void RemoveNodeRowKeys(TableDescriptor* table, StoredRow* row) {
    if (NodeKeyPlacesKept(table)) RemoveRowKeys(StoreOf(table).Keys(), row, table);
}

}  // namespace qarn
