// The join engines: one planned candidate joins side A with side B wherever their rows stand
// (a tuple set, a restricted row list, the whole table) by index lookups, nested loops or a
// hash table over side B, and leaves the pairs in one tuple set. Side A extends its tuple set
// in place or seeds a new one; a tuple set on side B is absorbed. Outer joins keep side A's
// unmatched rows with B's null row, or add B's unmatched rows with A's null rows.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "interp/interpreter.h"
#include "interp/join_key_filter.h"
#include "interp/restrictions.h"
#include "interp/row_access.h"
#include "interp/row_keys.h"
#include "interp/value_view.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// The key columns of one side: column numbers, field offsets, storage classes.
struct SideKeys {
    uint32_t Columns[kMaxJoinKeys];
    uint32_t Offsets[kMaxJoinKeys];
    uint32_t Classes[kMaxJoinKeys];
};

// A grow-once set of pointers, for the side-B rows or tuples that found a partner.
class PointerSet {
public:
    ~PointerSet() { LocalStoreFree(slots_); }
    bool Reserve(uint32_t count) {
        uint64_t capacity = 16;
        while (capacity < uint64_t{count} * 2) capacity *= 2;
        if (capacity * sizeof(const void*) > 0xFFFF0000u) return false;
        slots_ = static_cast<const void**>(LocalStoreAlloc(static_cast<size_t>(capacity * sizeof(const void*))));
        if (slots_ == nullptr) return false;
        std::memset(slots_, 0, static_cast<size_t>(capacity * sizeof(const void*)));
        mask_ = capacity - 1;
        return true;
    }
    // Reserve sized the set for every entry, so it is never full.
    void Add(const void* p) {
        uint64_t i = Slot(p);
        while (slots_[i] != nullptr && slots_[i] != p) i = (i + 1) & mask_;
        slots_[i] = p;
    }
    bool Has(const void* p) const {
        for (uint64_t i = Slot(p); slots_[i] != nullptr; i = (i + 1) & mask_)
            if (slots_[i] == p) return true;
        return false;
    }

private:
    uint64_t Slot(const void* p) const {
        uint64_t v = reinterpret_cast<uintptr_t>(p);
        v ^= v >> 17;
        v *= 0x9E3779B97F4A7C15ull;
        return (v >> 20) & mask_;
    }
    const void** slots_ = nullptr;
    uint64_t mask_ = 0;
};

// A grow-once set of tuples, each standing for its rows in the slots of a mask: two tuples with
// the same rows there are one entry.
class TupleKeySet {
public:
    ~TupleKeySet() { LocalStoreFree(slots_); }
    bool Reserve(uint32_t count, uint64_t slotMask) {
        uint64_t capacity = 16;
        while (capacity < uint64_t{count} * 2) capacity *= 2;
        if (capacity * sizeof(RowNode*) > 0xFFFF0000u) return false;
        slots_ = static_cast<RowNode**>(LocalStoreAlloc(static_cast<size_t>(capacity * sizeof(RowNode*))));
        if (slots_ == nullptr) return false;
        std::memset(slots_, 0, static_cast<size_t>(capacity * sizeof(RowNode*)));
        mask_ = capacity - 1;
        slotMask_ = slotMask;
        return true;
    }
    // Reserve sized the set for every tuple, so it is never full.
    void Add(RowNode* tuple) {
        uint64_t i = Hash(tuple);
        while (slots_[i] != nullptr && !Same(slots_[i], tuple)) i = (i + 1) & mask_;
        slots_[i] = tuple;
    }
    bool Has(RowNode* tuple) const {
        for (uint64_t i = Hash(tuple); slots_[i] != nullptr; i = (i + 1) & mask_)
            if (Same(slots_[i], tuple)) return true;
        return false;
    }

private:
    uint64_t Hash(RowNode* tuple) const {
        uint64_t h = 0;
        StoredRow** rows = TupleRows(tuple);
        for (uint64_t m = slotMask_; m != 0; m &= m - 1) {
            uint64_t v = reinterpret_cast<uintptr_t>(rows[std::countr_zero(m)]);
            h = (h ^ v ^ (v >> 17)) * 0x9E3779B97F4A7C15ull;
        }
        return (h >> 20) & mask_;
    }
    bool Same(RowNode* x, RowNode* y) const {
        StoredRow** a = TupleRows(x);
        StoredRow** b = TupleRows(y);
        for (uint64_t m = slotMask_; m != 0; m &= m - 1)
            if (a[std::countr_zero(m)] != b[std::countr_zero(m)]) return false;
        return true;
    }
    RowNode** slots_ = nullptr;
    uint64_t mask_ = 0;
    uint64_t slotMask_ = 0;
};

// A join hash table over side B: open addressing, a power of two of slots, at least two per
// item, each item in the first free slot from its hash on. The slots of one key therefore run
// in B's order, and a probe reads slots from the key's hash up to a free one. A slot holds the
// key itself when the join's one key is an integer on both sides, else the key's hash, so a
// probe meets B's row only where it may be a partner.
struct HashSlot {
    const void* Item;     // a stored row, or a tuple of side B's tuple set; null: free
    int64_t Key;
};

// The slot of a table half the size, where every one integer key of B's rows fits 32 bits and
// the rows lie within 16 GB of the first of them: a large table stays twice as long in the
// caches. Item is 1 + the row's distance in 8-byte words from 16 GB below the first row; 0: free.
struct PackedSlot {
    uint32_t Item;
    int32_t Key;
};
static_assert(sizeof(PackedSlot) == 8);

// The hash of an integer key: the high half of its product with the golden ratio's bits.
inline uint32_t IntegerKeyHash(int64_t key) {
    return static_cast<uint32_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32);
}

// How many rows ahead a join asks for the memory it will read: a slot of a large hash table is
// a cache miss, and so is a row that an earlier join put in a tuple; asked for early, the misses
// of several rows overlap.
constexpr uint32_t kFetchAhead = 8;

// The stages of what a hash probe reads, fetched in turn ahead of it: the A row (when an earlier
// join put it in a tuple), then the slot its key's hash names.
enum FetchStage { FETCH_ROW, FETCH_SLOT, kFetchStages };

// Cursors over side A's rows ahead of the row being joined, one per stage from the first one
// on: the stage taken first the farthest, kFetchAhead rows further than the next. A cursor is
// a pointer that Advance moves on, null past the last row; RowAt gives its A row. Step goes
// once per row.
template <class Cursor, class Advance, class RowAt, class Fetch>
class FetchAhead {
public:
    FetchAhead(Cursor first, uint32_t firstStage, Advance advance, RowAt rowAt, Fetch fetch)
        : advance_(advance), rowAt_(rowAt), fetch_(fetch), first_(firstStage) {
        // The first rows take each stage in turn, so every cursor starts at its distance.
        for (uint32_t s = first_; s < kFetchStages; ++s) {
            cursors_[s] = first;
            for (uint32_t k = 0; k < (kFetchStages - s) * kFetchAhead && cursors_[s] != nullptr; ++k) Take(s);
        }
    }
    void Step() {
        for (uint32_t s = first_; s < kFetchStages; ++s)
            if (cursors_[s] != nullptr) Take(s);
    }

private:
    void Take(uint32_t stage) {
        fetch_(static_cast<FetchStage>(stage), rowAt_(cursors_[stage]));
        cursors_[stage] = advance_(cursors_[stage]);
    }
    Cursor cursors_[kFetchStages] = {};
    Advance advance_;
    RowAt rowAt_;
    Fetch fetch_;
    uint32_t first_;
};

class JoinRun {
public:
    JoinRun(Interpreter& in, JoinCandidate& c) : in_(in), c_(c), a_(in.Joins.Sides[0]), b_(in.Joins.Sides[1]) {
        aSlot_ = static_cast<uint32_t>(a_.Ref->Slot);
        bSlot_ = static_cast<uint32_t>(b_.Ref->Slot);
        keepA_ = (c.StrategyFlags & JOIN_KEEP_A) != 0;
        keepB_ = (c.StrategyFlags & JOIN_KEEP_B) != 0;
        aTable_ = in.SlotTables[aSlot_] != nullptr ? in.SlotTables[aSlot_] : a_.Ref->Descriptor;
        bTable_ = in.SlotTables[bSlot_] != nullptr ? in.SlotTables[bSlot_] : b_.Ref->Descriptor;
        sa_ = a_.Location == JOIN_IN_TUPLE_SET ? in.TupleSets[a_.TupleSet] : nullptr;
        sb_ = b_.Location == JOIN_IN_TUPLE_SET ? in.TupleSets[b_.TupleSet] : nullptr;
        payload_ = in.TuplePayloadSize;
        perBlock_ = c.ExpectedSize;
    }
    ~JoinRun() {
        LocalStoreFree(ownedA_);
        LocalStoreFree(ownedB_);
        LocalStoreFree(dropped_);
        LocalStoreFree(slots_);
        LocalStoreFree(packed_);
        LocalStoreFree(filterItems_);
        LocalStoreFree(filterMatches_);
    }

    bool Equi();
    bool MultiColumn();
    bool Predicate();

private:
    enum Method { LOOP, HASH, INDEX, PROBE };

    bool Fail(uint32_t error) { return in_.Fail(error); }
    bool OutOfMemory() { return in_.Fail(ERR_OUT_OF_LOCAL_MEMORY); }
    bool Run();
    bool Filter();
    bool PrepareRows(bool needB = true);
    bool RowsOf(const JoinSide& side, TableDescriptor* table, StoredRow*** rows, uint32_t* count, StoredRow*** owned);
    bool NewTarget();
    void Absorb();
    bool AddUnmatchedB();
    // The slots of the joined tuples in which no row stands twice (RowSet::DistinctSlots).
    uint64_t DistinctAfter() const;

    // Side B's items, whatever kind they are.
    uint32_t ItemCount() const { return sb_ != nullptr ? sb_->Nodes.Count : bCount_; }
    StoredRow* KeyRowOfItem(const void* item) const {
        return sb_ != nullptr ? TupleRows(const_cast<RowNode*>(static_cast<const RowNode*>(item)))[bSlot_]
                              : const_cast<StoredRow*>(static_cast<const StoredRow*>(item));
    }
    void PutPartner(RowNode* node, const void* item) const;
    void PutNullPartner(RowNode* node) const;
    void SetCurrentRows(RowNode* tuple, StoredRow* aRow, const void* item);

    // Integer keys, the common case, are compared here: the nested loop meets every pair.
    bool KeysMatch(const StoredRow* aRow, const StoredRow* bRow) const {
        for (uint32_t k = 0; k < keyCount_; ++k) {
            const uint32_t ca = aKeys_.Classes[k], cb = bKeys_.Classes[k];
            if ((ca == SC_INT64 || ca == SC_COUNTER) && (cb == SC_INT64 || cb == SC_COUNTER)) {
                if (RowIsNull(aRow, aKeys_.Columns[k]) || RowIsNull(bRow, bKeys_.Columns[k]) ||
                    RowGetInt64(aRow, aKeys_.Offsets[k]) != RowGetInt64(bRow, bKeys_.Offsets[k]))
                    return false;
                continue;
            }
            if (!RowColumnsEqual(aRow, bRow, aKeys_.Columns[k], bKeys_.Columns[k], aKeys_.Offsets[k],
                                 bKeys_.Offsets[k], ca, cb))
                return false;
        }
        return true;
    }
    // 1 match, 0 none, -1 failed.
    int Match(RowNode* tuple, StoredRow* aRow, const void* item);
    bool KeyIsNull(const StoredRow* row, const SideKeys& keys) const {
        for (uint32_t k = 0; k < keyCount_; ++k)
            if (RowIsNull(row, keys.Columns[k])) return true;
        return false;
    }
    uint32_t KeyHash(const StoredRow* row, const SideKeys& keys) const;
    // The slot an A row's probe starts at.
    uint32_t ProbeSlot(const StoredRow* aRow) const {
        return (integerKey_ ? IntegerKeyHash(RowGetInt64(aRow, aKeys_.Offsets[0])) : KeyHash(aRow, aKeys_)) & slotMask_;
    }
    // One stage of what the probe of an A row will read, asked for ahead of it.
    void FetchForProbe(FetchStage stage, const StoredRow* aRow) const;
    // Whether the probes of this join fetch ahead.
    bool FetchesAhead() const { return method_ == HASH && (slots_ != nullptr || packed_ != nullptr); }
    // One integer key on both sides: hashed and compared as the integer.
    bool IntegerKey() const {
        const uint32_t ca = aKeys_.Classes[0], cb = bKeys_.Classes[0];
        return keyCount_ == 1 && (ca == SC_INT64 || ca == SC_COUNTER) && (cb == SC_INT64 || cb == SC_COUNTER);
    }
    bool AllocateSlots(uint32_t n, bool packed = false);
    // Calls take(item) on each item of B that a hash table holds, in B's order, up to n items
    // taken; take tells whether it took the item.
    template <class Take>
    void EachHashItem(bool walk, uint32_t n, Take take);
    bool MayPackSlots(bool walk);
    bool PackedFits(const void* item, int64_t key) const;
    const void* PackedItem(const PackedSlot& slot) const {
        return reinterpret_cast<const void*>(packedBase_ + uintptr_t{slot.Item - 1} * 8);
    }
    bool BuildHash();
    bool BuildFilter();
    bool ChooseIndex();
    bool ChooseProbe();
    // A and B trade places, rows and all: an inner join's sides are alike.
    void ExchangeSides();
    bool BuildProbeHash();
    ValueView ProbeColumnView(const StoredRow* row) const;
    TokenRecord* ProbeValue(StoredRow* aRow);
    // Calls each(item) for every partner of the A row; false when the join failed.
    template <class Each>
    bool ForEachPartner(RowNode* tuple, StoredRow* aRow, Each each);
    template <class Each>
    bool IndexPartners(StoredRow* aRow, Each each);
    template <class Each>
    bool ProbePartners(RowNode* tuple, StoredRow* aRow, Each each);

    Interpreter& in_;
    JoinCandidate& c_;
    JoinSide a_, b_;
    uint32_t aSlot_ = 0, bSlot_ = 0;
    bool keepA_ = false, keepB_ = false;
    bool predicate_ = false;
    TableDescriptor* aTable_ = nullptr;
    TableDescriptor* bTable_ = nullptr;
    RowSet* sa_ = nullptr;
    RowSet* sb_ = nullptr;
    RowSet* target_ = nullptr;
    uint32_t payload_ = 0, perBlock_ = 0;
    // A's and B's rows outside tuple sets: the list's own array or a walk of the table.
    StoredRow** aRows_ = nullptr;
    StoredRow** bRows_ = nullptr;
    StoredRow** ownedA_ = nullptr;
    StoredRow** ownedB_ = nullptr;
    StoredRow** dropped_ = nullptr;  // a full join's B rows whose tuples a further pair dropped
    uint32_t aCount_ = 0, bCount_ = 0;
    SideKeys aKeys_{}, bKeys_{};
    uint32_t keyCount_ = 0;
    bool mixed_[kMaxJoinKeys] = {};
    Method method_ = LOOP;
    HashSlot* slots_ = nullptr;
    PackedSlot* packed_ = nullptr;
    uintptr_t packedBase_ = 0;
    uint32_t slotMask_ = 0;
    bool integerKey_ = false;
    uint32_t uniqueIndex_ = 0;
    // The probed column of a predicate's equality, its record's own index kind while the
    // probe lends it B's (-1: not lent), and how B's rows are found: a hash of their values or
    // a restriction of B's table.
    TokenRecord* probeColumn_ = nullptr;
    int32_t probeIndexKind_ = -1;
    bool probeHash_ = false;
    bool probeRestricts_ = false;
    uint32_t probeSlot_ = 0;
    PointerSet matched_;
    // A nested loop's byte filter over B's items, and B's tuples in list order when B is a tuple set.
    JoinKeyFilter filter_;
    const void** filterItems_ = nullptr;
    uint8_t* filterMatches_ = nullptr;   // the filter's verdict per tuple, when A's rows stay
};

bool JoinRun::RowsOf(const JoinSide& side, TableDescriptor* table, StoredRow*** rows, uint32_t* count,
                     StoredRow*** owned) {
    uint32_t slot = static_cast<uint32_t>(side.Ref->Slot);
    if (side.Location == JOIN_RESTRICTED) {
        *rows = in_.SlotRows[slot].Rows;
        *count = in_.SlotRows[slot].Count;
        return true;
    }
    uint32_t n = TableRowCount(table);
    *count = 0;
    if (n == 0) return true;
    auto* array = static_cast<StoredRow**>(LocalStoreAlloc(size_t{n} * sizeof(StoredRow*)));
    if (array == nullptr) return OutOfMemory();
    *owned = array;
    for (StoredRow* row = FirstRow(table); row != nullptr && *count < n; row = NextRow(table, row)) array[(*count)++] = row;
    *rows = array;
    return true;
}

bool JoinRun::PrepareRows(bool needB) {
    // Index lookups and hash probes walk a whole table on side A once, in table order, with
    // no array of it.
    if (sa_ == nullptr && (method_ == INDEX || method_ == HASH) && a_.Location == JOIN_WHOLE_TABLE) {
        aCount_ = TableRowCount(aTable_);
    } else if (sa_ == nullptr && !RowsOf(a_, aTable_, &aRows_, &aCount_, &ownedA_)) {
        return false;
    }
    // Lookups through B's index need no walk of B, nor does a hash table that walks B's table
    // itself, unless B's unmatched rows are added.
    if (sb_ == nullptr && (needB || keepB_) && !RowsOf(b_, bTable_, &bRows_, &bCount_, &ownedB_)) return false;
    if (keepB_ && !matched_.Reserve(ItemCount())) return OutOfMemory();
    return true;
}

void JoinRun::PutPartner(RowNode* node, const void* item) const {
    if (sb_ == nullptr) {
        TupleRows(node)[bSlot_] = const_cast<StoredRow*>(static_cast<const StoredRow*>(item));
        return;
    }
    RowNode* tuple = const_cast<RowNode*>(static_cast<const RowNode*>(item));
    for (uint32_t s = 0; s < kMaxTableSlots && s * sizeof(StoredRow*) < payload_; ++s)
        if (sb_->SlotTables[s] != nullptr) TupleRows(node)[s] = TupleRows(tuple)[s];
}

void JoinRun::PutNullPartner(RowNode* node) const {
    if (sb_ == nullptr) {
        TupleRows(node)[bSlot_] = NullRowOf(bTable_);
        return;
    }
    for (uint32_t s = 0; s < kMaxTableSlots && s * sizeof(StoredRow*) < payload_; ++s)
        if (sb_->SlotTables[s] != nullptr) TupleRows(node)[s] = NullRowOf(sb_->SlotTables[s]);
}

// The current rows a predicate reads: every slot of A's tuple and of B's, each at its slot
// and at its outer-row index, so subselects inside the predicate see them too.
void JoinRun::SetCurrentRows(RowNode* tuple, StoredRow* aRow, const void* item) {
    const uint32_t slots = in_.SlotCount;
    if (tuple != nullptr) {
        for (uint32_t s = 0; s < slots; ++s)
            if (target_->SlotTables[s] != nullptr) in_.SetCurrentRow(s, TupleRows(tuple)[s]);
    }
    in_.SetCurrentRow(aSlot_, aRow);
    if (sb_ != nullptr) {
        RowNode* u = const_cast<RowNode*>(static_cast<const RowNode*>(item));
        for (uint32_t s = 0; s < slots; ++s)
            if (sb_->SlotTables[s] != nullptr) in_.SetCurrentRow(s, TupleRows(u)[s]);
    } else {
        in_.SetCurrentRow(bSlot_, KeyRowOfItem(item));
    }
}

int JoinRun::Match(RowNode* tuple, StoredRow* aRow, const void* item) {
    if (!predicate_) return KeysMatch(aRow, KeyRowOfItem(item)) ? 1 : 0;
    SetCurrentRows(tuple, aRow, item);
    return in_.BlockIsTrue(c_.CodeStart);
}

// Both sides hash their keys as grouping does, numbers of keys whose classes differ by value.
// The row-key hash sums the key's bytes: its low bits, which pick a slot, are mixed with its
// high ones, so that near keys do not crowd neighbouring slots.
uint32_t JoinRun::KeyHash(const StoredRow* row, const SideKeys& keys) const {
    const StoredRow* rows[kMaxJoinKeys];
    for (uint32_t k = 0; k < keyCount_; ++k) rows[k] = row;
    uint32_t h = HashRowKey(rows, keys.Classes, keys.Offsets, keys.Columns, static_cast<int32_t>(keyCount_), mixed_);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// Empty slots for n items, two or more per item.
bool JoinRun::AllocateSlots(uint32_t n, bool packed) {
    uint64_t slots = 2;
    while (slots < uint64_t{n} * 2) slots *= 2;
    const uint64_t bytes = slots * (packed ? sizeof(PackedSlot) : sizeof(HashSlot));
    if (bytes > 0xFFFF0000u) return OutOfMemory();
    void* array = LocalStoreAlloc(static_cast<size_t>(bytes));
    if (array == nullptr) return OutOfMemory();
    std::memset(array, 0, static_cast<size_t>(bytes));
    if (packed) packed_ = static_cast<PackedSlot*>(array);
    else slots_ = static_cast<HashSlot*>(array);
    slotMask_ = static_cast<uint32_t>(slots - 1);
    return true;
}

template <class Take>
void JoinRun::EachHashItem(bool walk, uint32_t n, Take take) {
    uint32_t taken = 0;
    if (sb_ != nullptr) {
        for (RowNode* u = sb_->Nodes.First; u != nullptr && taken < n; u = u->Next) taken += take(u) ? 1 : 0;
    } else if (walk) {
        for (StoredRow* row = FirstRow(bTable_); row != nullptr && taken < n; row = NextRow(bTable_, row))
            taken += take(row) ? 1 : 0;
    } else {
        for (uint32_t i = 0; i < bCount_ && taken < n; ++i) taken += take(bRows_[i]) ? 1 : 0;
    }
}

// Whether B's items are rows, whose one integer key may fit packed slots. The rows' distances
// count from 16 GB below the first row, so that any rows within 16 GB of it fit; the table
// learns whether every key and row fits as it fills, with no walk of B's rows first.
bool JoinRun::MayPackSlots(bool walk) {
    if (!integerKey_ || sb_ != nullptr) return false;
    const StoredRow* first = walk ? FirstRow(bTable_) : bCount_ > 0 ? bRows_[0] : nullptr;
    if (first == nullptr) return false;
    const uint64_t at = reinterpret_cast<uintptr_t>(first), below = uint64_t{16} << 30;
    packedBase_ = static_cast<uintptr_t>(at > below ? at - below : 0);
    return true;
}

bool JoinRun::PackedFits(const void* item, int64_t key) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(item);
    return key >= INT32_MIN && key <= INT32_MAX && (at & 7) == 0 && at >= packedBase_ &&
           uint64_t{at - packedBase_} / 8 < 0xFFFFFFFFu;
}

bool JoinRun::BuildHash() {
    method_ = HASH;
    integerKey_ = IntegerKey();
    // B's items: its tuple set's tuples, its row list, or its table walked in place.
    const bool walk = sb_ == nullptr && bRows_ == nullptr && b_.Location == JOIN_WHOLE_TABLE;
    const uint32_t n = walk ? TableRowCount(bTable_) : ItemCount();
    if (n == 0) return true;
    if (!AllocateSlots(n, MayPackSlots(walk))) return false;
    auto place = [&](const void* item, int64_t key, uint32_t at) {
        if (packed_ != nullptr) {
            while (packed_[at].Item != 0) at = (at + 1) & slotMask_;
            const uintptr_t words = (reinterpret_cast<uintptr_t>(item) - packedBase_) / 8;
            packed_[at] = PackedSlot{static_cast<uint32_t>(words + 1), static_cast<int32_t>(key)};
            return;
        }
        while (slots_[at].Item != nullptr) at = (at + 1) & slotMask_;
        slots_[at] = HashSlot{item, key};
    };
    // False when packed slots meet a key or a row that does not fit them.
    auto fill = [&]() {
        uint32_t added = 0;
        bool fits = true;
        // Each item waits in a ring while the slot its hash names is fetched, and goes in once
        // kFetchAhead items later have been hashed: in B's order still.
        struct Waiting {
            const void* Item;
            int64_t Key;
            uint32_t At;
        } ring[kFetchAhead];
        EachHashItem(walk, n, [&](const void* item) {
            const StoredRow* row = KeyRowOfItem(item);
            if (!fits || KeyIsNull(row, bKeys_)) return false;  // a NULL key meets no partner
            int64_t key = integerKey_ ? RowGetInt64(row, bKeys_.Offsets[0]) : KeyHash(row, bKeys_);
            uint32_t at = (integerKey_ ? IntegerKeyHash(key) : static_cast<uint32_t>(key)) & slotMask_;
            if (packed_ != nullptr) {
                fits = PackedFits(item, key);
                if (!fits) return false;
                __builtin_prefetch(&packed_[at], 1);
            } else {
                __builtin_prefetch(&slots_[at], 1);
            }
            Waiting& w = ring[added % kFetchAhead];
            if (added >= kFetchAhead) place(w.Item, w.Key, w.At);
            w = Waiting{item, key, at};
            ++added;
            return true;
        });
        if (!fits) return false;
        for (uint32_t i = added > kFetchAhead ? added - kFetchAhead : 0; i < added; ++i) {
            const Waiting& w = ring[i % kFetchAhead];
            place(w.Item, w.Key, w.At);
        }
        return true;
    };
    if (fill()) return true;
    // Whole slots, filled again from the start.
    LocalStoreFree(packed_);
    packed_ = nullptr;
    return AllocateSlots(n) && fill();
}

void JoinRun::FetchForProbe(FetchStage stage, const StoredRow* aRow) const {
    if (stage == FETCH_ROW) {
        __builtin_prefetch(aRow);
        __builtin_prefetch(reinterpret_cast<const char*>(aRow) + aKeys_.Offsets[0]);
        return;
    }
    if (KeyIsNull(aRow, aKeys_)) return;
    if (packed_ != nullptr) __builtin_prefetch(&packed_[ProbeSlot(aRow)]);
    else __builtin_prefetch(&slots_[ProbeSlot(aRow)]);
}

// A nested loop of one key column compares whole keys only with the B items whose filter mark
// is the A key's; a loop that meets one row of A compares every item as it is.
bool JoinRun::BuildFilter() {
    uint32_t n = ItemCount();
    uint64_t aSize = sa_ != nullptr ? sa_->Nodes.Count : aCount_;
    if (predicate_ || keyCount_ != 1 || aSize < 2 || n == 0 || !JoinKeyFilter::Handles(aKeys_.Classes[0], bKeys_.Classes[0]))
        return true;
    if (!filter_.Reserve(n)) return OutOfMemory();
    if (sb_ != nullptr) {
        filterItems_ = static_cast<const void**>(LocalStoreAlloc(size_t{n} * sizeof(const void*)));
        if (filterItems_ == nullptr) return OutOfMemory();
        uint32_t i = 0;
        for (RowNode* u = sb_->Nodes.First; u != nullptr && i < n; u = u->Next) filterItems_[i++] = u;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const StoredRow* row = sb_ != nullptr ? KeyRowOfItem(filterItems_[i]) : bRows_[i];
        filter_.Set(i, RowIsNull(row, bKeys_.Columns[0]) ? 0 : JoinKeyFilter::MarkOf(row, bKeys_.Offsets[0], bKeys_.Classes[0]));
    }
    return true;
}

// A unique or non-unique index of B's table on B's join column.
bool JoinRun::ChooseIndex() {
    if (keyCount_ != 1 || sb_ != nullptr || b_.Location != JOIN_WHOLE_TABLE) return false;
    int32_t kind = JoinIndexKind(bTable_, bKeys_.Columns[0]);
    if (kind == 0) return false;
    uniqueIndex_ = kind == 2 ? 1 : 0;
    method_ = INDEX;
    return true;
}

// The partners of an A row through B's index: the A value as a value record in the terms of
// B's column, each row the index gives checked again (keys hold texts to a zero byte and
// doubles to six decimals; 0.0 and -0.0 are two keys).
template <class Each>
bool JoinRun::IndexPartners(StoredRow* aRow, Each each) {
    uint32_t aClass = aKeys_.Classes[0], bClass = bKeys_.Classes[0];
    if (RowIsNull(aRow, aKeys_.Columns[0]) || aClass == SC_BLOB || aClass == SC_BOOL) return true;
    TokenRecord probes[2] = {};
    int probeCount = 1;
    if (bClass == SC_STRING) {
        if (aClass != SC_STRING) return true;
        uint32_t length;
        const char* text = RowGetVarData(aRow, aKeys_.Offsets[0], &length);
        uint32_t n = 0;
        while (n < length && text[n] != 0) ++n;
        probes[0].Type = TK_STRING_LITERAL;
        probes[0].Text = const_cast<char*>(text);
        probes[0].Length = n;
    } else {
        if (aClass == SC_STRING) return true;
        double d = aClass == SC_DOUBLE ? RowGetDouble(aRow, aKeys_.Offsets[0])
                                       : static_cast<double>(RowGetInt64(aRow, aKeys_.Offsets[0]));
        int64_t i = aClass == SC_DOUBLE ? 0 : RowGetInt64(aRow, aKeys_.Offsets[0]);
        if (bClass != SC_DOUBLE && aClass == SC_DOUBLE) {
            // No integer equals a fraction, and none lies beyond the 64-bit range.
            if (!(std::trunc(d) == d) || !(std::fabs(d) < 9.2e18)) return true;
            i = static_cast<int64_t>(d);
        }
        probes[0].Type = bClass == SC_DOUBLE ? TK_FLOAT_LITERAL : TK_INTEGER_LITERAL;
        probes[0].IntValue = i;
        probes[0].DoubleValue = d;
        if (bClass == SC_DOUBLE && d == 0) {
            probes[0].DoubleValue = 0.0;
            probes[1] = probes[0];
            probes[1].DoubleValue = -0.0;
            probeCount = 2;
        }
    }
    for (int p = 0; p < probeCount; ++p) {
        if (uniqueIndex_) {
            StoredRow* row = LookupUniqueKey(bTable_, bKeys_.Columns[0], ProbeOf(probes[p]));
            if (row != nullptr && KeysMatch(aRow, row) && !each(row)) return false;
            continue;
        }
        uint32_t count = 0;
        int error = 0;
        StoredRow** rows = LookupIndexRows(bTable_, bKeys_.Columns[0], ProbeOf(probes[p]), &count, &error);
        if (rows == nullptr && error != 0) return Fail(static_cast<uint32_t>(error));
        bool ok = true;
        for (uint32_t i = 0; ok && i < count; ++i)
            if (KeysMatch(aRow, rows[i])) ok = each(rows[i]);
        LocalStoreFree(rows);
        if (!ok) return false;
    }
    return true;
}

void JoinRun::ExchangeSides() {
    std::swap(a_, b_);
    std::swap(aSlot_, bSlot_);
    std::swap(aTable_, bTable_);
    std::swap(sa_, sb_);
    std::swap(aRows_, bRows_);
    std::swap(ownedA_, ownedB_);
    std::swap(aCount_, bCount_);
    std::swap(aKeys_, bKeys_);
}

// The predicate's equality hands its column and value back when the predicate is that one
// equality and its column is its side's only column in the code, so that its value depends on
// the other side alone. That side is made side B (an inner join may take either); each row of
// the other side then finds its partners among B's rows equal to the value: through B's index
// where lookups pay, else through a hash table of B's values once the pairs pass 5000, else
// as a restriction of B's table.
bool JoinRun::ChooseProbe() {
    const uintptr_t* end = c_.CodeEnd;
    const uintptr_t endWord = HandlerWord(OP_END), push = HandlerWord(OP_PUSH);
    const uintptr_t* top = *end == endWord ? end - 1 : end;
    if (top < c_.CodeStart || *top != HandlerWord(OP_EQ)) return false;
    if (aCount_ == 0 || bCount_ == 0) return false;
    auto uses = [&](uint32_t slot) {
        uint32_t n = 0;
        for (const uintptr_t* p = c_.CodeStart; p < end; ++p) {
            if (*p != push) continue;
            auto* t = reinterpret_cast<const TokenRecord*>(*++p);
            if (t != nullptr && t->Type == TK_IDENTIFIER && t->Slot == static_cast<int32_t>(slot)) ++n;
        }
        return n;
    };
    in_.SetCurrentRow(aSlot_, aRows_[0]);
    in_.SetCurrentRow(bSlot_, bRows_[0]);
    uintptr_t* stack = in_.StackTop;
    in_.Joins.ProbeMode = -1;
    int32_t ran = in_.RunCodeReset(c_.CodeStart);
    bool handedBack = ran != 0 && in_.Joins.ProbeMode == 1 && in_.StackTop == stack + 2;
    in_.Joins.ProbeMode = 0;
    if (ran == 0) return false;
    auto* value = reinterpret_cast<TokenRecord*>(in_.PopValue());
    auto* column = reinterpret_cast<TokenRecord*>(in_.PopValue());
    in_.StackTop = stack;
    if (!handedBack || value == nullptr || column == nullptr) return false;
    if (column->Slot == static_cast<int32_t>(aSlot_) && !keepA_ && !keepB_ && uses(aSlot_) == 1) ExchangeSides();
    if (column->Slot != static_cast<int32_t>(bSlot_) || uses(bSlot_) != 1) return false;
    probeSlot_ = bSlot_;
    probeColumn_ = column;
    method_ = PROBE;
    const uint64_t pairs = uint64_t{aCount_} * bCount_;
    const bool whole = b_.Location == JOIN_WHOLE_TABLE;
    const int32_t index = whole ? JoinIndexKind(bTable_, column->Column) : 0;
    if (index != 0 && (pairs < kJoinHashThreshold || IndexPays(aCount_, bCount_))) {
        // The restriction finds the rows through the index the column's record names.
        probeIndexKind_ = column->IndexKind;
        column->IndexKind = static_cast<uint32_t>(index);
        probeRestricts_ = true;
        return true;
    }
    if (pairs >= kJoinHashThreshold) return BuildProbeHash();
    probeRestricts_ = whole;
    if (!whole) method_ = LOOP;
    return true;
}

// The hash of a value as the comparisons see it: equal views hash alike, an integer and the
// double equal to it included; a text by its bytes up to a zero byte and its length.
uint64_t ViewHash(const ValueView& v) {
    auto mix = [](uint64_t x) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        return x * 0xC4CEB9FE1A85EC53ull;
    };
    switch (v.Kind) {
        case VIEW_INT:
            return mix(static_cast<uint64_t>(v.Int));
        case VIEW_DOUBLE: {
            const double d = v.Double;
            if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return mix(static_cast<uint64_t>(static_cast<int64_t>(d)));
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            return mix(bits ^ 0x5555555555555555ull);
        }
        case VIEW_TEXT: {
            uint64_t h = 0xCBF29CE484222325ull;
            for (uint32_t i = 0; i < v.Length && v.Text[i] != 0; ++i) h = (h ^ static_cast<uint8_t>(v.Text[i])) * 0x100000001B3ull;
            return mix(h ^ v.Length);
        }
        default:
            return 0;
    }
}

ValueView JoinRun::ProbeColumnView(const StoredRow* row) const {
    return ViewOfColumn(row, probeColumn_->Column, Interpreter::FieldOffsetOf(*probeColumn_),
                        Interpreter::StorageClassOf(*probeColumn_));
}

// B's rows by the value of the probed column, in B's order; NULL values and blobs equal
// nothing and stay out.
bool JoinRun::BuildProbeHash() {
    probeHash_ = true;
    if (!AllocateSlots(bCount_)) return false;
    const uint32_t cls = Interpreter::StorageClassOf(*probeColumn_);
    for (uint32_t i = 0; i < bCount_; ++i) {
        const StoredRow* row = bRows_[i];
        if (cls == SC_BLOB || RowIsNull(row, probeColumn_->Column)) continue;
        const uint64_t h = ViewHash(ProbeColumnView(row));
        uint32_t at = static_cast<uint32_t>(h) & slotMask_;
        while (slots_[at].Item != nullptr) at = (at + 1) & slotMask_;
        slots_[at] = HashSlot{row, static_cast<int64_t>(h)};
    }
    return true;
}

// Runs the predicate on the A row with its equality handing back its column and value.
TokenRecord* JoinRun::ProbeValue(StoredRow* aRow) {
    in_.SetCurrentRow(aSlot_, aRow);
    if (bCount_ > 0) in_.SetCurrentRow(bSlot_, bRows_[0]);
    uintptr_t* stack = in_.StackTop;
    in_.Joins.ProbeMode = -1;
    int32_t ran = in_.RunCodeReset(c_.CodeStart);
    bool handedBack = in_.Joins.ProbeMode == 1 && in_.StackTop == stack + 2;
    in_.Joins.ProbeMode = 0;
    if (ran == 0) return nullptr;
    if (!handedBack) {
        in_.StackTop = stack;
        Fail(ERR_INTERPRETER_OPERAND);
        return nullptr;
    }
    auto* value = reinterpret_cast<TokenRecord*>(in_.PopValue());
    in_.PopValue();
    return value;
}

template <class Each>
bool JoinRun::ProbePartners(RowNode* tuple, StoredRow* aRow, Each each) {
    TokenRecord* value = ProbeValue(aRow);
    if (value == nullptr) return false;
    if (value->Type == TK_NULL) return true;  // NULL equals nothing
    const int32_t type = value->Type;
    const bool literal = type == TK_INTEGER_LITERAL || type == TK_FLOAT_LITERAL || type == TK_STRING_LITERAL ||
                         type == TK_BOOLEAN_LITERAL;
    if (probeHash_ && literal) {
        // The value as the restriction would see it, compared with each row of its hash.
        const ValueView view = ViewOfValue(*value, Interpreter::StorageClassOf(*probeColumn_));
        if (view.Kind == VIEW_NONE) return true;
        const int64_t h = static_cast<int64_t>(ViewHash(view));
        for (uint32_t at = static_cast<uint32_t>(h) & slotMask_; slots_[at].Item != nullptr; at = (at + 1) & slotMask_) {
            const HashSlot& slot = slots_[at];
            if (slot.Key != h) continue;
            const StoredRow* row = static_cast<const StoredRow*>(slot.Item);
            if (ViewHolds(ProbeColumnView(row), view, TK_EQ) && !each(slot.Item)) return false;
        }
        return true;
    }
    if (!probeRestricts_) {
        // Another kind of value (a subselect's, an enclosing row's) against a list of B's rows:
        // every row is tested.
        for (uint32_t i = 0; i < bCount_; ++i) {
            int m = Match(tuple, aRow, bRows_[i]);
            if (m < 0) return false;
            if (m > 0 && !each(bRows_[i])) return false;
        }
        return true;
    }
    SlotRowList& list = in_.SlotRows[probeSlot_];
    ReleaseSlotRowList(list);
    if (!in_.PushValue(reinterpret_cast<uintptr_t>(probeColumn_)) || !in_.PushValue(reinterpret_cast<uintptr_t>(value)))
        return false;
    if (RestrictCompare(in_, TK_EQ) == 0) return false;
    for (uint32_t i = 0; i < list.Count; ++i)
        if (!each(list.Rows[i])) return false;
    return true;
}

template <class Each>
bool JoinRun::ForEachPartner(RowNode* tuple, StoredRow* aRow, Each each) {
    switch (method_) {
        case INDEX:
            return IndexPartners(aRow, each);
        case PROBE:
            return ProbePartners(tuple, aRow, each);
        case HASH: {
            if ((slots_ == nullptr && packed_ == nullptr) || KeyIsNull(aRow, aKeys_)) return true;
            if (packed_ != nullptr) {
                // Every key of B fits 32 bits: a wider one of A has no partner.
                const int64_t key = RowGetInt64(aRow, aKeys_.Offsets[0]);
                if (key < INT32_MIN || key > INT32_MAX) return true;
                const int32_t narrow = static_cast<int32_t>(key);
                for (uint32_t at = IntegerKeyHash(key) & slotMask_; packed_[at].Item != 0; at = (at + 1) & slotMask_)
                    if (packed_[at].Key == narrow && !each(PackedItem(packed_[at]))) return false;
                return true;
            }
            if (integerKey_) {
                const int64_t key = RowGetInt64(aRow, aKeys_.Offsets[0]);
                for (uint32_t at = IntegerKeyHash(key) & slotMask_; slots_[at].Item != nullptr; at = (at + 1) & slotMask_)
                    if (slots_[at].Key == key && !each(slots_[at].Item)) return false;
                return true;
            }
            const uint32_t hash = KeyHash(aRow, aKeys_);
            for (uint32_t at = hash & slotMask_; slots_[at].Item != nullptr; at = (at + 1) & slotMask_) {
                const HashSlot& slot = slots_[at];
                if (slot.Key == hash && KeysMatch(aRow, KeyRowOfItem(slot.Item)) && !each(slot.Item)) return false;
            }
            return true;
        }
        case LOOP:
            break;
    }
    if (!predicate_ && KeyIsNull(aRow, aKeys_)) return true;
    if (filter_.Ready()) {
        const void* const* items = sb_ != nullptr ? filterItems_ : reinterpret_cast<const void* const*>(bRows_);
        uint16_t mark = JoinKeyFilter::MarkOf(aRow, aKeys_.Offsets[0], aKeys_.Classes[0]);
        return filter_.Scan(mark, [&](uint32_t i) { return !KeysMatch(aRow, KeyRowOfItem(items[i])) || each(items[i]); });
    }
    auto test = [&](const void* item) -> int {
        int m = Match(tuple, aRow, item);
        if (m < 0) return -1;
        return m > 0 && !each(item) ? -1 : 0;
    };
    if (sb_ != nullptr) {
        for (RowNode* u = sb_->Nodes.First; u != nullptr; u = u->Next)
            if (test(u) < 0) return false;
    } else {
        for (uint32_t i = 0; i < bCount_; ++i)
            if (test(bRows_[i]) < 0) return false;
    }
    return true;
}

bool JoinRun::NewTarget() {
    uint32_t entry = kTupleSetEntries;
    for (uint32_t i = 0; i < kTupleSetEntries && entry == kTupleSetEntries; ++i)
        if (in_.TupleSets[i] == nullptr) entry = i;
    if (entry == kTupleSetEntries) return Fail(ERR_INTERPRETER_OPERAND);
    RowSet* set = NewRowSet();
    if (set == nullptr) return OutOfMemory();
    set->SlotCount = static_cast<int32_t>(in_.SlotCount);
    set->SlotTables[aSlot_] = aTable_;
    set->SlotTables[bSlot_] = bTable_;
    in_.TupleSets[entry] = set;
    target_ = set;
    return true;
}

void JoinRun::Absorb() {
    if (sb_ == nullptr) return;
    for (uint32_t s = 0; s < kMaxTableSlots; ++s)
        if (sb_->SlotTables[s] != nullptr) target_->SlotTables[s] = sb_->SlotTables[s];
    target_->NullSlotMask |= sb_->NullSlotMask;
    FreeRowSet(sb_);
    in_.TupleSets[b_.TupleSet] = nullptr;
    sb_ = nullptr;
}

// B's rows (its restricted list, its table, or its tuple set's tuples) that found no partner,
// each as a new tuple whose other slots hold their tables' null rows.
bool JoinRun::AddUnmatchedB() {
    auto add = [&](const void* item) {
        if (matched_.Has(item)) return true;
        RowNode* node = AllocRowNode(target_, perBlock_, payload_);
        if (node == nullptr) return OutOfMemory();
        ClearTupleRows(node, payload_);
        for (uint32_t s = 0; s < kMaxTableSlots && s * sizeof(StoredRow*) < payload_; ++s)
            if (target_->SlotTables[s] != nullptr) TupleRows(node)[s] = NullRowOf(target_->SlotTables[s]);
        PutPartner(node, item);
        ListAppend(&target_->Nodes, node);
        return true;
    };
    if (sb_ != nullptr) {
        for (RowNode* u = sb_->Nodes.First; u != nullptr; u = u->Next)
            if (!add(u)) return false;
    } else {
        for (uint32_t i = 0; i < bCount_; ++i)
            if (!add(bRows_[i])) return false;
    }
    return true;
}

// A and B in one tuple set: tuples whose rows do not match go. With JOIN_KEEP_A a tuple stands
// for its rows outside B's slot, the rows an earlier join kept: when no tuple of those rows
// matches, one of them stays with B's null row, wherever in the set their tuples stand.
// With JOIN_KEEP_B (a full join's further pair) the tuples that hold A's null row are B's rows
// unmatched by an earlier pair and stay as they are; each B row that loses all its tuples comes
// back once with A's null row, as the first pair's unmatched rows did.
bool JoinRun::Filter() {
    target_ = sa_;
    sb_ = nullptr;  // B's partner of each tuple is its own row in B's slot
    StoredRow* const aNull = NullRowOf(aTable_);
    StoredRow* const bNull = NullRowOf(bTable_);
    const uint32_t count = sa_->Nodes.Count;
    StoredRow** dropped = nullptr;
    uint32_t droppedCount = 0;
    if (keepB_ && count > 0) {
        dropped = static_cast<StoredRow**>(LocalStoreAlloc(size_t{count} * sizeof(StoredRow*)));
        if (dropped == nullptr) return OutOfMemory();
        dropped_ = dropped;
    }
    // Which tuples match, first, so that the rows A keeps are known before any tuple goes.
    TupleKeySet matchedKeys, nulledKeys;
    uint8_t* matches = nullptr;
    if (keepA_ && count > 0) {
        uint64_t kept = 0;
        for (uint32_t s = 0; s < kMaxTableSlots && s * sizeof(StoredRow*) < payload_; ++s)
            if (sa_->SlotTables[s] != nullptr && s != bSlot_) kept |= uint64_t{1} << s;
        matches = static_cast<uint8_t*>(LocalStoreAlloc(count));
        if (matches == nullptr) return OutOfMemory();
        filterMatches_ = matches;
        if (!matchedKeys.Reserve(count, kept) || !nulledKeys.Reserve(count, kept)) return OutOfMemory();
        uint32_t i = 0;
        for (RowNode* tuple = sa_->Nodes.First; tuple != nullptr && i < count; tuple = tuple->Next, ++i) {
            StoredRow* aRow = TupleRows(tuple)[aSlot_];
            matches[i] = 0;
            if (keepB_ && aRow == aNull) continue;
            int m = Match(tuple, aRow, TupleRows(tuple)[bSlot_]);
            if (m < 0) return false;
            if (m == 0) continue;
            matches[i] = 1;
            if (!matchedKeys.Has(tuple)) {
                matchedKeys.Add(tuple);
                ++c_.MatchedCount;
            }
        }
    }
    uint32_t i = 0;
    for (RowNode* tuple = sa_->Nodes.First; tuple != nullptr; ++i) {
        RowNode* next = tuple->Next;
        StoredRow* aRow = TupleRows(tuple)[aSlot_];
        StoredRow* bRow = TupleRows(tuple)[bSlot_];
        if (keepB_ && aRow == aNull) {
            matched_.Add(bRow);
            tuple = next;
            continue;
        }
        int m = matches != nullptr ? matches[i] : Match(tuple, aRow, bRow);
        if (m < 0) return false;
        if (m > 0) {
            if (matches == nullptr) ++c_.MatchedCount;
            if (keepB_) matched_.Add(bRow);
        } else {
            if (keepB_ && bRow != bNull) dropped[droppedCount++] = bRow;
            if (keepA_ && !matchedKeys.Has(tuple) && !nulledKeys.Has(tuple)) {
                TupleRows(tuple)[bSlot_] = bNull;
                nulledKeys.Add(tuple);
            } else {
                DropRowNode(sa_, tuple);
            }
        }
        tuple = next;
    }
    for (uint32_t d = 0; d < droppedCount; ++d) {
        if (matched_.Has(dropped[d])) continue;
        matched_.Add(dropped[d]);
        RowNode* node = AllocRowNode(target_, perBlock_, payload_);
        if (node == nullptr) return OutOfMemory();
        ClearTupleRows(node, payload_);
        for (uint32_t s = 0; s < kMaxTableSlots && s * sizeof(StoredRow*) < payload_; ++s)
            if (target_->SlotTables[s] != nullptr) TupleRows(node)[s] = NullRowOf(target_->SlotTables[s]);
        TupleRows(node)[bSlot_] = dropped[d];
        ListAppend(&target_->Nodes, node);
    }
    if (keepA_) sa_->NullSlotMask |= uint64_t{1} << aSlot_;
    if (keepB_) sa_->NullSlotMask |= uint64_t{1} << bSlot_;
    // Dropping tuples keeps each row once; the null rows an outer join puts in do not.
    if (keepA_ || keepB_) sa_->DistinctSlots = 0;
    return true;
}

// Each item of A meets at most one of B where B's key is unique in B's table and no row of
// B's table stands twice among B's items, so A's items keep their rows once each; the same
// the other way round. An outer join repeats null rows, a predicate may meet any rows.
uint64_t JoinRun::DistinctAfter() const {
    if (predicate_ || keepA_ || keepB_) return 0;
    auto uniqueKey = [&](const TableDescriptor* table, const SideKeys& keys) {
        for (uint32_t k = 0; k < keyCount_; ++k)
            if (JoinIndexKind(table, keys.Columns[k]) == 2) return true;
        return false;
    };
    const uint64_t aSlots = sa_ != nullptr ? sa_->DistinctSlots : uint64_t{1} << aSlot_;
    const uint64_t bSlots = sb_ != nullptr ? sb_->DistinctSlots : uint64_t{1} << bSlot_;
    uint64_t slots = 0;
    if (((bSlots >> bSlot_) & 1) != 0 && uniqueKey(bTable_, bKeys_)) slots |= aSlots;
    if (((aSlots >> aSlot_) & 1) != 0 && uniqueKey(aTable_, aKeys_)) slots |= bSlots;
    return slots;
}

bool JoinRun::Run() {
    if (sa_ != nullptr && sa_ == sb_) return Filter();
    const uint64_t distinct = DistinctAfter();
    if (sa_ != nullptr) {
        target_ = sa_;
        if (sb_ == nullptr) target_->SlotTables[bSlot_] = bTable_;
        const bool fetch = FetchesAhead();
        FetchAhead ahead(
            fetch ? sa_->Nodes.Last : nullptr, FETCH_ROW, [](RowNode* t) { return t->Prev; },
            [&](RowNode* t) { return TupleRows(t)[aSlot_]; },
            [&](FetchStage stage, const StoredRow* row) { FetchForProbe(stage, row); });
        for (RowNode* tuple = sa_->Nodes.Last; tuple != nullptr;) {
            RowNode* earlier = tuple->Prev;
            StoredRow* aRow = TupleRows(tuple)[aSlot_];
            if (fetch) ahead.Step();
            uint32_t found = 0;
            RowNode* after = tuple;
            bool ok = ForEachPartner(tuple, aRow, [&](const void* item) {
                if (keepB_) matched_.Add(item);
                if (found++ == 0) {
                    PutPartner(tuple, item);
                    return true;
                }
                RowNode* copy = AllocRowNode(sa_, perBlock_, payload_);
                if (copy == nullptr) return OutOfMemory();
                CopyTupleRows(copy, tuple, payload_);
                PutPartner(copy, item);
                ListInsertAfter(&sa_->Nodes, copy, after);
                after = copy;
                return true;
            });
            if (!ok) return false;
            if (found > 0) ++c_.MatchedCount;
            else if (keepA_) PutNullPartner(tuple);
            else DropRowNode(sa_, tuple);
            tuple = earlier;
        }
    } else {
        if (!NewTarget()) return false;
        StoredRow* walked = aRows_ == nullptr && aCount_ > 0 ? FirstRow(aTable_) : nullptr;
        // A's rows are near one another in a table or a list: the probes fetch from the slot on.
        const bool fetch = FetchesAhead();
        StoredRow** const listEnd = aRows_ != nullptr ? aRows_ + aCount_ : nullptr;
        auto fetchOne = [&](FetchStage stage, const StoredRow* row) { FetchForProbe(stage, row); };
        FetchAhead listAhead(
            fetch && aRows_ != nullptr && aCount_ > 0 ? aRows_ : nullptr, FETCH_SLOT,
            [&](StoredRow** at) { return at + 1 < listEnd ? at + 1 : nullptr; }, [](StoredRow** at) { return *at; },
            fetchOne);
        // A walk of A's table that fetches runs kFetchAhead rows ahead of the join, once: each
        // row's slot is fetched as the walk passes it, and the row waits in a ring for its turn.
        StoredRow* waiting[kFetchAhead] = {};
        const bool walkAhead = fetch && aRows_ == nullptr;
        for (uint32_t k = 0; walkAhead && k < kFetchAhead && walked != nullptr; ++k) {
            FetchForProbe(FETCH_SLOT, walked);
            waiting[k] = walked;
            walked = NextRow(aTable_, walked);
        }
        for (uint32_t i = 0; i < aCount_; ++i) {
            StoredRow* aRow = walked;
            if (aRows_ != nullptr) {
                aRow = aRows_[i];
            } else if (walkAhead) {
                aRow = waiting[i % kFetchAhead];
                if (aRow == nullptr) break;
                waiting[i % kFetchAhead] = walked;
                if (walked != nullptr) {
                    FetchForProbe(FETCH_SLOT, walked);
                    walked = NextRow(aTable_, walked);
                }
            } else if (aRow == nullptr) {
                break;
            } else {
                walked = NextRow(aTable_, aRow);
            }
            if (fetch) listAhead.Step();
            uint32_t found = 0;
            auto append = [&](const void* item, bool null) {
                RowNode* node = AllocRowNode(target_, perBlock_, payload_);
                if (node == nullptr) return OutOfMemory();
                ClearTupleRows(node, payload_);
                TupleRows(node)[aSlot_] = aRow;
                if (null) PutNullPartner(node);
                else PutPartner(node, item);
                ListAppend(&target_->Nodes, node);
                return true;
            };
            bool ok = ForEachPartner(nullptr, aRow, [&](const void* item) {
                if (keepB_) matched_.Add(item);
                ++found;
                return append(item, false);
            });
            if (!ok) return false;
            if (found > 0) ++c_.MatchedCount;
            else if (keepA_ && !append(nullptr, true)) return false;
        }
    }
    if (sb_ != nullptr) {
        for (uint32_t s = 0; s < kMaxTableSlots; ++s)
            if (sb_->SlotTables[s] != nullptr) target_->SlotTables[s] = sb_->SlotTables[s];
    }
    if (keepB_ && !(target_->NullSlotMask & (uint64_t{1} << bSlot_)) && !AddUnmatchedB()) return false;
    Absorb();
    target_->DistinctSlots = distinct;
    if (keepA_) target_->NullSlotMask |= uint64_t{1} << aSlot_;
    if (keepB_) target_->NullSlotMask |= uint64_t{1} << bSlot_;
    return true;
}

// The single column pair of the two references.
void OneKey(const TokenRecord& ref, SideKeys& keys) {
    keys.Columns[0] = ref.Column;
    keys.Offsets[0] = Interpreter::FieldOffsetOf(ref);
    keys.Classes[0] = Interpreter::StorageClassOf(ref);
}

bool JoinRun::Equi() {
    OneKey(*a_.Ref, aKeys_);
    OneKey(*b_.Ref, bKeys_);
    keyCount_ = 1;
    mixed_[0] = aKeys_.Classes[0] != bKeys_.Classes[0];
    if (sa_ != nullptr && sa_ == sb_) return PrepareRows() && Run();
    // Index lookups on B's column, where B holds enough rows more than A for them to pay;
    // else the pairs meet in a hash table over B, wherever the sides' rows stand, once a
    // nested loop would compare enough of them: the time grows with the rows, not with their
    // product.
    const bool many = uint64_t{a_.Size} * b_.Size >= kJoinHashThreshold;
    bool indexed = b_.Location == JOIN_WHOLE_TABLE && (!many || IndexPays(a_.Size, b_.Size)) && ChooseIndex();
    bool hash = !indexed && many;
    if (hash) method_ = HASH;
    if (!PrepareRows(!indexed && !(hash && b_.Location == JOIN_WHOLE_TABLE))) return false;
    if (hash && !BuildHash()) return false;
    if (method_ == LOOP && !BuildFilter()) return false;
    return Run();
}

bool JoinRun::MultiColumn() {
    // Byte i of each IntValue is the i-th pair's column + 1; side A's zero byte ends the list.
    uint64_t packedA = static_cast<uint64_t>(a_.Ref->IntValue), packedB = static_cast<uint64_t>(b_.Ref->IntValue);
    TableDescriptor* tables[2] = {a_.Ref->Descriptor, b_.Ref->Descriptor};
    for (uint32_t k = 0; k < kMaxJoinKeys; ++k) {
        uint32_t ca = static_cast<uint32_t>((packedA >> (8 * k)) & 0xFF), cb = static_cast<uint32_t>((packedB >> (8 * k)) & 0xFF);
        if (ca == 0) break;
        if (cb == 0 || ca > tables[0]->ColumnCount || cb > tables[1]->ColumnCount) return Fail(ERR_INTERPRETER_OPERAND);
        aKeys_.Columns[k] = ca - 1;
        bKeys_.Columns[k] = cb - 1;
        aKeys_.Offsets[k] = tables[0]->FieldOffsets[ca - 1];
        bKeys_.Offsets[k] = tables[1]->FieldOffsets[cb - 1];
        aKeys_.Classes[k] = tables[0]->StorageClasses[ca - 1];
        bKeys_.Classes[k] = tables[1]->StorageClasses[cb - 1];
        mixed_[k] = aKeys_.Classes[k] != bKeys_.Classes[k];
        keyCount_ = k + 1;
    }
    if (keyCount_ == 0) return Fail(ERR_INTERPRETER_OPERAND);
    if (sa_ != nullptr && sa_ == sb_) return PrepareRows() && Run();
    // No tuple to extend: the set still takes B's slot, so no later step crosses B's rows in.
    if (sa_ != nullptr && sa_->Nodes.Count == 0 && !keepB_) return PrepareRows() && Run();
    // Rows inserted in the open transaction join as committed ones do.
    method_ = HASH;
    if (!PrepareRows(b_.Location != JOIN_WHOLE_TABLE) || !BuildHash()) return false;
    return Run();
}

bool JoinRun::Predicate() {
    predicate_ = true;
    if (!PrepareRows()) return false;
    // Without a tuple set on either side, an equality may find the partners by its value.
    if (sa_ == nullptr && sb_ == nullptr && !ChooseProbe() && in_.RunError != 0) return false;
    bool ok = Run();
    if (probeRestricts_) ReleaseSlotRowList(in_.SlotRows[probeSlot_]);
    if (probeIndexKind_ >= 0) probeColumn_->IndexKind = static_cast<uint32_t>(probeIndexKind_);
    in_.Joins.ProbeMode = 0;
    return ok;
}

}  // namespace

int32_t JoinIndexKind(const TableDescriptor* table, uint32_t column) {
    // The table's own index sets decide: the builder marks no index kind on join columns.
    if (table == nullptr || column >= table->ColumnCount) return 0;
    uint32_t cls = table->StorageClasses[column];
    if (cls != SC_INT64 && cls != SC_COUNTER && cls != SC_DOUBLE && cls != SC_STRING) return 0;
    if (ColumnSetHas(table->UniqueSet, column)) return 2;
    if (ColumnSetHas(table->MultiSet, column)) return 3;
    return 0;
}

bool ExecEquiJoin(Interpreter& in, JoinCandidate& c) {
    JoinRun run(in, c);
    return run.Equi();
}

bool ExecMultiColumnEquiJoin(Interpreter& in, JoinCandidate& c) {
    JoinRun run(in, c);
    return run.MultiColumn();
}

bool ExecPredicateJoin(Interpreter& in, JoinCandidate& c) {
    JoinRun run(in, c);
    return run.Predicate();
}

}  // namespace qarn
