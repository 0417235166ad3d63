// The tables of a statement: its FROM, DELETE or UPDATE section read into the planned tables
// and their slots, the caller's table list, and the OP_SET_FROM_TABLES code.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/postfix_program.h"

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

// The statement's planned tables, in slot order.
struct StatementTables {
    TableDescriptor* Scratch[kStatementTableEntries];
    TableDescriptor* Planned[kStatementTableEntries];
    int32_t Slots[kStatementTableEntries];
    int32_t Count;
    // The slots (bit per slot) of the planned tables that an outer join of the FROM list may
    // fill with NULL rows.
    uint64_t NullableSlots;
};

int32_t AppendTable(CodeBuilder& b, TableDescriptor** tables, TableDescriptor* table);
// Empties a list that only AppendTable filled: its entries stand before its first null, so
// those are all that need clearing.
inline void ClearTableList(TableDescriptor** tables) {
    for (int32_t n = 0; n < kStatementTableEntries && tables[n] != nullptr; ++n) tables[n] = nullptr;
}
// Appends the table unless the list holds it already (a statement's target, which its
// condition's planner may have listed).
int32_t ListTableOnce(CodeBuilder& b, TableDescriptor** tables, TableDescriptor* table);
// The tables of the statement whose condition ends at ReadPos, read from its FROM, DELETE
// or UPDATE section into Tables, and appended to tables.
int32_t ReadStatementTables(CodeBuilder& b, TableDescriptor** tables);
// The table list and OP_SET_FROM_TABLES.
int32_t EmitTableList(CodeBuilder& b);

}  // namespace qarn
