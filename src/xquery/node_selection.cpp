// Popping the path operands of the node-set handlers and filling a variable's node list from
// its table (see node_selection.h).
#include "xquery/node_selection.h"

#include <cstring>

#include "storage/index_keys.h"
#include "util/error_list.h"
#include "util/like_pattern.h"
#include "xquery/node_access.h"

namespace qarn {
namespace {

// Appends a copy of the record at index Count whose PathText points at this struct's own
// zero-terminated Texts buffer, so the pattern test can read it after the stack moves on. Count
// advances only after the copy succeeds, so a failed copy leaves the earlier entries as they were.
bool TakePath(Interpreter& in, PathOperands* out, const TokenRecord& record) {
    if (out->Count == kMaxPathAlternatives) return in.Fail(ERR_TOO_MANY_PATH_ALTERNATIVES);
    const uint32_t i = out->Count;
    // A null PathText is copied as length 0, giving an empty text.
    if (!CopyPathText(in, record.PathText, record.PathText != nullptr ? record.PathLength : 0, out->Texts[i]))
        return false;
    out->Records[i] = record;
    out->Records[i].PathText = out->Texts[i];
    // strlen stops at the first zero byte, so PathLength is recomputed from the copy rather than
    // taken from the record.
    out->Records[i].PathLength = static_cast<uint32_t>(std::strlen(out->Texts[i]));
    // Paths points into Records of the same struct, so a copied PathOperands would still point at
    // the original's records.
    out->Paths[i] = &out->Records[i];
    out->Count = i + 1;
    return true;
}

}  // namespace

bool IsPathOperand(const TokenRecord* t, PathSlots slots) {
    // With OwnOrOuter the range is -kMaxTableSlots up to kMaxTableSlots-1; with Own it starts at
    // 0.
    const int32_t lowest = slots == PathSlots::OwnOrOuter ? -static_cast<int32_t>(kMaxTableSlots) : 0;
    // A subselect's code shares the table field.
    return t != nullptr && t->Type != TK_SUBSELECT && t->Type != TK_CORRELATED_SUBSELECT && t->Descriptor != nullptr &&
           t->Slot >= lowest && t->Slot < static_cast<int32_t>(kMaxTableSlots);
}

namespace {

// The rows of a lookup become the list; a lookup that cannot have its array fails with 7.
bool AdoptLookup(Interpreter& in, SlotRowList& list, TableDescriptor* table, StoredRow** rows, uint32_t count,
                 int error) {
    // Only a null array together with a nonzero error fails; a null array with error 0 is adopted
    // as it is.
    if (rows == nullptr && error != 0) return in.Fail(static_cast<uint32_t>(error));
    AdoptSlotRows(list, rows, count);
    list.Table = table;
    return true;
}

}  // namespace

bool CopyPathText(Interpreter& in, const char* text, uint32_t length, char* buffer) {
    // A length of exactly 255 still fits: the buffer holds kMaxNodePathBytes+1 bytes and the
    // terminator goes at index 255.
    if (length > kMaxNodePathBytes) return in.Fail(ERR_NODE_PATH_TOO_LONG);
    if (length > 0) std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return true;
}

bool PopPathOperands(Interpreter& in, PathOperands* out, bool countFromFirst, PathSlots slots) {
    // Count is reset first, so after a failure out holds only the records taken before it.
    out->Count = 0;
    auto* first = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (!IsPathOperand(first, slots)) return in.Fail(ERR_INTERPRETER_OPERAND);
    if (!TakePath(in, out, *first)) return false;
    // A record without the alternatives flag is a single path, and nothing more is popped.
    if ((first->Flags & TF_PATH_ALTERNATIVES) == 0) return true;
    if (countFromFirst) {
        // IntValue counts the first record too: with IntValue 3, two more records are popped, and
        // a value of 1 or less pops none.
        for (int64_t i = 1; i < first->IntValue; ++i) {
            auto* next = reinterpret_cast<const TokenRecord*>(in.PopValue());
            if (!IsPathOperand(next, slots)) return in.Fail(ERR_INTERPRETER_OPERAND);
            if (!TakePath(in, out, *next)) return false;
        }
        return true;
    }
    // The records of one list lie together on the stack, all of one variable.
    while (in.StackTop != in.ValueStack) {
        auto* next = reinterpret_cast<const TokenRecord*>(in.StackTop[-1]);
        if (!IsPathOperand(next, slots) || next->Slot != first->Slot || (next->Flags & TF_PATH_ALTERNATIVES) == 0) break;
        in.PopValue();
        if (!TakePath(in, out, *next)) return false;
    }
    return true;
}

SlotRowList* VariableList(Interpreter& in, const TokenRecord& path) {
    // Negative outer slots are rejected here, so only this statement's slots have a list to fill.
    if (path.Slot < 0 || path.Slot >= static_cast<int32_t>(kMaxTableSlots) || path.Descriptor == nullptr) {
        in.Fail(ERR_INTERPRETER_OPERAND);
        return nullptr;
    }
    return &in.SlotRows[path.Slot];
}

void BindEmpty(SlotRowList& list, TableDescriptor* table) {
    list.Table = table;
    list.Count = 0;
}

void KeepUntested(SlotRowList& list, uint32_t kept, uint32_t from) {
    // With Count 10, kept 3 and from 5, rows 5..9 move to 3..7 and Count becomes 8.
    std::memmove(list.Rows + kept, list.Rows + from, (list.Count - from) * sizeof(StoredRow*));
    list.Count = kept + (list.Count - from);
}

bool PathKeyFits(const TableDescriptor* table, const char* path, uint32_t length) {
    IndexKey key;
    // False when the table's key cannot take the ".M" prefix for XML_PATH or the path bytes
    // appended after it.
    return key.BeginIndex(table, ".M", XML_PATH) && key.Append(path, length);
}

bool SelectByPath(Interpreter& in, SlotRowList& list, TableDescriptor* table, const char* path, uint32_t length) {
    // When no key can hold the path, each row is compared by exact length and bytes instead.
    if (!PathKeyFits(table, path, length)) {
        return SelectByScan(in, list, table, [&](const StoredRow* row) {
            uint32_t rowLength;
            const char* text = NodePath(row, &rowLength);
            return rowLength == length && std::memcmp(text, path, length) == 0;
        });
    }
    const KeyProbe probe{0, 0, path, length};
    uint32_t count = 0;
    int error = 0;
    StoredRow** rows = LookupIndexRows(table, XML_PATH, probe, &count, &error);
    return AdoptLookup(in, list, table, rows, count, error);
}

bool SelectByToken(Interpreter& in, SlotRowList& list, TableDescriptor* table, int64_t nameId, const char* pattern) {
    // A name id of zero or less yields a bound empty list without touching the index.
    if (nameId <= 0) {
        // No node has such a name.
        BindEmpty(list, table);
        return true;
    }
    const KeyProbe probe{nameId, 0, nullptr, 0};
    uint32_t count = 0;
    int error = 0;
    StoredRow** rows = LookupIndexRows(table, XML_TOKEN, probe, &count, &error);
    if (!AdoptLookup(in, list, table, rows, count, error)) return false;
    if (pattern == nullptr) return true;
    // Filters in place, keeping the index order of the rows that match.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.Count; ++i) {
        uint32_t length;
        if (MatchNodeName(NodePath(list.Rows[i], &length), pattern) != 0) list.Rows[kept++] = list.Rows[i];
    }
    list.Count = kept;
    return true;
}

bool SelectTopElements(Interpreter& in, SlotRowList& list, TableDescriptor* table) {
    return SelectByScan(in, list, table,
                        [](const StoredRow* row) { return NodeLevel(row) == 1 && !NodeIsAttribute(row); });
}

bool SelectByVariablePath(Interpreter& in, SlotRowList& list, TableDescriptor* table, const char* path,
                          uint32_t length, bool wildcard) {
    // An empty path selects the level-1 rows that are not attributes.
    if (length == 0) return SelectTopElements(in, list, table);
    if (!wildcard) return SelectByPath(in, list, table, path, length);
    // The copy gives MatchNodeName a zero-terminated pattern. Length is at least 1 here, so
    // pattern[length-1] is in range.
    char pattern[kMaxNodePathBytes + 1];
    if (!CopyPathText(in, path, length, pattern)) return false;
    const bool elementsOnly = pattern[length - 1] == '*' && (length < 2 || pattern[length - 2] != '@');
    return SelectByScan(in, list, table, [&](const StoredRow* row) {
        // For an elements-only pattern, attribute rows and level-0 rows are rejected before the
        // name test.
        if (elementsOnly && (NodeIsAttribute(row) || NodeLevel(row) == 0)) return false;
        uint32_t rowLength;
        return MatchNodeName(NodePath(row, &rowLength), pattern) != 0;
    });
}

}  // namespace qarn
