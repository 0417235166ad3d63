// The clauses of a query: the select and GRAB lists, GROUP BY with HAVING and ORDER BY. TOP of
// a list that ORDER BY follows is cut after the sort, in the ORDER BY section, so the rows kept
// are the first of the sorted result.
#include "builder/code_builder.h"
#include "builder/conditions.h"
#include "builder/operands.h"
#include "builder/sql/select_clauses.h"
#include "builder/statement_tables.h"
#include "builder/term_code.h"
#include "builder/term_types.h"
#include "builder/xml_operands.h"
#include "parser/opcode_table.h"
#include "storage/table_model.h"
#include "util/error_messages.h"

namespace qarn {

static int32_t CollectItems(CodeBuilder& b, uintptr_t close, ProjectionList& list);
// The plain select list: its columns from the last to the first, then the result columns.
static int32_t EmitColumnItems(CodeBuilder& b, int32_t count, bool distinctAll);
// The first word of the value that the words from first up to end leave on top, or -1
// when they hold an operator without a fixed number of operands.
static int32_t OperandStart(CodeBuilder& b, int32_t first, int32_t end);

static int32_t OperandStart(CodeBuilder& b, int32_t first, int32_t end) {
    // The start of each value on a stack of the words that made it.
    int32_t starts[kProgramBufferWords / 2];
    int32_t depth = 0;
    for (int32_t p = first; p < end; ++p) {
        if (b.Copy[p] == OP_PUSH) {
            if (depth >= static_cast<int32_t>(sizeof starts / sizeof starts[0])) return -1;
            starts[depth++] = p++;
            continue;
        }
        int32_t taken = OperandsTaken(b.Copy[p]);
        if (taken < 0 || taken > depth) return -1;
        if (taken == 0) continue;
        depth -= taken - 1;
    }
    return depth > 0 ? starts[depth - 1] : -1;
}

static int32_t CollectItems(CodeBuilder& b, uintptr_t close, ProjectionList& list) {
    list = ProjectionList{};
    int32_t& count = list.Count;
    int32_t p = b.ReadPos + 1;
    while (p < kProgramBufferWords && b.Copy[p] != close && b.Copy[p] != 0) {
        uintptr_t w = b.Copy[p];
        if (w == OP_DISTINCT) {
            list.DistinctAll = true;
            ++p;
        } else if (w == OP_TOP) {
            list.Top = b.TokenAt(p + 2);
            p += 3;
        } else if (w == OP_PUSH) {
            int32_t q = p;
            while (b.Copy[q] != OP_DEFINE_RESULT_COLUMNS && b.Copy[q] != close && b.Copy[q] != 0) {
                if (b.Copy[q] == OP_DISTINCT) {
                    // A column of the statement's tables is kept once per value before the
                    // rows are projected; any other expression is computed for each tuple
                    // and kept once per value of its own.
                    int32_t start = OperandStart(b, p, q);
                    if (start < 0) return b.Fail(ERR_BAD_SELECT_EXPRESSION);
                    TokenRecord* operand = b.TokenAt(start + 1);
                    const bool column = start + 2 == q && IsColumn(operand) && operand->Slot >= 0;
                    if (list.DistinctOperand != nullptr || list.DistinctEnd > 0) {
                        // The list keeps one row per value of one thing: a DISTINCT over
                        // another value would have the first one's aggregate read rows it
                        // never kept apart.
                        const TokenRecord* kept = list.DistinctOperand;
                        if (!column || kept == nullptr || kept->Descriptor != operand->Descriptor ||
                            kept->Slot != operand->Slot || kept->Column != operand->Column)
                            return b.Fail(ERR_BAD_SELECT_EXPRESSION);
                    } else if (column) {
                        list.DistinctOperand = operand;
                        list.DistinctEnd = 0;
                    } else {
                        list.DistinctOperand = nullptr;
                        list.DistinctFirst = start;
                        list.DistinctEnd = q;
                    }
                }
                q += b.Copy[q] == OP_PUSH ? 2 : 1;
            }
            if (b.Copy[q] != OP_DEFINE_RESULT_COLUMNS) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
            if (count >= kTermEntries - 1) return b.Fail(ERR_OPTIMIZER_CODE_STACK_OVERFLOW);
            b.Terms[count] = WhereTerm{};
            b.Terms[count].FirstWord = &b.Copy[p];
            b.Terms[count].OperatorWord = &b.Copy[q];
            b.Terms[count].Kind = TERM_SINGLE;
            ++count;
            p = q + 1;
        } else {
            ++p;
        }
    }
    b.ReadPos = p;
    if (count == 0) return b.Fail(ERR_MISSING_SELECT_COLUMNS);
    for (int32_t i = 0; i < count; ++i) {
        if (!CheckTermTypes(b, b.Terms[i], 0) || !ClassifyWhereTerm(b, b.Terms[i])) return 0;
        if (b.Terms[i].NotIndexable) list.Computed = true;
    }
    if (list.DistinctOperand != nullptr || list.DistinctEnd > 0) list.Computed = true;
    return 1;
}

static int32_t EmitColumnItems(CodeBuilder& b, int32_t count, bool distinctAll) {
    for (int32_t i = count - 1; i >= 0; --i)
        if (!b.EmitPush(reinterpret_cast<TokenRecord*>(b.Terms[i].FirstWord[1]))) return 0;
    if (!b.EmitOp(OP_DEFINE_RESULT_COLUMNS)) return 0;
    return distinctAll ? b.EmitOp(OP_DISTINCT) : 1;
}

int32_t CompileSelectList(CodeBuilder& b) {
    ProjectionList list;
    if (!CollectItems(b, MK_SELECT_LIST_END, list)) return 0;
    const int32_t count = list.Count;
    const bool distinctAll = list.DistinctAll;
    TokenRecord* top = list.Top;
    TokenRecord* distinctOperand = list.DistinctOperand;
    bool sorted = b.Copy[b.ReadPos + 1] == MK_ORDER_BY;
    if (top != nullptr && sorted) {
        b.Select.PendingTop = top;
        top = nullptr;
    }
    if (list.Computed) {
        if (!b.EmitOp(OP_PROJECT_ROWS)) return 0;
        if (distinctOperand != nullptr && (!b.EmitPush(distinctOperand) || !b.EmitOp(OP_DISTINCT)))
            return 0;
        if (list.DistinctEnd > 0) {
            if (!b.EmitOp(OP_DISTINCT_BY_VALUE)) return 0;
            for (int32_t p = list.DistinctFirst; p < list.DistinctEnd; ++p) {
                if (b.Copy[p] == OP_PUSH) {
                    if (!b.EmitPush(b.TokenAt(++p))) return 0;
                } else if (b.Copy[p] != OP_DISTINCT && !b.EmitOp(b.Copy[p])) {
                    return 0;
                }
            }
            if (!b.EmitOp(OP_END)) return 0;
        }
        if (!b.EmitOp(OP_END)) return 0;
        for (int32_t i = count - 1; i >= 0; --i) {
            const WhereTerm& item = b.Terms[i];
            for (uintptr_t* w = item.FirstWord; w < item.OperatorWord; ++w) {
                if (*w == OP_PUSH) {
                    if (!b.EmitPush(reinterpret_cast<TokenRecord*>(*++w))) return 0;
                } else if (*w != OP_DISTINCT && !b.EmitOp(*w)) {
                    return 0;
                }
            }
        }
        if (!b.EmitOp(OP_END)) return 0;
        // Grouped, the select list's run ends here and the groups' rows follow in the main code.
        if (b.Select.Grouped && (distinctAll || top != nullptr) && !b.EmitOp(OP_END)) return 0;
        // The list's DISTINCT compares whole rows, whatever an item's own DISTINCT keeps (an
        // aggregate's, for one): a null operand names every result column.
        if (distinctAll && (!b.EmitPushNumber(0) || !b.EmitOp(OP_DISTINCT_COMPUTED))) return 0;
        if (top != nullptr && ((!b.Select.Grouped && !b.EmitOp(OP_END)) || !b.EmitPush(top) || !b.EmitOp(OP_TOP)))
            return 0;
        return b.EmitTail();
    }
    if (!EmitColumnItems(b, count, distinctAll && !b.Select.Grouped)) return 0;
    if (b.Select.Grouped && (distinctAll || top != nullptr)) {
        if (!b.EmitOp(OP_END) || (distinctAll && !b.EmitOp(OP_DISTINCT))) return 0;
    }
    if (top != nullptr && (!b.EmitPush(top) || !b.EmitOp(OP_TOP))) return 0;
    return b.EmitTail();
}

int32_t CompileGrabList(CodeBuilder& b) {
    ProjectionList list;
    if (!CollectItems(b, MK_GRAB_LIST_END, list)) return 0;
    if (list.Computed) return b.Fail(ERR_GRAB_NEEDS_SIMPLE_PROJECTION);
    if (!EmitColumnItems(b, list.Count, list.DistinctAll)) return 0;
    TokenRecord* top = list.Top;
    if (b.Copy[b.ReadPos + 1] == MK_ORDER_BY) {
        // The rows deleted are the rows returned: those TOP keeps of the sorted result.
        b.Select.PendingTop = top;
        b.Select.PendingGrabDelete = 1;
        return b.EmitTail();
    }
    if (top != nullptr && (!b.EmitPush(top) || !b.EmitOp(OP_TOP))) return 0;
    if (!b.EmitOp(OP_DELETE_RESULT_ROWS)) return 0;
    return b.EmitTail();
}

int32_t CompileGroupBy(CodeBuilder& b, int32_t whereSeen) {
    b.StackTop = 0;
    int32_t p = b.ReadPos + 1;
    for (; b.Copy[p] != MK_GROUP_BY_END; p += 2) {
        if (b.Copy[p] != OP_PUSH) return b.Fail(ERR_UNKNOWN_TOKEN_IN_GROUP_BY);
        if (!b.OptStackPush(b.TokenAt(p + 1))) return 0;
    }
    int32_t keys = b.StackTop;
    if (keys > kMaxOrderKeys) return b.Fail(ERR_OPTIMIZER_STACK_OVERFLOW);
    TokenRecord** grouped = b.Select.OrderKeys;
    for (int32_t i = 0; i < keys; ++i) grouped[i] = b.OperandStack[i];
    b.StackTop = 0;
    // Written from the last grouping column to the first.
    for (int32_t i = keys - 1; i >= 0; --i) {
        TokenRecord* c = grouped[i];
        if (c->Descriptor != nullptr && c->Column < kMaxColumns &&
            c->Descriptor->StorageClasses[c->Column] == SC_BLOB)
            return b.Fail(ERR_BLOB_IN_GROUP_BY);
        if (!b.EmitPush(c)) return 0;
    }
    // The index holds the rows of one table: a product is grouped by hashing.
    bool byIndex = whereSeen == 0 && keys == 1 && b.Tables.Count == 1 && grouped[0]->Descriptor != nullptr &&
                   ColumnSetHas(grouped[0]->Descriptor->MultiSet, grouped[0]->Column);
    b.ReadPos = p;
    b.Select.Grouped = 1;
    if (b.Copy[p + 1] != MK_HAVING) {
        b.StackTop = 0;
        return b.EmitOp(byIndex ? OP_GROUP_BY_INDEX : OP_GROUP_BY);
    }
    int32_t start = p + 2, end = start;
    while (b.Copy[end] != MK_HAVING_END && b.Copy[end] != 0) {
        if (b.Copy[end] == OP_PUSH) {
            TokenRecord* t = b.TokenAt(end + 1);
            // A variable's path names no column of the grouped rows: it reads the variable's
            // current node, a value fixed for the whole grouping.
            if (IsColumn(t) && !MarkXmlColumnOperand(b, t)) {
                bool found = false;
                for (int32_t i = 0; i < keys && !found; ++i)
                    found = grouped[i]->Descriptor == t->Descriptor && grouped[i]->Column == t->Column &&
                            grouped[i]->Slot == t->Slot;   // two aliases of a table are two tables
                if (!found) return b.Fail(ERR_COLUMN_NOT_GROUPED);
            }
            end += 2;
        } else if (b.Copy[end] == OP_DISTINCT) {
            // DISTINCT keeps one row per value of the rows it runs over, here the group the
            // select list reads after, and leaves the aggregate over it no value.
            return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        } else {
            ++end;
        }
    }
    if (b.Copy[end] != MK_HAVING_END || end == start) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    b.StackTop = 0;
    if (!b.EmitOp(byIndex ? OP_GROUP_BY_INDEX_HAVING : OP_GROUP_BY_HAVING)) return 0;
    WhereTerm& having = b.Terms[0];
    having = WhereTerm{};
    having.FirstWord = &b.Copy[start];
    having.OperatorWord = &b.Copy[end - 1];
    having.Kind = TERM_SINGLE;
    if (!CheckTermTypes(b, having, 0) || !ClassifyWhereTerm(b, having)) return 0;
    if (!EmitTermCode(b, having) || !b.EmitOp(OP_END)) return 0;
    b.ReadPos = end;
    return 1;
}

int32_t CompileOrderBy(CodeBuilder& b) {
    // The sort is the second section, run after the first one's OP_END.
    if (b.WritePos < 2 || b.Program[b.WritePos - 1] != HandlerWord(OP_END))
        return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    --b.WritePos;
    b.StackTop = 0;
    int32_t keys = 0;
    int32_t p = b.ReadPos + 1;
    for (; b.Copy[p] != MK_ORDER_BY_END && b.Copy[p] != 0; ++p) {
        uintptr_t w = b.Copy[p];
        if (w == OP_PUSH) {
            if (!b.OptStackPush(b.TokenAt(++p))) return 0;
        } else if (w == MK_ASC || w == MK_DESC) {
            TokenRecord* key = b.OptStackPop();
            if (key == nullptr) return 0;
            if (!IsColumn(key) && key->Type != TK_INTEGER_LITERAL) return b.Fail(ERR_BAD_ORDER_BY_KEY);
            if (w == MK_ASC) key->Flags |= TF_ASCENDING;
            if (keys >= kMaxOrderKeys) return b.Fail(ERR_TOO_MANY_ORDER_KEYS);
            b.Select.OrderKeys[keys++] = key;
        } else {
            return b.Fail(ERR_UNKNOWN_TOKEN_IN_ORDER_BY);
        }
    }
    b.ReadPos = p;
    for (int32_t i = keys - 1; i >= 0; --i)
        if (!b.EmitPush(b.Select.OrderKeys[i])) return 0;
    if (!b.EmitOp(OP_ORDER_BY)) return 0;
    if (b.Select.PendingTop != nullptr && (!b.EmitPush(b.Select.PendingTop) || !b.EmitOp(OP_TOP))) return 0;
    if (b.Select.PendingGrabDelete && !b.EmitOp(OP_DELETE_RESULT_ROWS)) return 0;
    b.Select.PendingTop = nullptr;
    b.Select.PendingGrabDelete = 0;
    return b.EmitTail();
}

}  // namespace qarn
