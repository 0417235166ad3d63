// DELETE, RENAME and REPLACE of node values and attributes, and INSERT of an attribute, over
// the targets found below the nodes of a FOR variable (the walk is node_update_walk.cpp).
// Checks that would refuse a statement (a duplicate attribute, a PATH too long) run over all
// targets before the first edit, so a refusal leaves the table as it was.
#include "xquery/node_updates.h"

#include <cstring>

#include "parser/opcodes.h"
#include "storage/chain_links.h"
#include "storage/local_store.h"
#include "storage/node_key_places.h"
#include "storage/region_journal.h"
#include "storage/table_access.h"
#include "util/date_format.h"
#include "util/error_messages.h"
#include "util/number_text.h"
#include "xquery/node_edit_series.h"
#include "xquery/node_update_walk.h"

namespace qarn {
namespace {

// Deletes a node with its attribute rows and subtree; its name is numbered anew among the
// children of parent, which the series may leave waiting for the deletions of its siblings.
// Targets go in reverse document order, so the deleted siblings of one parent follow one
// another, and a parent is deleted after its children.
void DeleteTargetNode(Interpreter& in, TableDescriptor* table, StoredRow* node, StoredRow* parent) {
    const bool inTransaction = in.Context.Settings.InTransaction;
    if (NodeIsAttribute(node)) {
        DeleteRow(table, inTransaction, node);
        return;
    }
    NodeEditSeries::BeginEdit(in, table, true, parent);
    const int64_t level = NodeLevel(node);
    const int64_t token = NodeToken(node);
    StoredRow* row = node;
    do {
        StoredRow* next = NextRow(table, row);
        DeleteRow(table, inTransaction, row);
        row = next;
    } while (row != nullptr && (NodeLevel(row) > level || (NodeLevel(row) == level && NodeIsAttribute(row))));
    NodeEditSeries::Renumber(in, table, parent, level, token);
}

// The digits of a NameId.
uint32_t NameDigits(uint32_t nameId, char* out) { return static_cast<uint32_t>(Int64ToDecimal(nameId, out)); }

// The PATH of a node whose last component (after the last "." or "@", from the second
// character on) becomes the NameId; the whole text when it has no such separator.
uint32_t PathWithLastName(const StoredRow* node, uint32_t nameId, char* out) {
    uint32_t length = 0;
    const char* path = NodePath(node, &length);
    uint32_t keep = 0;
    for (uint32_t i = length; i-- > 1;)
        if (path[i] == '.' || path[i] == '@') {
            keep = i + 1;
            break;
        }
    std::memcpy(out, path, keep);
    return keep + NameDigits(nameId, out + keep);
}

// The PATH of a new attribute of an element.
uint32_t AttributePath(const StoredRow* element, uint32_t nameId, char* out) {
    uint32_t length = 0;
    const char* path = NodePath(element, &length);
    std::memcpy(out, path, length);
    out[length] = '.';
    out[length + 1] = '@';
    return length + 2 + NameDigits(nameId, out + length + 2);
}

// Room for a PATH text in the buffers above: a stored PATH and a NameId's digits.
constexpr uint32_t kPathScratch = kMaxNodePathLength + 2 + kInt64TextSize;

// The attribute rows of an element: those right after it at its LEVEL.
template <class Visit>
void ForEachAttribute(const TableDescriptor* table, const StoredRow* element, Visit visit) {
    const int64_t level = NodeLevel(element);
    for (StoredRow* row = NextRow(table, element); row != nullptr && NodeIsAttribute(row) && NodeLevel(row) == level;
         row = NextRow(table, row))
        visit(row);
}

// Before any edit: whether every element keeps one attribute per name when the attribute
// targets take the name (adding false), or when each element target gets a new attribute of
// the name (adding true); and whether every PATH the edit writes fits the index. False with
// 942 or 940.
bool CheckAttributeEdit(Interpreter& in, NodeUpdateWalk& walk, uint32_t nameId, bool adding) {
    TableDescriptor* table = walk.Table();
    const uint32_t room = NodePathLimit(table);
    char path[kPathScratch];
    for (uint32_t i = 0; i < walk.TargetCount(); ++i) {
        const StoredRow* target = walk.Target(i);
        if (NodeIsAttribute(target) == adding) continue;
        const uint32_t length = adding ? AttributePath(target, nameId, path) : PathWithLastName(target, nameId, path);
        if (length > room) return in.Fail(ERR_EDITED_PATH_TOO_LONG);
        const StoredRow* element = adding ? target : OwnerElement(table, target);
        if (element == nullptr) continue;
        uint32_t named = adding ? 1 : 0;
        ForEachAttribute(table, element, [&](const StoredRow* attribute) {
            const int64_t name = !adding && walk.IsTarget(attribute) ? int64_t{nameId} : NodeToken(attribute);
            if (name == nameId) ++named;
        });
        if (named > 1) return in.Fail(ERR_EDIT_DUPLICATE_ATTRIBUTE);
    }
    return true;
}

// The NameId of a name given as text, interned as a permanent name (the walk has cleared the
// table's flag); 0 with the run error set.
uint32_t InternTargetName(Interpreter& in, TableDescriptor* table, const char* text, uint32_t length) {
    char name[kNodeNameBuffer + 1];
    if (!CopyNodeName(in, text, length, name)) return 0;
    int error = 0;
    const uint32_t nameId = InternNodeName(table, name, in.Context.Settings.XmlNodesIgnoreCase, &error);
    if (nameId == 0) in.Fail(static_cast<uint32_t>(error));
    return nameId;
}

// A value as node text: an integer in decimal, a double in six decimals, a boolean as true or
// false, text as itself. Dates, times and date-times are read as ticks: a date target takes
// an integer value in the instance's output pattern of its kind.
const char* UpdateValueText(const StatementSettings& settings, const UpdateValue& value, int32_t targetType,
                            char* scratch, uint32_t* length) {
    switch (value.Type) {
        case TK_INTEGER_LITERAL: {
            const char* pattern = targetType == XV_DATE       ? settings.OutputDateFormat
                                  : targetType == XV_TIME     ? settings.OutputTimeFormat
                                  : targetType == XV_DATETIME ? settings.OutputDateTimeFormat
                                                              : nullptr;
            if (pattern != nullptr) {
                DateTimeText dates;
                *length = static_cast<uint32_t>(FormatDateTime(&dates, scratch, kFormattedDateSize, pattern, value.Int));
            } else {
                *length = static_cast<uint32_t>(Int64ToDecimal(value.Int, scratch));
            }
            return scratch;
        }
        case TK_FLOAT_LITERAL: *length = static_cast<uint32_t>(DoubleToFixedText(value.Double, scratch)); return scratch;
        case TK_BOOLEAN_LITERAL:
            *length = value.Int != 0 ? 4 : 5;
            return value.Int != 0 ? "true" : "false";
        default: *length = value.Length; return value.Text != nullptr ? value.Text : "";
    }
}

// A copy of a node row with another VALUE (null for NULL), keeping every other column and the
// NODEID, in the node's place.
bool ReplaceNodeValue(Interpreter& in, TableDescriptor* table, StoredRow* node, const char* text, uint32_t length) {
    NodeRecord record = NodeRecordOfRow(node);
    record.SetValue(text, text != nullptr ? length : 0);
    int error = 0;
    StoredRow* row = BuildNodeRow(table, record, &error);
    if (row == nullptr) return in.Fail(static_cast<uint32_t>(error));
    // The keys are found by the new row's texts, which are the old row's.
    uint32_t pathLength = 0;
    const char* newPath = NodePath(row, &pathLength);
    ReplaceNodeRow(table, node, row, static_cast<uint32_t>(NodeToken(row)), newPath, pathLength);
    return true;
}

// An attribute row for an edit: LEVEL and the NODEID (0: a new one) as given.
StoredRow* BuildAttributeRow(Interpreter& in, TableDescriptor* table, int64_t level, uint32_t nameId,
                             const char* path, uint32_t pathLength, const char* value, uint32_t valueLength,
                             int64_t nodeId) {
    NodeRecord record{};
    record.Set(level, nameId, 0, path, pathLength, value, valueLength, true, nodeId);
    int error = 0;
    StoredRow* row = BuildNodeRow(table, record, &error);
    if (row == nullptr) in.Fail(static_cast<uint32_t>(error));
    return row;
}

// The value of an ATTRIBUTE operand: its text, or its integer in decimal.
const char* AttributeValueText(const TokenRecord& value, char* scratch, uint32_t* length) {
    if (value.Type == TK_INTEGER_LITERAL) {
        *length = static_cast<uint32_t>(Int64ToDecimal(value.IntValue, scratch));
        return scratch;
    }
    *length = value.Text != nullptr ? value.Length : 0;
    return value.Text;
}

// REPLACE of attribute targets with ATTRIBUTE(name, value) (adding false: the attribute row
// takes the name, the value and the target's PATH with the new last name, and keeps its
// NODEID), or INSERT of it into element targets (adding true: a new first attribute row).
int32_t EditAttributes(Interpreter& in, bool adding) {
    const auto* value = reinterpret_cast<const TokenRecord*>(in.PopValue());
    PathList target;
    if (!PopPathOperandList(in, &target)) return 0;
    if (value == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    NodeUpdateWalk walk(in, target);
    TableDescriptor* table = walk.Table();
    const uint32_t nameId = InternTargetName(in, table, value->PathText, value->PathLength);
    bool ok = nameId != 0 && walk.Collect(CollectAlways, NoSources) && walk.Order() &&
              CheckAttributeEdit(in, walk, nameId, adding);
    if (ok && walk.TargetCount() != 0) walk.PrepareKeys();
    char scratch[kInt64TextSize];
    uint32_t valueLength = 0;
    const char* text = AttributeValueText(*value, scratch, &valueLength);
    for (uint32_t i = 0; ok && i < walk.TargetCount(); ++i) {
        StoredRow* node = walk.Target(i);
        // An attribute stands only for an attribute (an element keeps its subtree), and only
        // an element gets attributes.
        if (NodeIsAttribute(node) == adding) continue;
        char path[kPathScratch];
        const uint32_t pathLength = adding ? AttributePath(node, nameId, path) : PathWithLastName(node, nameId, path);
        StoredRow* row = BuildAttributeRow(in, table, NodeLevel(node), nameId, path, pathLength, text, valueLength,
                                           adding ? 0 : NodeId(node));
        ok = row != nullptr;
        if (!ok) break;
        ChangeScope step;
        if (adding) {
            InsertRowAfter(table, node, row);
        } else {
            RemoveNodeRowKeys(table, node);
            ReplaceRow(table, node, row);
        }
        AddNodeKeysInPlace(table, row, &in.Xml.KeySearch);
    }
    return walk.Finish(ok);
}

}  // namespace

void MakeTupleRowsCurrent(Interpreter& in, RowNode* tuple) {
    uint32_t slots = in.TuplePayloadSize / static_cast<uint32_t>(sizeof(StoredRow*));
    if (in.ResultSet != nullptr && static_cast<uint32_t>(in.ResultSet->SlotCount) < slots)
        slots = static_cast<uint32_t>(in.ResultSet->SlotCount);
    for (uint32_t s = 0; s < slots && s < kMaxTableSlots; ++s) in.SetCurrentRow(s, TupleRows(tuple)[s]);
}

int32_t OpDeleteNodes(Interpreter& in) {
    // The target operands, down to the empty stack; the last one written is on top.
    PathList targets[kMaxDeleteTargets];
    uint32_t count = 0;
    while (in.StackTop != in.ValueStack) {
        if (count == kMaxDeleteTargets) return in.FailRun(ERR_INTERPRETER_OPERAND);
        if (!PopPathOperandList(in, &targets[count])) return 0;
        ++count;
    }
    if (count == 0) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // One walk per table finds the targets of all its operands before the first goes: one
    // operand's target may lie inside another's, and the tuples name rows a deletion frees.
    // A deletion frees rows of its own table only, so the next table's walk reads the tuples.
    bool walked[kMaxDeleteTargets] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (walked[i]) continue;
        NodeUpdateWalk walk(in, targets[i]);
        bool ok = true;
        for (uint32_t j = i; ok && j < count; ++j) {
            if (walked[j] || targets[j].Table() != walk.Table()) continue;
            walked[j] = true;
            walk.Retarget(targets[j]);
            ok = walk.Collect(CollectAlways, NoSources);
        }
        ok = ok && walk.Order();
        // Each target is deleted before any node it lies in, so none is met after its removal.
        ChainLinksScope chains;
        NodeEditSeries series(in);
        for (uint32_t t = 0; ok && t < walk.TargetCount(); ++t)
            DeleteTargetNode(in, walk.Table(), walk.Target(t), walk.ParentOf(t));
        series.End();
        bool more = false;
        for (uint32_t j = i + 1; j < count; ++j) more = more || !walked[j];
        if (walk.Finish(ok, ok && more) == 0) return 0;
    }
    return 1;
}

int32_t OpRenameNodes(Interpreter& in) {
    const auto* name = reinterpret_cast<const TokenRecord*>(in.PopValue());
    PathList target;
    if (!PopPathOperandList(in, &target)) return 0;
    if (name == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    NodeUpdateWalk walk(in, target);
    TableDescriptor* table = walk.Table();
    const uint32_t nameId = InternTargetName(in, table, name->Text, name->Length);
    bool ok = nameId != 0 && walk.Collect(CollectAlways, NoSources) && walk.Order() &&
              CheckAttributeEdit(in, walk, nameId, false);
    if (ok && walk.TargetCount() != 0) walk.PrepareKeys();
    NodeEditSeries series(in);
    for (uint32_t i = 0; ok && i < walk.TargetCount(); ++i) ok = RenameNode(in, table, walk.Target(i), nameId) != 0;
    series.End();
    return walk.Finish(ok);
}

int32_t OpUpdateNodeValues(Interpreter& in) {
    PathList target;
    if (!PopPathOperandList(in, &target)) return 0;
    const uintptr_t* block = in.ProgramCounter;
    NodeUpdateWalk walk(in, target);
    TableDescriptor* table = walk.Table();
    // The value is computed for every tuple before the first edit, with the tuple's rows.
    auto prepare = [&](RowNode* tuple, UpdateGroup& group) -> int32_t {
        MakeTupleRowsCurrent(in, tuple);
        if (in.RunCodeReset(block) == 0) return -1;
        if (!walk.KeepValue(group, reinterpret_cast<const TokenRecord*>(in.PopValue()))) return -1;
        return group.Value.Type == TK_NULL ? 0 : 1;
    };
    bool ok = walk.Collect(prepare, NoSources) && walk.Order();
    // A row rebuilt with its new VALUE takes over the old row's TOKEN and PATH keys; the keys of
    // any other index of the table (one of VALUE among them) are made again from the rows.
    if (ok && walk.TargetCount() != 0 && !HasOnlyNodeKeys(table)) walk.ClearKeys();
    // The targets' rows are looked for in the same few long chains, one after another.
    ChainLinksScope chains;
    NodeEditSeries series(in);
    // The target's type picks what happens; the value is written by its own kind.
    const int32_t type = target.First().DeclaredType;
    for (uint32_t i = 0; ok && i < walk.TargetCount(); ++i) {
        StoredRow* node = walk.Target(i);
        char scratch[kDoubleTextSize > kFormattedDateSize ? kDoubleTextSize : kFormattedDateSize];
        uint32_t length = 0;
        const char* text = UpdateValueText(in.Context.Settings, walk.GroupOf(i).Value, type, scratch, &length);
        if (type == XV_NAME) {
            walk.PrepareKeys();
            const uint32_t nameId = InternTargetName(in, table, text, length);
            ok = nameId != 0 && RenameNode(in, table, node, nameId) != 0;
        } else if (type == XV_IS_NULL) {
            ok = ReplaceNodeValue(in, table, node, nullptr, 0);
        } else if (type != XV_IS_NOT_NULL && type != XV_POSITION && type != XV_NODE_ID) {
            ok = ReplaceNodeValue(in, table, node, text, length);
        }
    }
    series.End();
    in.ProgramCounter = block;
    in.SkipBlock();
    return walk.Finish(ok);
}

int32_t OpReplaceWithValue(Interpreter& in) { return EditAttributes(in, false); }
int32_t OpInsertValueNode(Interpreter& in) { return EditAttributes(in, true); }

}  // namespace qarn
