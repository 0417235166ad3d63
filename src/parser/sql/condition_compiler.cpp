// The condition compiler: the tokens of a condition or an expression to postfix words, operands
// as OP_PUSH pairs and operators after their operands. CurrentToken is its cursor; retired
// tokens and "@" are passed over wherever it steps to the next token. Subselects are registered
// in SubselectList and written later by the statement entry.
#include "parser/condition_compiler.h"

#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "util/error_list.h"

namespace qarn {
namespace {

struct Compiler {
    QueryParser& P;
    bool valueBracket_ = false;  // the innermost open bracket stands for a value

    int32_t Type(int32_t i) const {
        return i >= 0 && i < P.TokenCapacity ? P.TokenArray[i].Type : 0;
    }
    int32_t Skip(int32_t i) const {
        while (Type(i) == TK_CONSUMED || Type(i) == '@') ++i;
        return i;
    }
    int32_t Here() const { return Skip(static_cast<int32_t>(P.CurrentToken)); }
    void MoveTo(int32_t i) { P.CurrentToken = static_cast<uint32_t>(i); }
    int32_t PrevType(int32_t i) const {
        for (--i; i >= 0; --i)
            if (Type(i) != TK_CONSUMED && Type(i) != '@') return Type(i);
        return 0;
    }
    int32_t Fail(uint32_t code, int32_t at) { return P.Fail(code, at); }
    int32_t Code(uintptr_t w) { return EmitCode(P, w) ? 1 : Fail(ERR_INTERPRETER_OPERAND, Here()); }
    int32_t Push(int32_t i) { return EmitOperand(P, &P.TokenArray[i]) ? 1 : Fail(ERR_INTERPRETER_OPERAND, i); }

    int32_t Condition() {
        if (!Factor()) return 0;
        for (;;) {
            int32_t i = Here();
            int32_t t = Type(i);
            if (t != TK_AND && t != TK_OR) return 1;
            MoveTo(i + 1);
            if (!Factor()) return 0;
            if (!Code(t == TK_AND ? OP_AND : OP_OR)) return 0;
        }
    }

    int32_t CloseParen() {
        int32_t i = Here();
        if (Type(i) != ')' && Type(i) != TK_JOIN_SEPARATOR) return Fail(ERR_EXPRESSION_SYNTAX, i);
        MoveTo(i + 1);
        return 1;
    }

    // A bracket's condition and its ")". Inside a bracket that stands for a value, an operand
    // alone before the ")" is that value.
    int32_t Bracket(bool value) {
        const bool outer = valueBracket_;
        valueBracket_ = value;
        const int32_t ok = Condition() && CloseParen();
        valueBracket_ = outer;
        return ok;
    }

    int32_t Factor() {
        int32_t i = Here();
        if (Type(i) == TK_NOT && Type(Skip(i + 1)) == '(') i = Skip(i + 1);
        if (Type(i) == '(' && !QueryParser::IsSubselectWord(Type(Skip(i + 1)))) {
            bool negated = PrevType(i) == TK_NOT;
            MoveTo(i + 1);
            if (!Bracket(valueBracket_)) return 0;
            if (negated) return Code(OP_NOT) && Comparisons();
            // "(a + 1) * 2 > 4": a bracketed value goes on as an operand, as it does where a
            // bracket stands after an operator.
            if (!TermRest() || !ExprRest()) return 0;
            int32_t tail = PredicateTail();
            return tail < 0 ? 1 : tail;
        }
        return Predicate();
    }

    int32_t Comparisons() {
        for (;;) {
            int32_t i = Here();
            int32_t op = Type(i);
            if (!IsComparison(op)) return 1;
            MoveTo(i + 1);
            if (!Expr() || !BinaryOp(op)) return 0;
        }
    }

    int32_t BinaryOp(int32_t type) {
        static constexpr struct { int32_t Type; uintptr_t Op; } kOps[] = {
            {TK_LT, OP_LT}, {TK_LE, OP_LE}, {TK_EQ, OP_EQ}, {TK_GE, OP_GE}, {TK_GT, OP_GT},
            {TK_NE, OP_NE}, {TK_LT_RIGHT, OP_LT_RIGHT}, {TK_LE_RIGHT, OP_LE_RIGHT},
            {TK_EQ_RIGHT, OP_EQ_RIGHT}, {TK_GE_RIGHT, OP_GE_RIGHT}, {TK_GT_RIGHT, OP_GT_RIGHT},
            {TK_NE_RIGHT, OP_NE_RIGHT}, {TK_LT_LEFT, OP_LT_LEFT}, {TK_LE_LEFT, OP_LE_LEFT},
            {TK_EQ_LEFT, OP_EQ_LEFT}, {TK_GE_LEFT, OP_GE_LEFT}, {TK_GT_LEFT, OP_GT_LEFT},
            {TK_NE_LEFT, OP_NE_LEFT}, {TK_LT_FULL, OP_LT_FULL}, {TK_LE_FULL, OP_LE_FULL},
            {TK_EQ_FULL, OP_EQ_FULL}, {TK_GE_FULL, OP_GE_FULL}, {TK_GT_FULL, OP_GT_FULL},
            {TK_NE_FULL, OP_NE_FULL}, {TK_IDENTICAL, OP_IDENTICAL},
            {TK_NOT_IDENTICAL, OP_NOT_IDENTICAL},
        };
        for (const auto& o : kOps)
            if (o.Type == type) return Code(o.Op);
        return 1;
    }

    // A NOT before a plain operand negates the whole predicate that the operand begins: left
    // out, "NOT a IN (1, 2)" would return the rows it excludes. EXISTS, a bracket and NULL
    // take the NOT directly before them themselves; of the other NOTs of a run, two cancel.
    int32_t Predicate() {
        int32_t operandAt = Here();
        int nots = 0;
        while (Type(operandAt) == TK_NOT) {
            ++nots;
            operandAt = Skip(operandAt + 1);
        }
        int32_t lead = Type(operandAt);
        if (nots > 0 && (lead == TK_EXISTS || lead == '(' || lead == TK_NULL)) --nots;
        if (!Test(operandAt)) return 0;
        return nots % 2 ? Code(OP_NOT) : 1;
    }

    int32_t Test(int32_t operandAt) {
        int32_t lead = Type(operandAt);
        if (!Expr()) return 0;
        if (IsComparison(Type(Here()))) return Comparisons();
        if (lead == TK_EXISTS) return 1;   // a test by itself
        // So is a bracketed condition, reached here behind a run of NOTs.
        if (lead == '(' && !QueryParser::IsSubselectWord(Type(Skip(operandAt + 1)))) return 1;
        int32_t tail = PredicateTail();
        return tail < 0 ? LoneOperand(operandAt, Here()) : tail;
    }

    // What follows a value: comparisons, [NOT] IN, LIKE or BETWEEN, or NEAR; -1 for none.
    int32_t PredicateTail() {
        int32_t i = Here();
        int32_t t = Type(i);
        if (IsComparison(t)) return Comparisons();
        bool negated = t == TK_NOT;
        if (negated) t = Type(Skip(i + 1));
        if (t == TK_IN || t == TK_LIKE || t == TK_BETWEEN) {
            i = negated ? Skip(i + 1) : i;
            MoveTo(i + 1);
            if (t == TK_IN) return InList(negated);
            if (t == TK_LIKE) return Pattern(negated ? OP_NOT_LIKE : OP_LIKE, ERR_LIKE_NEEDS_STRING);
            return Between(negated);
        }
        if (!negated && t == TK_NEAR) {
            MoveTo(i + 1);
            return Pattern(OP_NEAR, ERR_NEAR_NEEDS_STRING);
        }
        return -1;
    }

    // Whether a value goes on past the token: an operator or a predicate takes it.
    bool ContinuesValue(int32_t t) const {
        return IsComparison(t) || t == TK_PLUS || t == TK_MINUS || t == TK_ASTERISK || t == TK_SLASH ||
               t == TK_MOD || t == TK_NOT || t == TK_IN || t == TK_LIKE || t == TK_BETWEEN || t == TK_NEAR;
    }

    // An operand with no predicate after it, stopping at `stop`.
    int32_t LoneOperand(int32_t operandAt, int32_t stop) {
        int32_t first = Type(0);
        if (first == TK_SELECT || first == TK_INSERT || first == TK_UPDATE) {
            if (Type(stop) == ')') return 1;
            return Fail(ERR_BAD_SELECT_EXPRESSION, stop);
        }
        // A bracket that holds only a value is that value where it stands in an expression or
        // a predicate takes it ("a = (b + 1)", "(a + 1) = 2"); only a bracket that is a
        // condition of its own tests its operand.
        if (Type(stop) == ')' && (valueBracket_ || ContinuesValue(Type(Skip(stop + 1))))) return 1;
        int32_t before = PrevType(stop);
        if (before != TK_IDENTIFIER && before != ')') return Fail(ERR_SINGLE_TERM_EXPRESSION, stop);
        // An existence test: the operand against a NULL record (IS NOT NULL, or IS NULL when
        // the operand carries a negated test). The record comes from the top of the token array
        // in use, below which no statement token may stand.
        TokenRecord* record = TakeSyntheticRecord(P);
        if (record == nullptr) return Fail(ERR_QUERY_TOO_COMPLEX, stop);
        TokenRecord& operand = P.TokenArray[operandAt];
        operand.Flags |= TF_PATH_NAME;
        TokenRecord& test = *record;
        test.Type = TK_NULL;
        test.IntValue = (operand.Flags & TF_NEGATED_EXISTENCE) ? 0 : 1;
        if (!EmitOperand(P, &test) || !EmitCode(P, OP_EQ)) return P.Fail(ERR_BUILDER_INTERNAL, 0);
        return 1;
    }

    int32_t InList(bool negated) {
        int32_t i = Here();
        if (Type(i) != '(') return Fail(ERR_IN_SYNTAX, i);
        if (QueryParser::IsSubselectWord(Type(Skip(i + 1)))) {
            if (!Subselect()) return 0;
            return Code(negated ? OP_NOT_IN : OP_IN);
        }
        int values = 0;
        for (i = Skip(i + 1);; i = Skip(i + 1)) {
            int32_t t = Type(i);
            if (t == ')') break;
            if (t == ',') continue;
            if (t != TK_INTEGER_LITERAL && t != TK_FLOAT_LITERAL && t != TK_STRING_LITERAL &&
                t != TK_PLACEHOLDER)
                return Fail(ERR_IN_VALUE_NOT_LITERAL, i);
            if (++values > kMaxInListValues) return Fail(ERR_TOO_MANY_IN_VALUES, i);
            if (!Push(i)) return 0;
        }
        MoveTo(i + 1);
        return Code(negated ? OP_NOT_IN : OP_IN);
    }

    int32_t Pattern(uintptr_t op, uint32_t error) {
        int32_t i = Here();
        if (Type(i) != TK_STRING_LITERAL && Type(i) != TK_PLACEHOLDER) return Fail(error, i);
        if (!Push(i)) return 0;
        MoveTo(i + 1);
        return Code(op);
    }

    static bool IsBound(int32_t t) {
        return t == TK_INTEGER_LITERAL || t == TK_FLOAT_LITERAL || t == TK_STRING_LITERAL ||
               t == TK_PLACEHOLDER;
    }

    int32_t Between(bool negated) {
        int32_t i = Here();
        if (!IsBound(Type(i))) return Fail(ERR_BETWEEN_NEEDS_LITERAL, i);
        if (!Push(i)) return 0;
        i = Skip(i + 1);
        if (Type(i) != TK_AND) return Fail(ERR_BETWEEN_SYNTAX, i);
        i = Skip(i + 1);
        if (!IsBound(Type(i))) return Fail(ERR_BETWEEN_NEEDS_LITERAL, i);
        if (!Push(i)) return 0;
        MoveTo(i + 1);
        return Code(negated ? OP_NOT_BETWEEN : OP_BETWEEN);
    }

    int32_t Expr() { return Term() && ExprRest(); }

    int32_t ExprRest() {
        for (;;) {
            int32_t i = Here();
            int32_t t = Type(i);
            if (t != TK_PLUS && t != TK_MINUS) return 1;
            MoveTo(i + 1);
            if (!Term() || !Code(t == TK_PLUS ? OP_ADD : OP_SUB)) return 0;
        }
    }

    int32_t Term() { return Unary() && TermRest(); }

    int32_t TermRest() {
        for (;;) {
            int32_t i = Here();
            int32_t t = Type(i);
            uintptr_t op = 0;
            if (t == TK_ASTERISK) op = OP_MUL;
            else if (t == TK_SLASH) op = OP_DIV;
            else if (t == TK_MOD) op = OP_MOD;
            if (op == 0) return 1;
            MoveTo(i + 1);
            if (!Unary() || !Code(op)) return 0;
        }
    }

    int32_t Unary() {
        int32_t i = Here();
        int32_t t = Type(i);
        if (t == '(') {
            if (QueryParser::IsSubselectWord(Type(Skip(i + 1)))) return Subselect();
            bool negated = PrevType(i) == TK_NOT;
            MoveTo(i + 1);
            // After an operator the bracket is an operand; a negated one is a condition.
            if (!Bracket(negated ? valueBracket_ : true)) return 0;
            return negated ? Code(OP_NOT) : 1;
        }
        if (t == TK_NOT) {
            MoveTo(i + 1);
            return Unary();
        }
        if (t == TK_EXISTS || t == TK_SOME || t == TK_ANY || t == TK_ALL) {
            bool negated = PrevType(i) == TK_NOT;
            if (negated && t != TK_EXISTS) return Fail(ERR_NOT_BEFORE_QUANTIFIER, i);
            MoveTo(i + 1);
            if (!Subselect()) return 0;
            uintptr_t op = t == TK_EXISTS ? (negated ? OP_NOT_EXISTS : OP_EXISTS)
                         : t == TK_SOME   ? OP_SOME
                         : t == TK_ANY    ? OP_ANY : OP_ALL;
            return Code(op);
        }
        return Operand();
    }

    int32_t Operand() {
        int32_t i = Here();
        TokenRecord& tok = P.TokenArray[i < P.TokenCapacity ? i : 0];
        switch (Type(i)) {
            case TK_INTEGER_LITERAL: case TK_FLOAT_LITERAL: case TK_IDENTIFIER:
            case TK_STRING_LITERAL: case TK_XML_TEXT: case TK_PLACEHOLDER:
            case TK_BOOLEAN_LITERAL: {
                if (!Push(i)) return 0;
                int32_t t = Type(i);
                ++i;
                if ((t == TK_IDENTIFIER || t == TK_INTEGER_LITERAL || t == TK_FLOAT_LITERAL) &&
                    Type(i) == '(' && Type(i + 1) == ')')
                    i += 2;
                MoveTo(i);
                return 1;
            }
            case TK_ASTERISK: case TK_ALL_COLUMNS:
                tok.Type = TK_ALL_COLUMNS;
                MoveTo(i + 1);
                return Push(i);
            case TK_NULL:
                tok.IntValue = PrevType(i) == TK_NOT ? 1 : 0;
                MoveTo(i + 1);
                return Push(i);
            default:
                if (IsFunctionKeyword(Type(i))) return FunctionCall(i);
                return Fail(ERR_MISSING_OPERAND, i);
        }
    }

    static uintptr_t FunctionOpcode(int32_t type) {
        switch (type) {
            case TK_LTRIM: return OP_LTRIM;
            case TK_RTRIM: return OP_RTRIM;
            case TK_UPPER: return OP_UPPER;
            case TK_LOWER: return OP_LOWER;
            case TK_TO_DATE: return OP_TO_DATE;
            case TK_TO_NUMBER: return OP_TO_NUMBER;
            case TK_LEFT: return OP_LEFT;
            case TK_RIGHT: return OP_RIGHT;
            case TK_MID: return OP_MID;
            case TK_REGEXP: return OP_REGEXP;
            case TK_NCHAR: return OP_NCHAR;
            case TK_SUBSTRING: return OP_SUBSTRING;
            case TK_CHARINDEX: return OP_CHARINDEX;
            case TK_REGINDEX: return OP_REGINDEX;
            case TK_COUNT: return OP_COUNT;
            case TK_DISTINCT: return OP_DISTINCT;
            case TK_AVG: return OP_AVG;
            case TK_SUM: return OP_SUM;
            case TK_MIN: return OP_MIN;
            case TK_MAX: return OP_MAX;
            default: return 0;
        }
    }

    int32_t FunctionCall(int32_t at) {
        uintptr_t op = FunctionOpcode(Type(at));
        if (op == 0) return Fail(ERR_MISSING_OPERAND, at);
        int32_t i = Skip(at + 1);
        if (Type(i) != '(') return Fail(ERR_INVALID_FUNCTION_ARGUMENT, i);
        for (i = Skip(i + 1);; i = Here()) {
            int32_t t = Type(i);
            if (t == ')') break;
            if (t == ',') {
                MoveTo(i + 1);
                continue;
            }
            if (t == 0) return Fail(ERR_EXPRESSION_SYNTAX, i);
            MoveTo(i);
            if (!Expr()) return 0;
        }
        MoveTo(i + 1);
        return Code(op);
    }

    int32_t Subselect() {
        int32_t i = Here();
        if (Type(i) != '(') return Fail(ERR_INVALID_SUBSELECT, i);
        int32_t first = Skip(i + 1);
        // The statement entry parses every registered subselect as a query of its own; a
        // bracket that holds none must not reach it (nor be taken for an empty select list).
        if (!P.OpensSubselect(Type(first))) return Fail(ERR_INVALID_SUBSELECT, first);
        if (P.Subselects.SubselectCount >= kSubselectListSize) return Fail(ERR_TOO_MANY_SUBSELECTS, i);
        P.Subselects.SubselectList[P.Subselects.SubselectCount++] = static_cast<uint32_t>(first);
        if (!Push(first)) return 0;
        int32_t depth = 0, close = i;
        for (; close < P.TokenCapacity; ++close) {
            if (Type(close) == '(') ++depth;
            else if (Type(close) == ')' && --depth == 0) break;
            else if (Type(close) == 0) break;
        }
        if (close >= P.TokenCapacity) close = P.TokenCapacity - 1;
        P.TokenArray[first].IntValue = close;
        MoveTo(close + 1);
        return 1;
    }
};

}  // namespace

int32_t CompileCondition(QueryParser& p, int32_t& index) {
    p.CurrentToken = static_cast<uint32_t>(index);
    Compiler c{p};
    if (!c.Condition()) {
        // The builder never reads a failed program; the word behind the last one is kept for
        // this end mark.
        if (p.ProgramLength < kProgramBufferWords) p.Program[p.ProgramLength] = OP_END;
        return 0;
    }
    index = static_cast<int32_t>(p.CurrentToken);
    return 1;
}

TokenRecord* TakeSyntheticRecord(QueryParser& p) {
    const int32_t at = p.TokenCapacity - static_cast<int32_t>(p.SyntheticCount);
    if (at <= p.TokenCount || at < static_cast<int32_t>(p.Paths.SubTokenEnd)) return nullptr;
    ++p.SyntheticCount;
    TokenRecord* record = &p.TokenArray[at];
    *record = TokenRecord{};
    return record;
}

int32_t CompileAdditive(QueryParser& p) {
    Compiler c{p};
    return c.Expr();
}

}  // namespace qarn
