// The sections of a FLWOR statement: its load and SQL sources, its FOR table list (which fills
// the XQuery slot map), each FOR or LET binding, the WHERE condition (planned once, then written
// piece by piece by the bindings it concerns and at its emit point), and the RETURN list.
#include <cstring>

#include "builder/code_builder.h"
#include "builder/conditions.h"
#include "builder/operands.h"
#include "builder/statement_tables.h"
#include "builder/term_types.h"
#include "builder/xquery/xquery_bindings.h"
#include "builder/xquery/xquery_expressions.h"
#include "builder/xquery/xquery_flwor.h"
#include "util/error_messages.h"

namespace qarn {

// Turns the path keys of the ORDER BY after the RETURN list into result positions, adding
// to the items (count of them) one column, not shown, for each path no item reads.
static int32_t PlaceOrderKeys(CodeBuilder& b, int32_t& count);
// The predicate terms of a binding or node filter after ReadPos, split, checked, classified
// and folded into terms (kinds 3, 4, 6, 7, 8, ended by kind 0); ReadPos is left on closing.
static int32_t CollectPredicateTerms(CodeBuilder& b, uintptr_t closing, uintptr_t nodeTest, WhereTerm* terms);

namespace {

uint64_t SlotBit(int32_t slot) {
    return slot >= 0 && slot < 64 ? 1ULL << slot : 0;
}

// Whether two path operands stand for one value in every tuple: the same variable, path and
// functions. Paths with step predicates are never taken for each other; their predicates do not
// show in the path text.
bool SameValuePath(const TokenRecord* a, const TokenRecord* b) {
    constexpr uint32_t kBuilderBits = TF_ASCENDING | TF_COMPUTED | TF_SELECT_FIRST;
    if (a->Type != TK_IDENTIFIER || b->Type != TK_IDENTIFIER || ((a->Flags | b->Flags) & TF_NODE_LIST)) return false;
    if (a->Slot != b->Slot || a->Descriptor != b->Descriptor || ((a->Flags ^ b->Flags) & ~kBuilderBits) != 0 ||
        ((a->ExtraFlags ^ b->ExtraFlags) & ~uint32_t{TX_MULTI_KEY}) != 0 || a->PathLength != b->PathLength)
        return false;
    return a->PathLength == 0 || std::memcmp(a->PathText, b->PathText, a->PathLength) == 0;
}

}  // namespace

int32_t CompileXqlLoadSource(CodeBuilder& b) {
    int32_t p = b.ReadPos + 1;
    bool operand = false;
    for (; p < kProgramBufferWords && b.Copy[p] != MK_XQL_LOAD_SOURCE_END && b.Copy[p] != 0; ++p) {
        if (b.Copy[p] == OP_PUSH) {
            // The document's name is read by the loader and again by the load itself.
            TokenRecord* t = b.TokenAt(++p);
            if (!b.EmitPush(t) || !b.EmitPush(t)) return 0;
            operand = true;
        } else if (b.Copy[p] == OP_LOAD_XML_FILES && operand) {
            if (!b.EmitOp(OP_LOAD_XML_FILES)) return 0;
        }
    }
    b.ReadPos = p;
    return 1;
}

int32_t CompileXqlSqlSource(CodeBuilder& b, TableDescriptor** tables) {
    int32_t p = b.ReadPos + 1;
    int32_t operands = 0;
    for (; p < kProgramBufferWords && b.Copy[p] != MK_XQL_SQL_SOURCE_END && b.Copy[p] != 0; ++p) {
        if (b.Copy[p] == OP_PUSH) {
            auto* table = reinterpret_cast<TableDescriptor*>(b.Copy[++p]);
            if (!b.EmitPushTable(table)) return 0;
            // Pairs of the SQL table and the XML table its rows become: the statement reads
            // the first, which locks as the tables of an SQL query do.
            if (operands % 2 == 0 && table != nullptr && !ListTableOnce(b, tables, table)) return 0;
            ++operands;
        } else if (b.Copy[p] == OP_SQL_TABLE_TO_XML && operands > 0 && operands % 2 == 0) {
            if (!b.EmitOp(OP_SQL_TABLE_TO_XML)) return 0;
        }
    }
    b.ReadPos = p;
    return 1;
}

int32_t CompileXqlForTables(CodeBuilder& b, TableDescriptor** tables) {
    TokenRecord* operands[kSlotMapEntries / 2];
    int32_t slots[kSlotMapEntries / 2];
    int32_t k = 0;
    int32_t p = b.ReadPos + 1;
    for (; p < kProgramBufferWords && b.Copy[p] != MK_FOR_TABLES_END && b.Copy[p] != 0; ++p) {
        if (b.Copy[p] != OP_PUSH) continue;
        TokenRecord* t = b.TokenAt(++p);
        if (k >= kSlotMapEntries / 2 || t->Slot < -kSlotMapEntries / 2) return b.Fail(ERR_TOO_MANY_TABLES);
        operands[k] = t;
        slots[k] = t->Slot;
        ++k;
    }
    b.ReadPos = p;
    b.SlotEntriesSet = true;
    for (int32_t i = 0; i < k; ++i) {
        TokenRecord* t = operands[i];
        if (t->Descriptor != nullptr && !AppendTable(b, tables, t->Descriptor)) return 0;
        if (IsSubselect(t) && t->IntValue > 0 && t->IntValue < kBuilderSubselects)
            b.Subselects[t->IntValue] = t;
        b.SlotEntries[i + kSlotMapEntries / 2] = t;
        if (slots[i] < 0) b.SlotEntries[slots[i] + kSlotMapEntries / 2] = t;
        t->Slot = i;
    }
    for (int32_t i = k - 1; i >= 0; --i)
        if (!b.EmitPushTable(operands[i]->Descriptor) || !b.EmitPushNumber(slots[i])) return 0;
    return b.EmitOp(OP_SET_FROM_TABLES);
}

static int32_t CollectPredicateTerms(CodeBuilder& b, uintptr_t closing, uintptr_t nodeTest, WhereTerm* out) {
    int32_t start = b.ReadPos + 1;
    int32_t end = FindSectionEnd(b, closing);
    if (end < 0) return 0;
    b.ReadPos = end;
    int32_t entries;
    bool anyOr, orInside;
    if (!PrepareCondition(b, start, end, nodeTest, b.Condition.Nested, entries, anyOr, &orInside)) return 0;
    // Predicates narrow one path's nodes step by step; they have no form for alternatives.
    if (orInside) return b.Fail(ERR_PATH_WITH_OR);
    int32_t kept = 0;
    bool isFalse = false;
    for (int32_t i = 0; i < entries; ++i) {
        WhereTerm& t = b.Condition.Nested[i];
        if (t.Kind == TERM_CONSTANT) {
            int32_t value;
            if (!EvalConstTerm(b, t, value)) return 0;
            if (!value) isFalse = true;
            continue;
        }
        if (t.Kind == TERM_CORRELATED || t.Kind == TERM_SINGLE || t.Kind == TERM_JOIN ||
            t.Kind == TERM_COMPOUND || t.Kind == TERM_NODE_TEST)
            out[kept++] = t;
    }
    out[kept] = WhereTerm{};
    if (isFalse) out[0].Kind = kTermListFalse;
    return 1;
}

TokenRecord* CollectOwnPredicates(CodeBuilder& b, uintptr_t closing, uintptr_t nodeTest) {
    if (b.Copy[b.ReadPos + 1] != OP_PUSH) {
        b.Fail(ERR_NO_VARIABLE_ON_STACK);
        return nullptr;
    }
    TokenRecord* owner = b.TokenAt(b.ReadPos + 2);
    b.ReadPos += 2;
    // The predicates of a LET variable select nodes before they become the variable's value.
    uint32_t let = owner->Flags & TF_LET_VARIABLE;
    owner->Flags &= ~TF_LET_VARIABLE;
    int32_t ok = CollectPredicateTerms(b, closing, nodeTest, b.Flwor.BindingTerms);
    owner->Flags |= let;
    if (!ok) return nullptr;
    // A predicate's context is the path up to its step, which the parser wrote where the
    // owner's path begins. The node it stands on for one of the path's nodes is found from
    // that node; after "//" that takes the rest of the path as well.
    const bool listFalse = b.Flwor.BindingTerms[0].Kind == kTermListFalse;
    for (const WhereTerm* t = b.Flwor.BindingTerms; !listFalse && t->Kind != 0; ++t) {
        if (t->Kind != TERM_NODE_TEST || t->FirstWord[0] != OP_PUSH) continue;
        auto* context = reinterpret_cast<TokenRecord*>(t->FirstWord[1]);
        if (context->Type != '[' || context->PathText != owner->PathText || context->PathLength > owner->PathLength)
            continue;
        context->Text = owner->PathText + context->PathLength;
        context->Length = owner->PathLength - context->PathLength;
    }
    return owner;
}

int32_t CompileXqlBinding(CodeBuilder& b) {
    TokenRecord* v = CollectOwnPredicates(b, MK_BINDING_END, OP_FILTER_NODES_BY_SUBTREE);
    if (v == nullptr) return 0;
    int32_t end = b.ReadPos;
    if (!CompileXqlOperand(b, v, b.Flwor.BindingTerms)) return 0;
    b.ReadPos = end;
    return 1;
}

int32_t PlanXqlWhere(CodeBuilder& b) {
    int32_t start = b.ReadPos + 1;
    int32_t end = FindSectionEnd(b, MK_XQL_WHERE_END);
    if (end < 0) return 0;
    b.ReadPos = end;
    int32_t entries;
    bool anyOr;
    if (!PrepareCondition(b, start, end, 0, b.Flwor.Terms, entries, anyOr)) return 0;
    int32_t mode = 0;
    if (anyOr) {
        // Two variables over one table are still two slots: slots decide, not tables.
        mode = 1;
        bool seen = false;
        int32_t slot = 0;
        for (int32_t i = 0; i < entries; ++i) {
            WhereTerm& t = b.Flwor.Terms[i];
            if (t.Kind == TERM_CORRELATED || t.Kind == TERM_JOIN) mode = 2;
            if (t.Kind != TERM_SINGLE && t.Kind != TERM_COMPOUND) continue;
            if (!seen) slot = t.Slot;
            else if (t.Slot != slot) mode = 2;
            seen = true;
        }
    }
    b.Flwor.OrMode = mode;
    b.Flwor.WhereFalse = false;
    int32_t n = 0;
    if (mode != 0) {
        for (int32_t i = 0; i < entries; ++i) b.Flwor.Ordered[n++] = &b.Flwor.Terms[i];
        b.Flwor.Ordered[n] = nullptr;
        return 1;
    }
    if (!OrderTerms(b, b.Flwor.Terms, entries, b.Flwor.Ordered, false, n, b.Flwor.WhereFalse)) return 0;

    // A variable whose first term cannot narrow its nodes by an index has its nodes selected
    // before the terms run.
    uint64_t done = 0;
    for (int32_t i = 0; b.Flwor.Ordered[i] != nullptr; ++i) {
        WhereTerm& t = *b.Flwor.Ordered[i];
        uint64_t bit = SlotBit(t.Slot);
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
            if (*w != OP_PUSH) continue;
            auto* x = reinterpret_cast<TokenRecord*>(*++w);
            if (x->Type != TK_IDENTIFIER) continue;
            if (bit != 0 && (done & bit)) break;
            TokenRecord* s = b.SlotToken(x->Slot);
            if (s == nullptr) continue;
            if (x->Slot >= 0 && ((x->Flags & TF_PATH_ALTERNATIVES) || x->ContextName < 1))
                s->Flags |= TF_SELECT_FIRST;
            else if (x->Slot >= 0)
                done |= bit;
            else if (s->ContextName < 0)
                s->Flags |= TF_SELECT_FIRST;
        }
    }
    return 1;
}

int32_t EmitXqlWhere(CodeBuilder& b) {
    if (b.Flwor.WhereFalse || b.Flwor.Ordered[0] == nullptr) return 1;
    if (b.Flwor.OrMode == 2)
        return b.EmitOp(OP_FILTER_TUPLE_SET) && EmitXqlWhereEntries(b) && b.EmitOp(OP_END);
    for (int32_t i = 0; b.Flwor.Ordered[i] != nullptr; ++i) {
        WhereTerm& t = *b.Flwor.Ordered[i];
        if (t.Kind != TERM_CORRELATED) continue;
        if (!b.EmitOp(OP_FILTER_TUPLE_SET) || !CompileExpression(b, t) || !b.EmitOp(OP_END)) return 0;
    }
    return 1;
}

static int32_t PlaceOrderKeys(CodeBuilder& b, int32_t& count) {
    int32_t p = b.ReadPos + 1;
    if (p >= kProgramBufferWords || b.Copy[p] != MK_ORDER_BY) return 1;
    for (++p; p < kProgramBufferWords && b.Copy[p] != MK_ORDER_BY_END && b.Copy[p] != 0; ++p) {
        if (b.Copy[p] != OP_PUSH) continue;
        TokenRecord* key = b.TokenAt(++p);
        // Positions stay as they are; what is neither is refused with the sort's own error.
        if (key == nullptr || key->Type != TK_IDENTIFIER) continue;
        if (b.Flwor.OrderPositionCount >= kMaxOrderKeys) return b.Fail(ERR_TOO_MANY_ORDER_KEYS);
        int32_t column = -1;
        for (int32_t i = 0; i < count && column < 0; ++i) {
            const WhereTerm& item = b.Terms[i];
            if (item.FirstWord[0] == OP_PUSH && item.OperatorWord == item.FirstWord + 2 &&
                SameValuePath(reinterpret_cast<const TokenRecord*>(item.FirstWord[1]), key))
                column = i;
        }
        if (column < 0) {
            // The path is made an item of its own: its value is kept in the row for the sort.
            if (count >= kTermEntries - 1) return b.Fail(ERR_TOO_MANY_RETURN_COLUMNS);
            uintptr_t* words = b.Flwor.OrderItemWords[b.Flwor.OrderPositionCount];
            words[0] = OP_PUSH;
            words[1] = reinterpret_cast<uintptr_t>(key);
            words[2] = OP_RETURN_ROWS;
            WhereTerm& item = b.Terms[count];
            item = WhereTerm{};
            item.FirstWord = &words[0];
            item.OperatorWord = &words[2];
            item.Kind = TERM_SINGLE;
            column = count++;
        }
        TokenRecord* position = &b.Flwor.OrderPositions[b.Flwor.OrderPositionCount++];
        *position = TokenRecord{};
        position->Type = TK_INTEGER_LITERAL;
        position->IntValue = column + 1;
        position->DoubleValue = static_cast<double>(column + 1);
        b.Copy[p] = reinterpret_cast<uintptr_t>(position);
    }
    return 1;
}

int32_t CompileXqlReturn(CodeBuilder& b) {
    int32_t p = b.ReadPos + 1;
    int32_t count = 0;
    bool distinct = false;
    while (p < kProgramBufferWords && b.Copy[p] != MK_RETURN_END && b.Copy[p] != 0) {
        uintptr_t w = b.Copy[p];
        if (w == OP_DISTINCT) {
            distinct = true;
            ++p;
            continue;
        }
        if (w != OP_PUSH && w != MK_LITERAL_OPERAND) {
            ++p;
            continue;
        }
        int32_t q = p;
        while (q < kProgramBufferWords && b.Copy[q] != OP_RETURN_ROWS && b.Copy[q] != MK_RETURN_END &&
               b.Copy[q] != 0)
            q += b.Copy[q] == OP_PUSH || b.Copy[q] == MK_LITERAL_OPERAND ? 2 : 1;
        if (q >= kProgramBufferWords || b.Copy[q] != OP_RETURN_ROWS) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        if (count >= kTermEntries - 1) return b.Fail(ERR_TOO_MANY_RETURN_COLUMNS);
        WhereTerm& t = b.Terms[count++];
        t = WhereTerm{};
        t.FirstWord = &b.Copy[p];
        t.OperatorWord = &b.Copy[q];
        t.Kind = TERM_SINGLE;
        p = q + 1;
    }
    b.ReadPos = p;
    const int32_t shown = count;
    if (!PlaceOrderKeys(b, count)) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (!CheckTermTypes(b, b.Terms[i], 0) || !ClassifyWhereTerm(b, b.Terms[i])) return 0;
    // The columns made for the sort follow the items; the rows are built with them, and they
    // go once the sort is done.
    if (count > shown && !b.EmitPushNumber(count - shown)) return 0;
    if (!b.EmitOp(OP_RETURN_ROWS)) return 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        // The item's group function, if it has one, is recorded here.
        b.Terms[i].NotIndexable = 0;
        if (!CompileExpression(b, b.Terms[i])) return 0;
    }
    if (!b.EmitOp(OP_END)) return 0;
    if (distinct && !b.EmitOp(OP_DISTINCT_RESULT_ROWS)) return 0;
    // Items are numbered from the last (0) to the first.
    for (int32_t i = count - 1; i >= 0; --i) {
        intptr_t number = count - 1 - i;
        uint32_t f = b.Terms[i].NotIndexable;
        uintptr_t op = 0;
        if (f & TF_AGG_SUM) op = OP_RESULT_SUM;
        else if (f & TF_AGG_COUNT) op = OP_RESULT_COUNT;
        else if (f & TF_AGG_AVG) op = OP_RESULT_AVG;
        else if (f & TF_AGG_MIN) op = OP_RESULT_MIN;
        else if (f & TF_AGG_MAX) op = OP_RESULT_MAX;
        if (op != 0) {
            if (!b.EmitPushNumber(number) || !b.EmitOp(op)) return 0;
        } else if (f & TF_AGG_DISTINCT) {
            if (!b.EmitPushNumber(number + 1) || !b.EmitOp(OP_DISTINCT_RESULT_ROWS)) return 0;
        }
    }
    return b.EmitOp(OP_END);
}

}  // namespace qarn
