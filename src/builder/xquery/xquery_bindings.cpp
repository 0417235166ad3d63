// The binding code of FOR and LET variables: selecting a variable's nodes (from its document or
// table, from another variable, from a subselect), applying the planned WHERE terms and the
// binding's own predicates that concern it, and entering it into the statement's tuple list;
// and the four writers of one variable's terms.
#include "builder/code_builder.h"
#include "builder/operands.h"
#include "builder/xquery/xquery_bindings.h"
#include "builder/xquery/xquery_expressions.h"
#include "builder/xquery/xquery_paths.h"
#include "builder/xquery/xquery_values.h"
#include "parser/opcode_table.h"
#include "util/error_list.h"

namespace qarn {

static int32_t EmitVariableWhereTerms(CodeBuilder& b, TokenRecord* variable);
static int32_t EmitSourceBinding(CodeBuilder& b, TokenRecord* variable);
static int32_t EmitWhereJoinFilters(CodeBuilder& b, TokenRecord* variable, bool hashFirst = false);
static int32_t EmitSelection(CodeBuilder& b, TokenRecord* variable);
// The terms of the kinds (bits by kind) on the variable's slot and of otherKinds on other
// slots, each after its node-test context: as blocks ended by OP_END, or as one conjunction.
static int32_t EmitContextTerms(CodeBuilder& b, TokenRecord* variable, WhereTerm* terms, uint32_t kinds,
                                uint32_t otherKinds, bool conjunction);
static int32_t EmitTupleEntry(CodeBuilder& b, TokenRecord* variable, WhereTerm* terms, bool joinFilters);
static int32_t EmitXqlVarTerms(CodeBuilder& b, TokenRecord* variable, int32_t& counter);
static int32_t EmitXqlVarTermBlocks(CodeBuilder& b, TokenRecord* variable, WhereTerm* terms);
static int32_t EmitXqlVarFilter(CodeBuilder& b, TokenRecord* variable);
static int32_t EmitBindingJoinTerms(CodeBuilder& b, TokenRecord* variable, WhereTerm* terms);

namespace {

// The node form of a simple comparison; 0 for a word that has none.
uintptr_t NodeForm(uintptr_t op) {
    if (op >= OP_LT && op <= OP_NE) return OP_NODE_LT + (op - OP_LT);
    switch (op) {
        case OP_IN: return OP_NODE_IN;
        case OP_NOT_IN: return OP_NODE_NOT_IN;
        case OP_LIKE: return OP_NODE_LIKE;
        case OP_NOT_LIKE: return OP_NODE_NOT_LIKE;
        case OP_BETWEEN: return OP_NODE_BETWEEN;
        case OP_NOT_BETWEEN: return OP_NODE_NOT_BETWEEN;
        default: return 0;
    }
}

bool OnSlot(const WhereTerm& t, const TokenRecord* v) { return t.Slot == v->Slot; }

constexpr uint32_t kOneSlotKinds = 1u << TERM_SINGLE | 1u << TERM_COMPOUND;

// The node forms find the tested path below their constants. A comparison written with the
// constant first keeps that order when the path has a step predicate (the checks exchange only
// plain operands); such a term is tested node by node, by the form for a constant first.
bool PathStandsFirst(const WhereTerm& t) {
    return t.FirstWord[0] == OP_PUSH && reinterpret_cast<const TokenRecord*>(t.FirstWord[1])->Type == TK_IDENTIFIER;
}

// A term that a hash join can run: = between a plain path below the variable and a plain
// path below another variable (no alternatives, aggregate, last() or LET value). The handler
// checks the code it was given again when it runs, and filters node by node where it must.
bool JoinsOnEquality(const WhereTerm& t, const TokenRecord* v) {
    const uintptr_t* w = t.FirstWord;
    if (w == nullptr || t.OperatorWord != w + 4 || w[0] != OP_PUSH || w[2] != OP_PUSH || w[4] != OP_EQ) return false;
    auto plain = [](const TokenRecord* x) {
        constexpr uint32_t kNotPlain = TF_PATH_ALTERNATIVES | TF_COMPUTED | TF_LET_VARIABLE | TF_LAST_IN_PREDICATE |
                                       TF_NEGATED_EXISTENCE | TF_AGGREGATES | TF_AGG_DISTINCT;
        return x->Type == TK_IDENTIFIER && (x->ExtraFlags & TX_XML_OPERAND) != 0 && (x->Flags & kNotPlain) == 0;
    };
    const auto* a = reinterpret_cast<const TokenRecord*>(w[1]);
    const auto* c = reinterpret_cast<const TokenRecord*>(w[3]);
    return plain(a) && plain(c) && (a->Slot == v->Slot) != (c->Slot == v->Slot);
}

// A variable whose nodes a join may select itself: a FOR variable over a document, by its own
// path alone.
bool SelectsOwnNodes(const TokenRecord* v) {
    return (v->Flags & (TF_SOURCE_DOCUMENT | TF_LET_VARIABLE | TF_PATH_ALTERNATIVES)) == TF_SOURCE_DOCUMENT &&
           v->Type != TK_SUBSELECT && v->Type != TK_CORRELATED_SUBSELECT;
}

// Whether the planned term is written as a node form, which works on the unbound list.
bool WrittenAsNodeForm(const WhereTerm& t) {
    return t.Kind == TERM_SINGLE && !t.NotIndexable && PathStandsFirst(t);
}

// A predicate term that reads the node's position among its siblings or their count.
bool CountsPositions(const WhereTerm& t) {
    for (const uintptr_t* w = t.FirstWord; w != nullptr && w <= t.OperatorWord; ++w) {
        if (*w != OP_PUSH) continue;
        const auto* x = reinterpret_cast<const TokenRecord*>(*++w);
        if (x->Type == TK_IDENTIFIER && (x->Flags & (TF_PATH_POSITION | TF_LAST_IN_PREDICATE)) != 0) return true;
    }
    return false;
}

// A predicate term the WHERE writer would write as a node form, as it reads: a path below the
// node, with names, against constants only.
bool NodeFormPredicate(const WhereTerm& t) {
    if (!WrittenAsNodeForm(t) || NodeForm(*t.OperatorWord) == 0) return false;
    const auto* path = reinterpret_cast<const TokenRecord*>(t.FirstWord[1]);
    constexpr uint32_t kNotPlain = TF_PATH_ALTERNATIVES | TF_COMPUTED | TF_AGGREGATES | TF_LET_VARIABLE;
    if ((path->Flags & kNotPlain) != 0 || path->PathLength == 0 || path->ContextName < 1) return false;
    for (const uintptr_t* w = t.FirstWord + 2; w < t.OperatorWord; w += 2)
        if (*w != OP_PUSH || reinterpret_cast<const TokenRecord*>(w[1])->Type == TK_IDENTIFIER) return false;
    return true;
}

// The node test a binding's predicates on the last step of its path stand after.
bool TestsLastStep(const WhereTerm& t, const TokenRecord* v) {
    return t.Kind == TERM_NODE_TEST && t.FirstWord[0] == OP_PUSH &&
           reinterpret_cast<const TokenRecord*>(t.FirstWord[1])->PathLength == v->PathLength;
}

}  // namespace

// The predicates of the last step of a FOR variable's path over a document, when each tests a
// node alone as the same comparison in the WHERE clause does: "$b in d/lib/book[@id = 7]" is
// "$b in d/lib/book where $b/@id = 7". They leave the binding's terms and are written as the
// WHERE writer writes its terms, the ones with a node form first. Nothing is lifted where some
// predicate counts positions (a number, position(), last(): those depend on the nodes beside
// the one tested, and so may every predicate after them), reads another variable, or stands in
// a path with alternatives, a wildcard or an attribute step.
struct LastStepPredicates {
    static constexpr int32_t kMaxTerms = 16;
    WhereTerm NodeForms[kMaxTerms];
    WhereTerm Filters[kMaxTerms];
    int32_t NodeFormCount = 0;
    int32_t FilterCount = 0;
};

static bool CollectLastStepPredicates(const CodeBuilder& b, const TokenRecord* v, const WhereTerm* terms,
                                      LastStepPredicates* out) {
    constexpr uint32_t kNoLift = TF_LET_VARIABLE | TF_PATH_ALTERNATIVES | TF_PATH_WILDCARD;
    if (b.Flwor.OrMode != 0 || b.Flwor.WhereFalse || (v->Flags & kNoLift) != 0 ||
        (v->ExtraFlags & TX_PATH_ATTRIBUTE) != 0 || terms[0].Kind == 0 || terms[0].Kind == kTermListFalse)
        return false;
    bool lastStep = false;
    for (const WhereTerm* t = terms; t->Kind != 0; ++t) {
        if (t->Kind == TERM_NODE_TEST) {
            lastStep = TestsLastStep(*t, v);
            continue;
        }
        if (CountsPositions(*t) || !OnSlot(*t, v) || (t->Kind != TERM_SINGLE && t->Kind != TERM_COMPOUND))
            return false;
        if (!lastStep) continue;
        const bool nodeForm = NodeFormPredicate(*t);
        int32_t& count = nodeForm ? out->NodeFormCount : out->FilterCount;
        if (count == LastStepPredicates::kMaxTerms) return false;
        (nodeForm ? out->NodeForms : out->Filters)[count++] = *t;
    }
    return out->NodeFormCount + out->FilterCount > 0;
}

static bool LiftLastStepPredicates(const CodeBuilder& b, const TokenRecord* v, WhereTerm* terms,
                                   LastStepPredicates* out) {
    if (!CollectLastStepPredicates(b, v, terms, out)) {
        out->NodeFormCount = out->FilterCount = 0;
        return false;
    }
    // The terms of inner steps stay, each after its own node test.
    WhereTerm* kept = terms;
    bool lastStep = false;
    for (WhereTerm* t = terms; t->Kind != 0; ++t) {
        if (t->Kind == TERM_NODE_TEST) lastStep = TestsLastStep(*t, v);
        if (!lastStep) *kept++ = *t;
    }
    *kept = WhereTerm{};
    return true;
}

// Notes a hash join just written, which SettleJoinSites may give its plain form back.
static void NoteJoinSite(CodeBuilder& b, const TokenRecord* v) {
    if (b.Flwor.JoinSiteCount >= FlworState::kMaxJoinSites) {
        // No room to note it: it runs as the plain filter from the start.
        uintptr_t& word = b.Program[b.WritePos - 1];
        word = word == HandlerWord(OP_SELECT_JOINED_NODES) ? HandlerWord(OP_SELECT_FILTERED_NODES)
                                                           : HandlerWord(OP_FILTER_NODES);
        return;
    }
    b.Flwor.JoinSites[b.Flwor.JoinSiteCount] = b.WritePos - 1;
    b.Flwor.JoinTables[b.Flwor.JoinSiteCount++] = v->Descriptor;
}

// The first planned term on the variable's slot that its term writer takes, or null.
static const WhereTerm* FirstVariableTerm(const CodeBuilder& b, const TokenRecord* v) {
    if (b.Flwor.WhereFalse) return nullptr;
    for (int32_t i = 0; b.Flwor.Ordered[i] != nullptr; ++i) {
        const WhereTerm& t = *b.Flwor.Ordered[i];
        if (OnSlot(t, v) && (t.Kind == TERM_SINGLE || t.Kind == TERM_COMPOUND)) return &t;
    }
    return nullptr;
}

// A term in its node form: the first one the variable meets (counter 0) selects its nodes, the
// later ones narrow them.
static int32_t EmitNodeFormTerm(CodeBuilder& b, const WhereTerm& t, int32_t& counter) {
    uintptr_t* first = t.FirstWord;
    if (t.OperatorWord == first + 4 && first[0] == OP_PUSH && first[2] == OP_PUSH &&
        !PrepareNodeComparison(b, reinterpret_cast<TokenRecord*>(first[1]), reinterpret_cast<TokenRecord*>(first[3])))
        return 0;
    for (uintptr_t* w = t.FirstWord; w <= t.OperatorWord; ++w) {
        if (*w == OP_PUSH) {
            auto* x = reinterpret_cast<TokenRecord*>(*++w);
            if (x->Type == TK_IDENTIFIER) {
                ApplyFinalFunction(x);
                if (x->Text == nullptr)
                    if (TokenRecord* s = b.SlotToken(x->Slot)) x->IntValue = s->ContextName;
            }
            int32_t ok = (x->Flags & TF_PATH_ALTERNATIVES) ? CompileXPathSteps(b, x) : b.EmitPush(x);
            if (!ok) return 0;
            continue;
        }
        ++counter;
        // An operator without a node form (an outer-join comparison, NEAR) has no meaning over
        // nodes.
        uintptr_t form = NodeForm(*w);
        if (form == 0) return b.Fail(ERR_UNKNOWN_VALUE_WORD);
        if (!b.EmitOp(form)) return 0;
    }
    return 1;
}

// A term as a filter of the variable's selected nodes, each tested alone.
static int32_t EmitNodeFilter(CodeBuilder& b, TokenRecord* v, WhereTerm& t) {
    return b.EmitPush(v) && b.EmitOp(OP_FILTER_NODES) && CompileExpression(b, t) && b.EmitOp(OP_END);
}

static int32_t EmitXqlVarTerms(CodeBuilder& b, TokenRecord* v, int32_t& counter) {
    if (b.Flwor.WhereFalse) {
        // The reset stands for the selection: no node may be selected after it.
        ++counter;
        return b.EmitPush(v) && b.EmitOp(OP_RESET_NODE_VARIABLE);
    }
    for (int32_t i = 0; b.Flwor.Ordered[i] != nullptr; ++i) {
        WhereTerm& t = *b.Flwor.Ordered[i];
        if (!OnSlot(t, v) || (t.Kind != TERM_SINGLE && t.Kind != TERM_COMPOUND)) continue;
        if (t.Kind == TERM_SINGLE && !t.NotIndexable && PathStandsFirst(t)) {
            if (!EmitNodeFormTerm(b, t, counter)) return 0;
            continue;
        }
        if (counter == 0 && SelectsOwnNodes(v) && JoinsOnEquality(t, v)) {
            // The selection and its join in one: a subselect run once per outer node selects and
            // hashes the nodes once for the statement.
            ++counter;
            if (!b.EmitPush(v) || !b.EmitOp(OP_SELECT_JOINED_NODES)) return 0;
            NoteJoinSite(b, v);
            if (!CompileExpression(b, t) || !b.EmitOp(OP_END)) return 0;
            continue;
        }
        if (counter == 0) {
            if (!CompileXPathList(b, v)) return 0;
            ++counter;
        }
        if (!EmitNodeFilter(b, v, t)) return 0;
    }
    return 1;
}

static int32_t EmitXqlVarFilter(CodeBuilder& b, TokenRecord* v) {
    if (b.Flwor.WhereFalse || b.Flwor.Ordered[0] == nullptr || !OnSlot(*b.Flwor.Ordered[0], v)) return 1;
    return b.EmitPush(v) && b.EmitOp(OP_FILTER_NODES) && EmitXqlWhereEntries(b) && b.EmitOp(OP_END);
}

int32_t EmitXqlWhereEntries(CodeBuilder& b) {
    for (int32_t i = 0; b.Flwor.Ordered[i] != nullptr; ++i) {
        WhereTerm& t = *b.Flwor.Ordered[i];
        if (t.Kind == TERM_AND || t.Kind == TERM_OR) {
            if (!b.EmitOp(t.Kind == TERM_AND ? OP_AND : OP_OR)) return 0;
        } else if (!CompileExpression(b, t)) {
            return 0;
        }
    }
    return 1;
}

static int32_t EmitContextTerms(CodeBuilder& b, TokenRecord* v, WhereTerm* terms, uint32_t kinds, uint32_t otherKinds,
                                bool conjunction) {
    // Each term runs after the node test that stands before it (or the first term).
    WhereTerm* context = &terms[0];
    int32_t pairs = 0;
    for (WhereTerm* t = terms; t->Kind != 0; ++t) {
        if (t->Kind == TERM_NODE_TEST) {
            context = t;
            continue;
        }
        if (((OnSlot(*t, v) ? kinds : otherKinds) & (1u << t->Kind)) == 0) continue;
        if (context != t && !CompileExpression(b, *context)) return 0;
        if (!CompileExpression(b, *t)) return 0;
        ++pairs;
        if (conjunction ? pairs >= 2 && !b.EmitOp(OP_AND) : !b.EmitOp(OP_END)) return 0;
    }
    return 1;
}

static int32_t EmitXqlVarTermBlocks(CodeBuilder& b, TokenRecord* v, WhereTerm* terms) {
    if (terms[0].Kind == 0) return 1;
    // A predicate that can never hold leaves the variable without nodes.
    if (terms[0].Kind == kTermListFalse) return b.EmitPush(v) && b.EmitOp(OP_RESET_NODE_VARIABLE);
    return EmitContextTerms(b, v, terms, kOneSlotKinds, 0, false);
}

int32_t EmitXqlVarTermConjunction(CodeBuilder& b, TokenRecord* v, WhereTerm* terms) {
    if (terms[0].Kind == 0) return 1;
    if (terms[0].Kind == kTermListFalse) return b.EmitOp(OP_PUSH_FALSE);
    // Every term is part of the predicate, whatever slots it reads: one that reads only another
    // variable ($a/author[$a/price = 5]) or joins the node under test to one ($i/price[. =
    // $b/price]) runs with that variable's node of the tuple; left out, the filter would leave
    // no value and keep no node.
    constexpr uint32_t kAll = kOneSlotKinds | 1u << TERM_JOIN | 1u << TERM_CORRELATED;
    return EmitContextTerms(b, v, terms, kAll, kAll, true);
}

static int32_t EmitBindingJoinTerms(CodeBuilder& b, TokenRecord* v, WhereTerm* terms) {
    if (terms[0].Kind == 0 || terms[0].Kind == kTermListFalse) return 1;
    // A predicate that reads only earlier variables ([$p = 5], [$a/title = $b/title]) holds or
    // fails per tuple, as the terms that join the variable to an earlier one do; left out, it
    // would keep every node.
    constexpr uint32_t kTupleKinds = 1u << TERM_JOIN | 1u << TERM_CORRELATED;
    return EmitContextTerms(b, v, terms, kTupleKinds, kOneSlotKinds | kTupleKinds, false);
}

static int32_t EmitWhereJoinFilters(CodeBuilder& b, TokenRecord* v, bool hashFirst) {
    if (b.Flwor.OrMode == 2 || b.Flwor.WhereFalse) return 1;
    for (int32_t i = 0; b.Flwor.Ordered[i] != nullptr; ++i) {
        WhereTerm& t = *b.Flwor.Ordered[i];
        if (t.Kind != TERM_JOIN || !OnSlot(t, v)) continue;
        // The first filter of an expansion block meets the same nodes in every tuple: a hash
        // join over them.
        const bool hashed = hashFirst && JoinsOnEquality(t, v);
        hashFirst = false;
        if (!b.EmitPush(v) || !b.EmitOp(hashed ? OP_FILTER_JOINED_NODES : OP_FILTER_NODES)) return 0;
        if (hashed) NoteJoinSite(b, v);
        if (!CompileExpression(b, t) || !b.EmitOp(OP_END)) return 0;
    }
    return 1;
}

static int32_t EmitVariableWhereTerms(CodeBuilder& b, TokenRecord* v) {
    if (b.Flwor.OrMode == 0) {
        int32_t counter = 1;
        return EmitXqlVarTerms(b, v, counter);
    }
    return b.Flwor.OrMode == 1 ? EmitXqlVarFilter(b, v) : 1;
}

static int32_t EmitTupleEntry(CodeBuilder& b, TokenRecord* v, WhereTerm* terms, bool joinFilters) {
    if (!b.EmitPush(v)) return 0;
    if (b.Flwor.BindingCount == 0) return b.EmitOp(OP_BEGIN_TUPLE_LIST);
    if (!b.EmitOp(OP_FOR_EXPAND)) return 0;
    const int32_t blockStart = b.WritePos;
    if (!EmitBindingJoinTerms(b, v, terms)) return 0;
    // The variable's nodes were bound before the expansion, the same for every tuple, unless
    // they come from a subselect or a LET value.
    const bool fixedNodes = (v->Flags & TF_LET_VARIABLE) == 0 && v->Type != TK_SUBSELECT &&
                            (v->Flags & (TF_SOURCE_DOCUMENT | TF_SOURCE_OUTER_LEVEL)) != 0;
    if (joinFilters && !EmitWhereJoinFilters(b, v, fixedNodes && b.WritePos == blockStart)) return 0;
    return b.EmitOp(OP_END);
}

static int32_t EmitSelection(CodeBuilder& b, TokenRecord* v) {
    // The nodes of another variable: its own path below each of that variable's nodes.
    int32_t slot = static_cast<int32_t>(v->IntValue);
    TokenRecord* source = b.SlotToken(slot);
    uintptr_t bind = OP_BIND_PATH_NODES;
    if (source != nullptr && (source->Flags & TF_LET_VARIABLE)) {
        // A LET variable keeps its own value table: counts, sums and averages stored among the
        // other variable's node addresses would be read back as nodes or cut to integers.
        if (!(v->Flags & TF_LET_VARIABLE)) v->LetTable = source->LetTable;
        if (source->DeclaredType != TK_NODE_LIST) return b.Fail(ERR_NODES_FROM_SCALAR);
        bind = OP_BIND_PATH_NODES_GROUPED;
    }
    v->Column = static_cast<uint32_t>(slot);
    int32_t ok = (v->Flags & TF_PATH_ALTERNATIVES) ? CompileXPathSteps(b, v) : b.EmitPush(v);
    return ok && b.EmitOp(bind);
}

static int32_t EmitSourceBinding(CodeBuilder& b, TokenRecord* v) {
    bool xml = (v->ExtraFlags & TX_XQUERY_SUBSELECT) != 0;
    bool let = (v->Flags & TF_LET_VARIABLE) != 0;
    if (!b.EmitPush(v)) return 0;
    if (!let) return b.EmitOp(xml ? OP_BIND_XML_SUBSELECT : OP_BIND_SQL_SUBSELECT_ROWS);
    return b.EmitOp(xml ? OP_BIND_XML_SUBSELECT : OP_BIND_SQL_SUBSELECT_VALUES) && b.EmitPush(v) &&
           b.EmitOp(LetOpcode(v->Flags));
}

int32_t CompileXqlOperand(CodeBuilder& b, TokenRecord* v, WhereTerm* terms) {
    auto distinct = [&]() -> int32_t {
        return !(v->Flags & TF_AGG_DISTINCT) || (b.EmitPush(v) && b.EmitOp(OP_DISTINCT_SLOT_NODES));
    };
    if (v->Type == TK_SUBSELECT) {
        return EmitSourceBinding(b, v) && EmitVariableWhereTerms(b, v) && distinct() &&
               EmitTupleEntry(b, v, terms, true);
    }
    if (v->Type == TK_CORRELATED_SUBSELECT) {
        return b.EmitPush(v) && b.EmitOp(OP_FOR_EXPAND) && EmitSourceBinding(b, v) &&
               EmitVariableWhereTerms(b, v) && distinct() && EmitBindingJoinTerms(b, v, terms) &&
               EmitWhereJoinFilters(b, v) && b.EmitOp(OP_END);
    }
    uint32_t f = v->Flags;
    if (f & TF_LET_VARIABLE) {
        if (f & TF_AGGREGATES) v->DeclaredType = AggregateValueType(f, XV_REAL);
        auto bindValue = [&]() -> int32_t {
            return b.EmitPush(v) && b.EmitOp(LetOpcode(f)) && EmitVariableWhereTerms(b, v);
        };
        if (f & TF_SOURCE_DOCUMENT) {
            if (!CompileXPathList(b, v) || !EmitXqlVarTermBlocks(b, v, terms) || !distinct()) return 0;
            if (b.Flwor.BindingCount == 0)
                return bindValue() && b.EmitPush(v) && b.EmitOp(OP_BEGIN_TUPLE_LIST);
            return b.EmitPush(v) && b.EmitOp(OP_FOR_EXPAND) && EmitBindingJoinTerms(b, v, terms) &&
                   bindValue() && EmitWhereJoinFilters(b, v) && b.EmitOp(OP_END);
        }
        // distinct() thins the selected nodes, before the LET opcode turns them into the rows
        // of the LET table.
        if (f & TF_SOURCE_SAME_LEVEL)
            return b.EmitPush(v) && b.EmitOp(OP_FOR_EXPAND) && EmitSelection(b, v) && distinct() &&
                   bindValue() && EmitWhereJoinFilters(b, v) && b.EmitOp(OP_END);
        if (f & TF_SOURCE_OUTER_LEVEL)
            return EmitSelection(b, v) && distinct() && bindValue() && EmitTupleEntry(b, v, terms, true);
        return 1;
    }
    if (f & TF_SOURCE_DOCUMENT) {
        switch (b.Flwor.OrMode) {
            case 0: {
                int32_t counter = 0;
                LastStepPredicates lifted;
                const bool lifts = LiftLastStepPredicates(b, v, terms, &lifted);
                // A join that is the variable's first term selects the nodes itself.
                const WhereTerm* first = FirstVariableTerm(b, v);
                const bool joinSelects = first != nullptr && !WrittenAsNodeForm(*first) && SelectsOwnNodes(v) &&
                                         JoinsOnEquality(*first, v) && lifted.NodeFormCount == 0;
                if ((f & TF_PATH_ALTERNATIVES) != 0 || ((f & TF_SELECT_FIRST) != 0 && !joinSelects)) {
                    if (!CompileXPathList(b, v)) return 0;
                    counter = 1;
                }
                for (int32_t i = 0; i < lifted.NodeFormCount; ++i)
                    if (!EmitNodeFormTerm(b, lifted.NodeForms[i], counter)) return 0;
                if (!EmitXqlVarTerms(b, v, counter)) return 0;
                if (counter == 0 && !CompileXPathList(b, v)) return 0;
                for (int32_t i = 0; lifts && i < lifted.FilterCount; ++i)
                    if (!EmitNodeFilter(b, v, lifted.Filters[i])) return 0;
                break;
            }
            case 1:
                if (!CompileXPathList(b, v) || !EmitXqlVarFilter(b, v)) return 0;
                break;
            default:
                if (!CompileXPathList(b, v)) return 0;
                break;
        }
        return EmitXqlVarTermBlocks(b, v, terms) && distinct() &&
               EmitTupleEntry(b, v, terms, b.Flwor.OrMode != 2);
    }
    if (f & TF_SOURCE_OUTER_LEVEL)
        return EmitSelection(b, v) && EmitVariableWhereTerms(b, v) && distinct() &&
               EmitTupleEntry(b, v, terms, true);
    if (f & TF_SOURCE_SAME_LEVEL)
        return b.EmitPush(v) && b.EmitOp(OP_FOR_EXPAND) && EmitSelection(b, v) &&
               EmitVariableWhereTerms(b, v) && distinct() && EmitWhereJoinFilters(b, v) && b.EmitOp(OP_END);
    return 1;
}

}  // namespace qarn
