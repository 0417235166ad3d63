// REPLACE and INSERT of nodes from a source of new nodes: an XML text (fed into the target
// table, then taken off its end as row copies that serve every target), the nodes an SQL or
// XML subselect gives for each tuple, the nodes at a path below another variable's node, and
// the nodes a LET variable holds. Each target is replaced (its children, or the node itself)
// or gets the new nodes into it, before it or after it; the edits number the new nodes among
// their siblings (node_editing.cpp).
#include <cstring>

#include "storage/local_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xquery/let_nodes.h"
#include "xquery/node_copy_list.h"
#include "xquery/node_edit_series.h"
#include "xquery/node_update_walk.h"
#include "xquery/node_updates.h"
#include "xquery/subselect_nodes.h"

namespace qarn {
namespace {

// What an edit does with a target.
enum class EditForm { Children, Node, Into, Before, After };

// REPLACE: the children form with the target operand's children flag, else the node form.
EditForm ReplaceForm(const PathList& target) {
    return (target.First().ExtraFlags & TX_PATH_CHILDREN) != 0 ? EditForm::Children : EditForm::Node;
}

// INSERT: the place keyword the target operand carries; false with 18 for any other.
bool InsertForm(Interpreter& in, const PathList& target, EditForm* form) {
    switch (target.Operand().IntValue) {
        case kInsertInto: *form = EditForm::Into; return true;
        case kInsertBefore: *form = EditForm::Before; return true;
        case kInsertAfter: *form = EditForm::After; return true;
        default: return in.Fail(ERR_INTERPRETER_OPERAND);
    }
}

// The rows an XML text adds to the end of the table, taken off again: the last top element
// with its subtree goes into the list in document order, and every row the text added leaves
// the table (its names stay). 284 when the text does not parse or adds no row, but memory that
// runs out keeps its own number; the parser's failure takes its rows back itself.
bool TakeXmlTextCopies(Interpreter& in, TableDescriptor* table, const TokenRecord& text, NodeCopyList* list) {
    TableStore store = StoreOf(table);
    StoredRow* before = store.RowAt(table->Committed.Last);
    XmlLoader& loader = in.Xml.Loader;
    loader.DiscardPositionCounters();
    bool ok = loader.Begin(table, in.Context.Settings.XmlNodesIgnoreCase) && loader.ParserSetUp() &&
              loader.Feed(kXmlWrapperOpen, sizeof kXmlWrapperOpen - 1, false) &&
              loader.Feed(text.Text != nullptr ? text.Text : "", text.Length, false) &&
              loader.Feed(kXmlWrapperClose, sizeof kXmlWrapperClose - 1, true);
    loader.End(!ok);
    if (!ok)
        return in.Fail(IsOutOfMemoryNumber(static_cast<int>(loader.Error)) ? loader.Error
                                                                           : uint32_t{ERR_BAD_REPLACE_XML});
    StoredRow* first = before != nullptr ? store.NextRow(table, before) : store.FirstRow(table);
    while (first != nullptr && NodeLevel(first) == 0) first = store.NextRow(table, first);
    if (first == nullptr) return in.Fail(ERR_BAD_REPLACE_XML);
    for (StoredRow* row = store.RowAt(table->Committed.Last); row != nullptr; row = store.PrevRow(table, row)) {
        if (CopyNodeRowToList(in, list, row) == nullptr) {
            ok = false;
            break;
        }
        if (NodeLevel(row) == 1 && !NodeIsAttribute(row)) break;
    }
    for (StoredRow* row = first; row != nullptr;) {
        StoredRow* next = store.NextRow(table, row);
        // Rows of this statement's own making: no transaction keeps them.
        store.DeleteRow(table, false, row);
        row = next;
    }
    in.Xml.TokenArrays.Forget(table);
    return ok;
}

// Where new nodes come from, for one target.
struct NodeSource {
    const NodeCopyList* Copies;        // row copies of the target table
    const TableDescriptor* Table;      // or the top nodes of node list 1, rows of this table
    const LetNodeSource* Let;          // or a LET variable's nodes
};

bool EditTarget(Interpreter& in, TableDescriptor* table, StoredRow* node, EditForm form, const NodeSource& source) {
    uint32_t lastName = 0;
    if (source.Copies != nullptr) {
        const NodeCopyList* list = source.Copies;
        switch (form) {
            case EditForm::Children: return ReplaceChildrenWithRowCopies(in, list, table, node) != 0;
            case EditForm::Node: return ReplaceNodeWithRowCopies(in, list, table, node) != 0;
            case EditForm::Into: return InsertRowCopiesInto(in, list, table, node) != 0;
            case EditForm::Before: return InsertRowCopiesBefore(in, list, table, node) != 0;
            case EditForm::After: return InsertRowCopiesAfter(in, list, table, node) != 0;
        }
    }
    if (source.Table != nullptr) {
        const TableDescriptor* from = source.Table;
        switch (form) {
            case EditForm::Children: return ReplaceChildrenWithTableNodes(in, table, from, node) != 0;
            case EditForm::Node: return ReplaceNodeWithTableNodes(in, table, from, node, &lastName) != 0;
            case EditForm::Into: return InsertTableNodesInto(in, table, from, node) != 0;
            case EditForm::Before: return InsertTableNodesBefore(in, table, from, node, &lastName) != 0;
            case EditForm::After: return InsertTableNodesAfter(in, table, from, node, &lastName) != 0;
        }
    }
    const LetNodeSource& let = *source.Let;
    switch (form) {
        case EditForm::Children: return ReplaceChildrenWithLetNodes(in, table, let, node) != 0;
        case EditForm::Node: return ReplaceNodeWithLetNodes(in, table, let, node, &lastName) != 0;
        case EditForm::Into: return InsertLetNodesInto(in, table, let, node) != 0;
        case EditForm::Before: return InsertLetNodesBefore(in, table, let, node, &lastName) != 0;
        case EditForm::After: return InsertLetNodesAfter(in, table, let, node, &lastName) != 0;
    }
    return in.Fail(ERR_INTERPRETER_OPERAND);
}

// Edits every target in the walk's order; the sources of node list 1 are those of the
// target's tuple.
bool EditTargets(Interpreter& in, NodeUpdateWalk& walk, EditForm form, NodeSource source) {
    if (walk.TargetCount() == 0) return true;
    walk.PrepareKeys();
    NodeEditSeries series(in);
    for (uint32_t i = 0; i < walk.TargetCount(); ++i) {
        UpdateGroup& group = walk.GroupOf(i);
        if (source.Table != nullptr && !walk.LoadSourcesToNodeList(group)) return false;
        if (source.Let != nullptr) source.Let = &group.Let;
        series.NameTarget(walk.Target(i), walk.EditParentOf(i));
        if (!EditTarget(in, walk.Table(), walk.Target(i), form, source)) return false;
    }
    return true;
}

// The XML text forms (217, 225): the text's nodes serve every target.
int32_t EditWithXmlText(Interpreter& in, bool replace) {
    const auto* text = reinterpret_cast<const TokenRecord*>(in.PopValue());
    PathList target;
    if (!PopPathOperandList(in, &target)) return 0;
    if (text == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    EditForm form = EditForm::Node;
    if (replace) form = ReplaceForm(target);
    else if (!InsertForm(in, target, &form)) return 0;
    NodeUpdateWalk walk(in, target);
    NodeCopyList copies{};
    bool ok = TakeXmlTextCopies(in, walk.Table(), *text, &copies) && walk.Collect(CollectAlways, NoSources) &&
              walk.Order(true) && EditTargets(in, walk, form, NodeSource{&copies, nullptr, nullptr});
    FreeNodeCopyList(&copies);
    return walk.Finish(ok);
}

// The path forms (220, 224): the nodes at the source path below the tuple's row of the
// source's slot, rows of another table.
int32_t EditWithPathNodes(Interpreter& in, bool replace) {
    PathList source, target;
    if (!PopPathOperandList(in, &source) || !PopPathOperandList(in, &target)) return 0;
    EditForm form = EditForm::Node;
    if (replace) form = ReplaceForm(target);
    else if (!InsertForm(in, target, &form)) return 0;
    // The sources are read before the edits, which may free rows of the target table.
    if (source.Table() == target.Table()) return in.FailRun(ERR_INTERPRETER_OPERAND);
    NodeUpdateWalk walk(in, target);
    const uint32_t slot = static_cast<uint32_t>(source.Slot());
    auto collect = [&](RowNode* tuple, UpdateGroup& group) -> bool {
        if ((slot + 1) * sizeof(StoredRow*) > in.TuplePayloadSize) return in.Fail(ERR_INTERPRETER_OPERAND);
        const StoredRow* context = TupleRows(tuple)[slot];
        if (context != nullptr) {
            uint32_t prefix = 0;
            NodePath(context, &prefix);
            if (!CollectMatchingDescendants(in, 1, context, const_cast<StoredRow*>(context), source.Paths, source.Count,
                                            NodeLevel(context), prefix))
                return in.RunError != 0 || in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
        }
        return walk.AddSourcesFromNodeList(group);
    };
    const bool ok = walk.Collect(CollectAlways, collect) && walk.Order(true) &&
                    EditTargets(in, walk, form, NodeSource{nullptr, source.Table(), nullptr});
    return walk.Finish(ok);
}

// The LET forms (221, 223): the nodes the LET variable holds in each tuple.
int32_t EditWithLetNodes(Interpreter& in, bool replace) {
    const auto* variable = reinterpret_cast<const TokenRecord*>(in.PopValue());
    PathList target;
    if (!PopPathOperandList(in, &target)) return 0;
    if (variable == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    EditForm form = EditForm::Node;
    if (replace) form = ReplaceForm(target);
    else if (!InsertForm(in, target, &form)) return 0;
    NodeUpdateWalk walk(in, target);
    auto prepare = [&](RowNode* tuple, UpdateGroup& group) -> int32_t {
        MakeTupleRowsCurrent(in, tuple);
        group.Let = LetSourceOf(in, *variable);
        group.BringsNodes = LetNodeWalk(group.Let.LetTable, group.Let.First).Next() != nullptr;
        // The nodes are read before the edits, which may free rows of the target table.
        if (group.Let.NodeTable != walk.Table()) return 1;
        in.Fail(ERR_INTERPRETER_OPERAND);
        return -1;
    };
    const LetNodeSource none{};
    const bool ok = walk.Collect(prepare, NoSources) && walk.Order(true) &&
                    EditTargets(in, walk, form, NodeSource{nullptr, nullptr, &none});
    return walk.Finish(ok);
}

// The subselect forms (218, 219, 226, 227): for each tuple the subselect runs (with the
// tuple's rows as its enclosing rows) and its nodes are loaded into the subselect's node
// table; they are the sources of that tuple's targets. The statement drops the node table.
int32_t EditWithSubselect(Interpreter& in, bool replace, bool xml) {
    const auto* subselect = reinterpret_cast<const TokenRecord*>(in.PopValue());
    PathList target;
    if (!PopPathOperandList(in, &target)) return 0;
    if (subselect == nullptr || subselect->NodeTable == nullptr || subselect->NodeTable == target.Table())
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    EditForm form = EditForm::Node;
    if (replace) form = ReplaceForm(target);
    else if (!InsertForm(in, target, &form)) return 0;
    NodeUpdateWalk walk(in, target);
    auto load = [&](RowNode* tuple, UpdateGroup& group) -> bool {
        MakeTupleRowsCurrent(in, tuple);
        const int32_t loaded = xml ? LoadXmlSubselectNodes(in, subselect) : LoadSqlSubselectNodes(in, subselect);
        return loaded != 0 && walk.AddSourcesFromNodeList(group);
    };
    const bool ok = walk.Collect(CollectAlways, load) && walk.Order(true) &&
                    EditTargets(in, walk, form, NodeSource{nullptr, subselect->NodeTable, nullptr});
    return walk.Finish(ok);
}

}  // namespace

int32_t OpReplaceWithSqlSubselect(Interpreter& in) { return EditWithSubselect(in, true, false); }
int32_t OpReplaceWithXmlSubselect(Interpreter& in) { return EditWithSubselect(in, true, true); }
int32_t OpInsertSqlSubselectNodes(Interpreter& in) { return EditWithSubselect(in, false, false); }
int32_t OpInsertXmlSubselectNodes(Interpreter& in) { return EditWithSubselect(in, false, true); }
int32_t OpReplaceWithXmlText(Interpreter& in) { return EditWithXmlText(in, true); }
int32_t OpInsertXmlTextNodes(Interpreter& in) { return EditWithXmlText(in, false); }
int32_t OpReplaceWithPathNodes(Interpreter& in) { return EditWithPathNodes(in, true); }
int32_t OpInsertPathNodes(Interpreter& in) { return EditWithPathNodes(in, false); }
int32_t OpReplaceWithLetNodes(Interpreter& in) { return EditWithLetNodes(in, true); }
int32_t OpInsertLetNodes(Interpreter& in) { return EditWithLetNodes(in, false); }

}  // namespace qarn
