// The back links of key chains for one statement (see chain_links.h).
//
// Each store (told apart by its space's allocator, which stays when a region's view moves) has
// an open-addressing map of 16-byte slots. A slot's key is the chain's terminal link in the
// high half and a row link in the low half. A chain's own slot has row 0: absent until a row
// is first looked for in the chain, then "cursor", then "noted". A statement's changes mostly
// meet a chain's rows in its order (a chain lists rows newest first, and node updates and
// many-row changes go from the last row), so the first state notes nothing: it keeps the node
// before the last row found, and the next walk goes on from there, so rows met in the chain's
// order cost one walk of the chain together and no slot of their own (the first lookup walks
// as without a map). A row not found past that node may lie before it: then the chain is
// walked from its head once more, and "noted" from then on, with the last node noted. The
// noted nodes are always the chain's first ones, from its head to that node: a walk goes on
// from there, and a node that becomes the head joins them at the front.
//
// The maps come from the C heap, or for large ones straight from the system, not from the
// local store: a statement near the end of the local heap then fails, or succeeds, as it
// would without them. A kept map found stale is freed rather than emptied: a small one made
// anew costs less than clearing a large one.
#include "storage/chain_links.h"

#include <cstdlib>
#include <new>

#include "platform/virtual_memory.h"
#include "util/assertion.h"

namespace qarn {

ChainLinks* ActiveChainLinks = nullptr;
uint64_t ChainChanges = 0;

namespace {

uint64_t outOfStep = 0;

constexpr uint32_t kChainCursor = 1;
constexpr uint32_t kChainNoted = 2;
constexpr uint32_t kFirstSlots = 1024;
// The stretch of the store whose rows share a stretch of the map: 64 KB, 4096 slots.
constexpr uint32_t kStretchShift = 16;

struct LinkSlot {
    uint64_t Key;  // 0: empty
    Link Node;     // the row's node; in a chain's own slot the cursor or the last node noted, 0 for none
    Link Previous; // the node before it, 0 at the head; in a chain's own slot its state
};

uint64_t SlotKey(Link terminal, Link row) { return uint64_t{terminal} << 32 | row; }

// A map this large is filled all over by the walk of one long chain. Its pages come from the
// system with the advice for large pages: on a virtual machine each small page's first touch
// costs a trip to the host, which then dwarfs the work of filling the map.
constexpr uint64_t kPagedBytes = uint64_t{4} << 20;

// Zeroed slots: fresh pages are zero already, so a reserve that a walk does not fill costs
// the pages it touches alone.
LinkSlot* NewSlots(uint64_t count) {
    const uint64_t bytes = count * sizeof(LinkSlot);
    if (bytes < kPagedBytes) return static_cast<LinkSlot*>(std::calloc(count, sizeof(LinkSlot)));
    void* range = ReserveAddressRange(bytes);
    if (range == nullptr) return nullptr;
    if (!CommitPages(range, bytes)) {
        ReleaseAddressRange(range, bytes);
        return nullptr;
    }
    AdviseLargePages(range, bytes);
    return static_cast<LinkSlot*>(range);
}

void FreeSlots(LinkSlot* slots, uint64_t count) {
    if (slots == nullptr) return;
    if (count * sizeof(LinkSlot) < kPagedBytes)
        std::free(slots);
    else
        ReleaseAddressRange(slots, count * sizeof(LinkSlot));
}

// The map of one store.
class StoreLinks {
public:
    void* (*Owner)(uint32_t) = nullptr;  // the store's allocator
    LinkSlot* Slots = nullptr;
    uint32_t Mask = 0;
    uint32_t Used = 0;

    LinkSlot* Find(uint64_t key) const {
        if (Slots == nullptr) return nullptr;
        for (uint32_t i = Home(key);; i = (i + 1) & Mask) {
            if (Slots[i].Key == key) return &Slots[i];
            if (Slots[i].Key == 0) return nullptr;
        }
    }
    // The slot of the key, made when absent; null when the map cannot grow.
    LinkSlot* Put(uint64_t key, Link node, Link previous) {
        if ((Used + 1) * 2 > Mask + 1 && !Grow(Used + 1)) return nullptr;
        uint32_t i = Home(key);
        while (Slots[i].Key != 0 && Slots[i].Key != key) i = (i + 1) & Mask;
        if (Slots[i].Key == 0) ++Used;
        Slots[i] = LinkSlot{key, node, previous};
        return &Slots[i];
    }
    // Takes the key out, moving back the slots of its run that would no longer be found.
    void Erase(uint64_t key) {
        LinkSlot* slot = Find(key);
        if (slot == nullptr) return;
        uint32_t hole = static_cast<uint32_t>(slot - Slots);
        for (uint32_t i = (hole + 1) & Mask; Slots[i].Key != 0; i = (i + 1) & Mask) {
            const uint32_t home = Home(Slots[i].Key);
            // The slot stays when its home lies after the hole, up to the slot itself.
            if (((i - home) & Mask) < ((i - hole) & Mask)) continue;
            Slots[hole] = Slots[i];
            hole = i;
        }
        Slots[hole].Key = 0;
        --Used;
    }
    // Room for this many keys at once, so that a long walk grows the map once instead of
    // doubling it step by step.
    void Reserve(uint64_t keys) {
        if (Slots == nullptr || keys * 2 > uint64_t{Mask} + 1) Grow(keys);
    }
    // Empty again; the slots go back rather than being zeroed, as a large map's untouched pages
    // would be touched by zeroing them.
    void Clear() { Release(); }
    void Release() {
        FreeSlots(Slots, uint64_t{Mask} + 1);
        Slots = nullptr;
        Mask = Used = 0;
    }

private:
    // A chain's rows in one stretch of the store have their slots in one stretch of the map,
    // in the order of their places: a statement goes through its rows in table order, which
    // is mostly the order of their places, so it reads the map as it goes instead of at random.
    // Each stretch of a chain starts at a place of its own; rows lie 80 bytes apart at the
    // least, so no two of one stretch share a slot.
    uint32_t Home(uint64_t key) const {
        const uint32_t row = static_cast<uint32_t>(key);
        const uint64_t stretch = (key >> 32) << 32 | row >> kStretchShift;
        const uint32_t start = static_cast<uint32_t>((stretch * 0x9E3779B97F4A7C15ull) >> 32);
        return (start + ((row >> 4) & ((1u << (kStretchShift - 4)) - 1))) & Mask;
    }
    // To the least size that holds the keys at half load, or twice the present one.
    bool Grow(uint64_t keys) {
        uint64_t count = Slots == nullptr ? kFirstSlots : (uint64_t{Mask} + 1) * 2;
        while (count < keys * 2) count *= 2;
        if (count > (uint64_t{1} << 31)) return false;
        LinkSlot* fresh = NewSlots(count);
        if (fresh == nullptr) return false;
        LinkSlot* old = Slots;
        const uint32_t oldCount = old == nullptr ? 0 : Mask + 1;
        Slots = fresh;
        Mask = static_cast<uint32_t>(count - 1);
        Used = 0;
        for (uint32_t i = 0; i < oldCount; ++i)
            if (old[i].Key != 0) Put(old[i].Key, old[i].Node, old[i].Previous);
        FreeSlots(old, oldCount);
        return true;
    }
};

// The walk without a map, as every removal made it.
ChainPlace WalkChain(const StoreSpace& space, const DictNode* terminal, Link row) {
    DupNode* previous = nullptr;
    for (auto* node = space.At<DupNode>(terminal->Eq); node != nullptr; node = space.At<DupNode>(node->Next)) {
        if (node->Row == row) return ChainPlace{node, previous};
        previous = node;
    }
    return ChainPlace{nullptr, nullptr};
}

// Every change of a chain within a scope is noted, and a kept map is trusted only while no
// change went past it, so a map out of step with its chain is a fault here; without checks the
// map is given up for the walk.
ChainPlace OutOfStep(StoreLinks* links, const StoreSpace& space, const DictNode* terminal, Link row) {
#if QARN_ASSERTIONS
    AssertionFailed("a chain changed past its map", __FILE__, __LINE__);
#endif
    ++outOfStep;
    links->Clear();
    return WalkChain(space, terminal, row);
}

}  // namespace

class ChainLinks {
public:
    StoreLinks Stores[2];

    // The map of the space's store; null when both are another store's.
    StoreLinks* Of(const StoreSpace& space) {
        void* (*owner)(uint32_t) = space.Allocate;
        for (StoreLinks& links : Stores) {
            if (links.Owner == owner) return &links;
            if (links.Owner == nullptr) {
                links.Owner = owner;
                return &links;
            }
        }
        return nullptr;
    }
};

namespace {

void FreeChainLinks(ChainLinks* map) {
    for (StoreLinks& links : map->Stores) links.Release();
    map->~ChainLinks();
    std::free(map);
}

}  // namespace

ChainLinksScope::ChainLinksScope() : links_(nullptr) {
    if (ActiveChainLinks != nullptr) return;
    void* block = std::malloc(sizeof(ChainLinks));
    if (block == nullptr) return;
    links_ = new (block) ChainLinks();
    ActiveChainLinks = links_;
}

ChainLinksScope::ChainLinksScope(KeptChainLinks* kept) : links_(nullptr) {
    if (kept == nullptr || ActiveChainLinks != nullptr) return;
    if (kept->Links != nullptr && kept->Changes != ChainChanges) ReleaseKeptChainLinks(kept);
    if (kept->Links == nullptr) {
        void* block = std::malloc(sizeof(ChainLinks));
        if (block == nullptr) return;
        kept->Links = new (block) ChainLinks();
    }
    links_ = kept->Links;
    kept_ = kept;
    ActiveChainLinks = links_;
}

ChainLinksScope::~ChainLinksScope() {
    if (links_ == nullptr) return;
    ActiveChainLinks = nullptr;
    if (kept_ != nullptr) kept_->Changes = ChainChanges;
    else FreeChainLinks(links_);
}

void ReleaseKeptChainLinks(KeptChainLinks* kept) {
    if (kept->Links == nullptr) return;
    FreeChainLinks(kept->Links);
    kept->Links = nullptr;
}

ChainPlace FindChainPlace(const StoreSpace& space, const DictNode* terminal, Link row) {
    StoreLinks* links = ActiveChainLinks != nullptr ? ActiveChainLinks->Of(space) : nullptr;
    if (links == nullptr) return WalkChain(space, terminal, row);
    const Link chain = space.LinkOf(terminal);
    LinkSlot* own = links->Find(SlotKey(chain, 0));
    if (own == nullptr) {
        const ChainPlace place = WalkChain(space, terminal, row);
        const Link cursor = place.Previous != nullptr ? space.LinkOf(place.Previous) : 0;
        if (links->Put(SlotKey(chain, 0), cursor, kChainCursor) == nullptr) links->Clear();
        return place;
    }
    if (own->Previous == kChainCursor) {
        // On from the cursor (the head when it is 0), which becomes the node before the row. A
        // chain node given back holds no row: the cursor is still in its chain (unless a change
        // went past the map).
        Link previous = own->Node;
        if (previous != 0 && space.At<DupNode>(previous)->Row == 0) return OutOfStep(links, space, terminal, row);
        for (Link at = previous == 0 ? terminal->Eq : space.At<DupNode>(previous)->Next; at != 0;) {
            auto* node = space.At<DupNode>(at);
            if (node->Row == row) {
                own->Node = previous;
                return ChainPlace{node, space.At<DupNode>(previous)};
            }
            previous = at;
            at = node->Next;
        }
        // Walked from the head: the chain does not hold the row.
        if (own->Node == 0) return ChainPlace{nullptr, nullptr};
        *own = LinkSlot{own->Key, 0, kChainNoted};
    }
    if (const LinkSlot* noted = links->Find(SlotKey(chain, row))) {
        auto* node = space.At<DupNode>(noted->Node);
        auto* previous = space.At<DupNode>(noted->Previous);
        const bool inStep = node != nullptr && node->Row == row &&
                            (previous == nullptr ? terminal->Eq == noted->Node : previous->Next == noted->Node);
        if (inStep) return ChainPlace{node, previous};
        return OutOfStep(links, space, terminal, row);
    }
    // On from the last node noted, noting every node passed. A chain node given back holds no
    // row: the last one noted is still in its chain (unless a change went past the map). The
    // first such walk may pass the whole chain, whose length its head holds; without room for
    // it the map grows as it goes.
    Link previous = own->Node;
    if (previous != 0 && space.At<DupNode>(previous)->Row == 0) return OutOfStep(links, space, terminal, row);
    if (previous == 0 && terminal->Eq != 0)
        links->Reserve(uint64_t{links->Used} + space.At<DupNode>(terminal->Eq)->Count);
    Link at = previous == 0 ? terminal->Eq : space.At<DupNode>(previous)->Next;
    ChainPlace place{nullptr, nullptr};
    while (at != 0) {
        auto* node = space.At<DupNode>(at);
        if (links->Put(SlotKey(chain, node->Row), at, previous) == nullptr) {
            links->Clear();
            return WalkChain(space, terminal, row);
        }
        if (node->Row == row) {
            place = ChainPlace{node, space.At<DupNode>(previous)};
            previous = at;
            break;
        }
        previous = at;
        at = node->Next;
    }
    links->Find(SlotKey(chain, 0))->Node = previous;
    // A chain without the row is rare (a change that failed half-way takes out keys it never
    // made): the walk from the head shows that the map missed no new head.
    if (place.Node == nullptr && WalkChain(space, terminal, row).Node != nullptr)
        return OutOfStep(links, space, terminal, row);
    return place;
}

void NoteChainRemoval(const StoreSpace& space, const DictNode* terminal, const ChainPlace& place) {
    ++ChainChanges;
    StoreLinks* links = ActiveChainLinks != nullptr ? ActiveChainLinks->Of(space) : nullptr;
    if (links == nullptr || place.Node == nullptr) return;
    const Link chain = space.LinkOf(terminal);
    LinkSlot* own = links->Find(SlotKey(chain, 0));
    if (own == nullptr) return;
    const Link node = space.LinkOf(place.Node);
    const Link previous = place.Previous != nullptr ? space.LinkOf(place.Previous) : 0;
    const Link next = place.Node->Next;
    if (previous == 0 && next == 0) {
        // The last node: the key goes with it, and its terminal may come back as another's.
        links->Erase(SlotKey(chain, 0));
        links->Erase(SlotKey(chain, place.Node->Row));
        return;
    }
    if (own->Node == node) own->Node = previous;
    if (own->Previous != kChainNoted) return;
    if (next != 0) {
        LinkSlot* after = links->Find(SlotKey(chain, space.At<DupNode>(next)->Row));
        if (after != nullptr && after->Node == next) after->Previous = previous;
    }
    links->Erase(SlotKey(chain, place.Node->Row));
}

void NoteChainRowChange(const StoreSpace& space, const DictNode* terminal, const ChainPlace& place, Link oldRow) {
    ++ChainChanges;
    StoreLinks* links = ActiveChainLinks != nullptr ? ActiveChainLinks->Of(space) : nullptr;
    if (links == nullptr || place.Node == nullptr) return;
    const Link chain = space.LinkOf(terminal);
    const LinkSlot* noted = links->Find(SlotKey(chain, oldRow));
    // A node not noted yet is met by a later walk under its new row.
    if (noted == nullptr) return;
    const LinkSlot moved = *noted;
    links->Erase(moved.Key);
    // The slot that went makes room for this one, so the map need not grow for it.
    if (links->Put(SlotKey(chain, place.Node->Row), moved.Node, moved.Previous) == nullptr) links->Clear();
}

void NoteChainInsertion(const StoreSpace& space, const DictNode* terminal, const ChainPlace& place) {
    ++ChainChanges;
    StoreLinks* links = ActiveChainLinks != nullptr ? ActiveChainLinks->Of(space) : nullptr;
    if (links == nullptr || place.Node == nullptr || place.Previous == nullptr) return;
    const Link chain = space.LinkOf(terminal);
    LinkSlot* own = links->Find(SlotKey(chain, 0));
    // A cursor stays a node of its chain, and a walk on from it finds what lies behind it.
    if (own == nullptr || own->Previous != kChainNoted) return;
    // Behind the last node noted the node is met by the next walk; within the noted ones it
    // is noted itself, and the node after it has it before it.
    const Link previous = space.LinkOf(place.Previous);
    const LinkSlot* before = links->Find(SlotKey(chain, place.Previous->Row));
    if (previous == own->Node || before == nullptr || before->Node != previous) return;
    const Link node = space.LinkOf(place.Node);
    if (place.Node->Next != 0) {
        LinkSlot* after = links->Find(SlotKey(chain, space.At<DupNode>(place.Node->Next)->Row));
        if (after != nullptr && after->Node == place.Node->Next) after->Previous = node;
    }
    if (links->Put(SlotKey(chain, place.Node->Row), node, previous) == nullptr) links->Clear();
}

void NoteNewChainHeadSlow(const StoreSpace& space, const DictNode* terminal, const DupNode* node) {
    StoreLinks* links = ActiveChainLinks->Of(space);
    if (links == nullptr) return;
    const Link chain = space.LinkOf(terminal);
    const LinkSlot* own = links->Find(SlotKey(chain, 0));
    if (own == nullptr || own->Previous != kChainNoted) return;
    const Link head = space.LinkOf(node);
    const bool noneNoted = own->Node == 0;
    if (node->Next != 0) {
        LinkSlot* after = links->Find(SlotKey(chain, space.At<DupNode>(node->Next)->Row));
        if (after != nullptr && after->Node == node->Next) after->Previous = head;
    }
    if (links->Put(SlotKey(chain, node->Row), head, 0) == nullptr) {
        links->Clear();
        return;
    }
    if (noneNoted) links->Find(SlotKey(chain, 0))->Node = head;
}

uint64_t ChainLinksOutOfStep() { return outOfStep; }

void ForgetChainLinks() {
    ++ChainChanges;
    if (ActiveChainLinks == nullptr) return;
    for (StoreLinks& links : ActiveChainLinks->Stores) links.Clear();
}

}  // namespace qarn
