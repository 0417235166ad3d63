// Hash buckets of row nodes, which grouping and duplicate removal sort rows into: a bucket is
// a node list, a row goes to the tail of the bucket of its key's hash, and the rows of one key
// are taken from a bucket together. The bucket array lies in the local heap and belongs to
// the caller; the nodes keep belonging to their set.
#pragma once

#include <cstdint>
#include <cstring>

#include "interp/row_access.h"
#include "interp/row_keys.h"
#include "interp/row_set.h"
#include "storage/local_store.h"

namespace qarn {

// As many buckets as rows, a third of them for large inputs: long chains cost less there than
// the array would.
inline uint32_t BucketCountFor(uint32_t rows) { return rows > 100000 ? rows / 3 : (rows == 0 ? 1 : rows); }

// Moves every node of the list to the tail of its bucket; null when the heap cannot give the
// array (the list is then untouched). Keys has Hash(node) -> uint32_t.
template <class Keys>
NodeList* SpreadIntoBuckets(NodeList* nodes, const Keys& keys, uint32_t* bucketCount) {
    uint32_t count = BucketCountFor(nodes->Count);
    uint64_t bytes = uint64_t{count} * sizeof(NodeList);
    if (bytes > 0xFFFF0000u) return nullptr;
    auto* buckets = static_cast<NodeList*>(LocalStoreAlloc(static_cast<size_t>(bytes)));
    if (buckets == nullptr) return nullptr;
    std::memset(static_cast<void*>(buckets), 0, static_cast<size_t>(bytes));
    while (RowNode* node = nodes->First) {
        ListUnlink(nodes, node);
        ListAppend(&buckets[keys.Hash(node) % count], node);
    }
    *bucketCount = count;
    return buckets;
}

// Takes the bucket's first node and every later node of an equal key out of the bucket into
// group: the later ones in their order, the first one after them. Keys has
// Equal(node, node) -> bool.
template <class Keys>
void TakeKeyGroup(NodeList* bucket, const Keys& keys, NodeList* group) {
    RowNode* first = bucket->First;
    ListUnlink(bucket, first);
    for (RowNode* node = bucket->First; node != nullptr;) {
        RowNode* next = node->Next;
        if (keys.Equal(first, node)) {
            ListUnlink(bucket, node);
            ListAppend(group, node);
        }
        node = next;
    }
    ListAppend(group, first);
}

// Key columns of tuple nodes, each read from the row of its slot: at most one key per result
// column.
struct TupleKeys {
    uint32_t Slots[kMaxResultColumns];
    uint32_t Classes[kMaxResultColumns];
    uint32_t Offsets[kMaxResultColumns];
    uint32_t Columns[kMaxResultColumns];
    int32_t Count = 0;

    void RowsOf(RowNode* node, const StoredRow** rows) const {
        for (int32_t k = 0; k < Count; ++k) rows[k] = TupleRows(node)[Slots[k]];
    }
    uint32_t Hash(RowNode* node) const {
        const StoredRow* rows[kMaxResultColumns];
        RowsOf(node, rows);
        return HashRowKey(rows, Classes, Offsets, Columns, Count);
    }
    // Key by key as RowKeysEqual compares them; integer keys, the most common ones, here.
    bool Equal(RowNode* a, RowNode* b) const {
        for (int32_t k = 0; k < Count; ++k) {
            const StoredRow* rowA = TupleRows(a)[Slots[k]];
            const StoredRow* rowB = TupleRows(b)[Slots[k]];
            if (Classes[k] == SC_INT64 || Classes[k] == SC_COUNTER) {
                const bool nullA = RowIsNull(rowA, Columns[k]);
                if (nullA != RowIsNull(rowB, Columns[k])) return false;
                if (!nullA && RowGetInt64(rowA, Offsets[k]) != RowGetInt64(rowB, Offsets[k])) return false;
            } else if (RowKeysEqual(&rowA, &rowB, &Classes[k], &Offsets[k], &Columns[k], 1) == 0) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace qarn
