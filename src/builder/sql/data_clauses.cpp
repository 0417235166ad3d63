// The clauses that change rows: the DELETE target, the UPDATE assignments (constant ones
// first, then those computed per row) and the INSERT values or subselect, each value typed
// as the column that stores it.
#include "builder/code_builder.h"
#include "builder/conditions.h"
#include "builder/operands.h"
#include "builder/sql/access_path.h"
#include "builder/sql/data_clauses.h"
#include "builder/statement_tables.h"
#include "builder/term_code.h"
#include "builder/term_types.h"
#include "builder/xml_operands.h"
#include "storage/table_model.h"
#include "util/error_list.h"

namespace qarn {
namespace {

// These priorities only order the heap in CompileUpdateSet: constant assignments, at 200, pop
// before every assignment computed per row, at 100.
constexpr int32_t kConstantAssignment = 200;
constexpr int32_t kComputedAssignment = 100;

// A counter column gets its value from the store, so an INSERT that names one fails.
bool FilledByStore(int32_t type) { return type == TK_COUNTER; }
// Without a column list, positional values pass over counter, blob and long binary columns.
bool SkippedWithoutColumnList(int32_t type) {
    return type == TK_COUNTER || type == TK_BLOB || type == TK_LONGBINARY;
}

}  // namespace

// Each table pushed after the statement word is listed once and gets its own push, delete
// operation and tail: OP_DELETE_ROWS when a WHERE was seen, OP_DELETE_ALL_ROWS otherwise. ReadPos
// is left on the first word that is not a push.
int32_t CompileDelete(CodeBuilder& b, TableDescriptor** tables, int32_t whereSeen) {
    int32_t p = b.ReadPos + 1;
    for (; b.Copy[p] == OP_PUSH; p += 2) {
        TokenRecord* target = b.TokenAt(p + 1);
        if (!ListTableOnce(b, tables, target->Descriptor)) return 0;
        if (!b.EmitPush(target) || !b.EmitOp(whereSeen ? OP_DELETE_ROWS : OP_DELETE_ALL_ROWS) ||
            !b.EmitTail())
            return 0;
    }
    b.ReadPos = p;
    return 1;
}

int32_t CompileUpdateSet(CodeBuilder& b) {
    int32_t count;
    // The assignments are split like a condition, on OP_EQ up to MK_UPDATE_SET_END, and then typed
    // and classified as terms so the classification can tell whether a value reads the row.
    if (!CollectTerms(b, MK_UPDATE_SET_END, OP_EQ, true, count)) return 0;
    for (int32_t i = 0; i < count; ++i) b.Terms[i].Assignment = 1;
    TermHeapClear(b);
    for (int32_t i = 0; i < count; ++i) {
        WhereTerm& t = b.Terms[i];
        if (!CheckTermTypes(b, t, 0) || !ClassifyWhereTerm(b, t)) return 0;
        // A value that reads the row, a correlated subselect's too, is computed for each row.
        const bool perRow = t.NotIndexable || t.Kind == TERM_JOIN || t.Kind == TERM_CORRELATED;
        t.Priority = perRow ? kComputedAssignment : kConstantAssignment;
        TermHeapAppend(b, &t);
    }
    TermHeapBuild(b);
    // Constant assignments come out first. The first computed one emits OP_UPDATE_ROWS_EVAL once,
    // so every computed assignment follows that word.
    bool computed = false;
    while (WhereTerm* t = TermHeapPopMax(b)) {
        if (t->Priority == kComputedAssignment && !computed) {
            if (!b.EmitOp(OP_UPDATE_ROWS_EVAL)) return 0;
            computed = true;
        }
        for (uintptr_t* w = t->FirstWord; w <= t->OperatorWord; ++w) {
            if (*w == OP_PUSH) {
                if (!EmitOperandValue(b, reinterpret_cast<TokenRecord*>(*++w))) return 0;
            } else if (!b.EmitOp(w == t->OperatorWord || t->Priority == kConstantAssignment
                                   ? OP_SET_COLUMN : *w)) {
                return 0;
            }
        }
    }
    // With no computed assignment, the constants close with OP_UPDATE_ROWS instead.
    if (!computed && !b.EmitOp(OP_UPDATE_ROWS)) return 0;
    return b.EmitOp(OP_END) && b.EmitTail();
}

int32_t CompileInsert(CodeBuilder& b, TableDescriptor** tables) {
    // The operand stack and the synthetic records start empty for each INSERT; the loop reads up
    // to MK_INSERT_END or a zero word.
    b.StackTop = 0;
    b.SyntheticUsed = 0;
    TokenRecord* table = nullptr;
    int32_t named = 0;
    int32_t p = b.ReadPos + 1;
    for (; b.Copy[p] != MK_INSERT_END && b.Copy[p] != 0; ++p) {
        uintptr_t w = b.Copy[p];
        if (w == OP_PUSH) {
            if (!b.OptStackPush(b.TokenAt(++p))) return 0;
        } else if (w == OP_INSERT_VALUES) {
            // The table first, then the named columns in text order.
            if (b.StackTop < 1) return b.Fail(ERR_OPTIMIZER_STACK_UNDERFLOW);
            // With INSERT INTO t (a, b) the stack holds t, a, b: named is 2 and the columns keep
            // their text order.
            named = b.StackTop - 1;
            if (named > kTermEntries) return b.Fail(ERR_OPTIMIZER_STACK_OVERFLOW);
            table = b.OperandStack[0];
            for (int32_t i = 0; i < named; ++i) b.Insert.Columns[i] = b.OperandStack[i + 1];
            b.StackTop = 0;
            if (table->Descriptor == nullptr) return b.Fail(ERR_UNKNOWN_INSERT_FUNCTION);
            if (!ListTableOnce(b, tables, table->Descriptor)) return 0;
        } else if (w == MK_VALUES_END) {
            // Each MK_VALUES_END makes one row, taking every value pushed since, for the table and
            // columns that the last OP_INSERT_VALUES set.
            if (table == nullptr) return b.Fail(ERR_UNKNOWN_INSERT_FUNCTION);
            TableDescriptor* d = table->Descriptor;
            int32_t values = b.StackTop;
            if (values > kTermEntries) return b.Fail(ERR_TOO_MANY_INSERT_VALUES);
            for (int32_t i = 0; i < values; ++i) b.ValueScratch[i] = b.OperandStack[i];
            b.StackTop = 0;
            if (named > 0 && values < named) return b.Fail(ERR_TOO_FEW_INSERT_VALUES);
            if (named > 0 && values > named) return b.Fail(ERR_TOO_MANY_INSERT_VALUES);
            // One synthetic record stands for the column of every value in turn, filled from the
            // named column or from the table's next column.
            TokenRecord* column = b.NewSynthetic();
            if (column == nullptr) return 0;
            uint32_t next = 0;
            // The type check only marks the pair (a value no key can equal), and nothing reads
            // that here: one pair serves every value.
            WhereTerm pair{};
            for (int32_t i = 0; i < values; ++i) {
                TokenRecord* value = b.ValueScratch[i];
                if (named > 0) {
                    *column = *b.Insert.Columns[i];
                    if (column->Column < kMaxColumns && FilledByStore(d->TypeKeywords[column->Column]))
                        return b.Fail(ERR_INSERT_COUNTER_COLUMN);
                } else {
                    while (next < d->ColumnCount && SkippedWithoutColumnList(d->TypeKeywords[next])) ++next;
                    // For columns (id COUNTER, name, data BLOB, age) and VALUES ('x', 3), next
                    // passes id to reach name, then passes data to reach age, and ends at 4; a
                    // third value would fail here.
                    if (next >= d->ColumnCount) return b.Fail(ERR_TOO_MANY_INSERT_VALUES);
                    // The record came zeroed; of its fields the type check writes only the
                    // declared type and the flags, which are set again for each value.
                    column->Type = TK_IDENTIFIER;
                    column->Descriptor = d;
                    column->Column = next;
                    column->DeclaredType = d->TypeKeywords[next];
                    column->Flags = 0;
                    ++next;
                }
                if (!CheckCompareTypes(b, column, value, pair, true)) return 0;
                if (value->Type == TK_NULL) {
                    // A NULL fails on a column in NotNullSet, and a NULL record whose IntValue is
                    // 1 fails whatever the column.
                    if (ColumnSetHas(d->NotNullSet, column->Column)) return b.Fail(ERR_INSERT_VALUE_MISSING);
                    if (value->IntValue == 1) return b.Fail(ERR_NOT_NULL_IN_INSERT);
                }
                // The value carries the index of its column, whether named or positional.
                value->Column = column->Column;
                // A FOR variable's path is a value of the tuple the statement runs for.
                if (IsColumn(value) && !MarkXmlColumnOperand(b, value)) return b.Fail(ERR_COLUMN_IN_VALUES);
            }
            // A NOT NULL column left after the last positional value fails unless the store fills
            // it.
            if (named == 0) {
                for (uint32_t c = next; c < d->ColumnCount; ++c)
                    if (ColumnSetHas(d->NotNullSet, c) && !FilledByStore(d->TypeKeywords[c]))
                        return b.Fail(ERR_TOO_FEW_INSERT_VALUES);
            }
            // The values are emitted only after every one has passed its checks, followed by the
            // table, OP_INSERT_VALUES and two OP_END words.
            for (int32_t i = 0; i < values; ++i)
                if (!EmitOperandValue(b, b.ValueScratch[i])) return 0;
            if (!b.EmitPushTable(d) || !b.EmitOp(OP_INSERT_VALUES) || !b.EmitOp(OP_END) || !b.EmitOp(OP_END))
                return 0;
        } else if (w == MK_INSERT_SELECT) {
            if (table == nullptr) return b.Fail(ERR_UNKNOWN_INSERT_FUNCTION);
            TokenRecord* subselect = b.OptStackPop();
            if (subselect == nullptr) return 0;
            b.RegisterSubselect(subselect);
            if (named > 0) {
                // Named columns are pushed last first, so the first named column is pushed right
                // before the subselect.
                for (int32_t i = named - 1; i >= 0; --i) {
                    TokenRecord* c = b.Insert.Columns[i];
                    if (c->Column < kMaxColumns && FilledByStore(table->Descriptor->TypeKeywords[c->Column]))
                        return b.Fail(ERR_INSERT_COUNTER_COLUMN);
                    if (!b.EmitPush(c)) return 0;
                }
            } else {
                table->Column = static_cast<uint32_t>(-1);   // every column, in order
                if (!b.EmitPush(table)) return 0;
            }
            if (!b.EmitPush(subselect) || !b.EmitOp(OP_INSERT_SELECT) || !b.EmitOp(OP_END) || !b.EmitOp(OP_END))
                return 0;
        } else {
            // Any other word before the end marker is no INSERT form and fails.
            return b.Fail(ERR_UNKNOWN_INSERT_FUNCTION);
        }
    }
    // ReadPos is left on MK_INSERT_END or on the zero word that ended the loop.
    b.ReadPos = p;
    return 1;
}

}  // namespace qarn
