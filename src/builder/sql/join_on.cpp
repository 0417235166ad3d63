// The JOIN ... ON list: each ON term typed and classified, its operands made one row source
// where a comma or a CROSS JOIN put their tables apart, outer pairs packed into one join, and
// the WHERE filters that wait for the joined rows written after the joins.
#include "builder/sql/join_on.h"

#include <bit>

#include "builder/code_builder.h"
#include "builder/comparison_forms.h"
#include "builder/conditions.h"
#include "builder/operands.h"
#include "builder/statement_tables.h"
#include "builder/term_code.h"
#include "builder/term_types.h"
#include "storage/table_model.h"
#include "util/error_messages.h"

namespace qarn {

static int32_t EmitJoinOn(CodeBuilder& b, int32_t count, int32_t whereSeen);
// Before an ON term: the steps that make each operand of its JOIN one row source. The slot
// sets of those steps (none, one or two) go to sources.
static int32_t OperandSources(const CodeBuilder& b, int32_t term, uint64_t* sources);
static int32_t EmitJoinOperands(CodeBuilder& b, int32_t term);
// Whether a term is column pairs of an inner join, which join in any order with the pairs of
// the inner terms beside it.
static bool IsInnerPairs(const WhereTerm& t) {
    return t.Kind != TERM_COMPOUND && t.Kind != TERM_HASH_JOIN && t.OuterKeyword == 0;
}
// The pairs of the inner terms first to end - 1 as the candidates of one round of joins, which
// runs them in the order their costs give.
static int32_t EmitPairRound(CodeBuilder& b, int32_t first, int32_t end);
// The WHERE filters left for after the ON joins, each as a filter of the joined rows.
static int32_t EmitAfterJoinsFilters(CodeBuilder& b);
// An outer join's ON term of several column pairs: packed into one multi-column join when
// every pair joins the same two tables, else left to run as one predicate.
static int32_t PackOuterPairs(CodeBuilder& b, WhereTerm& term);

void ClearAfterJoins(CodeBuilder& b) {
    b.Joins.AfterCount = 0;
    b.Joins.AfterWhole = false;
    b.Joins.AfterFalse = false;
}

int32_t CompileJoinOn(CodeBuilder& b, TableDescriptor** tables, int32_t whereSeen) {
    int32_t count;
    if (!CollectTerms(b, MK_JOIN_ON_END, MK_ON_TERM_END, false, count)) return 0;
    if (whereSeen == 0 && !ReadStatementTables(b, tables)) return 0;
    for (int32_t i = 0; i < count; ++i) {
        WhereTerm& t = b.Terms[i];
        t.OuterKeyword = 0;
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
            if (*w == OP_PUSH) ++w;
            else if (OuterBits(*w) != 0) t.OuterKeyword = OuterBits(*w);
        }
        if (!CheckTermTypes(b, t, 1) || !ClassifyWhereTerm(b, t)) return 0;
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
        else if (t.OuterKeyword != 0 && !PackOuterPairs(b, t)) return 0;
    }
    // The operands noted for more ONs than there are terms belong to no term.
    if (count < 64 && (b.Joins.OperandTerms >> count) != 0) b.Joins.OperandTerms = 0;
    return EmitJoinOn(b, count, whereSeen);
}

static int32_t PackOuterPairs(CodeBuilder& b, WhereTerm& term) {
    // The pairs in order: each OP_AND joins the pair before it to the next one.
    TokenRecord* left[kMaxJoinPairs];
    TokenRecord* right[kMaxJoinPairs];
    int32_t pairs = 0, operands = 0;
    for (uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        if (*w != OP_PUSH) continue;
        TokenRecord* t = reinterpret_cast<TokenRecord*>(*++w);
        if (!IsColumn(t)) return b.Fail(ERR_JOIN_NEEDS_TWO_TABLES);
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
        TokenRecord* other = right[k];
        if (a->Slot == slotB && other->Slot == slotA) {
            a = right[k];
            other = left[k];
        }
        if (a->Slot != slotA || other->Slot != slotB || a->Column >= 255 || other->Column >= 255) {
            term.Kind = TERM_COMPOUND;
            return 1;
        }
        keyA |= static_cast<uint64_t>(a->Column + 1) << (8 * k);
        keyB |= static_cast<uint64_t>(other->Column + 1) << (8 * k);
    }
    term.Kind = TERM_HASH_JOIN;
    term.JoinSlotA = slotA;
    term.JoinSlotB = slotB;
    term.JoinKeyA = keyA;
    term.JoinKeyB = keyB;
    return 1;
}

static int32_t EmitPairRound(CodeBuilder& b, int32_t first, int32_t end) {
    if (!b.EmitOp(OP_RUN_JOINS)) return 0;
    for (int32_t i = first; i < end; ++i) {
        const WhereTerm& t = b.Terms[i];
        int32_t operands = 0;
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
            if (*w != OP_PUSH) continue;
            auto* column = reinterpret_cast<TokenRecord*>(*++w);
            if (!IsColumn(column)) return b.Fail(ERR_JOIN_NEEDS_TWO_TABLES);
            if (operands % 2 == 0 && !b.EmitOp(OP_END)) return 0;
            if (!b.EmitPush(column)) return 0;
            if (operands++ % 2 == 1 && (!b.EmitOp(OP_EQ) || !b.EmitOp(OP_END))) return 0;
        }
    }
    return 1;
}

static int32_t EmitJoinOn(CodeBuilder& b, int32_t count, int32_t whereSeen) {
    if (whereSeen == 0 && !EmitTableList(b)) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const WhereTerm& t = b.Terms[i];
        TokenRecord* last = nullptr;
        if (!EmitJoinOperands(b, i)) return 0;
        // Inner terms that follow one another join as one round, each pair when its turn comes,
        // unless a term needs its operands made one row source first. Pairs of only two tables
        // have one order: the first joins, the others filter.
        if (IsInnerPairs(t)) {
            int32_t end = i + 1;
            uint64_t slots = TermSlots(t), sources[2];
            while (end < count && IsInnerPairs(b.Terms[end]) && OperandSources(b, end, sources) == 0)
                slots |= TermSlots(b.Terms[end++]);
            if (std::popcount(slots) > 2) {
                if (!EmitPairRound(b, i, end)) return 0;
                i = end - 1;
                continue;
            }
        }
        if (t.Kind == TERM_COMPOUND) {
            if (!b.EmitOp(OP_PREDICATE_JOIN)) return 0;
            for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
                if (*w == OP_PUSH) {
                    last = reinterpret_cast<TokenRecord*>(*++w);
                    if (!b.EmitPush(last)) return 0;
                    continue;
                }
                if (last != nullptr) {
                    last->Flags |= TF_COMPUTED;
                    if (OuterBits(*w) != 0) last->ExtraFlags |= t.OuterKeyword;
                }
                if (!b.EmitOp(*w)) return 0;
            }
            if (!b.EmitOp(OP_END)) return 0;
            continue;
        }
        if (t.Kind == TERM_HASH_JOIN) {
            // The first pair's columns carry every pair's columns, one byte each.
            TokenRecord* a = b.TokenAt(static_cast<int32_t>(t.FirstWord - b.Copy) + 1);
            TokenRecord* other = b.TokenAt(static_cast<int32_t>(t.FirstWord - b.Copy) + 3);
            if (a->Slot != t.JoinSlotA) {
                TokenRecord* first = a;
                a = other;
                other = first;
            }
            a->IntValue = static_cast<int64_t>(t.JoinKeyA);
            other->IntValue = static_cast<int64_t>(t.JoinKeyB);
            a->ExtraFlags |= TX_MULTI_KEY;
            other->ExtraFlags |= TX_MULTI_KEY;
            other->ExtraFlags |= t.OuterKeyword;
            if (!b.EmitPush(a) || !b.EmitPush(other) || !b.EmitOp(OP_EQUI_JOIN)) return 0;
            continue;
        }
        for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
            if (*w == OP_PUSH) {
                last = reinterpret_cast<TokenRecord*>(*++w);
                if (!IsColumn(last)) return b.Fail(ERR_JOIN_NEEDS_TWO_TABLES);
                if (!b.EmitPush(last)) return 0;
            } else if (*w == OP_AND) {
                if (!b.EmitOp(OP_EQUI_JOIN)) return 0;
            } else if (last != nullptr && OuterBits(*w) != 0) {
                last->ExtraFlags |= t.OuterKeyword;
            }
        }
        if (!b.EmitOp(OP_EQUI_JOIN)) return 0;
    }
    return b.EmitOp(OP_MATERIALIZE_JOIN) && EmitAfterJoinsFilters(b);
}

static int32_t EmitJoinOperands(CodeBuilder& b, int32_t term) {
    uint64_t sources[2];
    const int32_t n = OperandSources(b, term, sources);
    for (int32_t i = 0; i < n; ++i)
        if (!b.EmitPushNumber(static_cast<intptr_t>(sources[i])) || !b.EmitOp(OP_JOIN_OPERAND)) return 0;
    return 1;
}

static int32_t OperandSources(const CodeBuilder& b, int32_t term, uint64_t* sources) {
    if (term >= kMaxTableSlotsPlanned || !((b.Joins.OperandTerms >> term) & 1)) return 0;
    const JoinOperandSlots& operands = b.Joins.Operands[term];
    const WhereTerm& t = b.Terms[term];
    // An outer join keeps an operand's rows whole or fills the whole operand with NULLs: every
    // table of it stands in one row source. An inner join needs at once only the tables its ON
    // reads; the others may be crossed in after it.
    const uint64_t named = TermSlots(t);
    const struct {
        uint64_t Slots;
        bool Apart;
    } sides[2] = {{operands.Left, operands.LeftApart}, {operands.Right, operands.RightApart}};
    int32_t n = 0;
    for (const auto& side : sides) {
        uint64_t slots = t.OuterKeyword != 0 ? side.Slots : side.Slots & named;
        if (side.Apart && (slots & (slots - 1)) != 0) sources[n++] = slots;
    }
    return n;
}

static int32_t EmitAfterJoinsFilters(CodeBuilder& b) {
    int32_t ok = 1;
    if (b.Joins.AfterFalse) {
        ok = b.EmitOp(OP_NEW_ROW_SET);
    } else if (b.Joins.AfterWhole) {
        ok = b.EmitOp(OP_FILTER_TUPLE_SET);
        for (int32_t i = 0; ok && i < b.Joins.AfterCount; ++i) {
            const WhereTerm& t = *b.Joins.AfterTerms[i];
            if (t.Kind == TERM_AND || t.Kind == TERM_OR) ok = b.EmitOp(t.Kind == TERM_AND ? OP_AND : OP_OR);
            else ok = EmitTermCode(b, t);
        }
        ok = ok && b.EmitOp(OP_END);
    } else {
        for (int32_t i = 0; ok && i < b.Joins.AfterCount; ++i)
            ok = b.EmitOp(OP_FILTER_TUPLE_SET) && EmitTermCode(b, *b.Joins.AfterTerms[i]) && b.EmitOp(OP_END);
    }
    ClearAfterJoins(b);
    return ok;
}

}  // namespace qarn
