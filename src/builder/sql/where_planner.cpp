// The WHERE planner: the condition of a statement taken apart into its terms, equality joins
// between the same two tables merged into one hash join, and the code that opens, restricts,
// joins and filters the statement's tables in the terms' order.
#include "builder/code_builder.h"
#include "builder/comparison_forms.h"
#include "builder/conditions.h"
#include "builder/sql/condition_shape.h"
#include "builder/sql/join_on.h"
#include "builder/sql/where_planner.h"
#include "builder/statement_tables.h"
#include "builder/term_code.h"
#include "util/error_list.h"

namespace qarn {

static int32_t EmitWherePlan(CodeBuilder& b, int32_t mode, bool falseCondition);

namespace {

uintptr_t RestrictionForm(uintptr_t op) {
    switch (op) {
        case OP_LT: return OP_RESTRICT_LT;
        case OP_LE: return OP_RESTRICT_LE;
        case OP_EQ: return OP_RESTRICT_EQ;
        case OP_GE: return OP_RESTRICT_GE;
        case OP_GT: return OP_RESTRICT_GT;
        case OP_NE: return OP_RESTRICT_NE;
        case OP_IN: return OP_RESTRICT_IN;
        case OP_NOT_IN: return OP_RESTRICT_NOT_IN;
        case OP_LIKE: return OP_RESTRICT_LIKE;
        case OP_NOT_LIKE: return OP_RESTRICT_NOT_LIKE;
        case OP_NEAR: return OP_RESTRICT_NEAR;
        case OP_BETWEEN: return OP_RESTRICT_BETWEEN;
        case OP_NOT_BETWEEN: return OP_RESTRICT_NOT_BETWEEN;
        default: return 0;   // outer-join forms: the term runs as an expression
    }
}

}  // namespace

int32_t PlanWhereClause(CodeBuilder& b, TableDescriptor** tables) {
    int32_t start = b.ReadPos + 1;
    int32_t end = FindSectionEnd(b, MK_WHERE_END);
    if (end < 0) return 0;
    int32_t entries;
    bool anyOr;
    if (!PrepareCondition(b, start, end, 0, b.Condition.Nested, entries, anyOr, nullptr, true)) return 0;
    b.ReadPos = end;
    if (!ReadStatementTables(b, tables)) return 0;
    // The JOIN ... ON section follows the condition and runs after it: what the condition
    // must see of the joined rows waits for those joins.
    const bool joinOnFollows = b.Copy[end + 1] == MK_JOIN_ON;
    ClearAfterJoins(b);

    int32_t mode = 0;
    uint64_t slots = 0;
    if (anyOr) {
        // One slot, not one table: two aliases of a table are two slots.
        mode = 1;
        int32_t slot = -1;
        bool first = true;
        for (int32_t i = 0; i < entries; ++i) {
            WhereTerm& t = b.Condition.Nested[i];
            if (t.Kind == TERM_AND || t.Kind == TERM_OR) continue;
            slots |= TermSlots(t);
            if (t.Kind == TERM_CORRELATED || t.Kind == TERM_JOIN) mode = 2;
            bool counts = t.Kind == TERM_SINGLE || t.Kind == TERM_COMPOUND || (first && t.Table);
            if (counts) {
                if (slot < 0) slot = t.Slot;
                else if (t.Slot != slot) mode = 2;
            }
            first = false;
        }
    }

    int32_t n = 0;
    bool falseCondition = false;
    if (mode != 0) {
        if (joinOnFollows && (mode == 2 || (slots & b.Tables.NullableSlots) != 0)) {
            for (int32_t i = 0; i < entries; ++i) b.Joins.AfterTerms[b.Joins.AfterCount++] = &b.Condition.Nested[i];
            b.Joins.AfterWhole = true;
            b.Condition.List[0] = nullptr;
            return EmitTableList(b);
        }
        for (int32_t i = 0; i < entries; ++i) b.Condition.List[n++] = &b.Condition.Nested[i];
    } else {
        if (joinOnFollows) {
            for (int32_t i = 0; i < entries; ++i) {
                WhereTerm& t = b.Condition.Nested[i];
                bool filter = t.Kind == TERM_CORRELATED;
                // A starred comparison is an outer join of its own and stays one.
                if ((t.Kind == TERM_SINGLE || t.Kind == TERM_COMPOUND || t.Kind == TERM_JOIN) &&
                    OuterBits(*t.OperatorWord) == 0)
                    filter = (TermSlots(t) & b.Tables.NullableSlots) != 0;
                if (!filter) continue;
                t.AfterJoins = 1;
                b.Joins.AfterTerms[b.Joins.AfterCount++] = &t;
            }
        }
        // Equalities between the same two slots become one hash join on up to 8 columns.
        for (int32_t i = 0; i < entries; ++i) {
            WhereTerm& a = b.Condition.Nested[i];
            if (a.Kind != TERM_JOIN || a.AfterJoins || a.NotIndexable || a.JoinSlotA == kNoJoinSlot) continue;
            if (a.JoinKeyA > 255 || a.JoinKeyB > 255) continue;   // a key byte holds no more
            int32_t merged = 1;
            for (int32_t j = i + 1; j < entries; ++j) {
                WhereTerm& other = b.Condition.Nested[j];
                if (other.Kind != TERM_JOIN || other.AfterJoins || other.NotIndexable || other.JoinSlotA == kNoJoinSlot)
                    continue;
                if (other.JoinKeyA > 255 || other.JoinKeyB > 255) continue;
                bool same = other.JoinSlotA == a.JoinSlotA && other.JoinSlotB == a.JoinSlotB;
                bool crossed = other.JoinSlotA == a.JoinSlotB && other.JoinSlotB == a.JoinSlotA;
                if (!same && !crossed) continue;
                // The merged term keeps a's operator: an outer equality merges only with one
                // of its own form and orientation, or its outer side would be lost or flip.
                if (*other.OperatorWord != *a.OperatorWord) continue;
                if (crossed && *a.OperatorWord != OP_EQ) continue;
                if (++merged > 8) return b.Fail(ERR_TOO_MANY_HASH_JOIN_COLUMNS);
                other.Kind = TERM_ABSORBED;
                a.Kind = TERM_HASH_JOIN;
                a.JoinKeyA <<= 8;
                a.JoinKeyB <<= 8;
                uint64_t ka = other.JoinKeyA & 0xFF, kb = other.JoinKeyB & 0xFF;
                a.JoinKeyA |= same ? ka : kb;
                a.JoinKeyB |= same ? kb : ka;
            }
        }
        if (!OrderTerms(b, b.Condition.Nested, entries, b.Condition.List, true, n, falseCondition)) return 0;
        if (!falseCondition && HoldsContradiction(b, b.Condition.Nested, entries)) {
            falseCondition = true;
            n = 0;
        }
        if (falseCondition && joinOnFollows) {
            // The ON joins still make their rows; an empty result then replaces them.
            ClearAfterJoins(b);
            b.Joins.AfterFalse = true;
        }
    }
    b.Condition.List[n] = nullptr;
    return EmitWherePlan(b, mode, falseCondition);
}

static int32_t EmitWherePlan(CodeBuilder& b, int32_t mode, bool falseCondition) {
    if (!EmitTableList(b)) return 0;
    if (mode != 0) {
        if (!b.EmitOp(mode == 2 ? OP_SCAN_WITH_PREDICATE : OP_RESTRICT_BY_EXPR)) return 0;
        for (int32_t i = 0; b.Condition.List[i] != nullptr; ++i) {
            WhereTerm& t = *b.Condition.List[i];
            if (t.Kind == TERM_AND || t.Kind == TERM_OR) {
                if (!b.EmitOp(t.Kind == TERM_AND ? OP_AND : OP_OR)) return 0;
            } else if (!EmitTermCode(b, t)) {
                return 0;
            }
        }
        return b.EmitOp(OP_END);
    }
    // Every term may wait for the ON joins; otherwise no term left means no row.
    if (b.Condition.List[0] == nullptr)
        return (!falseCondition && b.Joins.AfterCount > 0) || b.EmitOp(OP_NEW_ROW_SET) ? 1 : 0;
    bool joinWritten = false, tuplesBuilt = false;
    for (int32_t i = 0; b.Condition.List[i] != nullptr; ++i) {
        WhereTerm& t = *b.Condition.List[i];
        uintptr_t op = *t.OperatorWord;
        switch (t.Kind) {
            case TERM_SINGLE:
                if (!t.NotIndexable && RestrictionForm(op) != 0) {
                    for (uintptr_t* w = t.FirstWord; w < t.OperatorWord; ++w)
                        if (*w == OP_PUSH && !b.EmitPush(reinterpret_cast<TokenRecord*>(*++w))) return 0;
                    if (!b.EmitOp(RestrictionForm(op))) return 0;
                    break;
                }
                [[fallthrough]];
            case TERM_COMPOUND:
                if (!b.EmitOp(OP_RESTRICT_BY_EXPR) || !EmitTermCode(b, t) || !b.EmitOp(OP_END)) return 0;
                break;
            case TERM_JOIN: case TERM_HASH_JOIN: {
                if (!joinWritten && !b.EmitOp(OP_RUN_JOINS)) return 0;
                joinWritten = true;
                if (!b.EmitOp(OP_END)) return 0;
                TokenRecord* last = nullptr;
                int32_t operands = 0;
                for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
                    if (*w == OP_PUSH) {
                        last = reinterpret_cast<TokenRecord*>(*++w);
                        if (t.NotIndexable) last->Flags |= TF_COMPUTED;
                        if (t.Kind == TERM_HASH_JOIN && operands < 2) {
                            last->IntValue = static_cast<int64_t>(operands == 0 ? t.JoinKeyA : t.JoinKeyB);
                            last->ExtraFlags |= TX_MULTI_KEY;
                        }
                        ++operands;
                        if (!b.EmitPush(last)) return 0;
                        continue;
                    }
                    if (IsComparisonOp(*w) && last != nullptr) {
                        if (!IsEqualityForm(*w)) last->Flags |= TF_COMPUTED;
                        last->ExtraFlags |= OuterBits(*w);
                    }
                    if (!b.EmitOp(*w)) return 0;
                }
                if (!b.EmitOp(OP_END)) return 0;
                break;
            }
            case TERM_CORRELATED:
                if (!joinWritten && !tuplesBuilt && !b.EmitOp(OP_BUILD_TUPLE_SET)) return 0;
                tuplesBuilt = true;
                if (!b.EmitOp(OP_FILTER_TUPLE_SET) || !EmitTermCode(b, t) || !b.EmitOp(OP_END)) return 0;
                break;
            default:
                break;
        }
    }
    return 1;
}

}  // namespace qarn
