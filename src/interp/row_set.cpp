// Row sets: allocation of sets and nodes, the node lists, and the two products that extend a
// tuple set (see row_set.h).
#include "interp/row_set.h"

#include <cstddef>
#include <cstring>

#include "interp/row_access.h"
#include "interp/slot_rows.h"
#include "storage/local_store.h"
#include "parser/token_record.h"
#include "storage/table_access.h"

namespace qarn {

// Which block of a set holds an address. A set of a few blocks walks them; one of more keeps
// a table in which every 4 KB page that a block touches has an entry {page, block}, open
// addressed, so a node's page is found in one short run of probes and only the blocks that
// touch that page are compared, however many blocks the set has: two at most of blocks larger
// than a page, and no more small ones than fit in it. Entries are never removed: a set's
// blocks go all at once, and the table with them.
struct BlockPageMap {
    struct Entry {
        uintptr_t Page;
        const NodeBlock* Block;  // null: a free entry
    };
    uint32_t Mask;   // entries - 1, a power of two less one
    uint32_t Used;
    Entry Entries[1];
};

namespace {

uint32_t NodeBytes(uint32_t payloadBytes) { return static_cast<uint32_t>(sizeof(RowNode)) + payloadBytes; }

// A set of this many blocks or fewer keeps no table: most sets are small, and many are made
// and freed per row or per group.
constexpr uint32_t kWalkedBlocks = 8;
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kFirstPageEntries = 64;

uint32_t PageSlot(uintptr_t page, uint32_t mask) {
    return static_cast<uint32_t>((static_cast<uint64_t>(page) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

uintptr_t PageOf(const void* at) { return reinterpret_cast<uintptr_t>(at) >> kPageShift; }
uint64_t PagesOf(const NodeBlock* block) { return PageOf(block->End - 1) - PageOf(block) + 1; }

void PutPage(BlockPageMap* map, uintptr_t page, const NodeBlock* block) {
    uint32_t i = PageSlot(page, map->Mask);
    while (map->Entries[i].Block != nullptr) i = (i + 1) & map->Mask;
    map->Entries[i] = BlockPageMap::Entry{page, block};
    ++map->Used;
}

void PutBlockPages(BlockPageMap* map, const NodeBlock* block) {
    for (uintptr_t page = PageOf(block), last = PageOf(block->End - 1); page <= last; ++page) PutPage(map, page, block);
}

// Room in the set's table for more entries, the table kept at most half full; false when the
// heap has no room for a larger one (the set keeps its table as it was).
bool ReservePages(RowSet* set, uint64_t more) {
    BlockPageMap* map = set->BlockPages;
    const uint64_t needed = (map != nullptr ? map->Used : 0) + more;
    if (map != nullptr && needed * 2 <= uint64_t{map->Mask} + 1) return true;
    uint64_t entries = map != nullptr ? uint64_t{map->Mask} + 1 : kFirstPageEntries;
    while (entries < needed * 2) entries *= 2;
    const uint64_t bytes = offsetof(BlockPageMap, Entries) + entries * sizeof(BlockPageMap::Entry);
    if (bytes > 0xFFFF0000u) return false;
    auto* grown = static_cast<BlockPageMap*>(LocalStoreAlloc(static_cast<size_t>(bytes)));
    if (grown == nullptr) return false;
    std::memset(static_cast<void*>(grown), 0, static_cast<size_t>(bytes));
    grown->Mask = static_cast<uint32_t>(entries - 1);
    if (map != nullptr) {
        for (uint32_t i = 0; i <= map->Mask; ++i)
            if (map->Entries[i].Block != nullptr) PutPage(grown, map->Entries[i].Page, map->Entries[i].Block);
        LocalStoreFree(map);
    }
    set->BlockPages = grown;
    return true;
}

// After a block joined the set: its pages go into the table, which is made once the blocks
// pass kWalkedBlocks; false when the heap has no room for it.
bool NoteNewBlock(RowSet* set) {
    if (set->BlockPages == nullptr) {
        uint32_t blocks = 0;
        for (const NodeBlock* b = set->NodeBlocks; b != nullptr && blocks <= kWalkedBlocks; b = b->Previous) ++blocks;
        if (blocks <= kWalkedBlocks) return true;
        uint64_t pages = 0;
        for (const NodeBlock* b = set->NodeBlocks; b != nullptr; b = b->Previous) pages += PagesOf(b);
        if (!ReservePages(set, pages)) return false;
        for (const NodeBlock* b = set->NodeBlocks; b != nullptr; b = b->Previous) PutBlockPages(set->BlockPages, b);
        return true;
    }
    if (!ReservePages(set, PagesOf(set->NodeBlocks))) return false;
    PutBlockPages(set->BlockPages, set->NodeBlocks);
    return true;
}

bool InBlock(const NodeBlock* block, const uint8_t* at) {
    return at > reinterpret_cast<const uint8_t*>(block) && at < block->End;
}

bool InSomeBlock(const RowSet* set, const RowNode* node) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(node);
    const BlockPageMap* map = set->BlockPages;
    if (map == nullptr) {
        for (const NodeBlock* block = set->NodeBlocks; block != nullptr; block = block->Previous)
            if (InBlock(block, at)) return true;
        return false;
    }
    const uintptr_t page = PageOf(node);
    for (uint32_t i = PageSlot(page, map->Mask); map->Entries[i].Block != nullptr; i = (i + 1) & map->Mask)
        if (map->Entries[i].Page == page && InBlock(map->Entries[i].Block, at)) return true;
    return false;
}

uint32_t PayloadSlots(uint32_t payloadBytes) {
    uint32_t slots = payloadBytes / static_cast<uint32_t>(sizeof(StoredRow*));
    return slots < kMaxTableSlots ? slots : kMaxTableSlots;
}

// A column's entries and name, nearly all of the set, are written whole when the column is
// defined and read only below ColumnCount, so a new set leaves them as they are; column 0's
// entries are cleared, which a set of no columns answers with.
void ClearRowSet(RowSet* set) {
    std::memset(static_cast<void*>(set), 0, offsetof(RowSet, ColumnFieldOffsets));
    set->ColumnFieldOffsets[0] = 0;
    set->ColumnSourceColumns[0] = 0;
    set->ColumnSlots[0] = 0;
    set->ColumnTypes[0] = 0;
    std::memset(set->SlotTables, 0, sizeof set->SlotTables);
    set->DeletedRowFlags = 0;
    set->NodeBlocks = nullptr;
    set->BlockPages = nullptr;
    set->BorrowedNodes = 0;
}

// Frees the blocks or the nodes of a set. Nodes that are heap blocks of their own (clones,
// projected rows) go one by one; nodes of blocks go with their blocks. Asking each node which
// block holds it would cost the number of blocks per node, so every node handed out of a
// block is marked first, through the back link that the walk below does not follow: no node
// of a list links back to its set.
void ReleaseRows(RowSet* set) {
    if (set->BorrowedNodes != 0) set->Nodes = NodeList{};
    RowNode* const inBlock = reinterpret_cast<RowNode*>(set);
    for (NodeBlock* block = set->NodeBlocks; block != nullptr; block = block->Previous)
        for (uint8_t* at = reinterpret_cast<uint8_t*>(block + 1); at <= block->LastHandedOut; at += block->NodeBytes)
            reinterpret_cast<RowNode*>(at)->Prev = inBlock;
    for (RowNode* node = set->Nodes.First; node != nullptr;) {
        RowNode* next = node->Next;
        if (node->Prev != inBlock) LocalStoreFree(node);
        node = next;
    }
    for (NodeBlock* block = set->NodeBlocks; block != nullptr;) {
        NodeBlock* previous = block->Previous;
        LocalStoreFree(block);
        block = previous;
    }
    LocalStoreFree(set->BlockPages);
}

}  // namespace

RowSet* NewRowSet() {
    auto* set = static_cast<RowSet*>(LocalStoreAlloc(sizeof(RowSet)));
    if (set != nullptr) ClearRowSet(set);
    return set;
}

void CopyRowSetShape(RowSet* to, const RowSet* from) {
    const size_t columns = from->ColumnCount > 0 ? static_cast<size_t>(from->ColumnCount) : 0;
    const size_t used = columns < kMaxResultColumns ? columns : kMaxResultColumns;
    std::memcpy(static_cast<void*>(to), from, offsetof(RowSet, ColumnFieldOffsets));
    std::memcpy(to->ColumnFieldOffsets, from->ColumnFieldOffsets, used * sizeof from->ColumnFieldOffsets[0]);
    std::memcpy(to->ColumnSourceColumns, from->ColumnSourceColumns, used * sizeof from->ColumnSourceColumns[0]);
    std::memcpy(to->ColumnSlots, from->ColumnSlots, used * sizeof from->ColumnSlots[0]);
    std::memcpy(to->ColumnTypes, from->ColumnTypes, used * sizeof from->ColumnTypes[0]);
    std::memcpy(to->SlotTables, from->SlotTables, sizeof from->SlotTables);
    std::memcpy(to->ColumnNames, from->ColumnNames, used * sizeof from->ColumnNames[0]);
    to->DeletedRowFlags = from->DeletedRowFlags;
    to->Nodes = NodeList{};
    to->DistinctSlots = 0;
    to->NodeBlocks = nullptr;
    to->BlockPages = nullptr;
    to->BorrowedNodes = 0;
}

void FreeRowSet(RowSet* set) {
    if (set == nullptr) return;
    ReleaseRows(set);
    LocalStoreFree(set);
}

void EmptyRowSet(RowSet* set) {
    ReleaseRows(set);
    ClearRowSet(set);
}

RowNode* AllocRowNode(RowSet* set, uint32_t nodesPerBlock, uint32_t payloadBytes) {
    const uint32_t size = NodeBytes(payloadBytes);
    if (NodeBlock* block = set->NodeBlocks; block != nullptr && block->NodeBytes == size) {
        uint8_t* next = block->LastHandedOut + size;
        if (next + size <= block->End) {
            block->LastHandedOut = next;
            // Nodes are written as they are handed out, in address order, at a pace too slow
            // for the hardware to see the stream: a block's fresh lines are asked for ahead.
            __builtin_prefetch(next + 512, 1);
            return reinterpret_cast<RowNode*>(next);
        }
    }
    if (nodesPerBlock == 0) nodesPerBlock = 1;
    // A block stays below the heap's mapping threshold, so that blocks come from the heap's
    // break, whose pages the next statement takes again warm, rather than from pages mapped
    // fresh for each block and given back when it goes.
    const uint32_t fitting = (kNodeBlockBytes - static_cast<uint32_t>(sizeof(NodeBlock))) / size;
    if (nodesPerBlock > fitting && fitting > 0) nodesPerBlock = fitting;
    uint64_t bytes = sizeof(NodeBlock) + uint64_t{size} * nodesPerBlock;
    if (bytes > 0xFFFF0000u) return nullptr;
    auto* block = static_cast<NodeBlock*>(LocalStoreAlloc(static_cast<size_t>(bytes)));
    if (block == nullptr) return nullptr;
    uint8_t* first = reinterpret_cast<uint8_t*>(block + 1);
    block->LastHandedOut = first;
    block->End = first + uint64_t{size} * nodesPerBlock;
    block->Previous = set->NodeBlocks;
    block->NodeBytes = size;
    set->NodeBlocks = block;
    if (!NoteNewBlock(set)) {
        set->NodeBlocks = block->Previous;
        LocalStoreFree(block);
        return nullptr;
    }
    return reinterpret_cast<RowNode*>(first);
}

RowNode* CloneRowNode(const RowNode* node, uint32_t payloadBytes) {
    auto* copy = static_cast<RowNode*>(LocalStoreAlloc(NodeBytes(payloadBytes)));
    if (copy != nullptr) std::memcpy(copy + 1, node + 1, payloadBytes);
    return copy;
}

void ListInsertAfter(NodeList* list, RowNode* node, RowNode* after) {
    node->Prev = after;
    node->Next = after != nullptr ? after->Next : list->First;
    if (node->Next != nullptr)
        node->Next->Prev = node;
    else
        list->Last = node;
    if (after != nullptr)
        after->Next = node;
    else
        list->First = node;
    ++list->Count;
}

void ListUnlink(NodeList* list, RowNode* node) {
    if (node == nullptr) return;
    if (node->Prev != nullptr)
        node->Prev->Next = node->Next;
    else
        list->First = node->Next;
    if (node->Next != nullptr)
        node->Next->Prev = node->Prev;
    else
        list->Last = node->Prev;
    node->Next = node->Prev = nullptr;
    --list->Count;
}

void DropRowNode(RowSet* set, RowNode* node) {
    ListUnlink(&set->Nodes, node);
    if (set->BorrowedNodes == 0) FreeUnlinkedRowNode(set, node);
}

void FreeUnlinkedRowNode(const RowSet* set, RowNode* node) {
    if (node != nullptr && (set->NodeBlocks == nullptr || !InSomeBlock(set, node))) LocalStoreFree(node);
}

bool CrossTupleSetWithSlot(RowSet* set, uint32_t slot, const SlotRowList& list,
                           TableDescriptor* slotTable, uint32_t payloadBytes) {
    if (slot >= PayloadSlots(payloadBytes)) return true;
    const bool restricted = list.Table != nullptr;
    TableDescriptor* table = restricted ? list.Table : slotTable;
    set->SlotTables[slot] = table;
    set->DistinctSlots = 0;
    uint32_t sourceCount = restricted ? list.Count : (table != nullptr ? TableRowCount(table) : 0);
    uint32_t perBlock = set->Nodes.Count > sourceCount ? set->Nodes.Count : sourceCount;
    for (RowNode* tuple = set->Nodes.Last; tuple != nullptr;) {
        RowNode* earlier = tuple->Prev;
        StoredRow* first = restricted ? (list.Count > 0 ? list.Rows[0] : nullptr)
                                      : (table != nullptr ? FirstRow(table) : nullptr);
        if (first == nullptr) {
            DropRowNode(set, tuple);
            tuple = earlier;
            continue;
        }
        TupleRows(tuple)[slot] = first;
        uint32_t index = 1;
        for (StoredRow* row = restricted ? nullptr : NextRow(table, first);;) {
            if (restricted) {
                if (index >= list.Count) break;
                row = list.Rows[index++];
            } else if (row == nullptr) {
                break;
            }
            RowNode* copy = AllocRowNode(set, perBlock, payloadBytes);
            if (copy == nullptr) return false;
            std::memcpy(NodePayload(copy), NodePayload(tuple), payloadBytes);
            TupleRows(copy)[slot] = row;
            ListInsertAfter(&set->Nodes, copy, tuple);
            if (!restricted) row = NextRow(table, row);
        }
        tuple = earlier;
    }
    return true;
}

bool CrossTupleSets(RowSet* a, const RowSet* b, uint32_t payloadBytes) {
    const uint32_t slots = PayloadSlots(payloadBytes);
    for (uint32_t s = 0; s < kMaxTableSlots; ++s)
        if (b->SlotTables[s] != nullptr) a->SlotTables[s] = b->SlotTables[s];
    a->DistinctSlots = 0;
    // No tuple of b, no product: the null rows an outer join left in a are rows of the
    // join's result like any other, not partners missing from b.
    if (b->Nodes.First == nullptr) {
        while (a->Nodes.Last != nullptr) DropRowNode(a, a->Nodes.Last);
        return true;
    }
    uint32_t perBlock = a->Nodes.Count > b->Nodes.Count ? a->Nodes.Count : b->Nodes.Count;
    for (RowNode* tuple = a->Nodes.Last; tuple != nullptr;) {
        RowNode* earlier = tuple->Prev;
        StoredRow** first = TupleRows(b->Nodes.First);
        for (uint32_t s = 0; s < slots; ++s)
            if (b->SlotTables[s] != nullptr) TupleRows(tuple)[s] = first[s];
        for (RowNode* u = b->Nodes.First->Next; u != nullptr; u = u->Next) {
            RowNode* copy = AllocRowNode(a, perBlock, payloadBytes);
            if (copy == nullptr) return false;
            std::memcpy(NodePayload(copy), NodePayload(tuple), payloadBytes);
            for (uint32_t s = 0; s < slots; ++s)
                if (b->SlotTables[s] != nullptr) TupleRows(copy)[s] = TupleRows(u)[s];
            ListInsertAfter(&a->Nodes, copy, tuple);
        }
        tuple = earlier;
    }
    return true;
}

StoredRow* NullRowOf(const TableDescriptor* table) {
    return StoreOf(table).Space().At<StoredRow>(table->TableSideBlock);
}

int32_t StorageClassOfType(int32_t type) {
    switch (type) {
        case TK_GUID: case TK_VARCHAR: case TK_TEXT: case TK_CHARACTER: case TK_CHAR:
        case TK_STRING_LITERAL:
            return SC_STRING;
        case TK_TIME: case TK_SMALLINT: case TK_SHORT: case TK_LONG: case TK_INTEGER: case TK_INT:
        case TK_DATETIME: case TK_DATE: case TK_COUNTER: case TK_INTEGER_LITERAL: case TK_XML_NODE:
            return SC_INT64;
        case TK_YESNO: case TK_BOOL: case TK_BOOLEAN:
            return SC_BOOL;
        case TK_SINGLE: case TK_FLOAT: case TK_DOUBLE: case TK_CURRENCY: case TK_REAL:
        case TK_FLOAT_LITERAL:
            return SC_DOUBLE;
        case TK_LONGBINARY: case TK_BLOB:
            return SC_BLOB;
        case TK_NULL:
            return TK_NULL;
        default:
            return 0;
    }
}

}  // namespace qarn
