// The shape of an SQL condition before it is planned. The condition's split entries form a tree
// of AND and OR nodes over leaf terms; it is rebuilt with every chain of one connective as one
// node of many children, and an OR whose branches all hold a term alike (the same comparison of
// the same columns and values) gets that term out beside it: (c AND a) OR (c AND b) is
// c AND (a OR b), and (c AND a) OR c is c. Comparisons are two-valued (a comparison with NULL is
// false, never unknown), so the rewritten condition holds for exactly the rows the written one
// does. Only plain comparisons, IN, BETWEEN and LIKE of columns with literals move: they run no
// subselect, bind no prepared value and raise no error, so where they run does not matter.
//
// The words are written again only when the top is an AND: a left-deep chain of its terms in
// the order they were written, each a leaf or an OR group, which the planner takes as one term.
#include "builder/sql/condition_shape.h"

#include <cassert>
#include <cstring>

#include "builder/code_builder.h"
#include "builder/comparison_forms.h"
#include "builder/operands.h"
#include "builder/term_types.h"

namespace qarn {
namespace {

// A child list being built.
struct NodeList {
    int32_t Head = -1, Tail = -1;
};

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Operands whose likeness the shape can tell: columns of SQL tables and literals.
bool AlikeOperands(const TokenRecord* a, const TokenRecord* b) {
    if (a->Type != b->Type || a->Flags != b->Flags || a->ExtraFlags != b->ExtraFlags) return false;
    switch (a->Type) {
        case TK_IDENTIFIER:
            return a->Descriptor == b->Descriptor && a->Column == b->Column && a->Slot == b->Slot &&
                   a->DeclaredType == b->DeclaredType;
        case TK_INTEGER_LITERAL: case TK_FLOAT_LITERAL: case TK_BOOLEAN_LITERAL:
            return a->IntValue == b->IntValue && SameDouble(a->DoubleValue, b->DoubleValue);
        case TK_STRING_LITERAL:
            return a->Length == b->Length && a->Text != nullptr && b->Text != nullptr &&
                   std::memcmp(a->Text, b->Text, a->Length) == 0;
        case TK_NULL:
            return a->IntValue == b->IntValue;
        default:
            return false;
    }
}

bool MovableOperand(const TokenRecord* t) {
    if (IsColumn(t))
        return t->Descriptor != nullptr && !IsXmlTable(t->Descriptor) && t->PathLength == 0 && t->SubTokens == nullptr;
    return t->Type == TK_INTEGER_LITERAL || t->Type == TK_FLOAT_LITERAL || t->Type == TK_BOOLEAN_LITERAL ||
           t->Type == TK_STRING_LITERAL || t->Type == TK_NULL;
}

bool MovableOperator(uintptr_t op) {
    return (op >= OP_LT && op <= OP_NE) || op == OP_IN || op == OP_NOT_IN || op == OP_LIKE || op == OP_NOT_LIKE ||
           op == OP_BETWEEN || op == OP_NOT_BETWEEN;
}

const TokenRecord* OperandAt(const uintptr_t* w) { return reinterpret_cast<const TokenRecord*>(w[1]); }

// A leaf that may leave the OR that holds it: a column first, then columns and literals only,
// then the operator.
bool Movable(const WhereTerm& leaf) {
    if (!MovableOperator(*leaf.OperatorWord) || *leaf.FirstWord != OP_PUSH || !IsColumn(OperandAt(leaf.FirstWord)))
        return false;
    for (const uintptr_t* w = leaf.FirstWord; w < leaf.OperatorWord; w += 2)
        if (*w != OP_PUSH || !MovableOperand(OperandAt(w))) return false;
    return true;
}

// Whether leaf b is the movable leaf a written again.
bool AlikeLeaves(const WhereTerm& a, const WhereTerm& b) {
    if (a.OperatorWord - a.FirstWord != b.OperatorWord - b.FirstWord || *a.OperatorWord != *b.OperatorWord)
        return false;
    for (const uintptr_t *x = a.FirstWord, *y = b.FirstWord; x < a.OperatorWord; x += 2, y += 2)
        if (*x != *y || !AlikeOperands(OperandAt(x), OperandAt(y))) return false;
    return true;
}

class Shaper {
public:
    explicit Shaper(CodeBuilder& b) : b_(b), s_(b.Shape) { s_.NodeCount = 0; }

    // The node that stands for the subtree whose last entry is entry; -1 when the nodes ran out.
    int32_t Shape(int32_t entry) {
        const uint32_t kind = b_.Terms[entry].Kind;
        if (kind != TERM_AND && kind != TERM_OR) return NewNode(TERM_SINGLE, entry);
        NodeList list;
        if (!Gather(entry, kind, list)) return -1;
        return kind == TERM_AND ? AndOf(list) : Factor(list);
    }

    int32_t Write(int32_t node, int32_t n) {
        const ShapeNode& x = s_.Nodes[node];
        if (x.Kind == TERM_SINGLE) {
            const WhereTerm& leaf = b_.Terms[x.Entry];
            for (const uintptr_t* w = leaf.FirstWord; w <= leaf.OperatorWord; ++w) s_.Words[n++] = *w;
            return n;
        }
        for (int32_t c = x.Child; c >= 0; c = s_.Nodes[c].Next) {
            n = Write(c, n);
            if (c != x.Child) s_.Words[n++] = x.Kind == TERM_AND ? OP_AND : OP_OR;
        }
        return n;
    }

    uint32_t KindOf(int32_t node) const { return s_.Nodes[node].Kind; }

private:
    int32_t NewNode(uint32_t kind, int32_t entry) {
        if (s_.NodeCount >= kShapeNodes) return -1;
        s_.Nodes[s_.NodeCount] = ShapeNode{kind, entry, -1, -1};
        return s_.NodeCount++;
    }
    void Append(NodeList& list, int32_t node) {
        s_.Nodes[node].Next = -1;
        if (list.Tail < 0) list.Head = node;
        else s_.Nodes[list.Tail].Next = node;
        list.Tail = node;
    }
    // Appends node to list, or its children when it is a node of the list's own connective.
    void AppendSpliced(NodeList& list, int32_t node, uint32_t kind) {
        if (s_.Nodes[node].Kind != kind) return Append(list, node);
        for (int32_t c = s_.Nodes[node].Child, next; c >= 0; c = next) {
            next = s_.Nodes[c].Next;
            Append(list, c);
        }
    }
    // The operands of the chain of kind's connective that ends at entry, shaped, in order.
    bool Gather(int32_t entry, uint32_t kind, NodeList& list) {
        if (b_.Terms[entry].Kind == kind) {
            const int32_t right = entry - 1, left = b_.Condition.SubtreeStart[right] - 1;
            return Gather(left, kind, list) && Gather(right, kind, list);
        }
        const int32_t node = Shape(entry);
        if (node < 0) return false;
        AppendSpliced(list, node, kind);
        return true;
    }
    bool IsLeaf(int32_t node) const { return s_.Nodes[node].Kind == TERM_SINGLE; }
    const WhereTerm& LeafOf(int32_t node) const { return b_.Terms[s_.Nodes[node].Entry]; }
    bool MovableLeaf(int32_t node) const { return IsLeaf(node) && Movable(LeafOf(node)); }
    bool Alike(int32_t a, int32_t b) const { return MovableLeaf(a) && IsLeaf(b) && AlikeLeaves(LeafOf(a), LeafOf(b)); }
    // The terms a branch of an OR ANDs: its children, or the branch alone.
    int32_t FirstTerm(int32_t branch) const {
        return s_.Nodes[branch].Kind == TERM_AND ? s_.Nodes[branch].Child : branch;
    }
    int32_t NextTerm(int32_t branch, int32_t term) const {
        return s_.Nodes[branch].Kind == TERM_AND ? s_.Nodes[term].Next : -1;
    }
    bool BranchHolds(int32_t branch, int32_t leaf) const {
        for (int32_t t = FirstTerm(branch); t >= 0; t = NextTerm(branch, t))
            if (Alike(leaf, t)) return true;
        return false;
    }
    static bool InArray(const Shaper& s, const int32_t* nodes, int32_t count, int32_t node) {
        for (int32_t i = 0; i < count; ++i)
            if (s.Alike(nodes[i], node)) return true;
        return false;
    }
    // An AND over the list, a term alike to one before it left out; the term alone when one is left.
    int32_t AndOf(NodeList list) {
        NodeList kept;
        for (int32_t c = list.Head, next; c >= 0; c = next) {
            next = s_.Nodes[c].Next;
            bool repeated = false;
            for (int32_t k = kept.Head; k >= 0 && !repeated; k = s_.Nodes[k].Next) repeated = Alike(k, c);
            if (!repeated) Append(kept, c);
        }
        if (kept.Head == kept.Tail) return kept.Head;
        const int32_t node = NewNode(TERM_AND, -1);
        if (node >= 0) s_.Nodes[node].Child = kept.Head;
        return node;
    }
    // An OR over the branches in list, with the terms that every branch holds taken out.
    int32_t Factor(NodeList list) {
        int32_t common[kTermEntries];
        int32_t count = 0;
        const int32_t first = list.Head;
        for (int32_t t = FirstTerm(first); t >= 0; t = NextTerm(first, t)) {
            if (!MovableLeaf(t) || InArray(*this, common, count, t)) continue;
            bool everywhere = true;
            for (int32_t branch = s_.Nodes[first].Next; branch >= 0 && everywhere; branch = s_.Nodes[branch].Next)
                everywhere = BranchHolds(branch, t);
            if (everywhere) common[count++] = t;
        }
        if (count == 0) {
            const int32_t node = NewNode(TERM_OR, -1);
            if (node >= 0) s_.Nodes[node].Child = list.Head;
            return node;
        }
        // What each branch holds besides the common terms; a branch of nothing else makes the
        // OR true, and the common terms are all that is left.
        NodeList rest;
        bool emptyBranch = false;
        for (int32_t branch = list.Head, nextBranch; branch >= 0; branch = nextBranch) {
            nextBranch = s_.Nodes[branch].Next;
            NodeList own;
            for (int32_t t = FirstTerm(branch), next; t >= 0; t = next) {
                next = NextTerm(branch, t);
                if (!InArray(*this, common, count, t)) Append(own, t);
            }
            if (own.Head < 0) {
                emptyBranch = true;
                continue;
            }
            int32_t residue = own.Head;
            if (own.Head != own.Tail) {
                residue = s_.Nodes[branch].Kind == TERM_AND ? branch : NewNode(TERM_AND, -1);
                if (residue < 0) return -1;
                s_.Nodes[residue].Child = own.Head;
            }
            AppendSpliced(rest, residue, TERM_OR);
        }
        NodeList terms;
        for (int32_t i = 0; i < count; ++i) Append(terms, common[i]);
        if (!emptyBranch) {
            const int32_t node = rest.Head == rest.Tail ? rest.Head : NewNode(TERM_OR, -1);
            if (node < 0) return -1;
            if (node != rest.Head) s_.Nodes[node].Child = rest.Head;
            AppendSpliced(terms, node, TERM_AND);
        }
        return AndOf(terms);
    }

    CodeBuilder& b_;
    ConditionShape& s_;
};

bool IsPlaceholder(const CodeBuilder& b, const TokenRecord* t) {
    for (int32_t i = 0; i < b.PlaceholderCount; ++i)
        if (b.Placeholders[i] == t) return true;
    return false;
}

// The column and the literal of a term "column = literal" that a restriction runs.
bool ColumnEquality(const CodeBuilder& b, const WhereTerm& t, const TokenRecord*& column, const TokenRecord*& value) {
    const uintptr_t* w = t.FirstWord;
    if (t.Kind != TERM_SINGLE || t.NotIndexable || t.AfterJoins || t.OperatorWord != w + 4 ||
        *t.OperatorWord != OP_EQ || w[0] != OP_PUSH || w[2] != OP_PUSH)
        return false;
    column = OperandAt(w);
    value = OperandAt(w + 2);
    return IsColumn(column) && column->Slot >= 0 && column->Descriptor != nullptr && !IsXmlTable(column->Descriptor) &&
           !IsPlaceholder(b, value);
}

// Whether no value of the storage class equals both literals, as the restrictions compare them.
bool DifferentValues(int32_t storageClass, const TokenRecord* a, const TokenRecord* b) {
    if (a->Type != b->Type) return false;
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER:
            return a->Type == TK_INTEGER_LITERAL && a->IntValue != b->IntValue;
        case SC_DOUBLE:
            return a->Type == TK_FLOAT_LITERAL && a->DoubleValue == a->DoubleValue &&
                   b->DoubleValue == b->DoubleValue && a->DoubleValue != b->DoubleValue;
        case SC_STRING:
            return a->Type == TK_STRING_LITERAL && (a->Length != b->Length ||
                                                    (a->Length > 0 && std::memcmp(a->Text, b->Text, a->Length) != 0));
        case SC_BOOL:
            return a->Type == TK_BOOLEAN_LITERAL && (a->IntValue != 0) != (b->IntValue != 0);
        default:
            return false;
    }
}

// A starred comparison makes an outer join only where it stands among the top AND terms: a
// condition that holds one is planned as it is written, its brackets kept.
bool HasStarredComparison(const CodeBuilder& b, int32_t start, int32_t end) {
    for (int32_t p = start; p < end; p += b.Copy[p] == OP_PUSH ? 2 : 1)
        if (OuterBits(b.Copy[p]) != 0) return true;
    return false;
}

}  // namespace

bool ShapeCondition(CodeBuilder& b, int32_t end, int32_t count, int32_t& start, bool& groupOrs) {
    groupOrs = false;
    if (count == 0 || HasStarredComparison(b, start, end)) return false;
    // A chain of ANDs over plain terms, the most common condition, has its shape already.
    bool flat = true;
    for (int32_t i = 0; i < count && flat; ++i) {
        const uint32_t kind = b.Terms[i].Kind;
        flat = kind == TERM_SINGLE || (kind == TERM_AND && i > 0 && b.Terms[i - 1].Kind == TERM_SINGLE);
    }
    groupOrs = true;
    if (flat) return false;
    Shaper shaper(b);
    const int32_t root = shaper.Shape(count - 1);
    // Out of nodes, the condition is planned as it is written.
    if (root < 0 || shaper.KindOf(root) == TERM_OR) {
        groupOrs = false;
        return false;
    }
    const int32_t words = shaper.Write(root, 0);
    assert(words <= end - start);   // a term taken out of an OR leaves a copy of itself behind
    if (words == end - start && std::memcmp(b.Shape.Words, &b.Copy[start], sizeof(uintptr_t) * words) == 0)
        return false;
    const int32_t shaped = end - words;
    std::memcpy(&b.Copy[shaped], b.Shape.Words, sizeof(uintptr_t) * static_cast<size_t>(words));
    for (int32_t p = start; p < shaped; ++p) b.Copy[p] = MK_WHERE;
    start = shaped;
    return true;
}

bool HoldsContradiction(CodeBuilder& b, const WhereTerm* terms, int32_t count) {
    // Most conditions hold one equality at most: they are passed at once.
    int32_t equalities = 0;
    for (int32_t i = 0; i < count && equalities < 2; ++i)
        if (terms[i].Kind == TERM_SINGLE && *terms[i].OperatorWord == OP_EQ) ++equalities;
    if (equalities < 2) return false;
    for (int32_t i = 0; i < count; ++i) {
        const TokenRecord *column = nullptr, *value = nullptr;
        if (!ColumnEquality(b, terms[i], column, value)) continue;
        for (int32_t j = i + 1; j < count; ++j) {
            const TokenRecord *other = nullptr, *otherValue = nullptr;
            if (!ColumnEquality(b, terms[j], other, otherValue) || other->Slot != column->Slot ||
                other->Column != column->Column || other->Descriptor != column->Descriptor)
                continue;
            if (DifferentValues(GetOperandValueKind(column), value, otherValue)) return true;
        }
    }
    return false;
}

}  // namespace qarn
