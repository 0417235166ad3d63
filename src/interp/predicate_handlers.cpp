// The handlers that evaluate a predicate to a boolean value record: the six comparisons (and
// their outer-join forms, which compare alike) and the connectives AND, OR and NOT.
#include "interp/predicate_handlers.h"

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "interp/subselects.h"
#include "interp/value_compare.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// A column reference: its Descriptor and Column locate a field in the current row of the operand's
// slot.
bool IsColumnRef(const TokenRecord* t) { return t->Type == TK_IDENTIFIER; }
bool IsSubselect(const TokenRecord* t) { return t->Type == TK_SUBSELECT || t->Type == TK_CORRELATED_SUBSELECT; }

}  // namespace

// Pops right and then left, so the left operand must have been pushed first. Subselects go to
// CompareWithSubselect; a waiting predicate join may take the operands back as a pair; otherwise
// it pushes the comparison's boolean.
int32_t OpCompare(Interpreter& in, int32_t op) {
    auto* right = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* left = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (left == nullptr || right == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // Subselects: a quantified comparison, or scalar values that come back here as values.
    if (in.Subselects.PendingQuantifier != 0 || IsSubselect(left) || IsSubselect(right))
        return CompareWithSubselect(in, left, right, op);

    bool leftColumn = IsColumnRef(left), rightColumn = IsColumnRef(right);
    if ((leftColumn && left->Descriptor == nullptr) || (rightColumn && right->Descriptor == nullptr))
        return in.FailRun(ERR_INTERPRETER_OPERAND);
    // A negative ProbeMode asks for the probe pair, but only for = between one column and one
    // non-column. -1 takes the column on either side, -3 only on the left and -2 only on the
    // right. For example, "a.x = 5" under -2 falls through to an ordinary comparison.
    if (in.Joins.ProbeMode < 0 && op == TK_EQ && leftColumn != rightColumn) {
        bool columnFirst = leftColumn && (in.Joins.ProbeMode == -1 || in.Joins.ProbeMode == -3);
        bool valueFirst = rightColumn && (in.Joins.ProbeMode == -1 || in.Joins.ProbeMode == -2);
        if (columnFirst || valueFirst) {
            // The predicate join takes the pair back to probe with it.
            TokenRecord* column = leftColumn ? left : right;
            TokenRecord* value = leftColumn ? right : left;
            // ProbeMode 1 tells the predicate join that the column and then the value were pushed
            // in place of a boolean.
            in.Joins.ProbeMode = 1;
            return in.PushValue(reinterpret_cast<uintptr_t>(column)) &&
                   in.PushValue(reinterpret_cast<uintptr_t>(value));
        }
    }

    int32_t result = 0;
    bool nullOperand = left->Type == TK_NULL || right->Type == TK_NULL;
    // Only a column against the NULL the statement writes by = is a NULL test (IS NULL, = NULL,
    // IS NOT NULL); NULL meets everything else as false, the NULL an expression computes too.
    if (nullOperand && !(op == TK_EQ && leftColumn && right->Type == TK_NULL && !in.IsRunValue(right))) {
        result = 0;
    } else if (leftColumn || rightColumn) {
        const StoredRow* leftRow = leftColumn ? in.CurrentRowOf(*left) : nullptr;
        const StoredRow* rightRow = rightColumn ? in.CurrentRowOf(*right) : nullptr;
        // A column whose slot has no current row compares false for every operator, TK_NE
        // included.
        if ((leftColumn && leftRow == nullptr) || (rightColumn && rightRow == nullptr)) {
            result = 0;
        } else if (leftColumn && rightColumn) {
            result = CompareColumns(leftRow, rightRow, left->Column, right->Column, Interpreter::FieldOffsetOf(*left),
                                    Interpreter::FieldOffsetOf(*right), Interpreter::StorageClassOf(*left),
                                    Interpreter::StorageClassOf(*right), op);
        } else if (leftColumn) {
            result = CompareColumnWithValue(leftRow, *right, left->Column, Interpreter::FieldOffsetOf(*left),
                                            Interpreter::StorageClassOf(*left), op);
        } else {
            result = CompareValueWithColumn(*left, rightRow, right->Column, Interpreter::FieldOffsetOf(*right),
                                            Interpreter::StorageClassOf(*right), op);
        }
    } else {
        result = CompareValues(*left, *right, op);
    }
    // A failed push returns 0; the comparison's result is then lost.
    return in.PushBoolean(result != 0) ? 1 : 0;
}

int32_t OpAnd(Interpreter& in) {
    auto* right = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* left = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (left == nullptr || right == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // Only IntValue exactly 1 counts as true, so an operand holding 2 makes AND false.
    return in.PushBoolean(left->IntValue == 1 && right->IntValue == 1) ? 1 : 0;
}

int32_t OpOr(Interpreter& in) {
    auto* right = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* left = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (left == nullptr || right == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // Here too only IntValue 1 is true.
    return in.PushBoolean(left->IntValue == 1 || right->IntValue == 1) ? 1 : 0;
}

int32_t OpNot(Interpreter& in) {
    auto* operand = reinterpret_cast<TokenRecord*>(in.PopValue());
    if (operand == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    bool result;
    // NOT depends on the operand's type rather than on a boolean value. For a column it is an IS
    // NULL test: true only when a current row exists and its field is NULL.
    switch (operand->Type) {
        case TK_IDENTIFIER: {
            if (operand->Descriptor == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
            const StoredRow* row = in.CurrentRowOf(*operand);
            result = row != nullptr && RowIsNull(row, operand->Column);
            break;
        }
        // Zero gives true and any other integer gives false.
        case TK_BOOLEAN_LITERAL: case TK_INTEGER_LITERAL:
            result = operand->IntValue == 0;
            break;
        case TK_FLOAT_LITERAL:
            result = operand->DoubleValue == 0.0;
            break;
        // A string is true only when it has no text (a NULL string); an empty string with a text
        // pointer gives false.
        case TK_STRING_LITERAL:
            result = operand->Text == nullptr;
            break;
        // Any other token type gives false, whatever it holds.
        default:
            result = false;
            break;
    }
    return in.PushBoolean(result) ? 1 : 0;
}

}  // namespace qarn
