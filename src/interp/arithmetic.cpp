// The arithmetic handlers + - * / %: the operand kind that decides the operation, the NULL
// rules of each operator, string concatenation by +, and the guards that keep integer
// division and double truncation defined for every value.
#include "interp/arithmetic.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "interp/row_access.h"
#include "interp/subselects.h"
#include "util/error_messages.h"
#include "util/number_text.h"

namespace qarn {
namespace {

enum OperandKind { KIND_NULL, KIND_INT, KIND_DOUBLE, KIND_TEXT, KIND_OTHER };

// One operand as the arithmetic reads it: a column of the current row or a value record.
struct Operand {
    bool Column;
    bool Null;  // a NULL column value or the NULL literal
    OperandKind Kind;
    int64_t Int;
    double Double;
    const char* Text;
    uint32_t Length;
};

OperandKind KindOfClass(uint32_t storageClass) {
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER: return KIND_INT;
        case SC_DOUBLE: return KIND_DOUBLE;
        case SC_STRING: return KIND_TEXT;
        default: return KIND_OTHER;
    }
}

OperandKind KindOfType(int32_t type) {
    switch (type) {
        case TK_INTEGER_LITERAL: return KIND_INT;
        case TK_FLOAT_LITERAL: return KIND_DOUBLE;
        case TK_STRING_LITERAL: case TK_XML_TEXT: return KIND_TEXT;
        case TK_NULL: return KIND_NULL;
        default: return KIND_OTHER;
    }
}

// Reads an operand; false (run error set) for a missing record, an unbound column or a
// scalar subselect that fails. A subselect stands for its value, of its column's own type.
bool ReadOperand(Interpreter& in, const TokenRecord* record, Operand* out) {
    if (record == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    *out = Operand{};
    if (IsSubselectRecord(record) && !ScalarSubselectValue(in, *record, 0, &record)) return false;
    if (record->Type == TK_IDENTIFIER) {
        if (record->Descriptor == nullptr || record->Column >= kMaxColumns) return in.Fail(ERR_INTERPRETER_OPERAND);
        out->Column = true;
        uint32_t storageClass = Interpreter::StorageClassOf(*record);
        uint32_t offset = Interpreter::FieldOffsetOf(*record);
        const StoredRow* row = in.CurrentRowOf(*record);
        out->Kind = KindOfClass(storageClass);
        // The column's kind decides the operation even where its value is NULL.
        if (row == nullptr || (storageClass != SC_COUNTER && RowIsNull(row, record->Column))) {
            out->Null = true;
            return true;
        }
        switch (out->Kind) {
            case KIND_INT: out->Int = RowGetInt64(row, offset); out->Double = static_cast<double>(out->Int); break;
            case KIND_DOUBLE: out->Double = RowGetDouble(row, offset); out->Int = TruncateToInt64(out->Double); break;
            case KIND_TEXT: out->Text = RowGetVarData(row, offset, &out->Length); break;
            default: break;
        }
        return true;
    }
    out->Kind = KindOfType(record->Type);
    out->Null = out->Kind == KIND_NULL;
    out->Int = record->IntValue;
    out->Double = record->Type == TK_INTEGER_LITERAL ? static_cast<double>(record->IntValue) : record->DoubleValue;
    out->Text = record->Text;
    out->Length = record->Text != nullptr ? record->Length : 0;
    return true;
}

// Result records.
bool PushNull(Interpreter& in) {
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return false;
    result->Type = TK_NULL;
    return in.PushValue(reinterpret_cast<uintptr_t>(result));
}

bool PushInteger(Interpreter& in, int64_t value) {
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return false;
    SetInteger(result, value);
    return in.PushValue(reinterpret_cast<uintptr_t>(result));
}

bool PushDouble(Interpreter& in, double value) {
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return false;
    SetDouble(result, value);
    return in.PushValue(reinterpret_cast<uintptr_t>(result));
}

// The operand pushed back as a value of its own kind.
bool PushOperand(Interpreter& in, const Operand& o) {
    switch (o.Kind) {
        case KIND_INT: return PushInteger(in, o.Int);
        case KIND_DOUBLE: return PushDouble(in, o.Double);
        case KIND_TEXT: return in.PushText(o.Text, o.Length);
        default: return PushNull(in);
    }
}

// What an operand of a concatenation adds: a text its bytes, a literal number the text it was
// written as, a computed number its shortest decimal form.
uint32_t ConcatenatedText(const Operand& o, char (&digits)[kShortestDoubleTextSize], const char** text) {
    if (o.Kind == KIND_TEXT || (o.Text != nullptr && o.Length > 0)) {
        *text = o.Text;
        return o.Text != nullptr ? o.Length : 0;
    }
    *text = digits;
    if (o.Kind == KIND_INT) return static_cast<uint32_t>(Int64ToDecimal(o.Int, digits));
    if (o.Kind == KIND_DOUBLE) return static_cast<uint32_t>(DoubleToShortestText(o.Double, digits));
    return 0;
}

// 64-bit operations wrap instead of overflowing.
int64_t Wrap(uint64_t value) {
    int64_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

}  // namespace

int32_t Arithmetic(Interpreter& in, int32_t op) {
    auto* rightRecord = reinterpret_cast<TokenRecord*>(in.PopValue());
    auto* leftRecord = reinterpret_cast<TokenRecord*>(in.PopValue());
    Operand left, right;
    if (!ReadOperand(in, leftRecord, &left) || !ReadOperand(in, rightRecord, &right)) return 0;

    bool leftNull = left.Null, rightNull = right.Null;
    if (leftNull || rightNull) {
        if (op != TK_PLUS || (leftNull && rightNull)) return PushNull(in) ? 1 : 0;
        const Operand& other = leftNull ? right : left;
        const Operand& absent = leftNull ? left : right;
        if (left.Column || right.Column) {
            // An integer column beside the NULL literal comes back as a double.
            if (other.Column && other.Kind == KIND_INT && absent.Kind == KIND_NULL && !absent.Column)
                return PushDouble(in, static_cast<double>(other.Int)) ? 1 : 0;
            return PushOperand(in, other) ? 1 : 0;
        }
        return (other.Kind == KIND_TEXT ? PushOperand(in, other) : PushNull(in)) ? 1 : 0;
    }

    OperandKind deciding = left.Column ? left.Kind : right.Column ? right.Kind : left.Kind;
    if (deciding == KIND_TEXT) {
        if (op != TK_PLUS) return PushNull(in) ? 1 : 0;
        char headDigits[kShortestDoubleTextSize], tailDigits[kShortestDoubleTextSize];
        const char *head = nullptr, *tail = nullptr;
        uint32_t headLength = ConcatenatedText(left, headDigits, &head);
        uint32_t tailLength = ConcatenatedText(right, tailDigits, &tail);
        return in.PushText(head, headLength, tail, tailLength) ? 1 : 0;
    }
    bool numbers = (left.Kind == KIND_INT || left.Kind == KIND_DOUBLE) &&
                   (right.Kind == KIND_INT || right.Kind == KIND_DOUBLE);
    if (!numbers || (deciding != KIND_INT && deciding != KIND_DOUBLE)) return PushNull(in) ? 1 : 0;

    if (left.Kind == KIND_INT && right.Kind == KIND_INT) {
        uint64_t a = static_cast<uint64_t>(left.Int), b = static_cast<uint64_t>(right.Int);
        switch (op) {
            case TK_PLUS: return PushInteger(in, Wrap(a + b)) ? 1 : 0;
            case TK_MINUS: return PushInteger(in, Wrap(a - b)) ? 1 : 0;
            case TK_ASTERISK: return PushInteger(in, Wrap(a * b)) ? 1 : 0;
            default: break;
        }
        if (right.Int == 0) return in.FailRun(ERR_DIVISION_BY_ZERO);
        // The one quotient outside the range wraps as the other operations do.
        if (right.Int == -1) return PushInteger(in, op == TK_SLASH ? Wrap(0 - a) : 0) ? 1 : 0;
        return PushInteger(in, op == TK_SLASH ? left.Int / right.Int : left.Int % right.Int) ? 1 : 0;
    }
    double a = left.Kind == KIND_INT ? static_cast<double>(left.Int) : left.Double;
    double b = right.Kind == KIND_INT ? static_cast<double>(right.Int) : right.Double;
    switch (op) {
        case TK_PLUS: return PushDouble(in, a + b) ? 1 : 0;
        case TK_MINUS: return PushDouble(in, a - b) ? 1 : 0;
        case TK_ASTERISK: return PushDouble(in, a * b) ? 1 : 0;
        case TK_SLASH: return PushDouble(in, a / b) ? 1 : 0;
        default: break;
    }
    // A remainder of doubles is the remainder of their integer parts.
    int64_t dividend = left.Kind == KIND_INT ? left.Int : TruncateToInt64(left.Double);
    int64_t divisor = right.Kind == KIND_INT ? right.Int : TruncateToInt64(right.Double);
    if (divisor == 0) return in.FailRun(ERR_DIVISION_BY_ZERO);
    return PushDouble(in, divisor == -1 ? 0.0 : static_cast<double>(dividend % divisor)) ? 1 : 0;
}

}  // namespace qarn
