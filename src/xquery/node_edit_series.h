// The node edits one update handler makes over many targets, taken as a series. Each edit
// takes rows out or rebuilds them under new addresses and numbers its names among its
// parent's children; made at once, both are work over the whole statement for each target:
// the interpreter's row pointers (node lists, slot row lists, current rows and the tuples of
// the result set) are all looked at, and every child of the parent is numbered again. While a
// series is open, the edits hand both to it instead: the row changes are composed in the order
// the edits made them and followed once when the series ends, and the numbering of one
// parent's children waits until an edit of another parent (or any edit that reads or removes
// numbered rows) comes, or the series ends. Nothing reads those pointers or the waiting
// POSITIONs in between, so the series ends with the pointers and the rows the edits made at
// once would leave. The handler may also name the parent element of the target it edits next
// (it knows the parents from its ordering pass), which the edit would otherwise walk back to.
//
// What the series keeps comes from the C heap, not the local store's, so a statement fails or
// succeeds as it would without it; when it cannot grow, what it holds is done at once.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

class Interpreter;

// A row an edit took out (New null) or rebuilt under a new address.
struct RowChange {
    StoredRow* Old;
    StoredRow* New;
};

class NodeEditSeries {
public:
    // Opens the series for the handler's edits, unless one is open already.
    explicit NodeEditSeries(Interpreter& in);
    // Ends the series (End).
    ~NodeEditSeries();
    NodeEditSeries(const NodeEditSeries&) = delete;
    NodeEditSeries& operator=(const NodeEditSeries&) = delete;

    // The next edit's target and its parent element as the edit finds it (null at the top).
    void NameTarget(const StoredRow* target, StoredRow* parent);
    // Does the waiting numbering and follows the row changes; the edits after it are made at
    // once.
    void End();

    // The edits' side (node_editing.cpp): each is made at once when no series is open.

    // The parent element of the target, when the handler named it.
    static bool KnownParent(Interpreter& in, const StoredRow* target, StoredRow** parent);
    // Before an edit changes rows: the waiting numbering is done unless the edit is one of a
    // sibling form (node, before, after) whose new nodes go under the same parent.
    static void BeginEdit(Interpreter& in, const TableDescriptor* table, bool siblingForm, const StoredRow* parent);
    // Numbers the children of parent with LEVEL level and TOKEN nameId (RenumberNodeName).
    static void Renumber(Interpreter& in, const TableDescriptor* table, StoredRow* parent, int64_t level, int64_t nameId);
    // Makes the interpreter's row pointers follow one edit's changes (each pointer mapped once,
    // so an address that a freed row left and a rebuilt row took again maps right). The array
    // is reordered.
    static void FollowRowChanges(Interpreter& in, RowChange* changes, uint32_t count);

private:
    struct Entry;
    struct WaitingName {
        int64_t Level;
        int64_t Token;
    };

    void Number();
    void Follow();
    bool Compose(const RowChange* changes, uint32_t count);
    Entry* Find(const StoredRow* row) const;
    Entry* Add(const StoredRow* row);
    bool Grow();
    void Forget();

    Interpreter& in_;
    bool open_ = false;
    const StoredRow* target_ = nullptr;
    StoredRow* targetParent_ = nullptr;
    // The numbering that waits: the names of one parent's children.
    const TableDescriptor* table_ = nullptr;
    StoredRow* parent_ = nullptr;
    WaitingName* names_ = nullptr;
    uint32_t nameCount_ = 0;
    uint32_t nameCapacity_ = 0;
    // The composed row changes, by address (open addressing).
    Entry* entries_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t used_ = 0;
};

}  // namespace qarn
