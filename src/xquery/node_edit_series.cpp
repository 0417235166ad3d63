// The node edits of one handler as a series (see node_edit_series.h).
//
// The composed row changes are one map by address. A row that stood at an address when the
// series began and has moved since is "moved" there, with its image: where it is now, null
// when it is gone. A row an edit rebuilt also gives its new address the origin it stands for;
// an origin is checked against that row's image when it is read, since a later change of the
// origin leaves the entry of the address it left behind. A change of a row that is neither a
// row of the series' start nor the image of one (a row an edit linked, never in a pointer)
// changes nothing.
#include "xquery/node_edit_series.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "xquery/node_editing.h"

namespace qarn {

struct NodeEditSeries::Entry {
    const StoredRow* Key;  // null: empty
    StoredRow* Image;
    const StoredRow* Origin;
    uint8_t Moved;
    uint8_t HasOrigin;
};

namespace {

constexpr uint32_t kFirstEntries = 256;

uint32_t HomeOf(const StoredRow* row, uint32_t mask) {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(row));
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32) & mask;
}

// Every row pointer of the interpreter that an edit's changes are followed in.
template <class Visit>
void ForEachRowPointer(Interpreter& in, Visit visit) {
    for (NodeListState& list : in.Xml.NodeLists)
        for (uint32_t i = 0; i < list.Count; ++i) visit(list.Data[i]);
    for (SlotRowList& list : in.SlotRows)
        for (uint32_t i = 0; i < list.Count; ++i) visit(list.Rows[i]);
    for (StoredRow*& row : in.RowPointers) visit(row);
    if (in.ResultSet != nullptr && in.ResultSet->Projected == 0) {
        const uint32_t slots = in.TuplePayloadSize / static_cast<uint32_t>(sizeof(StoredRow*));
        for (RowNode* node = in.ResultSet->Nodes.First; node != nullptr; node = node->Next)
            for (uint32_t s = 0; s < slots; ++s) visit(TupleRows(node)[s]);
    }
}

// One edit's changes followed at once.
void FollowNow(Interpreter& in, RowChange* changes, uint32_t count) {
    if (count == 0) return;
    RowChange* begin = changes;
    RowChange* end = changes + count;
    auto key = [](const StoredRow* row) { return reinterpret_cast<uintptr_t>(row); };
    std::sort(begin, end, [&](const RowChange& a, const RowChange& b) { return key(a.Old) < key(b.Old); });
    ForEachRowPointer(in, [&](StoredRow*& row) {
        if (row == nullptr) return;
        const RowChange* found = std::lower_bound(
            begin, end, row, [&](const RowChange& change, const StoredRow* r) { return key(change.Old) < key(r); });
        if (found != end && found->Old == row) row = found->New;
    });
}

}  // namespace

NodeEditSeries::NodeEditSeries(Interpreter& in) : in_(in) {
    if (in_.Xml.EditSeries != nullptr) return;
    in_.Xml.EditSeries = this;
    open_ = true;
}

NodeEditSeries::~NodeEditSeries() { End(); }

void NodeEditSeries::NameTarget(const StoredRow* target, StoredRow* parent) {
    target_ = target;
    targetParent_ = parent;
}

void NodeEditSeries::End() {
    if (!open_) return;
    Number();
    Follow();
    // The entries go with the series: nothing need empty them first.
    std::free(names_);
    names_ = nullptr;
    nameCapacity_ = 0;
    std::free(entries_);
    entries_ = nullptr;
    mask_ = used_ = 0;
    target_ = nullptr;
    in_.Xml.EditSeries = nullptr;
    open_ = false;
}

bool NodeEditSeries::KnownParent(Interpreter& in, const StoredRow* target, StoredRow** parent) {
    const NodeEditSeries* series = in.Xml.EditSeries;
    if (series == nullptr || series->target_ == nullptr || series->target_ != target) return false;
    *parent = series->targetParent_;
    return true;
}

void NodeEditSeries::BeginEdit(Interpreter& in, const TableDescriptor* table, bool siblingForm,
                               const StoredRow* parent) {
    NodeEditSeries* series = in.Xml.EditSeries;
    if (series == nullptr || series->nameCount_ == 0) return;
    if (!siblingForm || table != series->table_ || parent != series->parent_) series->Number();
}

void NodeEditSeries::Renumber(Interpreter& in, const TableDescriptor* table, StoredRow* parent, int64_t level,
                              int64_t nameId) {
    NodeEditSeries* series = in.Xml.EditSeries;
    if (series == nullptr) {
        RenumberNodeName(table, parent, level, nameId);
        return;
    }
    if (series->nameCount_ != 0 && (table != series->table_ || parent != series->parent_)) series->Number();
    series->table_ = table;
    series->parent_ = parent;
    for (uint32_t i = 0; i < series->nameCount_; ++i)
        if (series->names_[i].Level == level && series->names_[i].Token == nameId) return;
    if (series->nameCount_ == series->nameCapacity_) {
        const uint32_t capacity = series->nameCapacity_ == 0 ? 16 : series->nameCapacity_ * 2;
        auto* grown = capacity > (1u << 24) ? nullptr
                                            : static_cast<WaitingName*>(std::realloc(series->names_, capacity * sizeof(WaitingName)));
        if (grown == nullptr) {
            series->Number();
            RenumberNodeName(table, parent, level, nameId);
            return;
        }
        series->names_ = grown;
        series->nameCapacity_ = capacity;
    }
    series->names_[series->nameCount_++] = WaitingName{level, nameId};
}

void NodeEditSeries::FollowRowChanges(Interpreter& in, RowChange* changes, uint32_t count) {
    if (count == 0) return;
    NodeEditSeries* series = in.Xml.EditSeries;
    if (series != nullptr && series->Compose(changes, count)) return;
    // Without a series, or with one that cannot grow: what it holds is followed first.
    if (series != nullptr) {
        series->Follow();
        series->Forget();
    }
    FollowNow(in, changes, count);
}

void NodeEditSeries::Number() {
    for (uint32_t i = 0; i < nameCount_; ++i) RenumberNodeName(table_, parent_, names_[i].Level, names_[i].Token);
    nameCount_ = 0;
    table_ = nullptr;
    parent_ = nullptr;
}

void NodeEditSeries::Follow() {
    if (used_ != 0) {
        ForEachRowPointer(in_, [&](StoredRow*& row) {
            if (row == nullptr) return;
            const Entry* entry = Find(row);
            if (entry != nullptr && entry->Moved != 0) row = entry->Image;
        });
    }
}

bool NodeEditSeries::Compose(const RowChange* changes, uint32_t count) {
    // Room for every entry the changes add, so that none is refused halfway.
    while ((uint64_t{used_} + 2 * uint64_t{count}) * 2 > uint64_t{mask_} + 1 || entries_ == nullptr)
        if (!Grow()) return false;
    // The rows the changes reach, all read before any is written: each pointer follows one
    // change of an edit.
    const StoredRow** origins = static_cast<const StoredRow**>(std::malloc(size_t{count} * sizeof(StoredRow*)));
    if (origins == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const StoredRow* old = changes[i].Old;
        const Entry* at = Find(old);
        const StoredRow* origin = nullptr;
        if (at != nullptr && at->HasOrigin != 0) {
            const Entry* from = Find(at->Origin);
            if (from != nullptr && from->Moved != 0 && from->Image == old) origin = at->Origin;
        }
        if (origin == nullptr && (at == nullptr || at->Moved == 0)) origin = old;
        origins[i] = origin;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (origins[i] == nullptr) continue;
        Entry* from = Add(origins[i]);
        from->Moved = 1;
        from->Image = changes[i].New;
        if (changes[i].New != nullptr) {
            Entry* to = Add(changes[i].New);
            to->Origin = origins[i];
            to->HasOrigin = 1;
        }
    }
    std::free(origins);
    return true;
}

NodeEditSeries::Entry* NodeEditSeries::Find(const StoredRow* row) const {
    if (entries_ == nullptr || row == nullptr) return nullptr;
    for (uint32_t i = HomeOf(row, mask_);; i = (i + 1) & mask_) {
        if (entries_[i].Key == row) return &entries_[i];
        if (entries_[i].Key == nullptr) return nullptr;
    }
}

NodeEditSeries::Entry* NodeEditSeries::Add(const StoredRow* row) {
    uint32_t i = HomeOf(row, mask_);
    while (entries_[i].Key != nullptr && entries_[i].Key != row) i = (i + 1) & mask_;
    if (entries_[i].Key == nullptr) {
        entries_[i] = Entry{row, nullptr, nullptr, 0, 0};
        ++used_;
    }
    return &entries_[i];
}

bool NodeEditSeries::Grow() {
    const uint64_t count = entries_ == nullptr ? kFirstEntries : (uint64_t{mask_} + 1) * 2;
    if (count > (uint64_t{1} << 30)) return false;
    auto* fresh = static_cast<Entry*>(std::calloc(static_cast<size_t>(count), sizeof(Entry)));
    if (fresh == nullptr) return false;
    Entry* old = entries_;
    const uint32_t oldCount = old == nullptr ? 0 : mask_ + 1;
    entries_ = fresh;
    mask_ = static_cast<uint32_t>(count - 1);
    used_ = 0;
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (old[i].Key == nullptr) continue;
        *Add(old[i].Key) = old[i];
    }
    std::free(old);
    return true;
}

void NodeEditSeries::Forget() {
    if (entries_ != nullptr) std::memset(entries_, 0, (size_t{mask_} + 1) * sizeof(Entry));
    used_ = 0;
}

}  // namespace qarn
