// The tables of a statement: its FROM, DELETE or UPDATE section read into the planned tables
// and their slots, the caller's table list, and the OP_SET_FROM_TABLES code.
#include "builder/statement_tables.h"

#include "builder/code_builder.h"
#include "builder/sql/join_on.h"
#include "util/error_list.h"

namespace qarn {

int32_t AppendTable(CodeBuilder& b, TableDescriptor** tables, TableDescriptor* table) {
    int32_t n = 0;
    while (n < kStatementTableEntries && tables[n] != nullptr) ++n;
    if (n >= kStatementTableEntries - 1) return b.Fail(ERR_TOO_MANY_TABLES);
    tables[n] = table;
    tables[n + 1] = nullptr;
    return 1;
}

int32_t ListTableOnce(CodeBuilder& b, TableDescriptor** tables, TableDescriptor* table) {
    for (int32_t n = 0; n < kStatementTableEntries && tables[n] != nullptr; ++n)
        if (tables[n] == table) return 1;
    return AppendTable(b, tables, table);
}

int32_t ReadStatementTables(CodeBuilder& b, TableDescriptor** tables) {
    b.Tables.Count = 0;
    b.Tables.NullableSlots = 0;
    b.Joins.OperandTerms = 0;
    for (int32_t p = b.ReadPos; p < kProgramBufferWords; ++p) {
        uintptr_t w = b.Copy[p];
        if (w == OP_PUSH) {
            ++p;
            continue;
        }
        if (w == OP_END || w == 0) return 1;
        if (w != MK_FROM && w != MK_DELETE && w != MK_UPDATE_SET) continue;
        for (int32_t q = p + 1; b.Copy[q] == OP_PUSH; q += 2) {
            TokenRecord* t = b.TokenAt(q + 1);
            if (b.Tables.Count >= kStatementTableEntries - 1) return b.Fail(ERR_TOO_MANY_TABLES);
            b.Tables.Planned[b.Tables.Count] = t->Descriptor;
            // A DELETE target is the statement's one table.
            b.Tables.Slots[b.Tables.Count] = w == MK_DELETE ? -1 : t->Slot;
            ++b.Tables.Count;
            if (!AppendTable(b, tables, t->Descriptor)) return 0;
            if (w == MK_DELETE) break;
        }
        // The interpreter fills its slots from the last table listed to the first.
        auto slotOf = [&](int32_t i) { return uint64_t{1} << (b.Tables.Count - 1 - i); };
        for (int32_t i = 0; w == MK_FROM && i < b.Tables.Count; ++i) {
            const TokenRecord* t = b.TokenAt(p + 2 + 2 * i);
            if (t->Flags & TF_OUTER_NULLABLE) b.Tables.NullableSlots |= slotOf(i);
            // The table that opens a JOIN's right operand carries the operands of its ON when
            // they hold tables put apart: the ON's number + 1, the left operand's first table
            // and the right operand's end, a byte each, and a bit for each operand.
            const uint64_t v = static_cast<uint64_t>(t->IntValue);
            const int32_t term = static_cast<int32_t>(v & 0xFF) - 1;
            const int32_t first = static_cast<int32_t>((v >> 8) & 0xFF), end = static_cast<int32_t>((v >> 16) & 0xFF);
            if (term < 0 || term >= kMaxTableSlotsPlanned || first > i || end <= i || end > b.Tables.Count) continue;
            JoinOperandSlots& operands = b.Joins.Operands[term];
            operands = JoinOperandSlots{0, 0, ((v >> 24) & 1) != 0, ((v >> 25) & 1) != 0};
            for (int32_t n = first; n < i; ++n) operands.Left |= slotOf(n);
            for (int32_t n = i; n < end; ++n) operands.Right |= slotOf(n);
            b.Joins.OperandTerms |= uint64_t{1} << term;
        }
        return 1;
    }
    return 1;
}

int32_t EmitTableList(CodeBuilder& b) {
    for (int32_t i = 0; i < b.Tables.Count; ++i)
        if (!b.EmitPushTable(b.Tables.Planned[i]) || !b.EmitPushNumber(b.Tables.Slots[i])) return 0;
    return b.EmitOp(OP_SET_FROM_TABLES);
}

}  // namespace qarn
