// The expression forms of BETWEEN, IN, LIKE and NEAR, which evaluate to a boolean value record
// where a restriction cannot take them (under OR, in a select list, on joined rows), and the
// builtin functions LEFT, RIGHT, MID and TO_NUMBER. Each tests or reads a column of the
// current row; they decide as the restrictions of the same operators do, so a condition
// selects the same rows whichever handler runs it.
#include <algorithm>

#include "instance/instance.h"
#include "interp/interpreter.h"
#include "parser/opcodes.h"
#include "interp/row_access.h"
#include "interp/subselects.h"
#include "interp/value_view.h"
#include "util/error_messages.h"
#include "util/like_pattern.h"
#include "util/number_text.h"

namespace qarn {
namespace {

constexpr uint32_t kMaxListValues = 256;
constexpr uint32_t ERR_TOO_MANY_IN_VALUES = 168;

bool Comparable(uint32_t storageClass) {
    return storageClass == SC_INT64 || storageClass == SC_COUNTER || storageClass == SC_STRING ||
           storageClass == SC_DOUBLE;
}

// The tested column of the current row: false after an error; *row null when its slot has
// no current row.
bool TestedColumn(Interpreter& in, const TokenRecord* column, const StoredRow** row) {
    if (column == nullptr || column->Type != TK_IDENTIFIER || column->Descriptor == nullptr ||
        column->Column >= kMaxColumns)
        return in.Fail(ERR_INTERPRETER_OPERAND);
    *row = in.CurrentRowOf(*column);
    return true;
}

bool ColumnIsNull(const TokenRecord& column, const StoredRow* row) {
    return row == nullptr || RowIsNull(row, column.Column);
}

ValueView ColumnView(const TokenRecord& column, const StoredRow* row) {
    return ViewOfColumn(row, column.Column, Interpreter::FieldOffsetOf(column), Interpreter::StorageClassOf(column));
}

// An operand met by a column of the class: a value, a column of a current row or a scalar
// subselect. False after an error; *isNull for NULL.
bool OperandView(Interpreter& in, const TokenRecord* operand, uint32_t storageClass, ValueView* view, bool* isNull) {
    *isNull = false;
    if (operand == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    if (IsSubselectRecord(operand)) {
        const TokenRecord* value = nullptr;
        if (!in.ScalarSubselectValue(*operand, storageClass, &value)) return false;
        operand = value;
    }
    if (operand->Type == TK_IDENTIFIER) {
        if (operand->Descriptor == nullptr || operand->Column >= kMaxColumns) return in.Fail(ERR_INTERPRETER_OPERAND);
        const StoredRow* row = in.CurrentRowOf(*operand);
        uint32_t cls = Interpreter::StorageClassOf(*operand);
        *isNull = ColumnIsNull(*operand, row) || cls == SC_BLOB;
        if (!*isNull) *view = ColumnView(*operand, row);
        return true;
    }
    *isNull = operand->Type == TK_NULL;
    if (!*isNull) *view = ViewOfValue(*operand, storageClass);
    return true;
}

// A string result of a builtin in a temporary, or NULL for a null text.
bool PushTextOrNull(Interpreter& in, const char* text, uint32_t length) {
    if (text != nullptr) return in.PushText(text, length);
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return false;
    result->Type = TK_NULL;
    return in.PushValue(reinterpret_cast<uintptr_t>(result));
}

// The text of a builtin's column argument, null for NULL; false after an error.
bool ArgumentText(Interpreter& in, const TokenRecord* column, const char** text, uint32_t* length) {
    const StoredRow* row = nullptr;
    if (!TestedColumn(in, column, &row)) return false;
    if (Interpreter::StorageClassOf(*column) != SC_STRING) return in.Fail(ERR_INTERPRETER_OPERAND);
    *text = nullptr;
    *length = 0;
    if (!ColumnIsNull(*column, row)) *text = RowGetVarData(row, Interpreter::FieldOffsetOf(*column), length);
    return true;
}

// A builtin's count argument; false after an error.
bool ArgumentCount(Interpreter& in, const TokenRecord* value, int64_t* count) {
    if (value == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    *count = value->Type == TK_FLOAT_LITERAL ? TruncateToInt64(value->DoubleValue) : value->IntValue;
    return true;
}

// TO_NUMBER reads decimal numbers only, in every locale: after the blanks and a sign, a text
// that goes on with a letter ("inf", "nan") is no number and reads as 0.
double TextToNumber(const char* text, uint32_t length) {
    uint32_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < length && ((text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z')) return 0.0;
    return ParseDouble(text, static_cast<int32_t>(length < 0x7FFFFFFFu ? length : 0x7FFFFFFFu));
}

}  // namespace

int32_t Interpreter::OpInList(int32_t opcode) {
    const bool negated = opcode == OP_NOT_IN;
    // The values lie above the tested column, which ends the list.
    const TokenRecord* values[kMaxListValues];
    uint32_t count = 0;
    const TokenRecord* column = nullptr;
    while (StackTop != ValueStack) {
        auto* record = reinterpret_cast<const TokenRecord*>(PopValue());
        if (record == nullptr) break;
        if (record->Type == TK_IDENTIFIER) {
            column = record;
            break;
        }
        if (count == kMaxListValues) return FailRun(ERR_TOO_MANY_IN_VALUES);
        values[count++] = record;
    }
    const StoredRow* row = nullptr;
    if (!TestedColumn(*this, column, &row)) return 0;
    const uint32_t cls = StorageClassOf(*column);
    SubselectListHolder held;
    if (count > 0 && IsSubselectRecord(values[0])) {
        if (!FetchSubselectList(*values[0], cls, &held.List)) return 0;
        // No rows: NOT IN holds for every row, a NULL column's too, as the restriction keeps them.
        if (held.List.NoRows) return PushBoolean(negated) ? 1 : 0;
        count = held.List.Count;
        for (uint32_t i = 0; i < count; ++i) values[i] = &held.List.Values[i];
    }
    if (ColumnIsNull(*column, row) || !Comparable(cls)) return PushBoolean(false) ? 1 : 0;
    const ValueView tested = ColumnView(*column, row);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
        ValueView value;
        bool isNull;
        if (!OperandView(*this, values[i], cls, &value, &isNull)) return 0;
        // NULL equals no value: it neither makes IN true nor NOT IN false.
        found = !isNull && ViewHolds(tested, value, TK_EQ);
    }
    return PushBoolean(found != negated) ? 1 : 0;
}

int32_t Interpreter::OpBetween(int32_t opcode) {
    const bool negated = opcode == OP_NOT_BETWEEN;
    auto* high = reinterpret_cast<const TokenRecord*>(PopValue());
    auto* low = reinterpret_cast<const TokenRecord*>(PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(PopValue());
    const StoredRow* row = nullptr;
    if (!TestedColumn(*this, column, &row)) return 0;
    const uint32_t cls = StorageClassOf(*column);
    ValueView lo, hi;
    bool lowNull, highNull;
    if (!OperandView(*this, low, cls, &lo, &lowNull) || !OperandView(*this, high, cls, &hi, &highNull)) return 0;
    if (ColumnIsNull(*column, row) || lowNull || highNull || !Comparable(cls)) return PushBoolean(false) ? 1 : 0;
    // Bounds given the wrong way round mean the same range.
    if (OrderOfViews(lo, hi) == 1) std::swap(lo, hi);
    const ValueView value = ColumnView(*column, row);
    const bool inside = ViewHolds(value, lo, TK_GE) && ViewHolds(value, hi, TK_LE);
    const bool outside = ViewHolds(value, lo, TK_LT) || ViewHolds(value, hi, TK_GT);
    return PushBoolean(negated ? outside : inside) ? 1 : 0;
}

namespace {

// Whether column LIKE pattern, with or without the case of A-Z: 1 or 0; kUnknownMatch for a
// NULL column or pattern, or a column that holds no text; -1 after an error.
constexpr int32_t kUnknownMatch = 2;

int32_t MatchColumn(Interpreter& in, const TokenRecord* column, const TokenRecord* pattern, int32_t ignoreCase) {
    const StoredRow* row = nullptr;
    if (!TestedColumn(in, column, &row)) return -1;
    ValueView text;
    bool isNull;
    if (!OperandView(in, pattern, SC_STRING, &text, &isNull)) return -1;
    if (isNull || text.Kind != VIEW_TEXT || ColumnIsNull(*column, row) ||
        Interpreter::StorageClassOf(*column) != SC_STRING)
        return kUnknownMatch;
    // The pattern needs a terminator of its own: a literal's text runs on into the statement.
    TokenRecord* holder = in.TakeTemporary();
    if (holder == nullptr) return -1;
    const char* fixed = in.TemporaryText(holder, text.Text != nullptr ? text.Text : "", text.Text != nullptr ? text.Length : 0);
    if (fixed == nullptr) return -1;
    uint32_t length;
    const char* stored = RowGetVarData(row, Interpreter::FieldOffsetOf(*column), &length);
    return MatchLike(stored, fixed, ignoreCase) == 1 ? 1 : 0;
}

}  // namespace

int32_t Interpreter::OpLike(int32_t opcode) {
    auto* pattern = reinterpret_cast<const TokenRecord*>(PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(PopValue());
    const int32_t ignoreCase = OwnerInstance != nullptr ? OwnerInstance->GetIgnoreCaseOnLike() : 0;
    int32_t match = MatchColumn(*this, column, pattern, ignoreCase);
    if (match < 0) return 0;
    // A NULL column is neither LIKE nor NOT LIKE a pattern.
    return PushBoolean(match == (opcode == OP_NOT_LIKE ? 0 : 1)) ? 1 : 0;
}

int32_t Interpreter::OpNear() {
    auto* pattern = reinterpret_cast<const TokenRecord*>(PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(PopValue());
    // NEAR matches with the case of every letter, whatever the instance's LIKE setting.
    int32_t match = MatchColumn(*this, column, pattern, 0);
    if (match < 0) return 0;
    return PushBoolean(match == 1) ? 1 : 0;
}

namespace {

// LEFT and RIGHT: the first or the last n bytes of the column's text, all of a shorter one;
// NULL for a NULL column or n <= 0.
int32_t PushEdgeBytes(Interpreter& in, bool last) {
    auto* countRecord = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    int64_t n;
    const char* text;
    uint32_t length;
    if (!ArgumentCount(in, countRecord, &n) || !ArgumentText(in, column, &text, &length)) return 0;
    if (text == nullptr || n <= 0) return PushTextOrNull(in, nullptr, 0) ? 1 : 0;
    uint32_t taken = n < length ? static_cast<uint32_t>(n) : length;
    return PushTextOrNull(in, last ? text + (length - taken) : text, taken) ? 1 : 0;
}

}  // namespace

int32_t Interpreter::OpLeft() { return PushEdgeBytes(*this, false); }
int32_t Interpreter::OpRight() { return PushEdgeBytes(*this, true); }

int32_t Interpreter::OpMid() {
    auto* lengthRecord = reinterpret_cast<const TokenRecord*>(PopValue());
    auto* startRecord = reinterpret_cast<const TokenRecord*>(PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(PopValue());
    int64_t start, count;
    const char* text;
    uint32_t length;
    if (!ArgumentCount(*this, lengthRecord, &count) || !ArgumentCount(*this, startRecord, &start) ||
        !ArgumentText(*this, column, &text, &length))
        return 0;
    if (text == nullptr || start < 1 || count < 1 || start > length) return PushTextOrNull(*this, nullptr, 0) ? 1 : 0;
    const uint64_t rest = length - static_cast<uint64_t>(start) + 1;
    const uint32_t taken = static_cast<uint64_t>(count) < rest ? static_cast<uint32_t>(count) : static_cast<uint32_t>(rest);
    return PushTextOrNull(*this, text + (start - 1), taken) ? 1 : 0;
}

int32_t Interpreter::OpToNumber() {
    auto* column = reinterpret_cast<const TokenRecord*>(PopValue());
    const char* text;
    uint32_t length;
    if (!ArgumentText(*this, column, &text, &length)) return 0;
    TokenRecord* result = TakeTemporary();
    if (result == nullptr) return 0;
    if (text == nullptr) {
        result->Type = TK_NULL;
    } else {
        result->Type = TK_FLOAT_LITERAL;
        result->DoubleValue = TextToNumber(text, length);
        result->IntValue = TruncateToInt64(result->DoubleValue);
    }
    return PushValue(reinterpret_cast<uintptr_t>(result)) ? 1 : 0;
}

}  // namespace qarn
