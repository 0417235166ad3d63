// The tuple walk of the node update statements (DELETE, RENAME, REPLACE and INSERT of nodes
// bound to a FOR variable): the target operand they pop, the targets found by path below
// each tuple's node, the per-tuple sources of new nodes, and the order the edits run in.
//
// Every read of the tuples happens before the first edit: the tuples hold row pointers, and
// an edit frees rows (a deleted subtree, a row rebuilt with a new value) that a later tuple
// may still name. So the walk first visits the tuples from the last to the first, takes each
// node of the target variable once (or every tuple, when a step predicate of the update reads
// a variable and so finds other nodes in each tuple), collects its targets (each target once,
// whichever tuples reach it) and computes what the tuple contributes (a value, the nodes of a
// subselect, of a path or of a LET variable); only then are the targets edited, in reverse
// document order. An edit of a node frees or rebuilds only the node itself and rows of its
// subtree, which all follow it in the table and have been edited already, so no edit reads a
// row an earlier one freed, and a target inside a subtree that is removed later is edited
// before it goes.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"
#include "storage/local_store.h"
#include "util/error_list.h"
#include "xquery/node_access.h"
#include "xquery/node_editing.h"

namespace qarn {

// Where INSERT puts new nodes, the place keyword of the target operand.
constexpr int64_t kInsertInto = TK_INTO;
constexpr int64_t kInsertBefore = TK_BEFORE;
constexpr int64_t kInsertAfter = TK_AFTER;

// At least this many targets, and one for every eight rows of the table, and an update's keys
// are made again after its edits rather than kept by each.
constexpr uint64_t kTargetsKeyedAtOnce = 1024;

// A path operand with its alternatives, as the update handlers pop it.
struct PathList {
    const TokenRecord* Paths[kMaxPathAlternatives];
    uint32_t Count;
    const TokenRecord& First() const { return *Paths[0]; }
    TableDescriptor* Table() const { return Paths[0]->Descriptor; }
    int32_t Slot() const { return Paths[0]->Slot; }
    // The operand the builder wrote: an alternative's record reaches it through SubTokens.
    const TokenRecord& Operand() const {
        const TokenRecord& first = *Paths[0];
        return (first.Flags & TF_PATH_ALTERNATIVES) != 0 && first.SubTokens != nullptr ? *first.SubTokens : first;
    }
};

// Pops a path operand and its alternatives; false with 18 for a missing operand or a table
// that is no XML table.
bool PopPathOperandList(Interpreter& in, PathList* out);

// A value computed for a tuple, kept past the fragment whose temporaries it came from.
struct UpdateValue {
    int32_t Type;     // TK_NULL, TK_INTEGER_LITERAL, TK_FLOAT_LITERAL, TK_BOOLEAN_LITERAL, or text
    int64_t Int;
    double Double;
    char* Text;       // a zero-terminated copy in the local heap
    uint32_t Length;
};

// What one tuple's node contributes: its sources are Sources[SourceFirst ..].
struct UpdateGroup {
    StoredRow* Node;
    uint32_t SourceFirst;
    uint32_t SourceCount;
    UpdateValue Value;
    LetNodeSource Let;
    bool BringsNodes;   // the tuple gives new nodes: of a path, a subselect or a LET variable
};

struct UpdateTarget {
    StoredRow* Row;
    uint32_t Group;
    uint64_t Order;      // rank in the table, from 1
    StoredRow* Parent;   // the element the row is a child of (null at the top), found by Order
    // The parent element as the node edits find it: the element that the rows before the row
    // of a LEVEL below its own end in (past its attribute rows), null when they end in none.
    // The same as Parent in a table that keeps the rules of node rows.
    StoredRow* EditParent;
};

// A set of row pointers, each with a number (open addressing, in the local heap).
class RowNumberMap {
public:
    ~RowNumberMap();
    // The number of a row, or -1.
    int64_t Find(const StoredRow* row) const;
    // False when the table cannot grow.
    bool Add(const StoredRow* row, uint32_t number);
    // Forgets every row.
    void Clear();

private:
    struct Entry {
        const StoredRow* Row;
        uint32_t Number;
    };
    bool Grow();
    Entry* Entries_ = nullptr;
    uint32_t Capacity_ = 0;
    uint32_t Count_ = 0;
};

// A growable array in the local heap.
template <class T>
class HeapArray {
public:
    ~HeapArray();
    bool Append(const T& item);
    T& operator[](uint32_t i) { return Items_[i]; }
    const T& operator[](uint32_t i) const { return Items_[i]; }
    uint32_t Count() const { return Count_; }
    T* Data() { return Items_; }
    void Clear() { Count_ = 0; }

private:
    T* Items_ = nullptr;
    uint32_t Count_ = 0;
    uint32_t Capacity_ = 0;
};

// The walk's defaults: every tuple's targets are collected, and nothing comes with them.
inline int32_t CollectAlways(RowNode*, UpdateGroup&) { return 1; }
inline bool NoSources(RowNode*, UpdateGroup&) { return true; }

class NodeUpdateWalk {
public:
    // The walk of a target operand's table; it clears the table's TABLE_KIND_PERSISTENT_XML
    // (names that edits give stored nodes are permanent) until Finish.
    NodeUpdateWalk(Interpreter& in, const PathList& target);
    ~NodeUpdateWalk();

    // Visits the tuples from the last to the first, each node of the target's slot once:
    // prepare(tuple, group) makes the tuple's rows current and computes its contribution
    // (1 collect its targets, 0 pass over them, -1 failed); then the new targets are
    // collected and, when there were any, sources(tuple, group) adds its sources (false:
    // failed). A target operand marked TX_UPDATE_PER_TUPLE has every tuple visited: each
    // target goes to the first tuple that finds it, or to the first that finds it with new
    // nodes when that one had none.
    template <class Prepare, class Sources>
    bool Collect(Prepare prepare, Sources sources);
    // The walk's next Collect takes the targets of another target operand of the same table,
    // beside those collected so far; its tuples' nodes are met anew.
    void Retarget(const PathList& target);
    // Puts the targets in reverse document order and finds each one's parent element, and with
    // editParents its parent as the edits find it.
    bool Order(bool editParents = false);
    // Removes the table's index keys until Finish rebuilds them.
    void ClearKeys();
    bool KeysCleared() const { return KeysCleared_; }
    // Before the edits that link rows: the keys stay when the edits can keep them up to date
    // (the table keeps the places of its keys and has no other index) and the edits reach a
    // small part of the table, else they are cleared.
    void PrepareKeys();
    // The targets, in the order they are to be edited.
    uint32_t TargetCount() const { return Targets_.Count(); }
    StoredRow* Target(uint32_t i) { return Targets_[i].Row; }
    StoredRow* ParentOf(uint32_t i) { return Targets_[i].Parent; }
    StoredRow* EditParentOf(uint32_t i) { return Targets_[i].EditParent; }  // after Order(true)
    UpdateGroup& GroupOf(uint32_t i) { return Groups_[Targets_[i].Group]; }
    bool IsTarget(const StoredRow* row) const { return TargetIndex_.Find(row) >= 0; }
    // Adds node list 1 of the current pair to a group's sources.
    bool AddSourcesFromNodeList(UpdateGroup& group);
    // Copies a value record into a group.
    bool KeepValue(UpdateGroup& group, const TokenRecord* value);
    StoredRow* const* SourcesOf(const UpdateGroup& group) { return Sources_.Data() + group.SourceFirst; }
    // Node list 1 of the current pair holds the group's sources again.
    bool LoadSourcesToNodeList(const UpdateGroup& group);
    // Rebuilds the keys when they were cleared (here or by an edit that could not keep them),
    // gives the table its flag back and frees the tuples, unless they are kept for the walk of
    // another table; the handler's result (1, or 0 with the run error kept).
    int32_t Finish(bool ok, bool keepTuples = false);

    TableDescriptor* Table() const { return Table_; }
    const PathList& TargetList() const { return Target_; }

private:
    bool AddTargetsFromNodeList(uint32_t group, bool perTuple, uint32_t* added);

    Interpreter& In_;
    PathList Target_;
    TableDescriptor* Table_;
    bool RestorePersistent_;
    bool KeysCleared_ = false;
    bool KeysKeptAtStart_;
    RowNumberMap Handled_;      // the nodes of the target's slot met so far
    RowNumberMap TargetIndex_;  // the targets, by their index in Targets_
    HeapArray<UpdateGroup> Groups_;
    HeapArray<UpdateTarget> Targets_;
    HeapArray<StoredRow*> Sources_;
    HeapArray<uint32_t> Taken_;  // the tuple's targets that an earlier tuple took without new nodes
};

// Whether the node edits keep the table's index keys up to date themselves.
bool EditsKeepKeys(const TableDescriptor* table);
// The parent element of a node: the nearest preceding element one level up; null for a
// top-level node.
StoredRow* FindParentRow(const TableDescriptor* table, const StoredRow* node);
// Makes a tuple's rows the current rows of their slots, for code that reads them.
void MakeTupleRowsCurrent(Interpreter& in, RowNode* tuple);
// The element an attribute row belongs to: the nearest preceding row that is no attribute.
StoredRow* OwnerElement(const TableDescriptor* table, const StoredRow* attribute);
// A node name from a value record's text or PATH text, zero-terminated for interning; false
// with 851 (empty) or 850 (too long).
bool CopyNodeName(Interpreter& in, const char* text, uint32_t length, char* out);
constexpr uint32_t kNodeNameBuffer = kMaxNodeNameLength + 1;

template <class T>
HeapArray<T>::~HeapArray() {
    LocalStoreFree(Items_);
}

template <class T>
bool HeapArray<T>::Append(const T& item) {
    if (Count_ == Capacity_) {
        const uint64_t capacity = Capacity_ == 0 ? 16 : uint64_t{Capacity_} * 2;
        if (capacity * sizeof(T) > 0x7FFF0000u) return false;
        T* grown = static_cast<T*>(LocalStoreRealloc(Items_, static_cast<size_t>(capacity * sizeof(T))));
        if (grown == nullptr) return false;
        Items_ = grown;
        Capacity_ = static_cast<uint32_t>(capacity);
    }
    Items_[Count_++] = item;
    return true;
}

template <class Prepare, class Sources>
bool NodeUpdateWalk::Collect(Prepare prepare, Sources sources) {
    RowSet* set = In_.ResultSet;
    if (set == nullptr) return true;
    const uint32_t slot = static_cast<uint32_t>(Target_.Slot());
    if ((slot + 1) * sizeof(StoredRow*) > In_.TuplePayloadSize) return In_.Fail(ERR_INTERPRETER_OPERAND);
    // A step predicate that reads a variable finds other targets and sources for each tuple of
    // one node: then every tuple is met, and a target goes to the first tuple that finds it.
    const bool perTuple = (Target_.Operand().ExtraFlags & TX_UPDATE_PER_TUPLE) != 0;
    for (RowNode* tuple = set->Nodes.Last; tuple != nullptr; tuple = tuple->Prev) {
        StoredRow* node = TupleRows(tuple)[slot];
        if (node == nullptr) continue;
        if (!perTuple) {
            if (Handled_.Find(node) >= 0) continue;
            if (!Handled_.Add(node, 0)) return In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        }
        if (!Groups_.Append(UpdateGroup{node, Sources_.Count(), 0, UpdateValue{}, {}, false}))
            return In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        const uint32_t group = Groups_.Count() - 1;
        const int32_t go = prepare(tuple, Groups_[group]);
        if (go < 0) return false;
        if (go == 0) continue;
        // The step predicates read the variables' nodes of the tuple.
        MakeTupleRowsCurrent(In_, tuple);
        In_.Xml.ResetNodeLists();
        uint32_t prefix = 0;
        NodePath(node, &prefix);
        if (!CollectMatchingDescendants(In_, 0, node, node, Target_.Paths, Target_.Count, NodeLevel(node), prefix))
            return In_.RunError != 0 || In_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        uint32_t added = 0;
        if (!AddTargetsFromNodeList(group, perTuple, &added)) return false;
        In_.RunAffectedRows += added;
        if ((added != 0 || Taken_.Count() != 0) && !sources(tuple, Groups_[group])) return false;
        if (Groups_[group].BringsNodes)
            for (uint32_t i = 0; i < Taken_.Count(); ++i) Targets_[Taken_[i]].Group = group;
    }
    return true;
}

}  // namespace qarn
