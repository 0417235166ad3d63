// The string dictionary of a store: a ternary search trie from zero-terminated byte strings to
// 32-bit values, holding the store's table names, every index key of its tables and the name
// maps of its XML tables. Its records live in the store's heap and link by offsets from the
// store's base, so one implementation serves the local and the shared store, and the shared
// dictionary is part of the database file.
//
// Order: bytes compare as signed 8-bit numbers; the first byte of a key selects a root link
// and is stored in no node; at a terminal node (character 0) a differing byte goes lo below
// 64 and hi from 64 on.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cstring>

#include "storage/region_keep.h"
#include "storage/store_space.h"
#include "util/error_messages.h"

namespace qarn {

class SharedImageBlocks;

constexpr uint32_t kMaxKeyLength = 255;

constexpr uint32_t kRootLinks = 127;
constexpr uint32_t kPoolNodes = 4096;

struct DictRoot {
    Link NodePools;  // DictPoolBlocks of DictNode pools
    Link FreeNodes;  // linked through the nodes' Eq
    Link DupPools;   // DictPoolBlocks of DupNode pools
    Link FreeDups;   // linked through the nodes' Next
    Link Roots[kRootLinks];
};
static_assert(sizeof(DictRoot) == 524);
static_assert(offsetof(DictRoot, NodePools) == 0 && offsetof(DictRoot, FreeNodes) == 4 &&
              offsetof(DictRoot, DupPools) == 8 && offsetof(DictRoot, FreeDups) == 12 &&
              offsetof(DictRoot, Roots) == 16);

struct DictNode {
    uint8_t Character;  // 0 marks a terminal node
    uint8_t Zero[3];
    Link Lo;
    Link Eq;  // the next key position; in a terminal node the stored value
    Link Hi;
};
static_assert(sizeof(DictNode) == 16);
static_assert(offsetof(DictNode, Character) == 0 && offsetof(DictNode, Lo) == 4 &&
              offsetof(DictNode, Eq) == 8 && offsetof(DictNode, Hi) == 12);

// One row in the chain that is the value of a non-unique key; the head is the newest row and
// holds the number of nodes in the chain.
struct DupNode {
    uint32_t Count;
    Link Row;
    Link Next;
};
static_assert(sizeof(DupNode) == 12);
static_assert(offsetof(DupNode, Count) == 0 && offsetof(DupNode, Row) == 4 &&
              offsetof(DupNode, Next) == 8);

struct DictPoolBlock {
    Link Block;
    Link Next;
};
static_assert(sizeof(DictPoolBlock) == 8);
static_assert(offsetof(DictPoolBlock, Block) == 0 && offsetof(DictPoolBlock, Next) == 4);

constexpr uint32_t kNodePoolBytes = kPoolNodes * sizeof(DictNode);
constexpr uint32_t kDupPoolBytes = kPoolNodes * sizeof(DupNode);
static_assert(kNodePoolBytes == 65536 && kDupPoolBytes == 49152);

// A growable array of native pointers in a heap of the caller's choice (a working object).
struct ValueArray {
    const StoreSpace* Heap;
    int OutOfMemory;  // the error number of that heap's exhaustion
    void** Data;
    uint32_t Capacity;
    uint32_t Count;

    bool Reserve(uint32_t capacity, int* error);
    bool Append(void* value, int* error);
    // Gives the array to the caller: the data, or null (and the block freed) when empty.
    void** Take(uint32_t* count);
    void Release();
};

// The working view of one store's dictionary.
class Dictionary {
public:
    Dictionary(const StoreSpace& space, DictRoot* root, int outOfMemory)
        : space_(space), root_(root), outOfMemory_(outOfMemory) {}

    // A zeroed root with one node pool and one DupNode pool ready.
    static DictRoot* Create(const StoreSpace& space, int outOfMemory, int* error);

    const StoreSpace& Space() const { return space_; }
    DictRoot* Root() const { return root_; }
    int OutOfMemory() const { return outOfMemory_; }

    // Inserts a key. An existing key fails with 10 and changes nothing; the terminal node is
    // handed back when asked. A pool that cannot grow fails with the store's memory error and
    // leaves the trie as it was.
    bool InsertRaw(const char* key, Link value, DictNode** existing, int* error);
    bool Insert(const char* key, const void* value, DictNode** existing, int* error) {
        return InsertRaw(key, space_.LinkOf(value), existing, error);
    }
    // The terminal node of a key, or null when absent (or refused, with the error set).
    DictNode* LookupNode(const char* key, int* error) const;
    Link LookupRaw(const char* key, int* error) const {
        DictNode* node = LookupNode(key, error);
        return node == nullptr ? 0 : node->Eq;
    }
    void* Lookup(const char* key, int* error) const { return space_.At<void>(LookupRaw(key, error)); }

    // Removes a key if present; its value is not touched. Fails only for a key it cannot hold.
    bool Delete(const char* key, int* error);
    // Removes every key that begins with the prefix (at least two bytes). With unique false the
    // values are DupNode chains, which go back to the free list; callers pass prefixes that
    // cover keys of one kind only.
    bool DeletePrefix(const char* prefix, bool unique, int* error);

    // Return a node and everything below it (lo, eq unless terminal, hi) to the free list;
    // the second form also the whole DupNode chain of every terminal.
    void FreeSubtree(Link node) { FreeTree(node, false); }
    void FreeSubtreeWithDups(Link node) { FreeTree(node, true); }

    // Appends the values (as pointers) of every terminal at and below a node, its own lo and
    // hi subtrees included, in order: lo subtree, eq subtree or value, hi subtree.
    bool CollectValues(Link node, ValueArray* values, int* error) const;

    // Walks along the bytes of a text from its root link. Returns the node after the text
    // when every byte matched (*complete set), else the node the walk stopped on; null when
    // the root link is empty or the text cannot be a key.
    DictNode* DescendText(const char* text, uint32_t length, bool* complete) const;

    bool GrowNodePool(int* error);
    bool GrowDupPool(int* error);
    // Taken for every key of every row a load adds, so inline but for the pool's growth; the
    // next free node is fetched ahead as TakeNode does. Shared false: the dictionary is the
    // local store's, whose stores need no keeping.
    template <bool Shared = true>
    DupNode* TakeDupNode(int* error) {
        if (root_->FreeDups == 0 && !GrowDupPool(error)) return nullptr;
        auto* node = At<DupNode>(root_->FreeDups);
        PutIn<Shared>(root_->FreeDups, node->Next);
        KeepIn<Shared>(node, sizeof(DupNode));
        if (root_->FreeDups != 0) __builtin_prefetch(At<DupNode>(root_->FreeDups), 1);
        std::memset(static_cast<void*>(node), 0, sizeof(DupNode));
        return node;
    }
    void ReleaseDupNode(DupNode* node);
    void ReleaseDupChain(Link head);
    // The DupNodes the pools hold (4096 a pool).
    uint64_t DupCapacity() const;
    // Links the free DupNodes anew in the order they lie in, pool by pool. Chains given back
    // when a table's keys go leave the free list in the order of the trie, and every node a
    // later load takes from it is then a miss of the cache; a DupNode is free when its row
    // link is 0. Reads and writes every node of every pool.
    void OrderFreeDups();

    bool AddTableName(const char* upperName, const void* table, int* error) {
        return Insert(upperName, table, nullptr, error);
    }
    bool RemoveTableName(const char* upperName, int* error) { return Delete(upperName, error); }

    template <class T>
    T* At(Link link) const { return space_.At<T>(link); }

private:
    DictNode* Node(Link link) const { return space_.At<DictNode>(link); }
    DictNode* TakeNode(int* error);
    void ReleaseNode(DictNode* node);
    void FreeTree(Link top, bool withDups);
    // Walks along text matching each byte up to position last (the key's terminating zero,
    // or the last byte of a prefix). Returns the link to the top of the eq chain that serves
    // only texts through that node, and the node that matched position last; null when the
    // walk fails.
    Link* FindChain(const char* text, uint32_t last, DictNode** end) const;
    // Unhooks the node at *slot and the eq chain below it down to end (a terminal, or a node
    // whose eq is empty), putting its lo and hi subtrees in its place, and frees the chain.
    void RemoveChain(Link* slot);

    StoreSpace space_;
    DictRoot* root_;
    int outOfMemory_;
};

// Checks a key against what the trie can hold: returns 0 and its length, or the error number.
int CheckKey(const char* key, uint32_t* length);

// Whether the dictionary whose root lies at this offset of a shared region's image (a database
// file's bytes, its heap checked, its blocks in use given) can be followed: the root is such a
// block, its pool lists are blocks of their sizes, and its free lists and root links lie on
// nodes of its pools.
bool CheckDictionaryImage(const uint8_t* image, uint32_t breakOffset, Link root,
                          const SharedImageBlocks& blocks);

}  // namespace qarn
