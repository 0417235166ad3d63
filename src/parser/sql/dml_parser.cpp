// DELETE, UPDATE and INSERT: their programs, written after the names are bound, and the
// tokenizer of a prepared statement's value list. A statement is taken whole: whatever stands
// after its last clause is refused, so no part of a statement is silently left undone.
#include <algorithm>

#include "parser/clause_parsers.h"
#include "parser/condition_compiler.h"
#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "parser/sql/sql_statements.h"
#include "util/error_list.h"

namespace qarn {
namespace {

bool IsValueLiteral(int32_t t) {
    return t == TK_INTEGER_LITERAL || t == TK_FLOAT_LITERAL || t == TK_STRING_LITERAL ||
           t == TK_NULL || t == TK_BOOLEAN_LITERAL;
}

}  // namespace

static int32_t ParseDeleteTarget(QueryParser& p, int32_t start, int32_t end);
static int32_t ParseSetList(QueryParser& p, int32_t start, int32_t end);
// reached: the index of the token that ends the target (VALUES, SELECT or the ")").
static int32_t ParseInsertTarget(QueryParser& p, int32_t start, int32_t end, int32_t& reached);
static int32_t ParseInsertValues(QueryParser& p, int32_t start, int32_t end);
// The first token of the type from `from` on, passing over subselects; -1 when none.
static int32_t FindToken(const QueryParser& p, int32_t type, int32_t from, int32_t end);
// MK_WHERE, the condition after the WHERE at `where`, which must run to end, MK_WHERE_END.
static int32_t CompileWhereSection(QueryParser& p, int32_t where, int32_t end);

int32_t FindToken(const QueryParser& p, int32_t type, int32_t from, int32_t end) {
    for (int32_t i = from; i < end; ++i) {
        if (p.TokenArray[i].Type == type) return i;
        // A subselect's tokens are its own.
        if (p.TokenArray[i].Type == TK_SELECT && p.TokenArray[i].IntValue > i)
            i = static_cast<int32_t>(p.TokenArray[i].IntValue);
    }
    return -1;
}

int32_t CompileWhereSection(QueryParser& p, int32_t where, int32_t end) {
    if (!EmitCode(p, MK_WHERE)) return p.Fail(ERR_INTERPRETER_OPERAND, where);
    int32_t j = where + 1;
    if (!CompileCondition(p, j)) return 0;
    if (j < end) return p.Fail(ERR_EXPRESSION_SYNTAX, j);
    if (!EmitCode(p, MK_WHERE_END)) return p.Fail(ERR_INTERPRETER_OPERAND, j);
    return 1;
}

int32_t ParseDelete(QueryParser& p, int32_t first, int32_t end) {
    uint32_t headerAt = p.ProgramLength;
    if (!EmitCode(p, 0)) return p.Fail(ERR_INTERPRETER_OPERAND, first);
    int32_t from = FindToken(p, TK_FROM, first + 1, end);
    if (from < 0) return p.Fail(ERR_MISSING_FROM, end);
    int32_t where = FindToken(p, TK_WHERE, from + 1, end);
    if (where >= 0) {
        if (!FoldAggregates(p, where, end) || !CompileWhereSection(p, where, end)) return 0;
    }
    if (!ParseDeleteTarget(p, from + 1, end)) return 0;
    if (!EmitNodeListSections(p, from + 1, end)) return 0;
    if (!EmitCode(p, OP_END)) return p.Fail(ERR_INTERPRETER_OPERAND, end);
    p.Program[headerAt] = 4;
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseDeleteTarget(QueryParser& p, int32_t start, int32_t end) {
    return ParseDeleteRows(p, start, end, MK_DELETE, MK_DELETE_END, true);
}

// The one table whose rows go, between the section's markers; a WHERE may follow it in SQL,
// nothing in XQuery's DELETE FROM.
int32_t ParseDeleteRows(QueryParser& p, int32_t start, int32_t end, uintptr_t open, uintptr_t close,
                                     bool whereMayFollow) {
    TokenRecord* tk = p.TokenArray;
    if (!EmitCode(p, open)) return p.Fail(ERR_INTERPRETER_OPERAND, start);
    int32_t i = start;
    while (i < end && p.IsRetired(i)) ++i;
    if (i >= end || tk[i].Type != TK_IDENTIFIER || !(tk[i].Flags & TF_TABLE)) return p.Fail(ERR_MISSING_FROM_TABLE, i);
    if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
    ++i;
    if (i < end && !(whereMayFollow && tk[i].Type == TK_WHERE)) return p.Fail(ERR_DELETE_SYNTAX, i);
    if (!EmitCode(p, close)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    return 1;
}

int32_t ParseUpdate(QueryParser& p, int32_t first, int32_t end) {
    uint32_t headerAt = p.ProgramLength;
    if (!EmitCode(p, 0)) return p.Fail(ERR_INTERPRETER_OPERAND, first);
    int32_t set = FindToken(p, TK_SET, first + 1, end);
    if (set < 0) return p.Fail(ERR_MISSING_SET, end);
    // The condition follows the assignments; one before them would be left out of the program.
    int32_t early = FindToken(p, TK_WHERE, first + 1, set);
    if (early >= 0) return p.Fail(ERR_BAD_UPDATE_TABLE, early);
    if (!FoldAggregates(p, set + 1, end)) return 0;
    int32_t where = FindToken(p, TK_WHERE, set + 1, end);
    if (where >= 0 && !CompileWhereSection(p, where, end)) return 0;
    uintptr_t header = 0;
    if (!ParseFromClause(p, first + 1, end, header)) {
        p.ErrorCode = ERR_BAD_UPDATE_TABLE;
        return 0;
    }
    int32_t setEnd = where >= 0 ? where : end;
    if (!ParseSetList(p, set + 1, setEnd)) return 0;
    if (!EmitNodeListSections(p, set + 1, end)) return 0;
    if (!EmitCode(p, OP_END)) return p.Fail(ERR_INTERPRETER_OPERAND, end);
    p.Program[headerAt] = header;
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseSetList(QueryParser& p, int32_t start, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    if (!EmitCode(p, MK_UPDATE_SET)) return p.Fail(ERR_INTERPRETER_OPERAND, start);
    int32_t i = start;
    while (i < end) {
        int32_t t = tk[i].Type;
        if (t == TK_CONSUMED || t == ')' || t == '}' || t == TK_AND || t == ',') {
            ++i;
            continue;
        }
        if (t != TK_IDENTIFIER || tk[i].Descriptor == nullptr || (tk[i].Flags & TF_TABLE))
            return p.Fail(ERR_SET_NEEDS_COLUMN, i);
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
        int32_t eq = i + 1;
        if (eq >= end || tk[eq].Type != TK_EQ) return p.Fail(ERR_MISSING_SET_ASSIGNMENT, eq);
        p.CurrentToken = static_cast<uint32_t>(eq + 1);
        if (!CompileAdditive(p) || static_cast<int32_t>(p.CurrentToken) <= eq + 1) {
            p.ErrorCode = ERR_MISSING_SET_VALUE;
            if (static_cast<int32_t>(p.CurrentToken) <= eq + 1) p.ErrorPosition = eq + 1;
            return 0;
        }
        i = static_cast<int32_t>(p.CurrentToken);
        if (!EmitCode(p, OP_EQ)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    }
    if (!EmitCode(p, MK_UPDATE_SET_END)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    return 1;
}

int32_t ParseInsert(QueryParser& p, int32_t first, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    if (!EmitCode(p, 0)) return p.Fail(ERR_INTERPRETER_OPERAND, first);  // the header word stays 0
    int32_t into = FindToken(p, TK_INTO, first + 1, end);
    if (into < 0) return p.Fail(ERR_MISSING_INSERT_INTO, end);
    if (!EmitCode(p, MK_INSERT)) return p.Fail(ERR_INTERPRETER_OPERAND, into);
    int32_t reached = 0;
    if (!ParseInsertTarget(p, into + 1, end, reached)) return 0;

    // The rows follow the target at once: a stray word there would be bound and dropped.
    int32_t i = tk[reached].Type == ')' ? reached + 1 : reached;
    if (i >= end) return p.Fail(ERR_MISSING_INSERT_VALUES, i);
    if (tk[i].Type != TK_VALUES && tk[i].Type != TK_SELECT) return p.Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    if (tk[i].Type == TK_VALUES) {
        if (!FoldAggregates(p, i, end)) return 0;
        if (!ParseInsertValues(p, i + 1, end)) return 0;
        if (!EmitCode(p, MK_INSERT_END)) return p.Fail(ERR_INTERPRETER_OPERAND, end);
        if (!EmitNodeListSections(p, i + 1, end)) return 0;
        if (!EmitCode(p, OP_END)) return p.Fail(ERR_INTERPRETER_OPERAND, end);
        p.ErrorCode = 0;
        return 1;
    }

    // INSERT ... SELECT: the rows come from a subselect that runs to the end of the statement.
    if (p.Subselects.SubselectCount >= kSubselectListSize) return p.Fail(ERR_TOO_MANY_SUBSELECTS, i);
    p.Subselects.SubselectList[p.Subselects.SubselectCount++] = static_cast<uint32_t>(i);
    if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
    int32_t stop = i + 1;
    while (stop < p.TokenCapacity && tk[stop].Type != 0) ++stop;
    tk[i].IntValue = stop;
    if (!EmitCode(p, MK_INSERT_SELECT) || !EmitCode(p, MK_INSERT_END) || !EmitCode(p, OP_END))
        return p.Fail(ERR_INTERPRETER_OPERAND, i);
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseInsertTarget(QueryParser& p, int32_t start, int32_t end, int32_t& reached) {
    TokenRecord* tk = p.TokenArray;
    int32_t i = start;
    while (i < end && p.IsRetired(i)) ++i;
    if (i >= end || tk[i].Type != TK_IDENTIFIER || !(tk[i].Flags & TF_TABLE))
        return p.Fail(ERR_MISSING_TABLE_AFTER_INTO, i);
    if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
    ++i;
    if (i >= end) return p.Fail(ERR_MISSING_INSERT_VALUES, i);
    if (tk[i].Type == '(') {
        for (++i; i < end && tk[i].Type != ')'; ++i) {
            if (tk[i].Type == TK_CONSUMED || tk[i].Type == ',') continue;
            if (tk[i].Type != TK_IDENTIFIER || (tk[i].Flags & TF_TABLE)) return p.Fail(ERR_MISSING_INSERT_COLUMN, i);
            if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
        }
        if (i >= end) return p.Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    }
    if (tk[i].Type != TK_VALUES && tk[i].Type != TK_SELECT && tk[i].Type != ')')
        return p.Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    if (!EmitCode(p, OP_INSERT_VALUES)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    reached = i;
    return 1;
}

int32_t ParseInsertValues(QueryParser& p, int32_t start, int32_t end) {
    TokenRecord* tk = p.TokenArray;
    int32_t i = start;
    if (i >= end || tk[i].Type != '(') return p.Fail(ERR_MISSING_VALUES, i);
    for (++i; i < end && tk[i].Type != ')'; ++i) {
        int32_t t = tk[i].Type;
        if (t == TK_CONSUMED || t == ',') continue;
        if (!IsValueLiteral(t) && t != TK_IDENTIFIER && t != TK_PLACEHOLDER) return p.Fail(ERR_MISSING_OPERAND, i);
        if (!EmitOperand(p, &tk[i])) return p.Fail(ERR_BUILDER_INTERNAL, i);
    }
    if (i >= end) return p.Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    // One row per statement: a second value list, or anything else after the first, is
    // refused rather than left out.
    if (i + 1 < end) return p.Fail(ERR_UNEXPECTED_TOKEN, i + 1);
    if (!EmitCode(p, MK_VALUES_END)) return p.Fail(ERR_INTERPRETER_OPERAND, i);
    return 1;
}

int32_t QueryParser::TokenizePreparedValues(TokenRecord* buffer, char* text) {
    // Most lists hold plain literals only, read in one pass; any other goes token by token.
    ResetLexer(*this, text, buffer, kPreparedValueCount);
    int32_t count = 0;
    if (LexPlainValues(*this, buffer, kPreparedValueLimit, &count)) {
        buffer[count] = TokenRecord{};
        TokenCount = count;
        return 1;
    }
    return TokenizeValueTokens(buffer, text);
}

int32_t QueryParser::TokenizeValueTokens(TokenRecord* buffer, char* text) {
    ResetLexer(*this, text, buffer, kPreparedValueCount);
    ProgramLength = 0;
    Paths.PathArenaUsed = 0;
    NestedFlwor = 0;
    Lex.OperandExpected = 1;   // a leading sign belongs to the first number
    // Each record is cleared as the lexer takes it, and the one after the last value below:
    // a prepared run lexes its values every time into the same buffer.

    // Literals separated by commas, nothing else: a word or a bracket must not shift the values
    // onto other parameters, nor be dropped.
    int32_t count = 0;
    bool valueDue = true;
    while (Lex.ReadPosition < Lex.InputLength) {
        int32_t index = count;
        if (!NextToken(*this, index)) break;
        int32_t t = buffer[index].Type;
        if (valueDue) {
            if (!IsValueLiteral(t)) {
                buffer[index] = TokenRecord{};
                return Fail(ERR_MISSING_OPERAND, count);
            }
            if (count == kPreparedValueLimit) return Fail(ERR_TOO_MANY_PREPARED_VALUES, count);
            ++count;
            valueDue = false;
        } else {
            bool comma = t == ',';
            buffer[index] = TokenRecord{};
            if (!comma) return Fail(ERR_UNEXPECTED_TOKEN, count);
            valueDue = true;
        }
    }
    if (ErrorCode != 0) {
        buffer[count] = TokenRecord{};
        return Fail(ErrorCode, count);
    }
    if (!BracketsBalanced(*this)) return Fail(ERR_UNBALANCED_PARENTHESES, count);
    if (valueDue && count > 0) return Fail(ERR_MISSING_OPERAND, count);
    buffer[count] = TokenRecord{};
    TokenCount = count;
    return 1;
}

}  // namespace qarn
