// Node editing: renaming a node, and replacing a node or its children or inserting nodes
// into, before or after a node of an XmlTable, from row copies of the table itself, from the
// top nodes of another table in node list 1, or from the nodes of a LET variable (see
// node_editing.h). Each edit first builds every row it will link and checks every PATH and
// attribute it would write, so a refused edit leaves the rows as they were; only then does it
// take rows out, link the new ones and number the new top nodes among their siblings.
#include "xquery/node_editing.h"

#include <charconv>
#include <cstddef>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "storage/local_store.h"
#include "storage/node_key_places.h"
#include "storage/node_rows.h"
#include "storage/region_journal.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xml/token_array.h"
#include "xml/xml_table.h"
#include "xquery/let_nodes.h"
#include "xquery/node_copy_list.h"
#include "xquery/node_edit_series.h"

namespace qarn {
namespace {

enum EditForm { EDIT_CHILDREN, EDIT_NODE, EDIT_INTO, EDIT_BEFORE, EDIT_AFTER };

// A source's PATH below its top node and the prefix it goes under are each a PATH; the joined
// text is checked against the table's limit before a row is built from it.
constexpr uint32_t kJoinedPathBytes = 2 * kMaxNodePathLength + 32;
// Depths below a source's top node: deeper ones cannot have a PATH within the limit.
constexpr uint32_t kMaxSourceDepth = kMaxNodePathLength;

// Node rows are placed on the committed list, so the edits walk its links.
StoredRow* After(const TableStore& store, const StoredRow* row) {
    return store.RowAt(LinkOfRow(const_cast<StoredRow*>(row))->Next);
}
StoredRow* Before(const TableStore& store, const StoredRow* row) {
    return store.RowAt(LinkOfRow(const_cast<StoredRow*>(row))->Prev);
}

bool IsAttributeAt(const StoredRow* row, int64_t level) { return NodeIsAttribute(row) && NodeLevel(row) == level; }

// The last attribute row of an element, or the element when it has none.
StoredRow* LastAttribute(const TableStore& store, StoredRow* element) {
    const int64_t level = NodeLevel(element);
    StoredRow* last = element;
    for (StoredRow* row = After(store, element); row != nullptr && IsAttributeAt(row, level); row = After(store, row))
        last = row;
    return last;
}

// The last row of a node's subtree; an attribute's subtree is the attribute alone.
StoredRow* SubtreeLast(const TableStore& store, StoredRow* node) {
    if (NodeIsAttribute(node)) return node;
    const int64_t level = NodeLevel(node);
    StoredRow* last = LastAttribute(store, node);
    for (StoredRow* row = After(store, last); row != nullptr && NodeLevel(row) > level; row = After(store, row))
        last = row;
    return last;
}

StoredRow* OwnerElement(const TableStore& store, const StoredRow* attribute) {
    const int64_t level = NodeLevel(attribute);
    StoredRow* row = Before(store, attribute);
    while (row != nullptr && IsAttributeAt(row, level)) row = Before(store, row);
    return row != nullptr && NodeLevel(row) == level ? row : nullptr;
}

}  // namespace

StoredRow* ParentElement(const TableStore& store, const StoredRow* element) {
    const int64_t level = NodeLevel(element);
    if (level <= 1) return nullptr;
    StoredRow* row = Before(store, element);
    while (row != nullptr && NodeLevel(row) >= level) row = Before(store, row);
    while (row != nullptr && IsAttributeAt(row, level - 1)) row = Before(store, row);
    return row != nullptr && NodeLevel(row) == level - 1 && !NodeIsAttribute(row) ? row : nullptr;
}

namespace {

void WriteNumber(StoredRow* row, size_t offset, int64_t value) {
    Keep(reinterpret_cast<uint8_t*>(row) + offset, sizeof value);
    std::memcpy(reinterpret_cast<uint8_t*>(row) + offset, &value, sizeof value);
}

uint32_t Decimal(uint64_t value, char* out) {
    return static_cast<uint32_t>(std::to_chars(out, out + 20, value).ptr - out);
}

// Bytes a PATH may take in its row's block without a rebuild. A row that BuildNodeRow made
// with a VALUE tells where its PATH block ends; of any other row only the length of its
// present PATH is known to fit.
uint32_t PathRoom(const StoredRow* row, uint32_t length) {
    const auto* fields = reinterpret_cast<const NodeRow*>(row);
    if (fields->PathBlock == kNodePathBlockOffset && !RowIsNull(row, XML_VALUE) &&
        fields->ValueBlock >= kNodePathBlockOffset + 8)
        return static_cast<uint32_t>(fields->ValueBlock - kNodePathBlockOffset - sizeof(uint32_t) - 1);
    return length;
}

void WritePathInPlace(StoredRow* row, const char* path, uint32_t length) {
    uint8_t* block = reinterpret_cast<uint8_t*>(row) + reinterpret_cast<const NodeRow*>(row)->PathBlock;
    Keep(block, sizeof length + length + 1);
    std::memcpy(block, &length, sizeof length);
    std::memmove(block + sizeof length, path, length);
    block[sizeof length + length] = 0;
}

// A growable array in the local heap; Reserve before a change that must not fail halfway.
template <class T>
struct HeapArray {
    T* Items = nullptr;
    uint32_t Count = 0;
    uint32_t Capacity = 0;

    HeapArray() = default;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() {
        if (Items != nullptr) LocalStoreFree(Items);
    }
    bool Reserve(uint32_t wanted) {
        if (wanted <= Capacity) return true;
        uint64_t capacity = Capacity == 0 ? 16 : uint64_t{Capacity} * 2;
        while (capacity < wanted) capacity *= 2;
        if (capacity * sizeof(T) > 0x7FFFFF00u) return false;
        T* grown = static_cast<T*>(LocalStoreRealloc(Items, static_cast<size_t>(capacity * sizeof(T))));
        if (grown == nullptr) return false;
        Items = grown;
        Capacity = static_cast<uint32_t>(capacity);
        return true;
    }
    bool Push(const T& item) {
        if (!Reserve(Count + 1)) return false;
        Items[Count++] = item;
        return true;
    }
};

// A name the edit gives a stored node: interned permanent whatever the table's
// TABLE_KIND_PERSISTENT_XML says, so no statement end drops it while a node holds it.
uint32_t InternPermanentName(Interpreter& in, TableDescriptor* table, const char* name) {
    const uint32_t scoped = table->KindFlags & TABLE_KIND_PERSISTENT_XML;
    Put(table->KindFlags, table->KindFlags & ~uint32_t{TABLE_KIND_PERSISTENT_XML});
    int error = 0;
    const uint32_t id = InternNodeName(table, name, in.Context.Settings.XmlNodesIgnoreCase, &error);
    Put(table->KindFlags, table->KindFlags | scoped);
    if (id == 0) in.Fail(error != 0 ? static_cast<uint32_t>(error) : uint32_t{ERR_OUT_OF_LOCAL_MEMORY});
    return id;
}

// Where new top nodes go for a form and target: the element they become children (or
// attributes) of, null at the top level; its PATH, the prefix of theirs; the LEVEL of an
// element top node.
struct Placement {
    EditForm Form;
    StoredRow* Target;
    StoredRow* Parent;
    const char* Prefix;
    uint32_t PrefixLength;
    int64_t ElementLevel;
    bool TargetIsAttribute;
};

bool Place(Interpreter& in, const TableStore& store, EditForm form, StoredRow* target, Placement* out) {
    const bool attribute = NodeIsAttribute(target);
    // An attribute has no children and no siblings in document order; it can only be
    // replaced, and only by attributes (which the staging checks).
    if (attribute && form != EDIT_NODE) return in.Fail(ERR_EDIT_NODE_KIND);
    StoredRow* parent = nullptr;
    if (form == EDIT_CHILDREN || form == EDIT_INTO) parent = target;
    else if (attribute) parent = OwnerElement(store, target);
    else if (!NodeEditSeries::KnownParent(in, target, &parent)) parent = ParentElement(store, target);
    if (attribute && parent == nullptr) return in.Fail(ERR_EDIT_NODE_KIND);
    *out = Placement{form, target, parent, "", 0, 1, attribute};
    if (parent != nullptr) {
        out->Prefix = NodePath(parent, &out->PrefixLength);
        if (out->Prefix == nullptr) out->Prefix = "";
        out->ElementLevel = NodeLevel(parent) + 1;
    } else {
        out->ElementLevel = NodeLevel(target);
    }
    return true;
}

// One row built for the edit, not yet linked.
struct BuiltRow {
    StoredRow* Row;
    int64_t Token;
    uint8_t Top;        // a top node of the source
    uint8_t Attribute;  // a top node that is an attribute: it goes to the parent's attributes
};

// Builds the rows of one edit from the rows of its source, in source order. A source row is
// described by its depth below its top node and its PATH below the prefix.
class EditBatch {
public:
    EditBatch(Interpreter& in, TableDescriptor* table, const Placement& place)
        : in_(in), table_(table), place_(place), limit_(NodePathLimit(table)), counter_(table->Counter) {}
    EditBatch(const EditBatch&) = delete;
    EditBatch& operator=(const EditBatch&) = delete;
    ~EditBatch() {
        if (committed_) return;
        // A refused edit leaves no row behind and the node ids as they were.
        for (uint32_t i = 0; i < rows_.Count; ++i) FreeNodeRow(table_, rows_.Items[i].Row);
        Put(table_->Counter, counter_);
    }

    // An element of a source subtree, or an attribute of one; top: the subtree's top element.
    bool AddSubtreeRow(int64_t depth, int64_t token, int64_t position, const char* below, uint32_t belowLength,
                       const char* value, uint32_t valueLength, bool attribute, bool top, int64_t nodeId) {
        if (place_.TargetIsAttribute) return in_.Fail(ERR_EDIT_NODE_KIND);
        char path[kJoinedPathBytes];
        uint32_t length = 0;
        if (place_.PrefixLength != 0) {
            std::memcpy(path, place_.Prefix, place_.PrefixLength);
            path[place_.PrefixLength] = '.';
            length = place_.PrefixLength + 1;
        }
        if (belowLength > kMaxNodePathLength || length + belowLength > limit_) return in_.Fail(ERR_EDITED_PATH_TOO_LONG);
        std::memcpy(path + length, below, belowLength);
        length += belowLength;
        return Build(place_.ElementLevel + depth, token, top ? 0 : position, path, length, value, valueLength,
                     attribute, nodeId, top, false);
    }

    // A top node that is an attribute: it becomes an attribute of the parent.
    bool AddAttributeTop(int64_t token, const char* value, uint32_t valueLength) {
        if (place_.Parent == nullptr) return in_.Fail(ERR_EDIT_NODE_KIND);
        char path[kJoinedPathBytes];
        std::memcpy(path, place_.Prefix, place_.PrefixLength);
        uint32_t length = place_.PrefixLength;
        path[length++] = '.';
        path[length++] = '@';
        length += Decimal(static_cast<uint64_t>(token), path + length);
        if (length > limit_) return in_.Fail(ERR_EDITED_PATH_TOO_LONG);
        return Build(NodeLevel(place_.Parent), token, 0, path, length, value, valueLength, true, 0, true, true);
    }

    // Takes out what the form removes, links the rows, numbers the top nodes and makes the
    // interpreter's row pointers follow; lastName gets the last top node's NameId.
    bool Commit(uint32_t* lastName);

private:
    bool Build(int64_t level, int64_t token, int64_t position, const char* path, uint32_t pathLength,
               const char* value, uint32_t valueLength, bool attribute, int64_t nodeId, bool top, bool attributeTop) {
        NodeRecord record{};
        record.Set(level, token, position, path, pathLength, value, valueLength, attribute, nodeId);
        if (!rows_.Reserve(rows_.Count + 1)) return in_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        int error = 0;
        StoredRow* row = BuildNodeRow(table_, record, &error);
        if (row == nullptr) return in_.Fail(error != 0 ? static_cast<uint32_t>(error) : OutOfMemory());
        rows_.Items[rows_.Count++] = BuiltRow{row, token, static_cast<uint8_t>(top), static_cast<uint8_t>(attributeTop)};
        return true;
    }
    uint32_t OutOfMemory() const { return table_->Shared != 0 ? ERR_OUT_OF_SHARED_MEMORY : ERR_OUT_OF_LOCAL_MEMORY; }
    // A new row linked after another, with its keys, in one step.
    void LinkRow(StoredRow* after, StoredRow* row) {
        ChangeScope step;
        InsertRowAfter(table_, after, row);
        AddNodeKeysInPlace(table_, row, &in_.Xml.KeySearch);
    }
    bool CheckAttributes(const TableStore& store);
    void NumberIntoChildren(const TableStore& store);

    Interpreter& in_;
    TableDescriptor* table_;
    Placement place_;
    uint32_t limit_;
    uint32_t counter_;
    HeapArray<BuiltRow> rows_;
    bool committed_ = false;
};

// No element may end with two attributes of one name: the parent's attributes (less the
// target an attribute replaces) and the new ones are all of different names.
bool EditBatch::CheckAttributes(const TableStore& store) {
    StoredRow* parent = place_.Parent;
    const int64_t level = parent != nullptr ? NodeLevel(parent) : 0;
    for (uint32_t i = 0; i < rows_.Count; ++i) {
        if (rows_.Items[i].Attribute == 0) continue;
        const int64_t token = rows_.Items[i].Token;
        for (uint32_t j = 0; j < i; ++j)
            if (rows_.Items[j].Attribute != 0 && rows_.Items[j].Token == token) return in_.Fail(ERR_EDIT_DUPLICATE_ATTRIBUTE);
        for (StoredRow* row = After(store, parent); row != nullptr && IsAttributeAt(row, level); row = After(store, row)) {
            const bool replaced = place_.Form == EDIT_NODE && row == place_.Target;
            if (!replaced && NodeToken(row) == token) return in_.Fail(ERR_EDIT_DUPLICATE_ATTRIBUTE);
        }
    }
    return true;
}

// The into and children forms number each new top element on after the last child of its
// name that the target keeps (the children form keeps none).
void EditBatch::NumberIntoChildren(const TableStore& store) {
    for (uint32_t i = 0; i < rows_.Count; ++i) {
        BuiltRow& built = rows_.Items[i];
        if (built.Top == 0 || built.Attribute != 0) continue;
        int64_t position = 0;
        bool numbered = false;
        for (uint32_t j = i; j-- > 0;) {
            const BuiltRow& earlier = rows_.Items[j];
            if (earlier.Top != 0 && earlier.Attribute == 0 && earlier.Token == built.Token) {
                position = NodePosition(earlier.Row);
                numbered = true;
                break;
            }
        }
        if (!numbered && place_.Form == EDIT_INTO) {
            const int64_t level = place_.ElementLevel;
            StoredRow* target = place_.Target;
            for (StoredRow* row = After(store, LastAttribute(store, target)); row != nullptr && NodeLevel(row) >= level;
                 row = After(store, row))
                if (NodeLevel(row) == level && !NodeIsAttribute(row) && NodeToken(row) == built.Token)
                    position = NodePosition(row);
        }
        WriteNumber(built.Row, offsetof(NodeRow, Position), position + 1);
    }
}

bool EditBatch::Commit(uint32_t* lastName) {
    TableStore store = StoreOf(table_);
    if (!CheckAttributes(store)) return false;
    StoredRow* target = place_.Target;
    const int64_t targetLevel = NodeLevel(target);
    const int64_t targetToken = NodeToken(target);
    // What the form takes out: the children form the target's descendants, the node form the
    // target and its whole subtree.
    HeapArray<RowChange> changes;
    StoredRow* first = nullptr;
    StoredRow* last = nullptr;
    if (place_.Form == EDIT_CHILDREN) {
        StoredRow* attributes = LastAttribute(store, target);
        last = SubtreeLast(store, target);
        if (last != attributes) first = After(store, attributes);
    } else if (place_.Form == EDIT_NODE) {
        first = target;
        last = SubtreeLast(store, target);
    }
    uint32_t removed = 0;
    if (first != nullptr) {
        for (StoredRow* row = first;; row = After(store, row)) {
            ++removed;
            if (row == last) break;
        }
    }
    if (!changes.Reserve(removed)) return in_.Fail(ERR_OUT_OF_LOCAL_MEMORY);

    const bool siblingForm = place_.Form == EDIT_NODE || place_.Form == EDIT_BEFORE || place_.Form == EDIT_AFTER;
    NodeEditSeries::BeginEdit(in_, table_, siblingForm, place_.Parent);
    if (place_.Form == EDIT_INTO || place_.Form == EDIT_CHILDREN) NumberIntoChildren(store);
    StoredRow* anchor = nullptr;
    switch (place_.Form) {
        case EDIT_CHILDREN: anchor = LastAttribute(store, target); break;
        case EDIT_NODE:
        case EDIT_BEFORE: anchor = Before(store, target); break;
        case EDIT_INTO:
        case EDIT_AFTER: anchor = SubtreeLast(store, target); break;
    }
    if (first != nullptr) {
        for (StoredRow* row = first; row != nullptr;) {
            StoredRow* next = row == last ? nullptr : After(store, row);
            DeleteRow(table_, in_.Context.Settings.InTransaction, row);
            changes.Items[changes.Count++] = RowChange{row, nullptr};
            row = next;
        }
    }
    committed_ = true;
    for (uint32_t i = 0; i < rows_.Count; ++i) {
        if (rows_.Items[i].Attribute != 0) continue;
        LinkRow(anchor, rows_.Items[i].Row);
        anchor = rows_.Items[i].Row;
    }
    // An attribute that replaces an attribute takes its place.
    StoredRow* attributeAnchor = place_.TargetIsAttribute ? anchor : nullptr;
    for (uint32_t i = 0; i < rows_.Count; ++i) {
        if (rows_.Items[i].Attribute == 0) continue;
        if (attributeAnchor == nullptr) attributeAnchor = LastAttribute(store, place_.Parent);
        LinkRow(attributeAnchor, rows_.Items[i].Row);
        attributeAnchor = rows_.Items[i].Row;
    }
    // The sibling forms number every name they brought in, and the node form the name its
    // target had, among the parent's children.
    if (siblingForm) {
        for (uint32_t i = 0; i < rows_.Count; ++i) {
            const BuiltRow& built = rows_.Items[i];
            if (built.Top == 0 || built.Attribute != 0) continue;
            bool seen = false;
            for (uint32_t j = 0; j < i && !seen; ++j)
                seen = rows_.Items[j].Top != 0 && rows_.Items[j].Attribute == 0 && rows_.Items[j].Token == built.Token;
            if (!seen) NodeEditSeries::Renumber(in_, table_, place_.Parent, place_.ElementLevel, built.Token);
        }
        if (place_.Form == EDIT_NODE && !place_.TargetIsAttribute)
            NodeEditSeries::Renumber(in_, table_, place_.Parent, targetLevel, targetToken);
    }
    if (lastName != nullptr) {
        *lastName = 0;
        for (uint32_t i = rows_.Count; i-- > 0;) {
            if (rows_.Items[i].Top != 0) {
                *lastName = static_cast<uint32_t>(rows_.Items[i].Token);
                break;
            }
        }
    }
    NodeEditSeries::FollowRowChanges(in_, changes.Items, changes.Count);
    return true;
}

// The names of a source table in the target's NameIds, interned as they are first met.
class NameMapping {
public:
    NameMapping(Interpreter& in, const TableDescriptor* source, TableDescriptor* target)
        : in_(in), source_(source), target_(target) {}
    ~NameMapping() {
        if (ids_ != nullptr) LocalStoreFree(ids_);
    }
    NameMapping(const NameMapping&) = delete;
    NameMapping& operator=(const NameMapping&) = delete;

    // The target's NameId of a source NameId, 0 with the run error set.
    uint32_t Map(int64_t token) {
        uint32_t error = 0;
        if (names_ == nullptr) {
            names_ = in_.Xml.TokenArrays.Get(source_, &error);
            if (names_ == nullptr) {
                in_.Fail(error);
                return 0;
            }
            ids_ = static_cast<uint32_t*>(LocalStoreAlloc((size_t{names_->Count} + 1) * sizeof(uint32_t)));
            if (ids_ == nullptr) {
                in_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
                return 0;
            }
            std::memset(ids_, 0, (size_t{names_->Count} + 1) * sizeof(uint32_t));
        }
        const TokenName* name = NodeName(names_, static_cast<uint64_t>(token), &error);
        if (name == nullptr) {
            in_.Fail(error);
            return 0;
        }
        uint32_t& id = ids_[token];
        if (id == 0) id = InternPermanentName(in_, target_, name->Text);
        return id;
    }

private:
    Interpreter& in_;
    const TableDescriptor* source_;
    TableDescriptor* target_;
    const TokenArray* names_ = nullptr;
    uint32_t* ids_ = nullptr;
};

// Stages one node of another table and its subtree, its PATH rebuilt from the target's
// NameIds while the open elements are tracked by the length their PATH had.
bool StageSourceNode(Interpreter& in, EditBatch& batch, NameMapping& names, const TableDescriptor* source,
                     const StoredRow* top) {
    // A name row is no node: its "subtree" would be every node of the table.
    if (NodeLevel(top) < 1) return in.Fail(ERR_INTERPRETER_OPERAND);
    uint32_t valueLength = 0;
    const char* value = NodeValue(top, &valueLength);
    const uint32_t topId = names.Map(NodeToken(top));
    if (topId == 0) return false;
    if (NodeIsAttribute(top)) return batch.AddAttributeTop(topId, value, valueLength);

    TableStore store = StoreOf(source);
    char below[kJoinedPathBytes];
    uint32_t open[kMaxSourceDepth + 1];  // PATH length of the open element at each depth
    open[0] = Decimal(topId, below);
    if (!batch.AddSubtreeRow(0, topId, 0, below, open[0], value, valueLength, false, true, 0)) return false;
    const int64_t topLevel = NodeLevel(top);
    bool topAttributes = true;
    uint64_t openDepth = 0;
    for (const StoredRow* row = After(store, top); row != nullptr; row = After(store, row)) {
        const bool attribute = NodeIsAttribute(row);
        const int64_t level = NodeLevel(row);
        if (!(topAttributes && attribute && level == topLevel)) {
            topAttributes = false;
            if (level <= topLevel) break;
        }
        const uint64_t depth = static_cast<uint64_t>(level - topLevel);
        if (depth > kMaxSourceDepth) return in.Fail(ERR_EDITED_PATH_TOO_LONG);
        // LEVEL grows by one from an element to its child and an attribute has its element's:
        // anything else is no subtree this walk can copy.
        if (attribute ? depth > openDepth : depth > openDepth + 1) return in.Fail(ERR_INTERPRETER_OPERAND);
        const uint32_t id = names.Map(NodeToken(row));
        if (id == 0) return false;
        char digits[24];
        const uint32_t count = Decimal(id, digits);
        uint32_t length;
        if (attribute) {
            length = open[depth];
            below[length++] = '.';
            below[length++] = '@';
        } else {
            length = depth == 0 ? 0 : open[depth - 1];
            below[length++] = '.';
        }
        if (length + count > kMaxNodePathLength) return in.Fail(ERR_EDITED_PATH_TOO_LONG);
        std::memcpy(below + length, digits, count);
        length += count;
        if (!attribute) {
            open[depth] = length;
            openDepth = depth;
        }
        value = NodeValue(row, &valueLength);
        if (!batch.AddSubtreeRow(static_cast<int64_t>(depth), id, NodePosition(row), below, length, value, valueLength,
                                 attribute, false, 0))
            return false;
    }
    return true;
}

// The rows a NodeCopyList holds are the target table's own: TOKEN and PATH stay, the top
// copy having LEVEL 1. The node form's top copy stands for the target and keeps its NODEID.
bool StageRowCopies(Interpreter& in, EditBatch& batch, const NodeCopyList* list, const Placement& place) {
    if (list == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    bool standsForTarget = place.Form == EDIT_NODE;
    for (const NodeCopyEntry* entry = list->First; entry != nullptr; entry = entry->Next) {
        const NodeRecord& record = entry->Record;
        const int64_t level = record.Numbers[XML_LEVEL];
        if (level < 1) return in.Fail(ERR_INTERPRETER_OPERAND);
        const bool attribute = record.Numbers[XML_ATTRIB] != 0;
        const bool top = level == 1 && !attribute;
        int64_t nodeId = 0;
        if (top && standsForTarget) {
            nodeId = NodeId(place.Target);
            standsForTarget = false;
        }
        const ColumnValue& path = record.Columns[XML_PATH];
        const ColumnValue& value = record.Columns[XML_VALUE];
        if (!batch.AddSubtreeRow(level - 1, record.Numbers[XML_TOKEN], record.Numbers[XML_POSITION],
                                 static_cast<const char*>(path.Data), path.Length,
                                 static_cast<const char*>(value.Data), value.Length, attribute, top, nodeId))
            return false;
    }
    return true;
}

bool CheckTarget(Interpreter& in, const TableDescriptor* table, const StoredRow* target) {
    if (!IsXmlTable(table) || target == nullptr || NodeLevel(target) < 1) return in.Fail(ERR_INTERPRETER_OPERAND);
    return true;
}

int32_t EditWithRowCopies(Interpreter& in, EditForm form, const NodeCopyList* list, TableDescriptor* table,
                          StoredRow* target) {
    if (!CheckTarget(in, table, target)) return 0;
    Placement place;
    if (!Place(in, StoreOf(table), form, target, &place)) return 0;
    EditBatch batch(in, table, place);
    if (!StageRowCopies(in, batch, list, place)) return 0;
    return batch.Commit(nullptr) ? 1 : 0;
}

int32_t EditWithTableNodes(Interpreter& in, EditForm form, TableDescriptor* table, const TableDescriptor* source,
                           StoredRow* target, uint32_t* lastName) {
    if (lastName != nullptr) *lastName = 0;
    if (!CheckTarget(in, table, target)) return 0;
    if (!IsXmlTable(source)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    Placement place;
    if (!Place(in, StoreOf(table), form, target, &place)) return 0;
    EditBatch batch(in, table, place);
    NameMapping names(in, source, table);
    const NodeListState& nodes = in.Xml.NodeLists[in.Xml.NodeListPair + 1];
    for (uint32_t i = 0; i < nodes.Count; ++i) {
        // A node an earlier edit of the statement took out is gone.
        if (nodes.Data[i] != nullptr && !StageSourceNode(in, batch, names, source, nodes.Data[i])) return 0;
    }
    return batch.Commit(lastName) ? 1 : 0;
}

int32_t EditWithLetNodes(Interpreter& in, EditForm form, TableDescriptor* table, const LetNodeSource& source,
                         StoredRow* target, uint32_t* lastName) {
    if (lastName != nullptr) *lastName = 0;
    if (!CheckTarget(in, table, target)) return 0;
    if (source.LetTable == nullptr || !IsXmlTable(source.NodeTable)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    Placement place;
    if (!Place(in, StoreOf(table), form, target, &place)) return 0;
    EditBatch batch(in, table, place);
    NameMapping names(in, source.NodeTable, table);
    LetNodeWalk nodes(source.LetTable, source.First);
    for (const StoredRow* node; (node = nodes.Next()) != nullptr;)
        if (!StageSourceNode(in, batch, names, source.NodeTable, node)) return 0;
    return batch.Commit(lastName) ? 1 : 0;
}

}  // namespace

void RenumberNodeName(const TableDescriptor* table, StoredRow* parent, int64_t level, int64_t nameId) {
    TableStore store = StoreOf(table);
    StoredRow* row = parent != nullptr ? After(store, LastAttribute(store, parent)) : store.RowAt(table->Committed.First);
    int64_t position = 0;
    for (; row != nullptr; row = After(store, row)) {
        const int64_t rowLevel = NodeLevel(row);
        if (parent != nullptr && rowLevel < level) break;
        if (rowLevel == level && !NodeIsAttribute(row) && NodeToken(row) == nameId) {
            WriteNumber(row, offsetof(NodeRow, Position), ++position);
            StepDone();
        }
    }
}

int32_t RenameNode(Interpreter& in, TableDescriptor* table, StoredRow* node, uint32_t nameId) {
    if (!CheckTarget(in, table, node) || nameId == 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    TableStore store = StoreOf(table);
    uint32_t oldLength = 0;
    const char* oldPath = NodePath(node, &oldLength);
    if (oldPath == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // The last component follows the last "." or "@"; a top-level element's PATH is all of it.
    uint32_t cut = 0;
    for (uint32_t i = oldLength; i-- > 1;) {
        if (oldPath[i] == '.' || oldPath[i] == '@') {
            cut = i + 1;
            break;
        }
    }
    char newPath[kJoinedPathBytes];
    std::memcpy(newPath, oldPath, cut);
    const uint32_t newLength = cut + Decimal(nameId, newPath + cut);
    const bool attribute = NodeIsAttribute(node);
    if (attribute) {
        StoredRow* owner = OwnerElement(store, node);
        const int64_t level = NodeLevel(node);
        for (StoredRow* row = owner != nullptr ? After(store, owner) : nullptr; row != nullptr && IsAttributeAt(row, level);
             row = After(store, row))
            if (row != node && NodeToken(row) == nameId) return in.FailRun(ERR_EDIT_DUPLICATE_ATTRIBUTE);
    }
    // The node and, for an element, its attribute rows and subtree, which take the new PATH
    // as the prefix of theirs.
    HeapArray<StoredRow*> rows;
    StoredRow* last = SubtreeLast(store, node);
    const uint32_t limit = NodePathLimit(table);
    for (StoredRow* row = node;; row = After(store, row)) {
        uint32_t length = 0;
        NodePath(row, &length);
        if (length < oldLength || length - oldLength + newLength > limit) return in.FailRun(ERR_EDITED_PATH_TOO_LONG);
        if (!rows.Push(row)) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
        if (row == last) break;
    }
    // Rows whose new PATH outgrows their block are rebuilt first, so that running out of
    // memory leaves everything as it was.
    HeapArray<RowChange> rebuilt;
    for (uint32_t i = 0; i < rows.Count; ++i) {
        StoredRow* row = rows.Items[i];
        uint32_t length = 0;
        const char* path = NodePath(row, &length);
        const uint32_t wanted = length - oldLength + newLength;
        if (wanted <= PathRoom(row, length)) continue;
        char text[kJoinedPathBytes];
        std::memcpy(text, newPath, newLength);
        std::memcpy(text + newLength, path + oldLength, length - oldLength);
        NodeRecord record = NodeRecordOfRow(row);
        if (row == node) record.SetToken(nameId);
        record.SetPath(text, wanted);
        int error = 0;
        StoredRow* copy = rebuilt.Reserve(rebuilt.Count + 1) ? BuildNodeRow(table, record, &error) : nullptr;
        if (copy == nullptr) {
            for (uint32_t j = 0; j < rebuilt.Count; ++j) FreeNodeRow(table, rebuilt.Items[j].New);
            if (error == 0) error = ERR_OUT_OF_LOCAL_MEMORY;
            return in.FailRun(static_cast<uint32_t>(error));
        }
        rebuilt.Items[rebuilt.Count++] = RowChange{row, copy};
    }
    // The rows it rewrites may be numbered rows, or their parent, that a series keeps waiting.
    NodeEditSeries::BeginEdit(in, table, false, nullptr);
    uint32_t next = 0;
    for (uint32_t i = 0; i < rows.Count; ++i) {
        StoredRow* row = rows.Items[i];
        // Each row leaves the keys of its old names and takes those of its new ones.
        ChangeScope step;
        RemoveNodeRowKeys(table, row);
        if (next < rebuilt.Count && rebuilt.Items[next].Old == row) {
            ReplaceRow(table, row, rebuilt.Items[next].New);
            AddNodeKeysInPlace(table, rebuilt.Items[next].New, &in.Xml.KeySearch);
            ++next;
            continue;
        }
        uint32_t length = 0;
        const char* path = NodePath(row, &length);
        char text[kJoinedPathBytes];
        std::memcpy(text, newPath, newLength);
        std::memcpy(text + newLength, path + oldLength, length - oldLength);
        WritePathInPlace(row, text, length - oldLength + newLength);
        if (row == node) WriteNumber(row, offsetof(NodeRow, Token), nameId);
        AddNodeKeysInPlace(table, row, &in.Xml.KeySearch);
    }
    NodeEditSeries::FollowRowChanges(in, rebuilt.Items, rebuilt.Count);
    return 1;
}

LetNodeSource LetSourceOf(const Interpreter& in, const TokenRecord& variable) {
    LetNodeSource source{variable.LetTable, nullptr, IsXmlTable(variable.Descriptor) ? variable.Descriptor : nullptr};
    if (variable.Slot >= 0 && variable.Slot < static_cast<int32_t>(kMaxTableSlots) && in.CurrentRows != nullptr)
        source.First = in.CurrentRows[variable.Slot];
    return source;
}

int32_t ReplaceChildrenWithRowCopies(Interpreter& in, const NodeCopyList* list, TableDescriptor* table,
                                     StoredRow* target) {
    return EditWithRowCopies(in, EDIT_CHILDREN, list, table, target);
}
int32_t ReplaceNodeWithRowCopies(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target) {
    return EditWithRowCopies(in, EDIT_NODE, list, table, target);
}
int32_t InsertRowCopiesInto(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target) {
    return EditWithRowCopies(in, EDIT_INTO, list, table, target);
}
int32_t InsertRowCopiesBefore(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target) {
    return EditWithRowCopies(in, EDIT_BEFORE, list, table, target);
}
int32_t InsertRowCopiesAfter(Interpreter& in, const NodeCopyList* list, TableDescriptor* table, StoredRow* target) {
    return EditWithRowCopies(in, EDIT_AFTER, list, table, target);
}

int32_t ReplaceChildrenWithTableNodes(Interpreter& in, TableDescriptor* target, const TableDescriptor* source,
                                      StoredRow* node) {
    return EditWithTableNodes(in, EDIT_CHILDREN, target, source, node, nullptr);
}
int32_t ReplaceNodeWithTableNodes(Interpreter& in, TableDescriptor* target, const TableDescriptor* source,
                                  StoredRow* node, uint32_t* lastName) {
    return EditWithTableNodes(in, EDIT_NODE, target, source, node, lastName);
}
int32_t InsertTableNodesInto(Interpreter& in, TableDescriptor* target, const TableDescriptor* source, StoredRow* node) {
    return EditWithTableNodes(in, EDIT_INTO, target, source, node, nullptr);
}
int32_t InsertTableNodesBefore(Interpreter& in, TableDescriptor* target, const TableDescriptor* source, StoredRow* node,
                               uint32_t* lastName) {
    return EditWithTableNodes(in, EDIT_BEFORE, target, source, node, lastName);
}
int32_t InsertTableNodesAfter(Interpreter& in, TableDescriptor* target, const TableDescriptor* source, StoredRow* node,
                              uint32_t* lastName) {
    return EditWithTableNodes(in, EDIT_AFTER, target, source, node, lastName);
}

int32_t ReplaceChildrenWithLetNodes(Interpreter& in, TableDescriptor* target, const LetNodeSource& source,
                                    StoredRow* node) {
    return EditWithLetNodes(in, EDIT_CHILDREN, target, source, node, nullptr);
}
int32_t ReplaceNodeWithLetNodes(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                                uint32_t* lastName) {
    return EditWithLetNodes(in, EDIT_NODE, target, source, node, lastName);
}
int32_t InsertLetNodesInto(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node) {
    return EditWithLetNodes(in, EDIT_INTO, target, source, node, nullptr);
}
int32_t InsertLetNodesBefore(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                             uint32_t* lastName) {
    return EditWithLetNodes(in, EDIT_BEFORE, target, source, node, lastName);
}
int32_t InsertLetNodesAfter(Interpreter& in, TableDescriptor* target, const LetNodeSource& source, StoredRow* node,
                            uint32_t* lastName) {
    return EditWithLetNodes(in, EDIT_AFTER, target, source, node, lastName);
}

}  // namespace qarn
