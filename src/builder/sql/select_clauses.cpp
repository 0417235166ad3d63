// The clauses of a query: the select and GRAB lists, GROUP BY with HAVING, ORDER BY and the
// JOIN ... ON list. TOP of a list that ORDER BY follows is cut after the sort, in the ORDER BY
// section, so the rows kept are the first of the sorted result.
#include "builder/code_builder.h"
#include "builder/comparison_forms.h"
#include "builder/operands.h"
#include "parser/opcode_table.h"
#include "storage/table_model.h"
#include "util/error_messages.h"

namespace qarn {

int32_t CodeBuilder::OperandStart(int32_t first, int32_t end) {
    // The start of each value on a stack of the words that made it.
    int32_t starts[kProgramBufferWords / 2];
    int32_t depth = 0;
    for (int32_t p = first; p < end; ++p) {
        if (Copy[p] == OP_PUSH) {
            if (depth >= static_cast<int32_t>(sizeof starts / sizeof starts[0])) return -1;
            starts[depth++] = p++;
            continue;
        }
        int32_t taken = OperandsTaken(Copy[p]);
        if (taken < 0 || taken > depth) return -1;
        if (taken == 0) continue;
        depth -= taken - 1;
    }
    return depth > 0 ? starts[depth - 1] : -1;
}

int32_t CodeBuilder::CollectItems(uintptr_t close, ProjectionList& list) {
    list = ProjectionList{};
    int32_t& count = list.Count;
    int32_t p = ReadPos + 1;
    while (p < kProgramBufferWords && Copy[p] != close && Copy[p] != 0) {
        uintptr_t w = Copy[p];
        if (w == OP_DISTINCT) {
            list.DistinctAll = true;
            ++p;
        } else if (w == OP_TOP) {
            list.Top = TokenAt(p + 2);
            p += 3;
        } else if (w == OP_PUSH) {
            int32_t q = p;
            while (Copy[q] != OP_DEFINE_RESULT_COLUMNS && Copy[q] != close && Copy[q] != 0) {
                if (Copy[q] == OP_DISTINCT) {
                    // A column of the statement's tables is kept once per value before the
                    // rows are projected; any other expression is computed for each tuple
                    // and kept once per value of its own.
                    int32_t start = OperandStart(p, q);
                    if (start < 0) return Fail(ERR_BAD_SELECT_EXPRESSION);
                    TokenRecord* operand = TokenAt(start + 1);
                    const bool column = start + 2 == q && IsColumn(operand) && operand->Slot >= 0;
                    if (list.DistinctOperand != nullptr || list.DistinctEnd > 0) {
                        // The list keeps one row per value of one thing: a DISTINCT over
                        // another value would have the first one's aggregate read rows it
                        // never kept apart.
                        const TokenRecord* kept = list.DistinctOperand;
                        if (!column || kept == nullptr || kept->Descriptor != operand->Descriptor ||
                            kept->Slot != operand->Slot || kept->Column != operand->Column)
                            return Fail(ERR_BAD_SELECT_EXPRESSION);
                    } else if (column) {
                        list.DistinctOperand = operand;
                        list.DistinctEnd = 0;
                    } else {
                        list.DistinctOperand = nullptr;
                        list.DistinctFirst = start;
                        list.DistinctEnd = q;
                    }
                }
                q += Copy[q] == OP_PUSH ? 2 : 1;
            }
            if (Copy[q] != OP_DEFINE_RESULT_COLUMNS) return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
            if (count >= kTermEntries - 1) return Fail(ERR_OPTIMIZER_CODE_STACK_OVERFLOW);
            Terms[count] = WhereTerm{};
            Terms[count].FirstWord = &Copy[p];
            Terms[count].OperatorWord = &Copy[q];
            Terms[count].Kind = TERM_SINGLE;
            ++count;
            p = q + 1;
        } else {
            ++p;
        }
    }
    ReadPos = p;
    if (count == 0) return Fail(ERR_MISSING_SELECT_COLUMNS);
    for (int32_t i = 0; i < count; ++i) {
        if (!CheckTermTypes(Terms[i], 0) || !ClassifyWhereTerm(Terms[i])) return 0;
        if (Terms[i].NotIndexable) list.Computed = true;
    }
    if (list.DistinctOperand != nullptr || list.DistinctEnd > 0) list.Computed = true;
    return 1;
}

int32_t CodeBuilder::EmitColumnItems(int32_t count, bool distinctAll) {
    for (int32_t i = count - 1; i >= 0; --i)
        if (!EmitPush(reinterpret_cast<TokenRecord*>(Terms[i].FirstWord[1]))) return 0;
    if (!EmitOp(OP_DEFINE_RESULT_COLUMNS)) return 0;
    return distinctAll ? EmitOp(OP_DISTINCT) : 1;
}

int32_t CodeBuilder::CompileSelectList() {
    ProjectionList list;
    if (!CollectItems(MK_SELECT_LIST_END, list)) return 0;
    const int32_t count = list.Count;
    const bool distinctAll = list.DistinctAll;
    TokenRecord* top = list.Top;
    TokenRecord* distinctOperand = list.DistinctOperand;
    bool sorted = Copy[ReadPos + 1] == MK_ORDER_BY;
    if (top != nullptr && sorted) {
        PendingTop = top;
        top = nullptr;
    }
    if (list.Computed) {
        if (!EmitOp(OP_PROJECT_ROWS)) return 0;
        if (distinctOperand != nullptr && (!EmitPush(distinctOperand) || !EmitOp(OP_DISTINCT)))
            return 0;
        if (list.DistinctEnd > 0) {
            if (!EmitOp(OP_DISTINCT_BY_VALUE)) return 0;
            for (int32_t p = list.DistinctFirst; p < list.DistinctEnd; ++p) {
                if (Copy[p] == OP_PUSH) {
                    if (!EmitPush(TokenAt(++p))) return 0;
                } else if (Copy[p] != OP_DISTINCT && !EmitOp(Copy[p])) {
                    return 0;
                }
            }
            if (!EmitOp(OP_END)) return 0;
        }
        if (!EmitOp(OP_END)) return 0;
        for (int32_t i = count - 1; i >= 0; --i) {
            const WhereTerm& item = Terms[i];
            for (uintptr_t* w = item.FirstWord; w < item.OperatorWord; ++w) {
                if (*w == OP_PUSH) {
                    if (!EmitPush(reinterpret_cast<TokenRecord*>(*++w))) return 0;
                } else if (*w != OP_DISTINCT && !EmitOp(*w)) {
                    return 0;
                }
            }
        }
        if (!EmitOp(OP_END)) return 0;
        // Grouped, the select list's run ends here and the groups' rows follow in the main code.
        if (Grouped && (distinctAll || top != nullptr) && !EmitOp(OP_END)) return 0;
        // The list's DISTINCT compares whole rows, whatever an item's own DISTINCT keeps (an
        // aggregate's, for one): a null operand names every result column.
        if (distinctAll && (!EmitPushNumber(0) || !EmitOp(OP_DISTINCT_COMPUTED))) return 0;
        if (top != nullptr && ((!Grouped && !EmitOp(OP_END)) || !EmitPush(top) || !EmitOp(OP_TOP))) return 0;
        return EmitTail();
    }
    if (!EmitColumnItems(count, distinctAll && !Grouped)) return 0;
    if (Grouped && (distinctAll || top != nullptr)) {
        if (!EmitOp(OP_END) || (distinctAll && !EmitOp(OP_DISTINCT))) return 0;
    }
    if (top != nullptr && (!EmitPush(top) || !EmitOp(OP_TOP))) return 0;
    return EmitTail();
}

int32_t CodeBuilder::CompileGrabList() {
    ProjectionList list;
    if (!CollectItems(MK_GRAB_LIST_END, list)) return 0;
    if (list.Computed) return Fail(ERR_GRAB_NEEDS_SIMPLE_PROJECTION);
    if (!EmitColumnItems(list.Count, list.DistinctAll)) return 0;
    TokenRecord* top = list.Top;
    if (Copy[ReadPos + 1] == MK_ORDER_BY) {
        // The rows deleted are the rows returned: those TOP keeps of the sorted result.
        PendingTop = top;
        PendingGrabDelete = 1;
        return EmitTail();
    }
    if (top != nullptr && (!EmitPush(top) || !EmitOp(OP_TOP))) return 0;
    if (!EmitOp(OP_DELETE_RESULT_ROWS)) return 0;
    return EmitTail();
}

int32_t CodeBuilder::CompileGroupBy(int32_t whereSeen) {
    StackTop = 0;
    int32_t p = ReadPos + 1;
    for (; Copy[p] != MK_GROUP_BY_END; p += 2) {
        if (Copy[p] != OP_PUSH) return Fail(ERR_UNKNOWN_TOKEN_IN_GROUP_BY);
        if (!OptStackPush(TokenAt(p + 1))) return 0;
    }
    int32_t keys = StackTop;
    if (keys > kMaxOrderKeys) return Fail(ERR_OPTIMIZER_STACK_OVERFLOW);
    TokenRecord** grouped = OrderKeys;
    for (int32_t i = 0; i < keys; ++i) grouped[i] = OperandStack[i];
    StackTop = 0;
    // Written from the last grouping column to the first.
    for (int32_t i = keys - 1; i >= 0; --i) {
        TokenRecord* c = grouped[i];
        if (c->Descriptor != nullptr && c->Column < kMaxColumns &&
            c->Descriptor->StorageClasses[c->Column] == SC_BLOB)
            return Fail(ERR_BLOB_IN_GROUP_BY);
        if (!EmitPush(c)) return 0;
    }
    // The index holds the rows of one table: a product is grouped by hashing.
    bool byIndex = whereSeen == 0 && keys == 1 && PlanTableCount == 1 && grouped[0]->Descriptor != nullptr &&
                   ColumnSetHas(grouped[0]->Descriptor->MultiSet, grouped[0]->Column);
    ReadPos = p;
    Grouped = 1;
    if (Copy[p + 1] != MK_HAVING) {
        StackTop = 0;
        return EmitOp(byIndex ? OP_GROUP_BY_INDEX : OP_GROUP_BY);
    }
    int32_t start = p + 2, end = start;
    while (Copy[end] != MK_HAVING_END && Copy[end] != 0) {
        if (Copy[end] == OP_PUSH) {
            TokenRecord* t = TokenAt(end + 1);
            // A variable's path names no column of the grouped rows: it reads the variable's
            // current node, a value fixed for the whole grouping.
            if (IsColumn(t) && !MarkXmlColumnOperand(t)) {
                bool found = false;
                for (int32_t i = 0; i < keys && !found; ++i)
                    found = grouped[i]->Descriptor == t->Descriptor && grouped[i]->Column == t->Column &&
                            grouped[i]->Slot == t->Slot;   // two aliases of a table are two tables
                if (!found) return Fail(ERR_COLUMN_NOT_GROUPED);
            }
            end += 2;
        } else if (Copy[end] == OP_DISTINCT) {
            // DISTINCT keeps one row per value of the rows it runs over, here the group the
            // select list reads after, and leaves the aggregate over it no value.
            return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        } else {
            ++end;
        }
    }
    if (Copy[end] != MK_HAVING_END || end == start) return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    StackTop = 0;
    if (!EmitOp(byIndex ? OP_GROUP_BY_INDEX_HAVING : OP_GROUP_BY_HAVING)) return 0;
    WhereTerm& having = Terms[0];
    having = WhereTerm{};
    having.FirstWord = &Copy[start];
    having.OperatorWord = &Copy[end - 1];
    having.Kind = TERM_SINGLE;
    if (!CheckTermTypes(having, 0) || !ClassifyWhereTerm(having)) return 0;
    if (!EmitTermCode(having) || !EmitOp(OP_END)) return 0;
    ReadPos = end;
    return 1;
}

int32_t CodeBuilder::CompileOrderBy() {
    // The sort is the second section, run after the first one's OP_END.
    if (WritePos < 2 || Program[WritePos - 1] != HandlerWord(OP_END)) return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    --WritePos;
    StackTop = 0;
    int32_t keys = 0;
    int32_t p = ReadPos + 1;
    for (; Copy[p] != MK_ORDER_BY_END && Copy[p] != 0; ++p) {
        uintptr_t w = Copy[p];
        if (w == OP_PUSH) {
            if (!OptStackPush(TokenAt(++p))) return 0;
        } else if (w == MK_ASC || w == MK_DESC) {
            TokenRecord* key = OptStackPop();
            if (key == nullptr) return 0;
            if (!IsColumn(key) && key->Type != TK_INTEGER_LITERAL) return Fail(ERR_BAD_ORDER_BY_KEY);
            if (w == MK_ASC) key->Flags |= TF_ASCENDING;
            if (keys >= kMaxOrderKeys) return Fail(ERR_TOO_MANY_ORDER_KEYS);
            OrderKeys[keys++] = key;
        } else {
            return Fail(ERR_UNKNOWN_TOKEN_IN_ORDER_BY);
        }
    }
    ReadPos = p;
    for (int32_t i = keys - 1; i >= 0; --i)
        if (!EmitPush(OrderKeys[i])) return 0;
    if (!EmitOp(OP_ORDER_BY)) return 0;
    if (PendingTop != nullptr && (!EmitPush(PendingTop) || !EmitOp(OP_TOP))) return 0;
    if (PendingGrabDelete && !EmitOp(OP_DELETE_RESULT_ROWS)) return 0;
    PendingTop = nullptr;
    PendingGrabDelete = 0;
    return EmitTail();
}

int32_t CodeBuilder::CompileJoinOn(TableDescriptor** tables, int32_t whereSeen) {
    int32_t count;
    if (!CollectTerms(MK_JOIN_ON_END, MK_ON_TERM_END, false, count)) return 0;
    if (whereSeen == 0 && !ReadStatementTables(tables)) return 0;
    for (int32_t i = 0; i < count; ++i) {
        WhereTerm& t = Terms[i];
        t.OuterKeyword = 0;
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
            if (*w == OP_PUSH) ++w;
            else if (OuterBits(*w) != 0) t.OuterKeyword = OuterBits(*w);
        }
        if (!CheckTermTypes(t, 1) || !ClassifyWhereTerm(t)) return 0;
        // Only equalities of plain operands joined by AND run as column pairs; every other
        // term keeps its operators in a predicate block.
        bool pairs = true;
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord && pairs; ++w) {
            if (*w == OP_PUSH) {
                pairs = !(reinterpret_cast<TokenRecord*>(*++w)->Flags & TF_COMPUTED);
            } else if (*w >= OP_LT && *w <= OP_NE_FULL) {
                pairs = IsEqualityForm(*w);
            } else if (*w != OP_AND) {
                pairs = false;
            }
        }
        if (t.NotIndexable && t.Kind != TERM_COMPOUND && t.Kind != TERM_CORRELATED) pairs = false;
        if (!pairs) t.Kind = TERM_COMPOUND;
        else if (t.OuterKeyword != 0 && !PackOuterPairs(t)) return 0;
    }
    // The operands noted for more ONs than there are terms belong to no term.
    if (count < 64 && (PlanJoinOperandTerms >> count) != 0) PlanJoinOperandTerms = 0;
    return EmitJoinOn(count, whereSeen);
}

int32_t CodeBuilder::PackOuterPairs(WhereTerm& term) {
    // The pairs in order: each OP_AND joins the pair before it to the next one.
    TokenRecord* left[kMaxJoinPairs];
    TokenRecord* right[kMaxJoinPairs];
    int32_t pairs = 0, operands = 0;
    for (uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        if (*w != OP_PUSH) continue;
        TokenRecord* t = reinterpret_cast<TokenRecord*>(*++w);
        if (!IsColumn(t)) return Fail(ERR_JOIN_NEEDS_TWO_TABLES);
        if (operands % 2 == 0) {
            if (pairs == kMaxJoinPairs) {
                term.Kind = TERM_COMPOUND;
                return 1;
            }
            left[pairs] = t;
        } else {
            right[pairs++] = t;
        }
        ++operands;
    }
    if (pairs < 2) return 1;
    // A row of the kept side has a partner only where every pair holds: pairs between the same
    // two tables are one join on all their columns, pairs over more tables one predicate.
    const int32_t slotA = left[0]->Slot, slotB = right[0]->Slot;
    if (slotA == slotB) return 1;   // no join: the pairs fail as they run
    uint64_t keyA = 0, keyB = 0;
    for (int32_t k = 0; k < pairs; ++k) {
        TokenRecord* a = left[k];
        TokenRecord* b = right[k];
        if (a->Slot == slotB && b->Slot == slotA) {
            a = right[k];
            b = left[k];
        }
        if (a->Slot != slotA || b->Slot != slotB || a->Column >= 255 || b->Column >= 255) {
            term.Kind = TERM_COMPOUND;
            return 1;
        }
        keyA |= static_cast<uint64_t>(a->Column + 1) << (8 * k);
        keyB |= static_cast<uint64_t>(b->Column + 1) << (8 * k);
    }
    term.Kind = TERM_HASH_JOIN;
    term.JoinSlotA = slotA;
    term.JoinSlotB = slotB;
    term.JoinKeyA = keyA;
    term.JoinKeyB = keyB;
    return 1;
}

int32_t CodeBuilder::EmitJoinOn(int32_t count, int32_t whereSeen) {
    if (whereSeen == 0 && !EmitTableList()) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const WhereTerm& t = Terms[i];
        TokenRecord* last = nullptr;
        if (!EmitJoinOperands(i)) return 0;
        if (t.Kind == TERM_COMPOUND) {
            if (!EmitOp(OP_PREDICATE_JOIN)) return 0;
            for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
                if (*w == OP_PUSH) {
                    last = reinterpret_cast<TokenRecord*>(*++w);
                    if (!EmitPush(last)) return 0;
                    continue;
                }
                if (last != nullptr) {
                    last->Flags |= TF_COMPUTED;
                    if (OuterBits(*w) != 0) last->ExtraFlags |= t.OuterKeyword;
                }
                if (!EmitOp(*w)) return 0;
            }
            if (!EmitOp(OP_END)) return 0;
            continue;
        }
        if (t.Kind == TERM_HASH_JOIN) {
            // The first pair's columns carry every pair's columns, one byte each.
            TokenRecord* a = TokenAt(static_cast<int32_t>(t.FirstWord - Copy) + 1);
            TokenRecord* b = TokenAt(static_cast<int32_t>(t.FirstWord - Copy) + 3);
            if (a->Slot != t.JoinSlotA) {
                TokenRecord* first = a;
                a = b;
                b = first;
            }
            a->IntValue = static_cast<int64_t>(t.JoinKeyA);
            b->IntValue = static_cast<int64_t>(t.JoinKeyB);
            a->ExtraFlags |= TX_MULTI_KEY;
            b->ExtraFlags |= TX_MULTI_KEY;
            b->ExtraFlags |= t.OuterKeyword;
            if (!EmitPush(a) || !EmitPush(b) || !EmitOp(OP_EQUI_JOIN)) return 0;
            continue;
        }
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
            if (*w == OP_PUSH) {
                last = reinterpret_cast<TokenRecord*>(*++w);
                if (!IsColumn(last)) return Fail(ERR_JOIN_NEEDS_TWO_TABLES);
                if (!EmitPush(last)) return 0;
            } else if (*w == OP_AND) {
                if (!EmitOp(OP_EQUI_JOIN)) return 0;
            } else if (last != nullptr && OuterBits(*w) != 0) {
                last->ExtraFlags |= t.OuterKeyword;
            }
        }
        if (!EmitOp(OP_EQUI_JOIN)) return 0;
    }
    return EmitOp(OP_MATERIALIZE_JOIN) && EmitAfterJoinsFilters();
}

int32_t CodeBuilder::EmitJoinOperands(int32_t term) {
    if (term >= kMaxTableSlotsPlanned || !((PlanJoinOperandTerms >> term) & 1)) return 1;
    const JoinOperandSlots& operands = PlanJoinOperands[term];
    const WhereTerm& t = Terms[term];
    // An outer join keeps an operand's rows whole or fills the whole operand with NULLs: every
    // table of it stands in one row source. An inner join needs at once only the tables its ON
    // reads; the others may be crossed in after it.
    const uint64_t named = TermSlots(t);
    const struct {
        uint64_t Slots;
        bool Apart;
    } sides[2] = {{operands.Left, operands.LeftApart}, {operands.Right, operands.RightApart}};
    for (const auto& side : sides) {
        uint64_t slots = t.OuterKeyword != 0 ? side.Slots : side.Slots & named;
        if (!side.Apart || (slots & (slots - 1)) == 0) continue;
        if (!EmitPushNumber(static_cast<intptr_t>(slots)) || !EmitOp(OP_JOIN_OPERAND)) return 0;
    }
    return 1;
}

int32_t CodeBuilder::EmitAfterJoinsFilters() {
    int32_t ok = 1;
    if (AfterJoinsFalse) {
        ok = EmitOp(OP_NEW_ROW_SET);
    } else if (AfterJoinsWhole) {
        ok = EmitOp(OP_FILTER_TUPLE_SET);
        for (int32_t i = 0; ok && i < AfterJoinsCount; ++i) {
            const WhereTerm& t = *AfterJoinsTerms[i];
            if (t.Kind == TERM_AND || t.Kind == TERM_OR) ok = EmitOp(t.Kind == TERM_AND ? OP_AND : OP_OR);
            else ok = EmitTermCode(t);
        }
        ok = ok && EmitOp(OP_END);
    } else {
        for (int32_t i = 0; ok && i < AfterJoinsCount; ++i)
            ok = EmitOp(OP_FILTER_TUPLE_SET) && EmitTermCode(*AfterJoinsTerms[i]) && EmitOp(OP_END);
    }
    ClearAfterJoins();
    return ok;
}

}  // namespace qarn
