// The duplicate sets of XQuery DISTINCT (see seen_set.h). A subtree is hashed over the TOKEN
// field and the VALUE text of its rows, and on an equal hash the subtrees are compared row by
// row, so two different subtrees never count as one however their hashes fall.
#include "xquery/seen_set.h"

#include <cstring>

#include "interp/row_keys.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/hashing.h"
#include "xquery/node_access.h"

namespace qarn {
namespace {

// Picks the chain by the hash modulo the 99 buckets, so a hash of 200 lands in bucket 2 (200 %
// 99).
SeenEntry** BucketOf(SeenSet* set, uint32_t hash) { return &set->Buckets[hash % kSeenSetBuckets]; }

// A text key's bytes sit directly after its entry, in the same block that NewEntry allocates with
// room for them.
const char* EntryText(const SeenEntry* entry) { return reinterpret_cast<const char*>(entry + 1); }

// Zeroes the new entry, so Table is null and Length and Word are 0 until the caller fills them,
// then pushes it at the head of its chain. On a failed allocation it returns null, and neither
// Count nor any chain changes.
SeenEntry* NewEntry(SeenSet* set, uint32_t hash, uint32_t textBytes) {
    auto* entry = static_cast<SeenEntry*>(LocalStoreAlloc(sizeof(SeenEntry) + textBytes));
    if (entry == nullptr) return nullptr;
    *entry = SeenEntry{};
    ++set->Count;
    entry->Hash = hash;
    SeenEntry** bucket = BucketOf(set, hash);
    entry->Next = *bucket;
    *bucket = entry;
    return entry;
}

// Starts from the node itself and folds each subtree row's TOKEN bytes, then its VALUE text when
// that is not NULL, into one running hash. LEVEL and ATTRIB stay out of the hash, so an equal hash
// only picks candidates for SameSubtree.
uint32_t SubtreeHash(const TableDescriptor* table, const StoredRow* node) {
    uint32_t h = 0;
    for (const StoredRow* row = node; row != nullptr; row = NextInSubtree(table, node, row)) {
        uint8_t token[8];
        std::memcpy(token, reinterpret_cast<const uint8_t*>(row) + offsetof(NodeRow, Token), sizeof token);
        h = HashBytes(h, token, sizeof token);
        if (!NodeValueIsNull(row)) {
            uint32_t length;
            const char* text = GetNodeValueString(row, &length);
            h = HashBytes(h, reinterpret_cast<const uint8_t*>(text), length);
        }
    }
    return h;
}

// Levels are taken relative to each subtree's root, so rows at levels 3 and 4 under one root match
// rows at 1 and 2 under another (4-3 = 2-1). A NULL VALUE matches only another NULL.
bool SameRow(const StoredRow* a, int64_t baseA, const StoredRow* b, int64_t baseB) {
    if (NodeLevel(a) - baseA != NodeLevel(b) - baseB) return false;
    if (NodeIsAttribute(a) != NodeIsAttribute(b) || NodeToken(a) != NodeToken(b)) return false;
    if (NodeValueIsNull(a) || NodeValueIsNull(b)) return NodeValueIsNull(a) == NodeValueIsNull(b);
    uint32_t lengthA, lengthB;
    const char* textA = GetNodeValueString(a, &lengthA);
    const char* textB = GetNodeValueString(b, &lengthB);
    return lengthA == lengthB && std::memcmp(textA, textB, lengthA) == 0;
}

// Walks both subtrees in step and is true only when both run out together, so a subtree that
// merely begins like another is a different key.
bool SameSubtree(const TableDescriptor* tableA, const StoredRow* a, const TableDescriptor* tableB, const StoredRow* b) {
    const int64_t baseA = NodeLevel(a), baseB = NodeLevel(b);
    const StoredRow* x = a;
    const StoredRow* y = b;
    while (x != nullptr && y != nullptr) {
        if (!SameRow(x, baseA, y, baseB)) return false;
        x = NextInSubtree(tableA, a, x);
        y = NextInSubtree(tableB, b, y);
    }
    return x == nullptr && y == nullptr;
}

}  // namespace

// Attribute rows at the node's own level belong to it only while they follow the node or each
// other without a break. A deeper row followed by a row at the node's level ends the subtree.
const StoredRow* NextInSubtree(const TableDescriptor* table, const StoredRow* node, const StoredRow* row) {
    // An attribute's subtree is the attribute alone.
    if (NodeIsAttribute(node)) return nullptr;
    const StoredRow* next = NextRow(table, row);
    if (next == nullptr) return nullptr;
    const int64_t level = NodeLevel(node), nextLevel = NodeLevel(next);
    if (nextLevel > level) return next;
    // The node's own attribute rows follow it directly.
    if (nextLevel == level && NodeIsAttribute(next) && (row == node || NodeIsAttribute(row))) return next;
    return nullptr;
}

// Only the low 32 bits choose the chain, but a match needs the full word and an entry with no
// table and no text.
bool SeenSetAddWord(uint64_t word, SeenSet* set) {
    const uint32_t low = static_cast<uint32_t>(word);
    const uint32_t hash = HashInt(&low);
    for (SeenEntry* e = *BucketOf(set, hash); e != nullptr; e = e->Next)
        if (e->Word == word && e->Table == nullptr && e->Length == 0) return true;
    SeenEntry* entry = NewEntry(set, hash, 0);
    if (entry != nullptr) entry->Word = static_cast<uintptr_t>(word);
    return false;
}

// The bytes are copied after the entry, so a later lookup does not depend on the caller's buffer.
// A text of length 0 copies nothing.
bool SeenSetAddString(const char* text, uint32_t length, SeenSet* set) {
    const uint32_t hash = HashBytes(0, reinterpret_cast<const uint8_t*>(text), length);
    for (SeenEntry* e = *BucketOf(set, hash); e != nullptr; e = e->Next)
        if (e->Hash == hash && e->Length == length && std::memcmp(EntryText(e), text, length) == 0) return true;
    SeenEntry* entry = NewEntry(set, hash, length);
    if (entry != nullptr) {
        entry->Length = length;
        if (length > 0) std::memcpy(entry + 1, text, length);
    }
    return false;
}

// The entry keeps the node row's address and its table, and later lookups compare against those
// rows.
bool SeenSetAddSubtree(const TableDescriptor* table, const StoredRow* node, SeenSet* set) {
    const uint32_t hash = SubtreeHash(table, node);
    for (SeenEntry* e = *BucketOf(set, hash); e != nullptr; e = e->Next)
        if (e->Table != nullptr && e->Hash == hash &&
            SameSubtree(e->Table, reinterpret_cast<const StoredRow*>(e->Word), table, node))
            return true;
    SeenEntry* entry = NewEntry(set, hash, 0);
    if (entry != nullptr) {
        entry->Word = reinterpret_cast<uintptr_t>(node);
        entry->Table = table;
    }
    return false;
}

// An empty set skips the walk over the 99 chains. Each chain head is cleared through the
// reference, so the set can be used again.
void FreeSeenSet(SeenSet* set) {
    if (set->Count == 0) return;
    set->Count = 0;
    for (SeenEntry*& head : set->Buckets) {
        while (head != nullptr) {
            SeenEntry* next = head->Next;
            LocalStoreFree(head);
            head = next;
        }
    }
}

}  // namespace qarn
