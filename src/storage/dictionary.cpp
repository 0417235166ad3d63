// The ternary search trie of a store's dictionary: descent, insert, delete, prefix delete,
// value collection and the node pools. Every walk is a loop: a trie can be deep (a key of 255
// bytes with long lo/hi chains at each position), so nothing here recurses; the in-order
// collection keeps its pending nodes on a stack that grows in the store's heap.
#include "storage/dictionary.h"
#include "util/error_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/chain_links.h"
#include "storage/region_journal.h"
#include "storage/shared_heap.h"
#include "storage/walk_stack.h"
#include "util/assertion.h"

namespace qarn {
namespace {

// Byte b differs from the node's character: the side to follow. At a terminal node the end of
// the stored key sorts as if it were a byte between 63 and 64.
inline Link* SideSlot(DictNode* node, int8_t b) {
    int8_t c = static_cast<int8_t>(node->Character);
    if (c == 0) return b < 64 ? &node->Lo : &node->Hi;
    return b < c ? &node->Lo : &node->Hi;
}

inline Link SideLink(const DictNode* node, int8_t b) {
    return *SideSlot(const_cast<DictNode*>(node), b);
}

inline const int8_t* SignedBytes(const char* text) { return reinterpret_cast<const int8_t*>(text); }

// Pending work of the in-order walk: a subtree to enter (stage 0), or a node whose lo side is
// done (stage 1).
struct WalkEntry {
    Link Node;
    uint32_t Stage;
};

}  // namespace

int CheckKey(const char* key, uint32_t* length) {
    if (key == nullptr || key[0] == 0) return ERR_KEY_NOT_STORABLE;
    uint32_t n = 0;
    while (n <= kMaxKeyLength && key[n] != 0) ++n;
    if (n > kMaxKeyLength) return ERR_KEY_TOO_LONG;
    uint8_t first = static_cast<uint8_t>(key[0]);
    if (first < 1 || first >= kRootLinks) return ERR_KEY_NOT_STORABLE;
    *length = n;
    return 0;
}

bool ValueArray::Reserve(uint32_t capacity, int* error) {
    if (capacity <= Capacity) return true;
    uint64_t bytes = uint64_t{capacity} * sizeof(void*);
    void* block = bytes > 0xFFFFFFF0u ? nullptr : Heap->Allocate(static_cast<uint32_t>(bytes));
    if (block == nullptr) {
        *error = OutOfMemory;
        return false;
    }
    Keep(block, static_cast<uint32_t>(bytes));
    if (Data != nullptr) {
        std::memcpy(block, Data, Count * sizeof(void*));
        Heap->Release(Data);
    }
    Data = static_cast<void**>(block);
    Capacity = capacity;
    return true;
}

bool ValueArray::Append(void* value, int* error) {
    if (Count == Capacity) {
        uint32_t wanted = Capacity == 0 ? 1024 : Capacity * 2;
        if (wanted < Capacity || !Reserve(wanted, error)) {
            if (wanted < Capacity) *error = OutOfMemory;
            return false;
        }
    }
    Put(Data[Count++], value);
    return true;
}

void** ValueArray::Take(uint32_t* count) {
    *count = Count;
    if (Count == 0) {
        Release();
        return nullptr;
    }
    void** data = Data;
    Data = nullptr;
    Capacity = Count = 0;
    return data;
}

void ValueArray::Release() {
    if (Data != nullptr) Heap->Release(Data);
    Data = nullptr;
    Capacity = Count = 0;
}

DictRoot* Dictionary::Create(const StoreSpace& space, int outOfMemory, int* error) {
    auto* root = static_cast<DictRoot*>(space.Allocate(sizeof(DictRoot)));
    if (root == nullptr) {
        *error = outOfMemory;
        return nullptr;
    }
    Keep(root, sizeof(DictRoot));
    std::memset(root, 0, sizeof(DictRoot));
    Dictionary dictionary(space, root, outOfMemory);
    if (!dictionary.GrowNodePool(error)) {
        space.Release(root);
        return nullptr;
    }
    if (!dictionary.GrowDupPool(error)) {
        auto* pool = space.At<DictPoolBlock>(root->NodePools);
        space.Release(space.At<void>(pool->Block));
        space.Release(pool);
        space.Release(root);
        return nullptr;
    }
    return root;
}

// A pool block of 4096 zeroed nodes, chained into the free list in address order; the block
// goes to the head of its pool list. A descriptor whose block cannot be had is freed again.
template <class T>
static bool GrowPool(const StoreSpace& space, DictRoot* root, Link DictRoot::*pools,
                     Link DictRoot::*freeList, Link T::*next, int outOfMemory, int* error) {
    auto* pool = static_cast<DictPoolBlock*>(space.Allocate(sizeof(DictPoolBlock)));
    T* nodes = pool == nullptr ? nullptr : static_cast<T*>(space.Allocate(kPoolNodes * sizeof(T)));
    if (nodes == nullptr) {
        if (pool != nullptr) space.Release(pool);
        *error = outOfMemory;
        return false;
    }
    Keep(nodes, kPoolNodes * sizeof(T));
    std::memset(static_cast<void*>(nodes), 0, kPoolNodes * sizeof(T));
    for (uint32_t i = 0; i + 1 < kPoolNodes; ++i) nodes[i].*next = space.LinkOf(&nodes[i + 1]);
    nodes[kPoolNodes - 1].*next = root->*freeList;
    Put(root->*freeList, space.LinkOf(nodes));
    Keep(pool, sizeof(DictPoolBlock));
    pool->Block = space.LinkOf(nodes);
    pool->Next = root->*pools;
    Put(root->*pools, space.LinkOf(pool));
    return true;
}

bool Dictionary::GrowNodePool(int* error) {
    return GrowPool(space_, root_, &DictRoot::NodePools, &DictRoot::FreeNodes, &DictNode::Eq,
                    outOfMemory_, error);
}

bool Dictionary::GrowDupPool(int* error) {
    return GrowPool(space_, root_, &DictRoot::DupPools, &DictRoot::FreeDups, &DupNode::Next,
                    outOfMemory_, error);
}

// The free lists run in the order nodes were given back, which after a table's keys went is
// the order of the trie, not of memory: the next node is asked for ahead, as its pop would
// otherwise wait for memory every time.
DictNode* Dictionary::TakeNode(int* error) {
    if (root_->FreeNodes == 0 && !GrowNodePool(error)) return nullptr;
    DictNode* node = Node(root_->FreeNodes);
    Put(root_->FreeNodes, node->Eq);
    Keep(node, sizeof(DictNode));
    if (root_->FreeNodes != 0) __builtin_prefetch(Node(root_->FreeNodes), 1);
    std::memset(node, 0, sizeof(DictNode));
    return node;
}

void Dictionary::ReleaseNode(DictNode* node) {
    Keep(node, sizeof(DictNode));
    std::memset(node, 0, sizeof(DictNode));
    node->Eq = root_->FreeNodes;
    Put(root_->FreeNodes, space_.LinkOf(node));
}

void Dictionary::ReleaseDupNode(DupNode* node) {
    Keep(node, sizeof(DupNode));
    node->Count = 0;
    node->Row = 0;
    node->Next = root_->FreeDups;
    Put(root_->FreeDups, space_.LinkOf(node));
}

void Dictionary::ReleaseDupChain(Link head) {
    ForgetChainLinks();
    while (head != 0) {
        auto* node = At<DupNode>(head);
        head = node->Next;
        ReleaseDupNode(node);
    }
}

uint64_t Dictionary::DupCapacity() const {
    uint64_t pools = 0;
    for (Link pool = root_->DupPools; pool != 0; pool = At<DictPoolBlock>(pool)->Next) ++pools;
    return pools * kPoolNodes;
}

void Dictionary::OrderFreeDups() {
    // The relinking saves nothing for an undo, so no change of the shared region may run it.
    QARN_ASSERT(!StoreJournaled(space_.Base));
    Link head = 0;
    Link* tail = &head;
    for (Link pool = root_->DupPools; pool != 0; pool = At<DictPoolBlock>(pool)->Next) {
        auto* nodes = At<DupNode>(At<DictPoolBlock>(pool)->Block);
        for (uint32_t i = 0; i < kPoolNodes; ++i) {
            if (nodes[i].Row != 0) continue;
            *tail = space_.LinkOf(&nodes[i]);
            tail = &nodes[i].Next;
        }
    }
    *tail = 0;
    root_->FreeDups = head;
}

bool Dictionary::InsertRaw(const char* key, Link value, DictNode** existing, int* error) {
    if (existing != nullptr) *existing = nullptr;
    // The first byte is checked before the walk, the length only once the walk has left the
    // stored keys (below): the bytes a stored key matched are within the limit already.
    const uint8_t first = key != nullptr ? static_cast<uint8_t>(key[0]) : 0;
    if (first < 1 || first >= kRootLinks) {
        uint32_t length = 0;
        *error = CheckKey(key, &length);
        return false;
    }
    const int8_t* k = SignedBytes(key);
    Link* slot = &root_->Roots[static_cast<uint8_t>(key[0])];
    uint32_t pos = 1;
    while (*slot != 0) {
        DictNode* node = Node(*slot);
        int8_t b = k[pos];
        if (b == static_cast<int8_t>(node->Character)) {
            if (b == 0) {
                if (existing != nullptr) *existing = node;
                *error = ERR_KEY_EXISTS;
                return false;
            }
            slot = &node->Eq;
            ++pos;
        } else {
            slot = SideSlot(node, b);
        }
    }
    // A key too long to store is refused before anything changes.
    uint32_t length = pos;
    while (length <= kMaxKeyLength && key[length] != 0) ++length;
    if (length > kMaxKeyLength) {
        *error = ERR_KEY_TOO_LONG;
        return false;
    }
    // The rest of the key hangs below the empty link as a chain of eq links ending in the
    // terminal. A pool that cannot grow takes the partial chain out again.
    Link* attach = slot;
    for (;;) {
        DictNode* node = TakeNode(error);
        if (node == nullptr) {
            Link partial = *attach;
            Put(*attach, Link{0});
            while (partial != 0) {
                DictNode* n = Node(partial);
                partial = n->Eq;
                ReleaseNode(n);
            }
            return false;
        }
        node->Character = static_cast<uint8_t>(k[pos]);
        Put(*slot, space_.LinkOf(node));
        if (k[pos] == 0) {
            node->Eq = value;
            return true;
        }
        slot = &node->Eq;
        ++pos;
    }
}

DictNode* Dictionary::LookupNode(const char* key, int* error) const {
    // The key's length is checked only when it is not found: a key that is found was stored,
    // and so passed the check; a lookup then costs no pass over the key before the walk.
    const uint8_t first = key != nullptr ? static_cast<uint8_t>(key[0]) : 0;
    if (first >= 1 && first < kRootLinks) {
        const int8_t* k = SignedBytes(key);
        Link link = root_->Roots[first];
        uint32_t pos = 1;
        while (link != 0) {
            DictNode* node = Node(link);
            int8_t b = k[pos];
            if (b == static_cast<int8_t>(node->Character)) {
                if (b == 0) return node;
                link = node->Eq;
                ++pos;
            } else {
                link = SideLink(node, b);
            }
        }
    }
    uint32_t length = 0;
    if (int refused = CheckKey(key, &length); refused != 0 && error != nullptr) *error = refused;
    return nullptr;
}

DictNode* Dictionary::DescendText(const char* text, uint32_t length, bool* complete) const {
    *complete = false;
    if (length == 0 || length > kMaxKeyLength) return nullptr;
    uint8_t first = static_cast<uint8_t>(text[0]);
    if (first < 1 || first >= kRootLinks || root_->Roots[first] == 0) return nullptr;
    const int8_t* t = SignedBytes(text);
    DictNode* node = Node(root_->Roots[first]);
    uint32_t pos = 1;
    while (pos < length) {
        int8_t b = t[pos];
        Link next;
        if (b != 0 && b == static_cast<int8_t>(node->Character)) {
            next = node->Eq;
            if (next == 0) return node;
            ++pos;
        } else {
            next = SideLink(node, b);
            if (next == 0) return node;
        }
        node = Node(next);
    }
    *complete = true;
    return node;
}

void Dictionary::RemoveChain(Link* slot) {
    DictNode* top = Node(*slot);
    Link lo = top->Lo;
    Link hi = top->Hi;
    if (lo != 0 && hi != 0) {
        DictNode* lowest = Node(hi);
        while (lowest->Lo != 0) lowest = Node(lowest->Lo);
        Put(lowest->Lo, lo);
        Put(*slot, hi);
    } else {
        Put(*slot, hi != 0 ? hi : lo);
    }
    DictNode* node = top;
    while (node != nullptr) {
        DictNode* next = node->Character == 0 ? nullptr : Node(node->Eq);
        ReleaseNode(node);
        node = next;
    }
}

Link* Dictionary::FindChain(const char* text, uint32_t last, DictNode** end) const {
    const int8_t* t = SignedBytes(text);
    Link* slot = &root_->Roots[static_cast<uint8_t>(text[0])];
    if (*slot == 0) return nullptr;
    // The candidate is the top of the eq chain that serves this text alone: the last node
    // reached by a lo or hi move, or the last matching node with a lo or hi child.
    Link* candidate = slot;
    bool sideMove = false;
    uint32_t pos = 1;
    for (;;) {
        DictNode* node = Node(*slot);
        if (sideMove) candidate = slot;
        int8_t b = t[pos];
        if (b == static_cast<int8_t>(node->Character)) {
            if (node->Lo != 0 || node->Hi != 0) candidate = slot;
            if (pos == last) {
                *end = node;
                return candidate;
            }
            if (b == 0) return nullptr;
            slot = &node->Eq;
            ++pos;
            sideMove = false;
        } else {
            slot = SideSlot(node, b);
            sideMove = true;
        }
        if (*slot == 0) return nullptr;
    }
}

bool Dictionary::Delete(const char* key, int* error) {
    uint32_t length = 0;
    if (int refused = CheckKey(key, &length)) {
        *error = refused;
        return false;
    }
    DictNode* terminal = nullptr;
    if (Link* candidate = FindChain(key, length, &terminal)) RemoveChain(candidate);
    return true;
}

bool Dictionary::DeletePrefix(const char* prefix, bool unique, int* error) {
    uint32_t length = 0;
    if (int refused = CheckKey(prefix, &length)) {
        *error = refused;
        return false;
    }
    if (length < 2) {
        *error = ERR_KEY_NOT_STORABLE;
        return false;
    }
    // Whole chains and their terminals may go.
    ForgetChainLinks();
    DictNode* end = nullptr;
    Link* candidate = FindChain(prefix, length - 1, &end);
    if (candidate == nullptr) return true;
    // Everything below the last byte of the prefix goes; the chain down to it is removed as a
    // key's chain is.
    Link below = end->Eq;
    Put(end->Eq, Link{0});
    FreeTree(below, !unique);
    RemoveChain(candidate);
    return true;
}

void Dictionary::FreeTree(Link top, bool withDups) {
    // Rotations turn the tree into a hi chain as it is freed, so no stack is needed: a node
    // with a lo child is rotated under it, a node's eq subtree becomes its lo side, and a node
    // with neither is freed and the walk goes on at its hi child.
    Link current = top;
    while (current != 0) {
        DictNode* node = Node(current);
        if (node->Lo != 0) {
            Link lo = node->Lo;
            DictNode* loNode = Node(lo);
            Put(node->Lo, loNode->Hi);
            Put(loNode->Hi, current);
            current = lo;
            continue;
        }
        if (node->Character != 0 && node->Eq != 0) {
            Put(node->Lo, node->Eq);
            Put(node->Eq, Link{0});
            continue;
        }
        if (node->Character == 0 && withDups) ReleaseDupChain(node->Eq);
        current = node->Hi;
        ReleaseNode(node);
    }
}

bool Dictionary::CollectValues(Link node, ValueArray* values, int* error) const {
    if (node == 0) return true;
    WalkStack<WalkEntry, 128> stack(space_, outOfMemory_);
    if (!stack.Push(WalkEntry{node, 0}, error)) return false;
    while (!stack.Empty()) {
        WalkEntry entry = stack.Pop();
        DictNode* n = Node(entry.Node);
        if (entry.Stage == 0) {
            if (!stack.Push(WalkEntry{entry.Node, 1}, error)) return false;
            if (n->Lo != 0 && !stack.Push(WalkEntry{n->Lo, 0}, error)) return false;
            continue;
        }
        if (n->Character == 0 && !values->Append(At<void>(n->Eq), error)) return false;
        if (n->Hi != 0 && !stack.Push(WalkEntry{n->Hi, 0}, error)) return false;
        if (n->Character != 0 && n->Eq != 0 && !stack.Push(WalkEntry{n->Eq, 0}, error)) return false;
    }
    return true;
}

namespace {

struct PoolRange {
    Link Start;
    Link End;
};

// The pool blocks of one kind, in address order; false when the list leaves the blocks in use
// or runs longer than the image could hold (a cycle).
bool CollectPools(const uint8_t* image, uint32_t breakOffset, Link head, uint32_t bytes,
                  const SharedImageBlocks& blocks, std::vector<PoolRange>* pools) {
    for (Link pool = head; pool != 0;) {
        DictPoolBlock entry;
        if (!blocks.Holds(pool, sizeof entry) || pools->size() > breakOffset / bytes) return false;
        std::memcpy(&entry, image + pool, sizeof entry);
        if (!blocks.Holds(entry.Block, bytes)) return false;
        pools->push_back(PoolRange{entry.Block, entry.Block + bytes});
        pool = entry.Next;
    }
    std::sort(pools->begin(), pools->end(), [](const PoolRange& a, const PoolRange& b) { return a.Start < b.Start; });
    return true;
}

bool OnPoolNode(const std::vector<PoolRange>& pools, Link link, uint32_t nodeSize) {
    if (link == 0) return true;
    auto after = std::upper_bound(pools.begin(), pools.end(), link,
                                  [](Link value, const PoolRange& pool) { return value < pool.Start; });
    if (after == pools.begin()) return false;
    const PoolRange& pool = *(after - 1);
    return link < pool.End && (link - pool.Start) % nodeSize == 0;
}

}  // namespace

bool CheckDictionaryImage(const uint8_t* image, uint32_t breakOffset, Link root,
                          const SharedImageBlocks& blocks) {
    DictRoot entry;
    if (!blocks.Holds(root, sizeof entry)) return false;
    std::memcpy(&entry, image + root, sizeof entry);
    std::vector<PoolRange> nodePools;
    std::vector<PoolRange> dupPools;
    if (!CollectPools(image, breakOffset, entry.NodePools, kNodePoolBytes, blocks, &nodePools) ||
        !CollectPools(image, breakOffset, entry.DupPools, kDupPoolBytes, blocks, &dupPools)) {
        return false;
    }
    if (!OnPoolNode(nodePools, entry.FreeNodes, sizeof(DictNode)) ||
        !OnPoolNode(dupPools, entry.FreeDups, sizeof(DupNode))) {
        return false;
    }
    for (Link link : entry.Roots)
        if (!OnPoolNode(nodePools, link, sizeof(DictNode))) return false;
    return true;
}

}  // namespace qarn
