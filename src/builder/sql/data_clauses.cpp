// The clauses that change rows: the DELETE target, the UPDATE assignments (constant ones
// first, then those computed per row) and the INSERT values or subselect, each value typed
// as the column that stores it.
#include "builder/code_builder.h"
#include "builder/operands.h"
#include "storage/table_model.h"
#include "util/error_list.h"

namespace qarn {
namespace {

constexpr int32_t kConstantAssignment = 200;
constexpr int32_t kComputedAssignment = 100;

bool FilledByStore(int32_t type) { return type == TK_COUNTER; }
bool SkippedWithoutColumnList(int32_t type) {
    return type == TK_COUNTER || type == TK_BLOB || type == TK_LONGBINARY;
}

}  // namespace

int32_t CodeBuilder::CompileDelete(TableDescriptor** tables, int32_t whereSeen) {
    int32_t p = ReadPos + 1;
    for (; Copy[p] == OP_PUSH; p += 2) {
        TokenRecord* target = TokenAt(p + 1);
        if (!ListTableOnce(tables, target->Descriptor)) return 0;
        if (!EmitPush(target) || !EmitOp(whereSeen ? OP_DELETE_ROWS : OP_DELETE_ALL_ROWS) ||
            !EmitTail())
            return 0;
    }
    ReadPos = p;
    return 1;
}

int32_t CodeBuilder::CompileUpdateSet() {
    int32_t count;
    if (!CollectTerms(MK_UPDATE_SET_END, OP_EQ, true, count)) return 0;
    for (int32_t i = 0; i < count; ++i) Terms[i].Assignment = 1;
    TermHeapClear();
    for (int32_t i = 0; i < count; ++i) {
        WhereTerm& t = Terms[i];
        if (!CheckTermTypes(t, 0) || !ClassifyWhereTerm(t)) return 0;
        // A value that reads the row, a correlated subselect's too, is computed for each row.
        const bool perRow = t.NotIndexable || t.Kind == TERM_JOIN || t.Kind == TERM_CORRELATED;
        t.Priority = perRow ? kComputedAssignment : kConstantAssignment;
        TermHeapAppend(&t);
    }
    TermHeapBuild();
    bool computed = false;
    while (WhereTerm* t = TermHeapPopMax()) {
        if (t->Priority == kComputedAssignment && !computed) {
            if (!EmitOp(OP_UPDATE_ROWS_EVAL)) return 0;
            computed = true;
        }
        for (uintptr_t* w = t->FirstWord; w <= t->OperatorWord; ++w) {
            if (*w == OP_PUSH) {
                if (!EmitOperandValue(reinterpret_cast<TokenRecord*>(*++w))) return 0;
            } else if (!EmitOp(w == t->OperatorWord || t->Priority == kConstantAssignment
                                   ? OP_SET_COLUMN : *w)) {
                return 0;
            }
        }
    }
    if (!computed && !EmitOp(OP_UPDATE_ROWS)) return 0;
    return EmitOp(OP_END) && EmitTail();
}

int32_t CodeBuilder::CompileInsert(TableDescriptor** tables) {
    StackTop = 0;
    SyntheticUsed = 0;
    TokenRecord* table = nullptr;
    int32_t named = 0;
    int32_t p = ReadPos + 1;
    for (; Copy[p] != MK_INSERT_END && Copy[p] != 0; ++p) {
        uintptr_t w = Copy[p];
        if (w == OP_PUSH) {
            if (!OptStackPush(TokenAt(++p))) return 0;
        } else if (w == OP_INSERT_VALUES) {
            // The table first, then the named columns in text order.
            if (StackTop < 1) return Fail(ERR_OPTIMIZER_STACK_UNDERFLOW);
            named = StackTop - 1;
            if (named > kTermEntries) return Fail(ERR_OPTIMIZER_STACK_OVERFLOW);
            table = OperandStack[0];
            for (int32_t i = 0; i < named; ++i) InsertColumns[i] = OperandStack[i + 1];
            StackTop = 0;
            if (table->Descriptor == nullptr) return Fail(ERR_UNKNOWN_INSERT_FUNCTION);
            if (!ListTableOnce(tables, table->Descriptor)) return 0;
        } else if (w == MK_VALUES_END) {
            if (table == nullptr) return Fail(ERR_UNKNOWN_INSERT_FUNCTION);
            TableDescriptor* d = table->Descriptor;
            int32_t values = StackTop;
            if (values > kTermEntries) return Fail(ERR_TOO_MANY_INSERT_VALUES);
            for (int32_t i = 0; i < values; ++i) ValueScratch[i] = OperandStack[i];
            StackTop = 0;
            if (named > 0 && values < named) return Fail(ERR_TOO_FEW_INSERT_VALUES);
            if (named > 0 && values > named) return Fail(ERR_TOO_MANY_INSERT_VALUES);
            TokenRecord* column = NewSynthetic();
            if (column == nullptr) return 0;
            uint32_t next = 0;
            for (int32_t i = 0; i < values; ++i) {
                TokenRecord* value = ValueScratch[i];
                if (named > 0) {
                    *column = *InsertColumns[i];
                    if (column->Column < kMaxColumns && FilledByStore(d->TypeKeywords[column->Column]))
                        return Fail(ERR_INSERT_COUNTER_COLUMN);
                } else {
                    while (next < d->ColumnCount && SkippedWithoutColumnList(d->TypeKeywords[next])) ++next;
                    if (next >= d->ColumnCount) return Fail(ERR_TOO_MANY_INSERT_VALUES);
                    *column = TokenRecord{};
                    column->Type = TK_IDENTIFIER;
                    column->Descriptor = d;
                    column->Column = next;
                    column->DeclaredType = d->TypeKeywords[next];
                    ++next;
                }
                WhereTerm pair{};
                if (!CheckCompareTypes(column, value, pair, true)) return 0;
                if (value->Type == TK_NULL) {
                    if (ColumnSetHas(d->NotNullSet, column->Column)) return Fail(ERR_INSERT_VALUE_MISSING);
                    if (value->IntValue == 1) return Fail(ERR_NOT_NULL_IN_INSERT);
                }
                value->Column = column->Column;
                // A FOR variable's path is a value of the tuple the statement runs for.
                if (IsColumn(value) && !MarkXmlColumnOperand(value)) return Fail(ERR_COLUMN_IN_VALUES);
            }
            if (named == 0) {
                for (uint32_t c = next; c < d->ColumnCount; ++c)
                    if (ColumnSetHas(d->NotNullSet, c) && !FilledByStore(d->TypeKeywords[c]))
                        return Fail(ERR_TOO_FEW_INSERT_VALUES);
            }
            for (int32_t i = 0; i < values; ++i)
                if (!EmitOperandValue(ValueScratch[i])) return 0;
            if (!EmitPushTable(d) || !EmitOp(OP_INSERT_VALUES) || !EmitOp(OP_END) || !EmitOp(OP_END))
                return 0;
        } else if (w == MK_INSERT_SELECT) {
            if (table == nullptr) return Fail(ERR_UNKNOWN_INSERT_FUNCTION);
            TokenRecord* subselect = OptStackPop();
            if (subselect == nullptr) return 0;
            RegisterSubselect(subselect);
            if (named > 0) {
                for (int32_t i = named - 1; i >= 0; --i) {
                    TokenRecord* c = InsertColumns[i];
                    if (c->Column < kMaxColumns && FilledByStore(table->Descriptor->TypeKeywords[c->Column]))
                        return Fail(ERR_INSERT_COUNTER_COLUMN);
                    if (!EmitPush(c)) return 0;
                }
            } else {
                table->Column = static_cast<uint32_t>(-1);   // every column, in order
                if (!EmitPush(table)) return 0;
            }
            if (!EmitPush(subselect) || !EmitOp(OP_INSERT_SELECT) || !EmitOp(OP_END) || !EmitOp(OP_END))
                return 0;
        } else {
            return Fail(ERR_UNKNOWN_INSERT_FUNCTION);
        }
    }
    ReadPos = p;
    return 1;
}

}  // namespace qarn
