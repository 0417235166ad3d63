// The sections of a FLWOR statement: its load and SQL sources, its FOR table list (which fills
// the XQuery slot map), each FOR or LET binding, the WHERE condition (planned once, then written
// piece by piece by the bindings it concerns and at its emit point), and the RETURN list.
#include <cstring>

#include "builder/code_builder.h"
#include "builder/operands.h"
#include "util/error_messages.h"

namespace qarn {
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

int32_t CodeBuilder::CompileXqlLoadSource() {
    int32_t p = ReadPos + 1;
    bool operand = false;
    for (; p < kProgramBufferWords && Copy[p] != MK_XQL_LOAD_SOURCE_END && Copy[p] != 0; ++p) {
        if (Copy[p] == OP_PUSH) {
            // The document's name is read by the loader and again by the load itself.
            TokenRecord* t = TokenAt(++p);
            if (!EmitPush(t) || !EmitPush(t)) return 0;
            operand = true;
        } else if (Copy[p] == OP_LOAD_XML_FILES && operand) {
            if (!EmitOp(OP_LOAD_XML_FILES)) return 0;
        }
    }
    ReadPos = p;
    return 1;
}

int32_t CodeBuilder::CompileXqlSqlSource(TableDescriptor** tables) {
    int32_t p = ReadPos + 1;
    int32_t operands = 0;
    for (; p < kProgramBufferWords && Copy[p] != MK_XQL_SQL_SOURCE_END && Copy[p] != 0; ++p) {
        if (Copy[p] == OP_PUSH) {
            auto* table = reinterpret_cast<TableDescriptor*>(Copy[++p]);
            if (!EmitPushTable(table)) return 0;
            // Pairs of the SQL table and the XML table its rows become: the statement reads
            // the first, which locks as the tables of an SQL query do.
            if (operands % 2 == 0 && table != nullptr && !ListTableOnce(tables, table)) return 0;
            ++operands;
        } else if (Copy[p] == OP_SQL_TABLE_TO_XML && operands > 0 && operands % 2 == 0) {
            if (!EmitOp(OP_SQL_TABLE_TO_XML)) return 0;
        }
    }
    ReadPos = p;
    return 1;
}

int32_t CodeBuilder::CompileXqlForTables(TableDescriptor** tables) {
    TokenRecord* operands[kSlotMapEntries / 2];
    int32_t slots[kSlotMapEntries / 2];
    int32_t k = 0;
    int32_t p = ReadPos + 1;
    for (; p < kProgramBufferWords && Copy[p] != MK_FOR_TABLES_END && Copy[p] != 0; ++p) {
        if (Copy[p] != OP_PUSH) continue;
        TokenRecord* t = TokenAt(++p);
        if (k >= kSlotMapEntries / 2 || t->Slot < -kSlotMapEntries / 2) return Fail(ERR_TOO_MANY_TABLES);
        operands[k] = t;
        slots[k] = t->Slot;
        ++k;
    }
    ReadPos = p;
    for (int32_t i = 0; i < k; ++i) {
        TokenRecord* t = operands[i];
        if (t->Descriptor != nullptr && !AppendTable(tables, t->Descriptor)) return 0;
        if (IsSubselect(t) && t->IntValue > 0 && t->IntValue < kBuilderSubselects)
            Subselects[t->IntValue] = t;
        SlotEntries[i + kSlotMapEntries / 2] = t;
        if (slots[i] < 0) SlotEntries[slots[i] + kSlotMapEntries / 2] = t;
        t->Slot = i;
    }
    for (int32_t i = k - 1; i >= 0; --i)
        if (!EmitPushTable(operands[i]->Descriptor) || !EmitPushNumber(slots[i])) return 0;
    return EmitOp(OP_SET_FROM_TABLES);
}

int32_t CodeBuilder::CollectPredicateTerms(uintptr_t closing, uintptr_t nodeTest, WhereTerm* out) {
    int32_t start = ReadPos + 1;
    int32_t end = FindSectionEnd(closing);
    if (end < 0) return 0;
    ReadPos = end;
    int32_t entries;
    bool anyOr, orInside;
    if (!PrepareCondition(start, end, nodeTest, NestedTerms, entries, anyOr, &orInside)) return 0;
    // Predicates narrow one path's nodes step by step; they have no form for alternatives.
    if (orInside) return Fail(ERR_PATH_WITH_OR);
    int32_t kept = 0;
    bool isFalse = false;
    for (int32_t i = 0; i < entries; ++i) {
        WhereTerm& t = NestedTerms[i];
        if (t.Kind == TERM_CONSTANT) {
            int32_t value;
            if (!EvalConstTerm(t, value)) return 0;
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

TokenRecord* CodeBuilder::CollectOwnPredicates(uintptr_t closing, uintptr_t nodeTest) {
    if (Copy[ReadPos + 1] != OP_PUSH) {
        Fail(ERR_NO_VARIABLE_ON_STACK);
        return nullptr;
    }
    TokenRecord* owner = TokenAt(ReadPos + 2);
    ReadPos += 2;
    // The predicates of a LET variable select nodes before they become the variable's value.
    uint32_t let = owner->Flags & TF_LET_VARIABLE;
    owner->Flags &= ~TF_LET_VARIABLE;
    int32_t ok = CollectPredicateTerms(closing, nodeTest, BindingTerms);
    owner->Flags |= let;
    if (!ok) return nullptr;
    // A predicate's context is the path up to its step, which the parser wrote where the
    // owner's path begins. The node it stands on for one of the path's nodes is found from
    // that node; after "//" that takes the rest of the path as well.
    const bool listFalse = BindingTerms[0].Kind == kTermListFalse;
    for (const WhereTerm* t = BindingTerms; !listFalse && t->Kind != 0; ++t) {
        if (t->Kind != TERM_NODE_TEST || t->FirstWord[0] != OP_PUSH) continue;
        auto* context = reinterpret_cast<TokenRecord*>(t->FirstWord[1]);
        if (context->Type != '[' || context->PathText != owner->PathText || context->PathLength > owner->PathLength)
            continue;
        context->Text = owner->PathText + context->PathLength;
        context->Length = owner->PathLength - context->PathLength;
    }
    return owner;
}

int32_t CodeBuilder::CompileXqlBinding() {
    TokenRecord* v = CollectOwnPredicates(MK_BINDING_END, OP_FILTER_NODES_BY_SUBTREE);
    if (v == nullptr) return 0;
    int32_t end = ReadPos;
    if (!CompileXqlOperand(v, BindingTerms)) return 0;
    ReadPos = end;
    return 1;
}

int32_t CodeBuilder::PlanXqlWhere() {
    int32_t start = ReadPos + 1;
    int32_t end = FindSectionEnd(MK_XQL_WHERE_END);
    if (end < 0) return 0;
    ReadPos = end;
    int32_t entries;
    bool anyOr;
    if (!PrepareCondition(start, end, 0, XqlTerms, entries, anyOr)) return 0;
    int32_t mode = 0;
    if (anyOr) {
        // Two variables over one table are still two slots: slots decide, not tables.
        mode = 1;
        bool seen = false;
        int32_t slot = 0;
        for (int32_t i = 0; i < entries; ++i) {
            WhereTerm& t = XqlTerms[i];
            if (t.Kind == TERM_CORRELATED || t.Kind == TERM_JOIN) mode = 2;
            if (t.Kind != TERM_SINGLE && t.Kind != TERM_COMPOUND) continue;
            if (!seen) slot = t.Slot;
            else if (t.Slot != slot) mode = 2;
            seen = true;
        }
    }
    XqlOrMode = mode;
    XqlWhereFalse = false;
    int32_t n = 0;
    if (mode != 0) {
        for (int32_t i = 0; i < entries; ++i) XqlOrdered[n++] = &XqlTerms[i];
        XqlOrdered[n] = nullptr;
        return 1;
    }
    if (!OrderTerms(XqlTerms, entries, XqlOrdered, false, n, XqlWhereFalse)) return 0;

    // A variable whose first term cannot narrow its nodes by an index has its nodes selected
    // before the terms run.
    uint64_t done = 0;
    for (int32_t i = 0; XqlOrdered[i] != nullptr; ++i) {
        WhereTerm& t = *XqlOrdered[i];
        uint64_t bit = SlotBit(t.Slot);
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
            if (*w != OP_PUSH) continue;
            auto* x = reinterpret_cast<TokenRecord*>(*++w);
            if (x->Type != TK_IDENTIFIER) continue;
            if (bit != 0 && (done & bit)) break;
            TokenRecord* s = SlotToken(x->Slot);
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

int32_t CodeBuilder::EmitXqlWhere() {
    if (XqlWhereFalse || XqlOrdered[0] == nullptr) return 1;
    if (XqlOrMode == 2)
        return EmitOp(OP_FILTER_TUPLE_SET) && EmitXqlWhereEntries() && EmitOp(OP_END);
    for (int32_t i = 0; XqlOrdered[i] != nullptr; ++i) {
        WhereTerm& t = *XqlOrdered[i];
        if (t.Kind != TERM_CORRELATED) continue;
        if (!EmitOp(OP_FILTER_TUPLE_SET) || !CompileExpression(t) || !EmitOp(OP_END)) return 0;
    }
    return 1;
}

int32_t CodeBuilder::PlaceOrderKeys(int32_t& count) {
    int32_t p = ReadPos + 1;
    if (p >= kProgramBufferWords || Copy[p] != MK_ORDER_BY) return 1;
    for (++p; p < kProgramBufferWords && Copy[p] != MK_ORDER_BY_END && Copy[p] != 0; ++p) {
        if (Copy[p] != OP_PUSH) continue;
        TokenRecord* key = TokenAt(++p);
        // Positions stay as they are; what is neither is refused with the sort's own error.
        if (key == nullptr || key->Type != TK_IDENTIFIER) continue;
        if (OrderPositionCount >= kMaxOrderKeys) return Fail(ERR_TOO_MANY_ORDER_KEYS);
        int32_t column = -1;
        for (int32_t i = 0; i < count && column < 0; ++i) {
            const WhereTerm& item = Terms[i];
            if (item.FirstWord[0] == OP_PUSH && item.OperatorWord == item.FirstWord + 2 &&
                SameValuePath(reinterpret_cast<const TokenRecord*>(item.FirstWord[1]), key))
                column = i;
        }
        if (column < 0) {
            // The path is made an item of its own: its value is kept in the row for the sort.
            if (count >= kTermEntries - 1) return Fail(ERR_TOO_MANY_RETURN_COLUMNS);
            uintptr_t* words = OrderItemWords[OrderPositionCount];
            words[0] = OP_PUSH;
            words[1] = reinterpret_cast<uintptr_t>(key);
            words[2] = OP_RETURN_ROWS;
            WhereTerm& item = Terms[count];
            item = WhereTerm{};
            item.FirstWord = &words[0];
            item.OperatorWord = &words[2];
            item.Kind = TERM_SINGLE;
            column = count++;
        }
        TokenRecord* position = &OrderPositions[OrderPositionCount++];
        *position = TokenRecord{};
        position->Type = TK_INTEGER_LITERAL;
        position->IntValue = column + 1;
        position->DoubleValue = static_cast<double>(column + 1);
        Copy[p] = reinterpret_cast<uintptr_t>(position);
    }
    return 1;
}

int32_t CodeBuilder::CompileXqlReturn() {
    int32_t p = ReadPos + 1;
    int32_t count = 0;
    bool distinct = false;
    while (p < kProgramBufferWords && Copy[p] != MK_RETURN_END && Copy[p] != 0) {
        uintptr_t w = Copy[p];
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
        while (q < kProgramBufferWords && Copy[q] != OP_RETURN_ROWS && Copy[q] != MK_RETURN_END &&
               Copy[q] != 0)
            q += Copy[q] == OP_PUSH || Copy[q] == MK_LITERAL_OPERAND ? 2 : 1;
        if (q >= kProgramBufferWords || Copy[q] != OP_RETURN_ROWS) return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        if (count >= kTermEntries - 1) return Fail(ERR_TOO_MANY_RETURN_COLUMNS);
        WhereTerm& t = Terms[count++];
        t = WhereTerm{};
        t.FirstWord = &Copy[p];
        t.OperatorWord = &Copy[q];
        t.Kind = TERM_SINGLE;
        p = q + 1;
    }
    ReadPos = p;
    const int32_t shown = count;
    if (!PlaceOrderKeys(count)) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (!CheckTermTypes(Terms[i], 0) || !ClassifyWhereTerm(Terms[i])) return 0;
    // The columns made for the sort follow the items; the rows are built with them, and they
    // go once the sort is done.
    if (count > shown && !EmitPushNumber(count - shown)) return 0;
    if (!EmitOp(OP_RETURN_ROWS)) return 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        // The item's group function, if it has one, is recorded here.
        Terms[i].NotIndexable = 0;
        if (!CompileExpression(Terms[i])) return 0;
    }
    if (!EmitOp(OP_END)) return 0;
    if (distinct && !EmitOp(OP_DISTINCT_RESULT_ROWS)) return 0;
    // Items are numbered from the last (0) to the first.
    for (int32_t i = count - 1; i >= 0; --i) {
        intptr_t number = count - 1 - i;
        uint32_t f = Terms[i].NotIndexable;
        uintptr_t op = 0;
        if (f & TF_AGG_SUM) op = OP_RESULT_SUM;
        else if (f & TF_AGG_COUNT) op = OP_RESULT_COUNT;
        else if (f & TF_AGG_AVG) op = OP_RESULT_AVG;
        else if (f & TF_AGG_MIN) op = OP_RESULT_MIN;
        else if (f & TF_AGG_MAX) op = OP_RESULT_MAX;
        if (op != 0) {
            if (!EmitPushNumber(number) || !EmitOp(op)) return 0;
        } else if (f & TF_AGG_DISTINCT) {
            if (!EmitPushNumber(number + 1) || !EmitOp(OP_DISTINCT_RESULT_ROWS)) return 0;
        }
    }
    return EmitOp(OP_END);
}

}  // namespace qarn
