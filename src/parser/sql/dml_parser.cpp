// DELETE, UPDATE and INSERT: their programs, written after the names are bound, and the
// tokenizer of a prepared statement's value list. A statement is taken whole: whatever stands
// after its last clause is refused, so no part of a statement is silently left undone.
#include <algorithm>

#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "util/error_list.h"

namespace qarn {
namespace {

bool IsValueLiteral(int32_t t) {
    return t == TK_INTEGER_LITERAL || t == TK_FLOAT_LITERAL || t == TK_STRING_LITERAL ||
           t == TK_NULL || t == TK_BOOLEAN_LITERAL;
}

}  // namespace

int32_t QueryParser::FindToken(int32_t type, int32_t from, int32_t end) const {
    for (int32_t i = from; i < end; ++i) {
        if (TokenArray[i].Type == type) return i;
        // A subselect's tokens are its own.
        if (TokenArray[i].Type == TK_SELECT && TokenArray[i].IntValue > i)
            i = static_cast<int32_t>(TokenArray[i].IntValue);
    }
    return -1;
}

int32_t QueryParser::CompileWhereSection(int32_t where, int32_t end) {
    if (!EmitCode(*this, MK_WHERE)) return Fail(ERR_INTERPRETER_OPERAND, where);
    int32_t j = where + 1;
    if (!CompileCondition(j)) return 0;
    if (j < end) return Fail(ERR_EXPRESSION_SYNTAX, j);
    if (!EmitCode(*this, MK_WHERE_END)) return Fail(ERR_INTERPRETER_OPERAND, j);
    return 1;
}

int32_t QueryParser::ParseDelete(int32_t first, int32_t end) {
    uint32_t headerAt = ProgramLength;
    if (!EmitCode(*this, 0)) return Fail(ERR_INTERPRETER_OPERAND, first);
    int32_t from = FindToken(TK_FROM, first + 1, end);
    if (from < 0) return Fail(ERR_MISSING_FROM, end);
    int32_t where = FindToken(TK_WHERE, from + 1, end);
    if (where >= 0) {
        if (!FoldAggregates(where, end) || !CompileWhereSection(where, end)) return 0;
    }
    if (!ParseDeleteTarget(from + 1, end)) return 0;
    if (!EmitNodeListSections(from + 1, end)) return 0;
    if (!EmitCode(*this, OP_END)) return Fail(ERR_INTERPRETER_OPERAND, end);
    Program[headerAt] = 4;
    ErrorCode = 0;
    return 1;
}

int32_t QueryParser::ParseDeleteTarget(int32_t start, int32_t end) {
    return ParseDeleteRows(start, end, MK_DELETE, MK_DELETE_END, true);
}

// The one table whose rows go, between the section's markers; a WHERE may follow it in SQL,
// nothing in XQuery's DELETE FROM.
int32_t QueryParser::ParseDeleteRows(int32_t start, int32_t end, uintptr_t open, uintptr_t close,
                                     bool whereMayFollow) {
    TokenRecord* tk = TokenArray;
    if (!EmitCode(*this, open)) return Fail(ERR_INTERPRETER_OPERAND, start);
    int32_t i = start;
    while (i < end && IsRetired(i)) ++i;
    if (i >= end || tk[i].Type != TK_IDENTIFIER || !(tk[i].Flags & TF_TABLE)) return Fail(ERR_MISSING_FROM_TABLE, i);
    if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, i);
    ++i;
    if (i < end && !(whereMayFollow && tk[i].Type == TK_WHERE)) return Fail(ERR_DELETE_SYNTAX, i);
    if (!EmitCode(*this, close)) return Fail(ERR_INTERPRETER_OPERAND, i);
    return 1;
}

int32_t QueryParser::ParseUpdate(int32_t first, int32_t end) {
    uint32_t headerAt = ProgramLength;
    if (!EmitCode(*this, 0)) return Fail(ERR_INTERPRETER_OPERAND, first);
    int32_t set = FindToken(TK_SET, first + 1, end);
    if (set < 0) return Fail(ERR_MISSING_SET, end);
    // The condition follows the assignments; one before them would be left out of the program.
    int32_t early = FindToken(TK_WHERE, first + 1, set);
    if (early >= 0) return Fail(ERR_BAD_UPDATE_TABLE, early);
    if (!FoldAggregates(set + 1, end)) return 0;
    int32_t where = FindToken(TK_WHERE, set + 1, end);
    if (where >= 0 && !CompileWhereSection(where, end)) return 0;
    uintptr_t header = 0;
    if (!ParseFromClause(first + 1, end, header)) {
        ErrorCode = ERR_BAD_UPDATE_TABLE;
        return 0;
    }
    int32_t setEnd = where >= 0 ? where : end;
    if (!ParseSetList(set + 1, setEnd)) return 0;
    if (!EmitNodeListSections(set + 1, end)) return 0;
    if (!EmitCode(*this, OP_END)) return Fail(ERR_INTERPRETER_OPERAND, end);
    Program[headerAt] = header;
    ErrorCode = 0;
    return 1;
}

int32_t QueryParser::ParseSetList(int32_t start, int32_t end) {
    TokenRecord* tk = TokenArray;
    if (!EmitCode(*this, MK_UPDATE_SET)) return Fail(ERR_INTERPRETER_OPERAND, start);
    int32_t i = start;
    while (i < end) {
        int32_t t = tk[i].Type;
        if (t == TK_CONSUMED || t == ')' || t == '}' || t == TK_AND || t == ',') {
            ++i;
            continue;
        }
        if (t != TK_IDENTIFIER || tk[i].Descriptor == nullptr || (tk[i].Flags & TF_TABLE))
            return Fail(ERR_SET_NEEDS_COLUMN, i);
        if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, i);
        int32_t eq = i + 1;
        if (eq >= end || tk[eq].Type != TK_EQ) return Fail(ERR_MISSING_SET_ASSIGNMENT, eq);
        CurrentToken = static_cast<uint32_t>(eq + 1);
        if (!CompileAdditive() || static_cast<int32_t>(CurrentToken) <= eq + 1) {
            ErrorCode = ERR_MISSING_SET_VALUE;
            if (static_cast<int32_t>(CurrentToken) <= eq + 1) ErrorPosition = eq + 1;
            return 0;
        }
        i = static_cast<int32_t>(CurrentToken);
        if (!EmitCode(*this, OP_EQ)) return Fail(ERR_INTERPRETER_OPERAND, i);
    }
    if (!EmitCode(*this, MK_UPDATE_SET_END)) return Fail(ERR_INTERPRETER_OPERAND, i);
    return 1;
}

int32_t QueryParser::ParseInsert(int32_t first, int32_t end) {
    TokenRecord* tk = TokenArray;
    if (!EmitCode(*this, 0)) return Fail(ERR_INTERPRETER_OPERAND, first);  // the header word stays 0
    int32_t into = FindToken(TK_INTO, first + 1, end);
    if (into < 0) return Fail(ERR_MISSING_INSERT_INTO, end);
    if (!EmitCode(*this, MK_INSERT)) return Fail(ERR_INTERPRETER_OPERAND, into);
    int32_t reached = 0;
    if (!ParseInsertTarget(into + 1, end, reached)) return 0;

    // The rows follow the target at once: a stray word there would be bound and dropped.
    int32_t i = tk[reached].Type == ')' ? reached + 1 : reached;
    if (i >= end) return Fail(ERR_MISSING_INSERT_VALUES, i);
    if (tk[i].Type != TK_VALUES && tk[i].Type != TK_SELECT) return Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    if (tk[i].Type == TK_VALUES) {
        if (!FoldAggregates(i, end)) return 0;
        if (!ParseInsertValues(i + 1, end)) return 0;
        if (!EmitCode(*this, MK_INSERT_END)) return Fail(ERR_INTERPRETER_OPERAND, end);
        if (!EmitNodeListSections(i + 1, end)) return 0;
        if (!EmitCode(*this, OP_END)) return Fail(ERR_INTERPRETER_OPERAND, end);
        ErrorCode = 0;
        return 1;
    }

    // INSERT ... SELECT: the rows come from a subselect that runs to the end of the statement.
    if (SubselectCount >= kSubselectListSize) return Fail(ERR_TOO_MANY_SUBSELECTS, i);
    SubselectList[SubselectCount++] = static_cast<uint32_t>(i);
    if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, i);
    int32_t stop = i + 1;
    while (stop < TokenCapacity && tk[stop].Type != 0) ++stop;
    tk[i].IntValue = stop;
    if (!EmitCode(*this, MK_INSERT_SELECT) || !EmitCode(*this, MK_INSERT_END) || !EmitCode(*this, OP_END))
        return Fail(ERR_INTERPRETER_OPERAND, i);
    ErrorCode = 0;
    return 1;
}

int32_t QueryParser::ParseInsertTarget(int32_t start, int32_t end, int32_t& reached) {
    TokenRecord* tk = TokenArray;
    int32_t i = start;
    while (i < end && IsRetired(i)) ++i;
    if (i >= end || tk[i].Type != TK_IDENTIFIER || !(tk[i].Flags & TF_TABLE))
        return Fail(ERR_MISSING_TABLE_AFTER_INTO, i);
    if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, i);
    ++i;
    if (i >= end) return Fail(ERR_MISSING_INSERT_VALUES, i);
    if (tk[i].Type == '(') {
        for (++i; i < end && tk[i].Type != ')'; ++i) {
            if (tk[i].Type == TK_CONSUMED || tk[i].Type == ',') continue;
            if (tk[i].Type != TK_IDENTIFIER || (tk[i].Flags & TF_TABLE)) return Fail(ERR_MISSING_INSERT_COLUMN, i);
            if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, i);
        }
        if (i >= end) return Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    }
    if (tk[i].Type != TK_VALUES && tk[i].Type != TK_SELECT && tk[i].Type != ')')
        return Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    if (!EmitCode(*this, OP_INSERT_VALUES)) return Fail(ERR_INTERPRETER_OPERAND, i);
    reached = i;
    return 1;
}

int32_t QueryParser::ParseInsertValues(int32_t start, int32_t end) {
    TokenRecord* tk = TokenArray;
    int32_t i = start;
    if (i >= end || tk[i].Type != '(') return Fail(ERR_MISSING_VALUES, i);
    for (++i; i < end && tk[i].Type != ')'; ++i) {
        int32_t t = tk[i].Type;
        if (t == TK_CONSUMED || t == ',') continue;
        if (!IsValueLiteral(t) && t != TK_IDENTIFIER && t != TK_PLACEHOLDER) return Fail(ERR_MISSING_OPERAND, i);
        if (!EmitOperand(*this, &tk[i])) return Fail(ERR_BUILDER_INTERNAL, i);
    }
    if (i >= end) return Fail(ERR_UNEXPECTED_END_OF_INSERT, i);
    // One row per statement: a second value list, or anything else after the first, is
    // refused rather than left out.
    if (i + 1 < end) return Fail(ERR_UNEXPECTED_TOKEN, i + 1);
    if (!EmitCode(*this, MK_VALUES_END)) return Fail(ERR_INTERPRETER_OPERAND, i);
    return 1;
}

int32_t QueryParser::TokenizePreparedValues(TokenRecord* buffer, char* text) {
    ResetLexer(*this, text, buffer, kPreparedValueCount);
    ProgramLength = 0;
    PathArenaUsed = 0;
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
