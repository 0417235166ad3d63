// What the node-set handlers share: the path operands they pop (a path operand and the
// alternatives of a path list, copied with zero-terminated path texts so that the node-name
// pattern test can read them), and the ways a variable's node list is filled from its table:
// a scan with a path test, a PATH key, a TOKEN key with a pattern test, or the top elements.
// A PATH whose key the dictionary cannot hold has no key, so an exact path that long is found
// by a scan instead.
#pragma once

#include <cstdint>

#include "interp/interpreter.h"
#include "interp/slot_rows.h"
#include "parser/token_record.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xquery/node_access.h"

namespace qarn {

// A PATH holds at most 255 bytes.
constexpr uint32_t kMaxNodePathBytes = 255;

// A path operand and its alternatives, first popped first: the first names the slot, the
// table, the flags and the step predicate of all.
struct PathOperands {
    TokenRecord Records[kMaxPathAlternatives];
    const TokenRecord* Paths[kMaxPathAlternatives];
    char Texts[kMaxPathAlternatives][kMaxNodePathBytes + 1];
    uint32_t Count;

    const TokenRecord& First() const { return Records[0]; }
    bool IsList() const { return (Records[0].Flags & TF_PATH_ALTERNATIVES) != 0; }
    bool HasWildcard() const { return (Records[0].Flags & TF_PATH_WILDCARD) != 0; }
};

// Which slots a path operand may name. Handlers that fill or narrow a variable's node list
// need one of this statement's slots; handlers that only read the node a variable stands on
// also take a variable of an enclosing statement (a negative slot, whose current node is among
// the outer rows a nested run was given).
enum class PathSlots : uint8_t { Own, OwnOrOuter };

// Pops one path operand, then the further records of a path list: every record of the list
// on the stack (countFromFirst false), or as many as the first record's IntValue says, less
// one. False with the run error set (18 for a missing operand, 1050, 1051).
bool PopPathOperands(Interpreter& in, PathOperands* out, bool countFromFirst, PathSlots slots = PathSlots::Own);
// A record that can be a path operand: a table and a variable's slot, no subselect.
bool IsPathOperand(const TokenRecord* t, PathSlots slots = PathSlots::Own);
// The slot list of a path operand's variable, or null with 18.
SlotRowList* VariableList(Interpreter& in, const TokenRecord& path);
// A zero-terminated copy of a path text of at most 255 bytes; false with 1050.
bool CopyPathText(Interpreter& in, const char* text, uint32_t length, char* buffer);

// Empties the list and binds it to the table.
void BindEmpty(SlotRowList& list, TableDescriptor* table);
// Binds the list to the table and fills it with the rows the test accepts, in table order;
// the array of a long list is trimmed to the count. False with 7.
template <class Accept>
bool SelectByScan(Interpreter& in, SlotRowList& list, TableDescriptor* table, Accept accept);
// The rows whose PATH is the text (by the PATH key, or by a scan when the key cannot hold it).
bool SelectByPath(Interpreter& in, SlotRowList& list, TableDescriptor* table, const char* path, uint32_t length);
// The rows whose TOKEN is the NameId; with a pattern, only those whose PATH it matches.
bool SelectByToken(Interpreter& in, SlotRowList& list, TableDescriptor* table, int64_t nameId, const char* pattern);
// The top elements of every document of the table.
bool SelectTopElements(Interpreter& in, SlotRowList& list, TableDescriptor* table);
// The rows whose PATH the variable's own path text names: exactly, or with the wildcard as a
// pattern ("*" at the end takes elements only).
bool SelectByVariablePath(Interpreter& in, SlotRowList& list, TableDescriptor* table, const char* path,
                          uint32_t length, bool wildcard);
// A filter that stops at row `from` leaves the rows it kept, then those it had not tested.
void KeepUntested(SlotRowList& list, uint32_t kept, uint32_t from);
// Keeps the rows of the list for which holds (row) gives 1, in their order; at the first -1
// (a failed run) the list keeps them and the rows not tested yet, and the result is false.
template <class Holds>
bool KeepRowsThatHold(SlotRowList& list, Holds holds) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.Count; ++i) {
        StoredRow* row = list.Rows[i];
        const int32_t result = holds(row);
        if (result < 0) {
            KeepUntested(list, kept, i);
            return false;
        }
        if (result > 0) list.Rows[kept++] = row;
    }
    list.Count = kept;
    return true;
}
// Whether the PATH key of a text fits the dictionary.
bool PathKeyFits(const TableDescriptor* table, const char* path, uint32_t length);

template <class Accept>
bool SelectByScan(Interpreter& in, SlotRowList& list, TableDescriptor* table, Accept accept) {
    BindEmpty(list, table);
    // One store for the whole walk: the facade would find it again for every row.
    const TableStore store = StoreOf(table);
    for (StoredRow* row = store.FirstRow(table); row != nullptr; row = store.NextRow(table, row)) {
        if (accept(row) && !AppendSlotRow(list, row)) return in.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    }
    ShrinkSlotRowList(list);
    return true;
}

}  // namespace qarn
