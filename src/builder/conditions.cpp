// A condition taken apart: split at its AND and OR into leaf terms, re-nested so that every
// sub-condition stands as one term, each leaf typed and classified (restriction, join,
// constant, filter on joined rows), constant terms decided at build time, and the terms
// ordered by access priority. The WHERE planner and the FLWOR planner both plan with it.
#include "builder/conditions.h"

#include "builder/code_builder.h"
#include "builder/comparison_forms.h"
#include "builder/operands.h"
#include "builder/sql/access_path.h"
#include "builder/sql/condition_shape.h"
#include "builder/term_types.h"
#include "builder/xml_operands.h"
#include "parser/opcode_table.h"
#include "util/error_list.h"
#include "util/strings.h"

namespace qarn {

// What the walk of ClassifyWhereTerm over a term's words has seen.
struct TermScan {
    bool Compound = false, Correlated = false, Subselect = false, SeveralSlots = false;
    // A path whose step predicate names a variable holds or fails per tuple.
    bool PerTuple = false;
    TokenRecord* FirstColumn = nullptr;
    int32_t LocalSlot = -1, LowestSlot = -1;
};

// Re-nests the split entries into out: the operator chain down the left edge (only its ANDs
// with groupOrs), every other operand that is a sub-condition as one term. Returns the entries
// kept.
static int32_t NestTerms(CodeBuilder& b, int32_t count, WhereTerm* out, bool groupOrs);
// Splits the condition from start to end into leaf terms (each from an OP_PUSH to a
// comparison word, or to the word nodeTest when it is not 0) and AND/OR entries, in Terms,
// with the first entry of each one's subtree in SubtreeStart.
static int32_t SplitCondition(CodeBuilder& b, int32_t start, int32_t end, int32_t& count, uintptr_t nodeTest = 0);
static int32_t ScanTermOperand(CodeBuilder& b, TermScan& scan, uintptr_t* w);
static int32_t ClassifyRangeTest(CodeBuilder& b, WhereTerm& term, const TermScan& scan, uintptr_t op, bool top);
static int32_t ClassifyComparison(CodeBuilder& b, WhereTerm& term, TermScan& scan, uintptr_t* w, uintptr_t op,
                                  bool top);
static void FinishTermClass(WhereTerm& term, const TermScan& scan);
static TokenRecord* ComputedCopy(CodeBuilder& b, TokenRecord* from);
static TokenRecord* NewBooleanResult(CodeBuilder& b);

namespace {

// The left-outer form of a right-outer comparison once its operands trade places.
uintptr_t LeftFormOfRight(uintptr_t op) {
    static constexpr uintptr_t kLeft[] = {OP_GT_LEFT, OP_GE_LEFT, OP_EQ_LEFT,
                                          OP_LE_LEFT, OP_LT_LEFT, OP_NE_LEFT};
    return kLeft[op - OP_LT_RIGHT];
}

bool Joinable(int32_t slotA, int32_t slotB) { return slotA >= 0 && slotB >= 0 && slotA != slotB; }

void SetTermTable(WhereTerm& term, const TokenRecord* column) {
    term.Table = column->Descriptor;
    term.Slot = column->Slot;
}

}  // namespace

uint64_t TermSlots(const WhereTerm& term) {
    uint64_t slots = 0;
    for (const uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        if (*w != OP_PUSH && *w != MK_LITERAL_OPERAND) continue;
        const auto* t = reinterpret_cast<const TokenRecord*>(*++w);
        if (IsColumn(t) && t->Slot >= 0 && t->Slot < 64) slots |= uint64_t{1} << t->Slot;
    }
    return slots;
}

namespace {

// The subtree of split entries from s to e as one term.
WhereTerm SubtreeTerm(const CodeBuilder& b, int32_t s, int32_t e) {
    if (s == e) return b.Terms[e];
    WhereTerm t{};
    t.FirstWord = b.Terms[s].FirstWord;
    t.OperatorWord = b.Terms[e].OperatorWord;
    t.Kind = TERM_SINGLE;
    return t;
}

}  // namespace

static int32_t NestTerms(CodeBuilder& b, int32_t count, WhereTerm* out, bool groupOrs) {
    // Keep the operator chain down the left edge; every other operand that is itself a
    // sub-condition becomes one term.
    int32_t entries = 0;
    if (count == 0) return 0;
    int32_t* spine = b.Condition.Spine;
    int32_t spineCount = 0;
    int32_t node = count - 1;
    while (b.Terms[node].Kind == TERM_AND || (!groupOrs && b.Terms[node].Kind == TERM_OR)) {
        spine[spineCount++] = node;
        node = b.Condition.SubtreeStart[node - 1] - 1;
    }
    out[entries++] = SubtreeTerm(b, b.Condition.SubtreeStart[node], node);
    for (int32_t k = spineCount - 1; k >= 0; --k) {
        int32_t op = spine[k];
        out[entries++] = SubtreeTerm(b, b.Condition.SubtreeStart[op - 1], op - 1);
        out[entries++] = b.Terms[op];
    }
    return entries;
}

static int32_t SplitCondition(CodeBuilder& b, int32_t start, int32_t end, int32_t& count, uintptr_t nodeTest) {
    // starts[d]: the first entry of the d-th subtree still open.
    int32_t* starts = b.Condition.OpenSubtrees;
    int32_t depth = 0;
    count = 0;
    for (int32_t p = start; p < end;) {
        uintptr_t w = b.Copy[p];
        if (w == OP_PUSH) {
            int32_t q = p;
            while (q < end && !IsComparisonOp(b.Copy[q]) && (nodeTest == 0 || b.Copy[q] != nodeTest)) {
                if (b.Copy[q] == OP_AND || b.Copy[q] == OP_OR || b.Copy[q] == OP_NOT)
                    return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
                q += b.Copy[q] == OP_PUSH ? 2 : 1;
            }
            if (q >= end) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
            if (count >= kTermEntries - 1) return b.Fail(ERR_OPTIMIZER_CODE_STACK_OVERFLOW);
            b.Terms[count] = WhereTerm{};
            b.Terms[count].FirstWord = &b.Copy[p];
            b.Terms[count].OperatorWord = &b.Copy[q];
            b.Terms[count].Kind = TERM_SINGLE;
            b.Condition.SubtreeStart[count] = count;
            starts[depth++] = count++;
            p = q + 1;
        } else if (w == OP_AND || w == OP_OR) {
            if (depth < 2) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
            if (count >= kTermEntries - 1) return b.Fail(ERR_OPTIMIZER_CODE_STACK_OVERFLOW);
            b.Terms[count] = WhereTerm{};
            b.Terms[count].FirstWord = b.Terms[count].OperatorWord = &b.Copy[p];
            b.Terms[count].Kind = w == OP_AND ? TERM_AND : TERM_OR;
            --depth;
            b.Condition.SubtreeStart[count] = starts[depth - 1];
            ++count;
            ++p;
        } else if (w == OP_NOT) {
            // A negated sub-condition is one term that ends at its NOT.
            if (depth < 1) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
            int32_t s = starts[depth - 1];
            b.Terms[s].OperatorWord = &b.Copy[p];
            b.Terms[s].Kind = TERM_SINGLE;
            count = s + 1;
            b.Condition.SubtreeStart[s] = s;
            ++p;
        } else {
            return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        }
    }
    if (count > 0 && depth != 1) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    return 1;
}

int32_t ClassifyWhereTerm(CodeBuilder& b, WhereTerm& term) {
    b.StackTop = 0;
    b.SyntheticUsed = 0;
    term.Table = nullptr;
    term.Slot = 0;
    term.Priority = 0;
    term.NotIndexable = 0;
    term.JoinSlotA = term.JoinSlotB = kNoJoinSlot;
    term.JoinKeyA = term.JoinKeyB = 0;
    TermScan scan;
    for (uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        uintptr_t op = *w;
        bool top = w == term.OperatorWord;
        if (op == OP_PUSH || op == MK_LITERAL_OPERAND) {
            ++w;
            if (!ScanTermOperand(b, scan, w)) return 0;
            continue;
        }
        if (op >= OP_ADD && op <= OP_MOD) {
            TokenRecord* r = b.OptStackPop();
            TokenRecord* l = r ? b.OptStackPop() : nullptr;
            if (l == nullptr) return 0;
            if (IsColumn(l) && IsColumn(r) && Joinable(l->Slot, r->Slot)) scan.Correlated = true;
            TokenRecord* res = ComputedCopy(b, IsColumn(l) ? l : IsColumn(r) ? r : l);
            if (res == nullptr || !b.OptStackPush(res)) return 0;
            continue;
        }
        if (op >= OP_LTRIM && op <= OP_REGINDEX) {
            const OpcodeRecord& rec = OpcodeTable[op];
            TokenRecord* column = nullptr;
            TokenRecord* last = nullptr;
            for (int32_t i = 0; i < rec.ArgumentCount; ++i) {
                TokenRecord* a = b.OptStackPop();
                if (a == nullptr) return 0;
                if (IsColumn(a)) column = a;
                last = a;
            }
            TokenRecord* res = ComputedCopy(b, column ? column : last);
            if (res == nullptr || !b.OptStackPush(res)) return 0;
            continue;
        }
        switch (op) {
            case OP_ALL: case OP_ANY: case OP_SOME:
            case OP_COUNT: case OP_AVG: case OP_SUM: case OP_MIN: case OP_MAX: case OP_DISTINCT: {
                TokenRecord* t = b.OptStackPop();
                TokenRecord* res = t ? ComputedCopy(b, t) : nullptr;
                if (res == nullptr || !b.OptStackPush(res)) return 0;
                break;
            }
            case OP_CONCAT: {
                TokenRecord* r = b.OptStackPop();
                TokenRecord* l = r ? b.OptStackPop() : nullptr;
                TokenRecord* res = l ? ComputedCopy(b, IsColumn(l) ? l : r) : nullptr;
                if (res == nullptr || !b.OptStackPush(res)) return 0;
                break;
            }
            case OP_AND: case OP_OR: case OP_NOT: {
                scan.Compound = true;
                if (b.OptStackPop() == nullptr) return 0;
                if (op != OP_NOT && b.OptStackPop() == nullptr) return 0;
                TokenRecord* res = NewBooleanResult(b);
                if (res == nullptr || !b.OptStackPush(res)) return 0;
                break;
            }
            case OP_EXISTS: case OP_NOT_EXISTS: {
                if (b.OptStackPop() == nullptr) return 0;
                scan.Correlated = true;
                if (top) term.Kind = TERM_CORRELATED;
                TokenRecord* res = NewBooleanResult(b);
                if (res == nullptr || !b.OptStackPush(res)) return 0;
                break;
            }
            case OP_IN: case OP_NOT_IN: case OP_BETWEEN: case OP_NOT_BETWEEN:
                if (!ClassifyRangeTest(b, term, scan, op, top)) return 0;
                break;
            case OP_DEFINE_RESULT_COLUMNS: case OP_RETURN_ROWS: {
                TokenRecord* t = b.OptStackPop();
                if (t == nullptr) return 0;
                term.Kind = TERM_SINGLE;
                bool plain = (IsColumn(t) || t->Type == TK_ALL_COLUMNS) && !(t->Flags & TF_COMPUTED);
                term.NotIndexable = plain ? 0 : 1;
                if (IsColumn(t) || t->Type == TK_ALL_COLUMNS) SetTermTable(term, t);
                break;
            }
            case OP_FILTER_NODES_BY_SUBTREE: case OP_SELECT_RELATIVE_NODES: {
                TokenRecord* t = b.OptStackPop();
                if (t == nullptr) return 0;
                term.Kind = TERM_NODE_TEST;
                SetTermTable(term, t);
                break;
            }
            default:
                if (!ClassifyComparison(b, term, scan, w, op, top)) return 0;
                break;
        }
    }
    FinishTermClass(term, scan);
    b.StackTop = 0;
    return 1;
}

// An operand of a term: subselects registered, and columns noted with their slots.
static int32_t ScanTermOperand(CodeBuilder& b, TermScan& scan, uintptr_t* w) {
    TokenRecord* t = reinterpret_cast<TokenRecord*>(*w);
    if (IsSubselect(t)) {
        b.RegisterSubselect(t);
        scan.Subselect = true;
        if (t->Type == TK_CORRELATED_SUBSELECT) scan.Correlated = true;
    }
    if (IsColumn(t)) {
        if (t->ExtraFlags & TX_FILTER_READS_VARIABLE) scan.PerTuple = true;
        // A LET variable holds values, not nodes a path could go below.
        TokenRecord* bound = b.SlotToken(t->Slot);
        if (bound != nullptr && (bound->Flags & TF_LET_VARIABLE) && bound != t &&
            IsXmlTable(t->Descriptor) && t->PathLength > 0)
            return b.Fail(ERR_PATH_BELOW_LET);
        MarkXmlColumnOperand(b, t);
        if (scan.FirstColumn == nullptr) scan.FirstColumn = t;
        if (t->Slot >= 0) {
            if (scan.LocalSlot >= 0 && scan.LocalSlot != t->Slot) scan.SeveralSlots = true;
            scan.LocalSlot = t->Slot;
            if (scan.LowestSlot < 0 || t->Slot < scan.LowestSlot) scan.LowestSlot = t->Slot;
        }
    }
    return b.OptStackPush(t, w);
}

// IN or BETWEEN: the column tested, and when it is the term's operator, the term's class.
static int32_t ClassifyRangeTest(CodeBuilder& b, WhereTerm& term, const TermScan& scan, uintptr_t op, bool top) {
    bool in = op == OP_IN || op == OP_NOT_IN;
    TokenRecord* column = nullptr;
    TokenRecord* lower = nullptr;
    TokenRecord* list = nullptr;
    for (int32_t popped = 0;; ++popped) {
        TokenRecord* t = b.OptStackPop();
        if (t == nullptr) return 0;
        if (popped == 0) list = t;
        if (popped == 1) lower = t;
        if (IsColumn(t) && (in || popped == 2)) {
            column = t;
            break;
        }
        if (!in && popped >= 2) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    }
    if (top) {
        if (column->Slot < 0) return b.Fail(in ? ERR_CORRELATED_IN : ERR_CORRELATED_BETWEEN);
        SetTermTable(term, column);
        term.Kind = (in && list->Type == TK_CORRELATED_SUBSELECT) || (!in && scan.Correlated)
                        ? TERM_CORRELATED : TERM_SINGLE;
        term.NotIndexable = (column->Flags & TF_COMPUTED) || term.CompareByValue;
        term.Priority = RankAccessPath(op, column, in ? nullptr : lower);
    }
    TokenRecord* res = NewBooleanResult(b);
    if (res == nullptr || !b.OptStackPush(res)) return 0;
    return 1;
}

// A comparison: joins noted below the top; at the top, the term's class, its table, whether
// an index may serve it, and for an equality join its two slots and key columns.
static int32_t ClassifyComparison(CodeBuilder& b, WhereTerm& term, TermScan& scan, uintptr_t* w, uintptr_t op,
                                  bool top) {
    if (!(op >= OP_LT && op <= OP_NEAR)) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    uintptr_t* rWord;
    uintptr_t* lWord;
    TokenRecord* r = b.OptStackPop(&rWord);
    TokenRecord* l = r ? b.OptStackPop(&lWord) : nullptr;
    if (l == nullptr) return 0;
    bool lc = IsColumn(l), rc = IsColumn(r);
    bool computed = ((l->Flags | r->Flags) & TF_COMPUTED) != 0;
    if (!top) {
        if (lc && rc && Joinable(l->Slot, r->Slot)) scan.Correlated = true;
    } else if (lc != rc) {
        TokenRecord* column = lc ? l : r;
        TokenRecord* other = lc ? r : l;
        SetTermTable(term, column);
        // A comparison on an enclosing statement's row alone filters whole rows of
        // the subselect: it runs on the joined rows, not as a restriction.
        term.Kind = scan.Correlated || column->Slot < 0 ? TERM_CORRELATED : TERM_SINGLE;
        term.NotIndexable = computed || term.CompareByValue;
        term.Priority = RankAccessPath(op, column, other);
    } else if (lc && rc) {
        // The filter of an enclosing statement's path compares that statement's
        // nodes with each other: its node under test with another of its paths.
        if (l->Slot < 0 && r->Slot < 0 && !b.InNodeFilter) return b.Fail(ERR_BOTH_COLUMNS_CORRELATED);
        if (Joinable(l->Slot, r->Slot)) {
            term.Kind = scan.Correlated ? TERM_CORRELATED : TERM_JOIN;
            term.Slot = l->Slot < r->Slot ? l->Slot : r->Slot;
            term.NotIndexable = computed;
            if (!computed && op >= OP_LT_RIGHT && op <= OP_NE_RIGHT && lWord && rWord) {
                *lWord = reinterpret_cast<uintptr_t>(r);
                *rWord = reinterpret_cast<uintptr_t>(l);
                *w = LeftFormOfRight(op);
                op = *w;
                TokenRecord* t = l;
                l = r;
                r = t;
            }
            if (!computed && (op == OP_EQ || op == OP_EQ_LEFT || op == OP_EQ_FULL)) {
                term.JoinSlotA = l->Slot;
                term.JoinSlotB = r->Slot;
                term.JoinKeyA = static_cast<uint64_t>(static_cast<int64_t>(l->Column) + 1);
                term.JoinKeyB = static_cast<uint64_t>(static_cast<int64_t>(r->Column) + 1);
            }
        } else {
            TokenRecord* local = l->Slot >= 0 ? l : r;
            bool outer = l->Slot < 0 || r->Slot < 0;
            SetTermTable(term, local);
            term.Kind = scan.Correlated ? TERM_CORRELATED : TERM_SINGLE;
            term.NotIndexable = computed || l->Slot == r->Slot ||
                                (outer && (IsNodeOperand(l) || IsNodeOperand(r)));
            term.Priority = RankAccessPath(op, l, r);
        }
    } else {
        // No column: decided now, unless a subselect's value is needed.
        term.Kind = scan.Correlated || scan.Subselect ? TERM_CORRELATED : TERM_CONSTANT;
        if (term.Kind == TERM_CONSTANT) term.Priority = PRIO_CONSTANT_TRUE;
    }
    TokenRecord* res = NewBooleanResult(b);
    if (res == nullptr || !b.OptStackPush(res)) return 0;
    return 1;
}

// The class of a term with AND, OR or NOT inside it, a filter of the joined rows unless it
// tests one table alone, and of a term whose path's predicate reads a variable.
static void FinishTermClass(WhereTerm& term, const TermScan& scan) {
    if (scan.Compound) {
        bool oneTable = scan.FirstColumn != nullptr && scan.FirstColumn->Slot >= 0 && !scan.SeveralSlots;
        if (scan.Correlated || !oneTable || term.Kind == TERM_CORRELATED) {
            term.Kind = TERM_CORRELATED;
            // Like a join, it belongs to the smaller of its slots: in the predicate of an XQuery
            // binding, the variable being bound, whose binding code tests it.
            if (scan.LowestSlot >= 0) term.Slot = scan.LowestSlot;
        } else {
            term.Kind = TERM_COMPOUND;
            term.Priority = PRIO_COMPOUND;
            SetTermTable(term, scan.FirstColumn);
        }
        term.NotIndexable = 1;
    }
    if (scan.PerTuple && term.Kind != TERM_NODE_TEST) term.Kind = TERM_CORRELATED;
    if (term.Kind == TERM_CORRELATED) term.Priority = PRIO_CORRELATED;
}

static TokenRecord* ComputedCopy(CodeBuilder& b, TokenRecord* from) {
    TokenRecord* r = b.NewSynthetic();
    if (r == nullptr) return nullptr;
    *r = *from;
    r->Flags |= TF_COMPUTED;
    return r;
}

static TokenRecord* NewBooleanResult(CodeBuilder& b) {
    TokenRecord* r = b.NewSynthetic();
    if (r != nullptr) r->Type = TK_BOOLEAN_LITERAL;
    return r;
}

int32_t EvalConstTerm(CodeBuilder& b, const WhereTerm& term, int32_t& result) {
    result = 0;
    const uintptr_t* w = term.FirstWord;
    if (term.OperatorWord != w + 4 || w[0] != OP_PUSH || w[2] != OP_PUSH || w[4] < OP_LT ||
        w[4] > OP_NE)
        return b.Fail(ERR_INVALID_CONST_EXPRESSION);
    const TokenRecord* a = reinterpret_cast<const TokenRecord*>(w[1]);
    const TokenRecord* other = reinterpret_cast<const TokenRecord*>(w[3]);
    if (a->Type != other->Type) return b.Fail(ERR_INVALID_CONST_EXPRESSION);
    uintptr_t op = w[4];
    int32_t c = 0;
    switch (a->Type) {
        case TK_BOOLEAN_LITERAL:
            // FALSE orders before TRUE, as the integers 0 and 1.
            c = a->IntValue < other->IntValue ? -1 : a->IntValue > other->IntValue ? 1 : 0;
            break;
        case TK_FLOAT_LITERAL:
            c = a->DoubleValue < other->DoubleValue ? -1 : a->DoubleValue > other->DoubleValue ? 1 : 0;
            if (a->DoubleValue != a->DoubleValue || other->DoubleValue != other->DoubleValue) {
                result = op == OP_NE;
                return 1;
            }
            break;
        case TK_INTEGER_LITERAL:
            c = a->IntValue < other->IntValue ? -1 : a->IntValue > other->IntValue ? 1 : 0;
            break;
        case TK_STRING_LITERAL: {
            uint32_t n = a->Length < other->Length ? a->Length : other->Length;
            c = StrCompareN(a->Text ? a->Text : "", other->Text ? other->Text : "", static_cast<int32_t>(n));
            if (c == 0 && a->Length != other->Length) c = a->Length < other->Length ? -1 : 1;
            break;
        }
        default:
            return 1;
    }
    switch (op) {
        case OP_LT: result = c < 0; break;
        case OP_LE: result = c <= 0; break;
        case OP_EQ: result = c == 0; break;
        case OP_GE: result = c >= 0; break;
        case OP_GT: result = c > 0; break;
        case OP_NE: result = c != 0; break;
        default: break;
    }
    return 1;
}

int32_t FindSectionEnd(CodeBuilder& b, uintptr_t closing) {
    int32_t end = b.ReadPos + 1;
    while (end < kProgramBufferWords && b.Copy[end] != closing && b.Copy[end] != 0)
        end += b.Copy[end] == OP_PUSH ? 2 : 1;
    if (end >= kProgramBufferWords || b.Copy[end] != closing) return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION) - 1;
    return end;
}

int32_t PrepareCondition(CodeBuilder& b, int32_t start, int32_t end, uintptr_t nodeTest, WhereTerm* out,
                         int32_t& entries, bool& anyOr, bool* orInside, bool shape) {
    int32_t count;
    if (!SplitCondition(b, start, end, count, nodeTest)) return 0;
    bool groupOrs = false;
    if (shape && ShapeCondition(b, end, count, start, groupOrs) && !SplitCondition(b, start, end, count, nodeTest))
        return 0;
    if (orInside != nullptr) {
        *orInside = false;
        for (int32_t i = 0; i < count; ++i)
            if (b.Terms[i].Kind == TERM_OR) *orInside = true;
    }
    entries = NestTerms(b, count, out, groupOrs);
    anyOr = false;
    for (int32_t i = 0; i < entries; ++i) {
        WhereTerm& t = out[i];
        if (t.Kind == TERM_OR) anyOr = true;
        if (t.Kind != TERM_SINGLE) continue;
        if (!CheckTermTypes(b, t, 1) || !ClassifyWhereTerm(b, t)) return 0;
    }
    return 1;
}

int32_t OrderTerms(CodeBuilder& b, WhereTerm* entries, int32_t count, WhereTerm** list, bool keepTrueConstants,
                   int32_t& n, bool& isFalse) {
    TermHeapClear(b);
    isFalse = false;
    n = 0;
    for (int32_t i = 0; i < count && !isFalse; ++i) {
        WhereTerm& t = entries[i];
        if (t.AfterJoins) continue;
        switch (t.Kind) {
            case TERM_CORRELATED:
                t.Priority = PRIO_CORRELATED;
                TermHeapAppend(b, &t);
                break;
            case TERM_SINGLE: case TERM_COMPOUND:
                TermHeapAppend(b, &t);
                break;
            case TERM_CONSTANT: {
                int32_t value;
                if (!EvalConstTerm(b, t, value)) return 0;
                if (!value) isFalse = true;
                else if (keepTrueConstants) TermHeapAppend(b, &t);
                break;
            }
            case TERM_JOIN: case TERM_HASH_JOIN:
                t.Priority = PRIO_JOIN;
                TermHeapAppend(b, &t);
                break;
            default:
                break;
        }
    }
    if (!isFalse) {
        TermHeapBuild(b);
        while (WhereTerm* t = TermHeapPopMax(b)) list[n++] = t;
    }
    list[n] = nullptr;
    return 1;
}

}  // namespace qarn
