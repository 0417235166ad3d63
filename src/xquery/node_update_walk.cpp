// The tuple walk of the node update statements, and the sibling numbering and parent search
// their edits share (see node_update_walk.h).
#include "xquery/node_update_walk.h"

#include <algorithm>
#include <cstring>

#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xml/xml_table.h"

namespace qarn {

bool PopPathOperandList(Interpreter& in, PathList* out) {
    if (!PopPathList(in, out->Paths, &out->Count)) return false;
    if (!IsXmlTable(out->Table())) return in.Fail(ERR_INTERPRETER_OPERAND);
    return true;
}

RowNumberMap::~RowNumberMap() { LocalStoreFree(Entries_); }

namespace {
uint32_t HashRow(const StoredRow* row, uint32_t capacity) {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(row));
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h) & (capacity - 1);
}
}  // namespace

int64_t RowNumberMap::Find(const StoredRow* row) const {
    if (Capacity_ == 0) return -1;
    for (uint32_t i = HashRow(row, Capacity_);; i = (i + 1) & (Capacity_ - 1)) {
        if (Entries_[i].Row == nullptr) return -1;
        if (Entries_[i].Row == row) return Entries_[i].Number;
    }
}

bool RowNumberMap::Grow() {
    const uint64_t capacity = Capacity_ == 0 ? 64 : uint64_t{Capacity_} * 2;
    if (capacity * sizeof(Entry) > 0x7FFF0000u) return false;
    auto* entries = static_cast<Entry*>(LocalStoreAlloc(static_cast<size_t>(capacity * sizeof(Entry))));
    if (entries == nullptr) return false;
    std::memset(entries, 0, static_cast<size_t>(capacity * sizeof(Entry)));
    for (uint32_t i = 0; i < Capacity_; ++i) {
        if (Entries_[i].Row == nullptr) continue;
        uint32_t j = HashRow(Entries_[i].Row, static_cast<uint32_t>(capacity));
        while (entries[j].Row != nullptr) j = (j + 1) & static_cast<uint32_t>(capacity - 1);
        entries[j] = Entries_[i];
    }
    LocalStoreFree(Entries_);
    Entries_ = entries;
    Capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

void RowNumberMap::Clear() {
    LocalStoreFree(Entries_);
    Entries_ = nullptr;
    Capacity_ = 0;
    Count_ = 0;
}

bool RowNumberMap::Add(const StoredRow* row, uint32_t number) {
    // At most half full, so a probe always ends at an empty entry.
    if ((Count_ + 1) * 2 > Capacity_ && !Grow()) return false;
    uint32_t i = HashRow(row, Capacity_);
    while (Entries_[i].Row != nullptr && Entries_[i].Row != row) i = (i + 1) & (Capacity_ - 1);
    if (Entries_[i].Row == nullptr) ++Count_;
    Entries_[i] = Entry{row, number};
    return true;
}

NodeUpdateWalk::NodeUpdateWalk(Interpreter& in, const PathList& target)
    : In_(in), Target_(target), Table_(target.Table()), KeysKeptAtStart_(EditsKeepKeys(Table_)) {
    RestorePersistent_ = (Table_->KindFlags & TABLE_KIND_PERSISTENT_XML) != 0;
    Put(Table_->KindFlags, Table_->KindFlags & ~static_cast<uint32_t>(TABLE_KIND_PERSISTENT_XML));
    // The edits' walks to the neighbours of their rows' keys may pass the table's rows twice
    // over before a rebuild of the keys costs less.
    const uint64_t rows = uint64_t{Table_->Committed.Count} + Table_->PendingInsert.Count;
    In_.Xml.KeySearch = NodeKeySearch{true, 2 * rows + 4096};
}

void NodeUpdateWalk::Retarget(const PathList& target) {
    Target_ = target;
    Handled_.Clear();
}

NodeUpdateWalk::~NodeUpdateWalk() {
    for (uint32_t i = 0; i < Groups_.Count(); ++i) LocalStoreFree(Groups_[i].Value.Text);
    In_.Xml.KeySearch = NodeKeySearch{};
}

bool NodeUpdateWalk::AddTargetsFromNodeList(uint32_t group, bool perTuple, uint32_t* added) {
    const NodeListState& list = In_.Xml.NodeListAt(In_.Xml.NodeListPair);
    Taken_.Clear();
    for (uint32_t i = 0; i < list.Count; ++i) {
        StoredRow* row = list.Data[i];
        if (const int64_t index = TargetIndex_.Find(row); index >= 0) {
            // A tuple that gives no new nodes (an empty path, LET variable or subselect) yields
            // its target to a later one that does.
            const uint32_t taken = static_cast<uint32_t>(index);
            if (perTuple && !Groups_[Targets_[taken].Group].BringsNodes && !Taken_.Append(taken))
                return In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
            continue;
        }
        if (!TargetIndex_.Add(row, Targets_.Count()) || !Targets_.Append(UpdateTarget{row, group, 0, nullptr, nullptr}))
            return In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        ++*added;
    }
    return true;
}

bool NodeUpdateWalk::AddSourcesFromNodeList(UpdateGroup& group) {
    const NodeListState& list = In_.Xml.NodeListAt(In_.Xml.NodeListPair + 1);
    group.SourceFirst = Sources_.Count();
    for (uint32_t i = 0; i < list.Count; ++i)
        if (!Sources_.Append(list.Data[i])) return In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    group.SourceCount = list.Count;
    group.BringsNodes = list.Count != 0;
    return true;
}

bool NodeUpdateWalk::LoadSourcesToNodeList(const UpdateGroup& group) {
    In_.Xml.ResetNodeLists();
    for (uint32_t i = 0; i < group.SourceCount; ++i)
        if (!AppendNodeList(In_, In_.Xml.NodeListPair + 1, Sources_[group.SourceFirst + i])) return false;
    return true;
}

bool NodeUpdateWalk::KeepValue(UpdateGroup& group, const TokenRecord* value) {
    UpdateValue& kept = group.Value;
    if (value == nullptr) return In_.Fail(ERR_INTERPRETER_OPERAND);
    kept.Type = value->Type;
    kept.Int = value->IntValue;
    kept.Double = value->DoubleValue;
    if (value->Type == TK_NULL || value->Type == TK_INTEGER_LITERAL || value->Type == TK_FLOAT_LITERAL ||
        value->Type == TK_BOOLEAN_LITERAL)
        return true;
    // Every other kind is written as its text.
    kept.Length = value->Text != nullptr ? value->Length : 0;
    kept.Text = static_cast<char*>(LocalStoreAlloc(size_t{kept.Length} + 1));
    if (kept.Text == nullptr) return In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    if (kept.Length != 0) std::memcpy(kept.Text, value->Text, kept.Length);
    kept.Text[kept.Length] = 0;
    return true;
}

namespace {

// The rows met so far in a pass from the head, as the parents of the next row need them; what
// the edits' parents need only when asked for.
class OpenLevels {
public:
    explicit OpenLevels(bool editParents) : edits_(editParents) {}
    // The nearest element one level up (FindParentRow).
    StoredRow* Parent(StoredRow* row, int64_t level, const TableDescriptor* table) const {
        if (level <= 1) return nullptr;
        return level <= kXmlMaxDepth + 1 ? element_[level - 1] : FindParentRow(table, row);
    }
    // The parent as the edits find it (ParentElement): the last row met of a LEVEL below, or
    // when that is an attribute, the row before its run of attributes. That walk back ends at
    // the head of the row's list (the rows a transaction inserted are a list of their own).
    StoredRow* EditParent(StoredRow* row, int64_t level, bool listHead, const TableDescriptor* table) const {
        if (level <= 1 || listHead) return nullptr;
        if (level > kXmlMaxDepth + 1 || outside_) return ParentElement(StoreOf(table), row);
        uint64_t rank = floor_;
        int64_t at = -1;
        for (int64_t l = 0; l < level; ++l)
            if (rank_[l] > rank) {
                rank = rank_[l];
                at = l;
            }
        if (at != level - 1) return nullptr;
        StoredRow* before = last_[at];
        while (before != nullptr && NodeIsAttribute(before) && NodeLevel(before) == at) before = PrevRow(table, before);
        return before != nullptr && NodeLevel(before) == at && !NodeIsAttribute(before) ? before : nullptr;
    }
    void Pass(StoredRow* row, int64_t level, bool attribute, bool listHead, uint64_t rank) {
        if (!attribute && level >= 1 && level <= kXmlMaxDepth) element_[level] = row;
        if (!edits_) return;
        if (listHead) {
            floor_ = rank - 1;
            outside_ = false;
        }
        if (level < 0 || level > kXmlMaxDepth) {
            outside_ = true;
            return;
        }
        last_[level] = row;
        rank_[level] = rank;
    }

private:
    StoredRow* element_[kXmlMaxDepth + 1] = {};
    StoredRow* last_[kXmlMaxDepth + 1] = {};
    uint64_t rank_[kXmlMaxDepth + 1] = {};
    uint64_t floor_ = 0;    // the rank before the head of the list the pass is in
    bool outside_ = false;  // a LEVEL beyond the arrays was met in that list
    bool edits_;
};

}  // namespace

bool NodeUpdateWalk::Order(bool editParents) {
    const uint32_t count = Targets_.Count();
    if (count == 1) {
        Targets_[0].Parent = FindParentRow(Table_, Targets_[0].Row);
        if (editParents) Targets_[0].EditParent = ParentElement(StoreOf(Table_), Targets_[0].Row);
    }
    if (count < 2) return true;
    // One pass from the head ranks the targets and keeps what it met at each level, the
    // parents of a target one level below; it ends once all of them are found. Walking back
    // from each target to its parent instead would pass its earlier siblings every time.
    const TableStore store = StoreOf(Table_);
    OpenLevels open(editParents);
    uint64_t rank = 0;
    uint32_t found = 0;
    for (StoredRow* row = store.FirstRow(Table_); row != nullptr && found < count; row = store.NextRow(Table_, row)) {
        ++rank;
        const int64_t level = NodeLevel(row);
        const bool listHead = LinkOfRow(row)->Prev == 0;
        const int64_t index = TargetIndex_.Find(row);
        if (index >= 0) {
            UpdateTarget& target = Targets_[static_cast<uint32_t>(index)];
            target.Order = rank;
            target.Parent = open.Parent(row, level, Table_);
            if (editParents) target.EditParent = open.EditParent(row, level, listHead, Table_);
            ++found;
        }
        open.Pass(row, level, NodeIsAttribute(row), listHead, rank);
    }
    UpdateTarget* targets = Targets_.Data();
    std::stable_sort(targets, targets + count,
                     [](const UpdateTarget& a, const UpdateTarget& b) { return a.Order > b.Order; });
    // The index follows the targets to their new places.
    for (uint32_t i = 0; i < count; ++i)
        if (!TargetIndex_.Add(targets[i].Row, i)) return In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    return true;
}

void NodeUpdateWalk::PrepareKeys() {
    // Each row an edit keeps the keys of costs some three times what a rebuild spends on it:
    // edits of a good part of a large table are cheaper with the keys made again at once.
    const uint64_t rows = uint64_t{Table_->Committed.Count} + Table_->PendingInsert.Count;
    const uint64_t targets = Targets_.Count();
    if (!EditsKeepKeys(Table_) || (targets >= kTargetsKeyedAtOnce && targets * 8 > rows)) ClearKeys();
}

void NodeUpdateWalk::ClearKeys() {
    if (KeysCleared_) return;
    TableStore store = StoreOf(Table_);
    qarn::ClearIndexKeys(store, Table_);
    KeysCleared_ = true;
}

int32_t NodeUpdateWalk::Finish(bool ok, bool keepTuples) {
    // The edits take the keys away themselves when they cannot keep them (AddNodeKeysInPlace).
    if (KeysCleared_ || (KeysKeptAtStart_ && !NodeKeyPlacesKept(Table_))) {
        int error = 0;
        if (!ReindexNodeRows(Table_, &error) && ok) ok = In_.Fail(static_cast<uint32_t>(error));
        KeysCleared_ = false;
    }
    if (RestorePersistent_) Put(Table_->KindFlags, Table_->KindFlags | TABLE_KIND_PERSISTENT_XML);
    RestorePersistent_ = false;
    In_.Xml.KeySearch = NodeKeySearch{};
    // Names and rows changed: an array built before holds the old names.
    In_.Xml.TokenArrays.Forget(Table_);
    if (!keepTuples) DropResultSet(In_);
    In_.Xml.ResetNodeLists();
    if (!ok && In_.RunError == 0) In_.RunError = ERR_INTERPRETER_OPERAND;
    return ok ? 1 : 0;
}

bool EditsKeepKeys(const TableDescriptor* table) { return NodeKeyPlacesKept(table) && HasOnlyNodeKeys(table); }

StoredRow* FindParentRow(const TableDescriptor* table, const StoredRow* node) {
    const int64_t level = NodeLevel(node) - 1;
    if (level <= 0) return nullptr;
    for (StoredRow* row = PrevRow(table, node); row != nullptr; row = PrevRow(table, row))
        if (NodeLevel(row) == level && !NodeIsAttribute(row)) return row;
    return nullptr;
}

StoredRow* OwnerElement(const TableDescriptor* table, const StoredRow* attribute) {
    for (StoredRow* row = PrevRow(table, attribute); row != nullptr; row = PrevRow(table, row))
        if (!NodeIsAttribute(row)) return row;
    return nullptr;
}

bool CopyNodeName(Interpreter& in, const char* text, uint32_t length, char* out) {
    if (text == nullptr || length == 0) return in.Fail(ERR_NODE_NAME_EMPTY);
    if (length > kMaxNodeNameLength) return in.Fail(ERR_NODE_NAME_TOO_LONG);
    std::memcpy(out, text, length);
    out[length] = 0;
    return true;
}

}  // namespace qarn
