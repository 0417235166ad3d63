// The XQuery expression generator: the code of one condition, RETURN item or filter over node
// paths, variables, subselects and literals. Each operator picks the opcode family its operands
// need: node-set forms for paths, value forms for scalars, aggregate forms for counted paths.
// Operands are written by the operator that consumes them; one whose code an earlier operator
// wrote stands on the operand stack as a marker, and an operand written after it is moved in
// front of that code, so every handler finds its operands in the order the expression gives.
#include <algorithm>

#include "builder/code_builder.h"
#include "builder/operands.h"
#include "builder/xquery/xquery_expressions.h"
#include "builder/xquery/xquery_paths.h"
#include "builder/xquery/xquery_values.h"
#include "parser/opcode_table.h"
#include "storage/table_access.h"
#include "storage/table_model.h"
#include "util/error_messages.h"

namespace qarn {

// The parts of CompileExpression.
static int32_t CompileNodeComparison(CodeBuilder& b, uintptr_t op);
static int32_t CompileNodeInList(CodeBuilder& b, uintptr_t op);
static int32_t PushMarker(CodeBuilder& b, int32_t start, int32_t declared = 0);
static TokenRecord* NewMarker(CodeBuilder& b, int32_t codeStart);
// A string compared with a path's name() becomes the name's number in the path's table.
static int32_t InternNameLiteral(CodeBuilder& b, TokenRecord* path, TokenRecord* literal);
static void MoveCodeBefore(CodeBuilder& b, int32_t target, int32_t start);
static int32_t EmitTextPart(CodeBuilder& b, TokenRecord* part);

namespace {

constexpr size_t kNameTextBytes = 256;   // a node name is at most 244 bytes

enum OperandUse : int32_t {
    USE_PATH = 0,    // the handler reads the path's nodes
    USE_VALUE = 1,   // the handler needs one value
};

bool IsMarker(const TokenRecord* t) { return t->Type == TK_COMPUTED_MARKER; }
bool IsPath(const TokenRecord* t) { return t->Type == TK_IDENTIFIER && !(t->Flags & TF_TABLE); }
bool Aggregated(const TokenRecord* t) { return IsPath(t) && (t->Flags & TF_AGGREGATES) != 0; }
bool IsNodeList(const TokenRecord* t) {
    return t->Type == TK_NODE_LIST || (IsMarker(t) && t->DeclaredType == TK_NODE_LIST);
}

uintptr_t Mirror(uintptr_t op) {
    switch (op) {
        case OP_LT: return OP_GT;
        case OP_GT: return OP_LT;
        case OP_LE: return OP_GE;
        case OP_GE: return OP_LE;
        default: return op;
    }
}

bool PlainComparison(uintptr_t op) { return op >= OP_LT && op <= OP_NE; }

}  // namespace

static TokenRecord* NewMarker(CodeBuilder& b, int32_t codeStart) {
    if (b.Expressions.MarkersUsed >= kExpressionMarkers) {
        b.Fail(ERR_OPTIMIZER_STACK_OVERFLOW);
        return nullptr;
    }
    TokenRecord* m = &b.Expressions.Markers[b.Expressions.MarkersUsed++];
    *m = TokenRecord{};
    m->Type = TK_COMPUTED_MARKER;
    m->IntValue = codeStart;
    return m;
}

static void MoveCodeBefore(CodeBuilder& b, int32_t target, int32_t start) {
    std::rotate(b.Program + target, b.Program + start, b.Program + b.WritePos);
    std::rotate(b.WordKinds + target, b.WordKinds + start, b.WordKinds + b.WritePos);
}

namespace {

// A path below a variable, or a LET variable bound to nodes: the path handlers test the nodes it
// stands for one by one. A LET variable bound to a value is a column of its value table, and
// last() one number.
bool TestsNodes(const TokenRecord* t) {
    return IsPath(t) && !Aggregated(t) && !(t->Flags & TF_LAST_IN_PREDICATE) &&
           (!(t->Flags & TF_LET_VARIABLE) || HoldsLetNodes(*t));
}

}  // namespace

int32_t EmitPathOperand(CodeBuilder& b, TokenRecord* t, int32_t use) {
    ApplyFinalFunction(t);
    uintptr_t agg = PathAggregateOpcode(t->Flags);
    // An aggregate reads its nodes as its final function says, in RETURN as in a condition;
    // without one it keeps the kind the type check gave it.
    if (agg != 0) t->DeclaredType = AggregateValueType(t->Flags, t->DeclaredType);
    if (t->Flags & TF_LET_VARIABLE) {
        if (!b.EmitPush(t)) return 0;
        if (agg != 0) return b.EmitOp(agg);
        // Nodes are read from the XML table the LET rows point into; one value is the first
        // node's, as a path's is.
        if (HoldsLetNodes(*t)) return use == USE_VALUE ? b.EmitOp(OP_PATH_VALUE) : 1;
        // The value is read from the LET variable's row.
        t->Column = 0;
        if (t->LetTable != nullptr) t->Descriptor = t->LetTable;
        return use == USE_VALUE ? b.EmitOp(OP_LET_VALUE) : 1;
    }
    if (t->Flags & TF_PATH_ALTERNATIVES) {
        if (!CompileXPathSteps(b, t)) return 0;
    } else if (!b.EmitPush(t)) {
        return 0;
    }
    if ((t->Flags & TF_LAST_IN_PREDICATE) && !b.EmitOp(OP_LAST_POSITION)) return 0;
    if (agg != 0) return b.EmitOp(agg);
    return use == USE_VALUE ? b.EmitOp(OP_PATH_VALUE) : 1;
}

static int32_t EmitTextPart(CodeBuilder& b, TokenRecord* t) {
    if (IsMarker(t)) return 1;
    if (IsSubselect(t)) {
        b.RegisterSubselect(t);
        return b.EmitPush(t) && b.EmitOp(OP_SUBSELECT_VALUE);
    }
    if (!IsPath(t)) return b.EmitPush(t);
    ApplyFinalFunction(t);
    uint32_t f = t->Flags;
    if (PathAggregateOpcode(f) != 0) return EmitPathOperand(b, t, USE_PATH);
    if (f & TF_LET_VARIABLE) {
        if (!b.EmitPush(t)) return 0;
        if (HoldsLetNodes(*t)) return b.EmitOp(OP_SLOT_TO_XML_TEXT);
        t->Column = 0;
        if (t->LetTable != nullptr) t->Descriptor = t->LetTable;
        return b.EmitOp(OP_LET_VALUE);
    }
    if (f & TF_PATH_ALTERNATIVES) {
        if (!CompileXPathSteps(b, t)) return 0;
    } else if (!b.EmitPush(t)) {
        return 0;
    }
    if (f & TF_PATH_TEXT) return b.EmitOp(OP_PATH_STRING_VALUE);
    if (f & TF_PATH_NAME) return b.EmitOp(OP_PATH_NODE_NAME);
    if (FinalFunctionValueType(f) != 0) return b.EmitOp(OP_PATH_VALUE);
    // A path without a final function stands for its nodes with their subtrees.
    return b.EmitOp(OP_PATH_TO_XML_TEXT);
}

template <class Write>
static int32_t PlaceOperandsInOrder(CodeBuilder& b, TokenRecord** ops, int32_t n, int32_t& start, Write write) {
    start = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (IsMarker(ops[i])) continue;
        int32_t begin = b.WritePos;
        if (!write(ops[i], i)) return 0;
        int32_t written = b.WritePos - begin;
        for (int32_t j = i + 1; j < n; ++j) {
            if (!IsMarker(ops[j])) continue;
            // The first later operand whose code stands already: this operand goes before it.
            MoveCodeBefore(b, static_cast<int32_t>(ops[j]->IntValue), begin);
            for (int32_t k = j; k < n; ++k)
                if (IsMarker(ops[k])) ops[k]->IntValue += written;
            begin = static_cast<int32_t>(ops[j]->IntValue) - written;
            break;
        }
        if (start < 0 || begin < start) start = begin;
    }
    for (int32_t i = 0; i < n; ++i)
        if (IsMarker(ops[i]) && (start < 0 || ops[i]->IntValue < start))
            start = static_cast<int32_t>(ops[i]->IntValue);
    if (start < 0) start = b.WritePos;
    return 1;
}

namespace {

// Writes an operand a handler reads as a value or as a path's nodes; anything but a path is
// pushed, a subselect registered first.
struct OperandWriter {
    CodeBuilder& Builder;
    int32_t Use;
    int32_t operator()(TokenRecord* t, int32_t) const {
        if (IsPath(t)) return EmitPathOperand(Builder, t, Use);
        if (IsSubselect(t)) Builder.RegisterSubselect(t);
        return Builder.EmitPush(t);
    }
};

}  // namespace

int32_t CompileExpression(CodeBuilder& b, WhereTerm& term) {
    b.StackTop = 0;
    b.Expressions.MarkersUsed = 0;
    b.Expressions.Quantified = false;
    const OperandWriter asValue{b, USE_VALUE};
    const OperandWriter asPath{b, USE_PATH};
    auto asText = [&](TokenRecord* t, int32_t) -> int32_t { return EmitTextPart(b, t); };
    auto pathOrRecords = [&](TokenRecord* t) -> int32_t {
        if (t->Flags & TF_PATH_ALTERNATIVES) return CompileXPathSteps(b, t);
        return b.EmitPush(t);
    };

    for (uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        uintptr_t op = *w;
        if (op == OP_PUSH) {
            ++w;
            if (!b.OptStackPush(reinterpret_cast<TokenRecord*>(*w), w)) return 0;
            continue;
        }
        if (op == MK_LITERAL_OPERAND) {
            ++w;
            int32_t start = b.WritePos;
            if (!b.EmitPush(reinterpret_cast<TokenRecord*>(*w)) || !PushMarker(b, start)) return 0;
            continue;
        }
        int32_t start = 0;
        if ((op >= OP_ADD && op <= OP_MOD) || op == OP_AND || op == OP_OR || op == OP_CONCAT) {
            TokenRecord* ops[2];
            ops[1] = b.OptStackPop();
            ops[0] = ops[1] ? b.OptStackPop() : nullptr;
            if (ops[0] == nullptr) return 0;
            int32_t ok = op == OP_CONCAT ? PlaceOperandsInOrder(b, ops, 2, start, asText)
                                         : PlaceOperandsInOrder(b, ops, 2, start, asValue);
            if (!ok || !b.EmitOp(op) || !PushMarker(b, start)) return 0;
            continue;
        }
        if (op == OP_NOT) {
            // The negation of the whole condition before it: of an existential comparison, true
            // when no node satisfies it, a node set without nodes included.
            TokenRecord* ops[1];
            if ((ops[0] = b.OptStackPop()) == nullptr) return 0;
            if (!PlaceOperandsInOrder(b, ops, 1, start, asValue) || !b.EmitOp(op) || !PushMarker(b, start))
                return 0;
            continue;
        }
        if (op >= OP_LTRIM && op <= OP_REGINDEX) {
            // Arguments go first to last, as the builtin handlers pop them.
            const OpcodeRecord& rec = OpcodeTable[op];
            TokenRecord* ops[3];
            int32_t n = rec.ArgumentCount;
            for (int32_t i = n - 1; i >= 0; --i)
                if ((ops[i] = b.OptStackPop()) == nullptr) return 0;
            if (!PlaceOperandsInOrder(b, ops, n, start, asValue) || !b.EmitOp(op) ||
                !PushMarker(b, start))
                return 0;
            continue;
        }
        if (PlainComparison(op) || op == OP_LIKE || op == OP_NOT_LIKE) {
            if (!CompileNodeComparison(b, op)) return 0;
            continue;
        }
        switch (op) {
            case OP_IN: case OP_NOT_IN:
                if (!CompileNodeInList(b, op)) return 0;
                break;
            case OP_BETWEEN: case OP_NOT_BETWEEN: {
                TokenRecord* ops[3];
                for (int32_t i = 2; i >= 0; --i)
                    if ((ops[i] = b.OptStackPop()) == nullptr) return 0;
                bool between = op == OP_BETWEEN;
                uintptr_t code = op;
                TokenRecord* tested = ops[0];
                if (Aggregated(tested))
                    code = between ? OP_VALUE_BETWEEN : OP_VALUE_NOT_BETWEEN;
                else if (TestsNodes(tested))
                    code = between ? OP_PATH_BETWEEN : OP_PATH_NOT_BETWEEN;
                if (!PlaceOperandsInOrder(b, ops, 3, start, asPath) || !b.EmitOp(code) ||
                    !PushMarker(b, start))
                    return 0;
                break;
            }
            case OP_EXISTS: case OP_NOT_EXISTS: case OP_ALL: case OP_ANY: case OP_SOME: {
                TokenRecord* ops[1];
                if ((ops[0] = b.OptStackPop()) == nullptr) return 0;
                if (!PlaceOperandsInOrder(b, ops, 1, start, asPath) || !b.EmitOp(op)) return 0;
                bool quantifier = op == OP_ALL || op == OP_ANY || op == OP_SOME;
                if (quantifier) b.Expressions.Quantified = true;
                if (!PushMarker(b, start, quantifier ? TK_NODE_LIST : 0)) return 0;
                break;
            }
            case OP_COUNT: case OP_DISTINCT: case OP_AVG: case OP_SUM: case OP_MIN: case OP_MAX: {
                // A group function ends its RETURN item: its rows are counted or summed later.
                TokenRecord* t = b.OptStackPop();
                if (t == nullptr) return 0;
                static constexpr uint32_t kBits[] = {TF_AGG_COUNT, TF_AGG_DISTINCT, TF_AGG_AVG,
                                                     TF_AGG_SUM, TF_AGG_MIN, TF_AGG_MAX};
                term.NotIndexable |= kBits[op - OP_COUNT];
                if (IsMarker(t)) break;
                if (t->Type == TK_ALL_COLUMNS) {
                    if (!b.EmitPush(t)) return 0;
                    t->Type = TK_INTEGER_LITERAL;
                    t->IntValue = 0;
                    t->DoubleValue = 0;
                    break;
                }
                // The group function works on the item's value, written as a plain item's.
                if (!EmitTextPart(b, t)) return 0;
                break;
            }
            case OP_FILTER_NODES_BY_SUBTREE: case OP_SELECT_RELATIVE_NODES: {
                TokenRecord* t = b.OptStackPop();
                if (t == nullptr) return 0;
                if (!IsMarker(t) && !pathOrRecords(t)) return 0;
                if (!b.EmitOp(op)) return 0;
                break;
            }
            case OP_RETURN_ROWS: {
                // A group function has ended its item already.
                if (b.StackTop == 0) break;
                TokenRecord* t = b.OptStackPop();
                if (t == nullptr || !EmitTextPart(b, t)) return 0;
                break;
            }
            default: return b.Fail(ERR_UNKNOWN_VALUE_WORD);
        }
    }
    b.StackTop = 0;
    return 1;
}

// A comparison or LIKE: the opcode form its operands need (nodes with nodes, nodes with a
// value, a value with a subselect's rows), then its operands in order and the opcode.
static int32_t CompileNodeComparison(CodeBuilder& b, uintptr_t op) {
    const OperandWriter asPath{b, USE_PATH};
    int32_t start = 0;
    TokenRecord* ops[2];
    ops[1] = b.OptStackPop();
    ops[0] = ops[1] ? b.OptStackPop() : nullptr;
    if (ops[0] == nullptr) return 0;
    TokenRecord* l = ops[0];
    TokenRecord* r = ops[1];
    bool like = !PlainComparison(op);
    // A LET variable holding a value (not nodes) is a column of its value table, compared
    // as SQL compares columns.
    bool lp = TestsNodes(l);
    bool rp = TestsNodes(r);
    uintptr_t code = op;
    if (lp && IsNodeList(r)) {
        if (like) return b.Fail(ERR_UNKNOWN_VALUE_WORD);
        // Quantified, the path stays left of the subselect's rows: path < ANY (...) asks
        // whether some node is less than some row.
        if (b.Expressions.Quantified) code = OP_XQL_LT + (op - OP_LT);
        else code = OP_VALUE_PATH_LT + (op - OP_LT);
    } else if (IsPath(l) && Aggregated(l) && IsNodeList(r)) {
        if (like) return b.Fail(ERR_UNKNOWN_VALUE_WORD);
        code = b.Expressions.Quantified ? OP_XQL_LT + (op - OP_LT) : Mirror(op);
    } else if (lp && rp) {
        if (like) return b.Fail(ERR_UNKNOWN_VALUE_WORD);
        code = OP_XQL_LT + (op - OP_LT);
    } else if (lp) {
        code = op == OP_LIKE ? OP_PATH_LIKE : op == OP_NOT_LIKE ? OP_PATH_NOT_LIKE
                                                                 : OP_PATH_LT + (op - OP_LT);
    } else if (rp) {
        if (like) return b.Fail(ERR_UNKNOWN_VALUE_WORD);
        code = OP_VALUE_PATH_LT + (op - OP_LT);
    }
    if (!PlaceOperandsInOrder(b, ops, 2, start, asPath)) return 0;
    if (!PrepareNodeComparison(b, lp ? l : rp ? r : nullptr, lp ? r : l)) return 0;
    return b.EmitOp(code) && PushMarker(b, start);
}

// IN and NOT IN: the tested operand and its list, in the opcode form the tested one needs.
static int32_t CompileNodeInList(CodeBuilder& b, uintptr_t op) {
    const OperandWriter asPath{b, USE_PATH};
    int32_t start = 0;
    TokenRecord** ops = b.ValueScratch;
    int32_t n = 0;
    TokenRecord* tested = nullptr;
    while (tested == nullptr) {
        TokenRecord* t = b.OptStackPop();
        if (t == nullptr) return 0;
        if (IsPath(t) || IsMarker(t) || b.StackTop == 0) tested = t;
        else if (n >= kTermEntries - 1) return b.Fail(ERR_OPTIMIZER_CODE_STACK_OVERFLOW);
        else ops[n++] = t;
    }
    ops[n++] = tested;
    std::reverse(ops, ops + n);
    bool in = op == OP_IN;
    uintptr_t code = in ? OP_IN : OP_NOT_IN;
    // An aggregate of a LET variable's nodes is a number like any other aggregate's.
    if (Aggregated(tested))
        code = in ? OP_VALUE_IN : OP_VALUE_NOT_IN;
    else if (TestsNodes(tested))
        code = in ? OP_PATH_IN : OP_PATH_NOT_IN;
    // The aggregate's path stands again above its number: the handler pops the
    // list down to it, which a number of the list could not tell from the tested one.
    const bool separated = code == OP_VALUE_IN || code == OP_VALUE_NOT_IN;
    auto testedThenList = [&](TokenRecord* t, int32_t i) -> int32_t {
        return asPath(t, i) && (i != 0 || !separated || b.EmitPush(t));
    };
    return PlaceOperandsInOrder(b, ops, n, start, testedThenList) && b.EmitOp(code) && PushMarker(b, start);
}

// A marker for the code written from start, standing on the operand stack for its value.
static int32_t PushMarker(CodeBuilder& b, int32_t start, int32_t declared) {
    TokenRecord* m = NewMarker(b, start);
    if (m == nullptr) return 0;
    m->DeclaredType = declared;
    return b.OptStackPush(m);
}

int32_t PrepareNodeComparison(CodeBuilder& b, TokenRecord* path, TokenRecord* other) {
    if (path == nullptr || IsMarker(other)) return 1;
    ApplyFinalFunction(path);
    // A name compares by its number in the path's table.
    if ((path->Flags & TF_PATH_NAME) && other->Type == TK_STRING_LITERAL && !(other->Flags & TF_COMPUTED))
        return InternNameLiteral(b, path, other);
    if (other->Type == TK_NULL) path->DeclaredType = other->IntValue ? XV_IS_NOT_NULL : XV_IS_NULL;
    return 1;
}

static int32_t InternNameLiteral(CodeBuilder& b, TokenRecord* path, TokenRecord* literal) {
    if (b.Context.Owner == nullptr || path->Descriptor == nullptr) return 1;
    // The name becomes one of the table's names, so the comparison is one of numbers; in a
    // persistent table it is statement-scoped, and the statement's end removes it again.
    char name[kNameTextBytes];
    if (literal->Length >= sizeof name) return b.Fail(ERR_NODE_NAME_TOO_LONG);
    for (uint32_t i = 0; i < literal->Length; ++i) name[i] = literal->Text[i];
    name[literal->Length] = 0;
    int error = 0;
    TableStore store = StoreOf(path->Descriptor);
    const uint32_t id = InternNodeName(store, path->Descriptor, name, b.Context.Settings.XmlNodesIgnoreCase ? 1 : 0,
                                       &error);
    if (id == 0 && error != 0) return b.Fail(error);
    literal->IntValue = id;
    literal->DoubleValue = static_cast<double>(id);
    return 1;
}

}  // namespace qarn
