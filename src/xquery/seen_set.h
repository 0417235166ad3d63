// The duplicate sets of XQuery DISTINCT: a set of keys in 99 hash chains, one set per
// operation, keyed by a number (a node's TOKEN), by a text (a node's VALUE, or the XML text
// of a node, copied into the entry since the buffer it came from may move), or by a node's
// subtree. Entries lie in the local heap and belong to the set.
#pragma once

#include <cstdint>

namespace qarn {

struct StoredRow;
struct TableDescriptor;

constexpr uint32_t kSeenSetBuckets = 99;

struct SeenEntry {
    SeenEntry* Next;
    uintptr_t Word;          // the number, or the subtree's node row
    const TableDescriptor* Table;  // the subtree's table
    uint32_t Hash;
    uint32_t Length;         // a text's bytes, which follow the entry
};

struct SeenSet {
    SeenEntry* Buckets[kSeenSetBuckets];
    uint32_t Count;  // entries: most sets of a row's items stay empty, and are freed at once
};

// Each answers true when the key was in the set, else enters it and answers false; a key that
// cannot be entered for want of memory answers false and enters nothing.
bool SeenSetAddWord(uint64_t word, SeenSet* set);
bool SeenSetAddString(const char* text, uint32_t length, SeenSet* set);
// Two subtrees are one key when their rows agree one by one in relative LEVEL, ATTRIB,
// TOKEN and VALUE (NULL equal to NULL).
bool SeenSetAddSubtree(const TableDescriptor* table, const StoredRow* node, SeenSet* set);
void FreeSeenSet(SeenSet* set);

// The rows of a node's subtree: the node, its attribute rows and the following deeper rows.
// The first row after the subtree, null at the end of the table.
const StoredRow* NextInSubtree(const TableDescriptor* table, const StoredRow* node, const StoredRow* row);

}  // namespace qarn
