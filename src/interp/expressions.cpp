// The expression forms of BETWEEN, IN, LIKE and NEAR, which evaluate to a boolean value record
// where a restriction cannot take them (under OR, in a select list, on joined rows), and the
// builtin functions. Each tests or reads a column of the current row; they decide as the
// restrictions of the same operators do, so a condition selects the same rows whichever
// handler runs it. The text builtins take a text column first and give NULL for a NULL one;
// those that only cut the text (LEFT, RIGHT, MID, LTRIM, RTRIM, SUBSTRING, REGEXP) give a view
// of the cut bytes in the row, and only those that make new bytes take a buffer.
#include "interp/expressions.h"

#include <algorithm>

#include "interp/interpreter.h"
#include "interp/number_records.h"
#include "parser/opcodes.h"
#include "interp/row_access.h"
#include "interp/subselects.h"
#include "interp/value_view.h"
#include "util/date_parse.h"
#include "util/error_messages.h"
#include "util/like_pattern.h"
#include "util/number_text.h"
#include "util/regex_match.h"
#include "util/strings.h"

namespace qarn {
namespace {

constexpr uint32_t kMaxListValues = 256;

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
        if (!ScalarSubselectValue(in, *operand, storageClass, &value)) return false;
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

// The result of a builtin that cuts its column's text: a view of the cut bytes in the row, or
// NULL for a null text.
bool PushCutOrNull(Interpreter& in, const char* text, uint32_t length) {
    if (text != nullptr) return in.PushTextView(text, length);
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

int32_t OpInList(Interpreter& in, int32_t opcode) {
    const bool negated = opcode == OP_NOT_IN;
    // The values lie above the tested column, which ends the list.
    const TokenRecord* values[kMaxListValues];
    uint32_t count = 0;
    const TokenRecord* column = nullptr;
    while (in.StackTop != in.ValueStack) {
        auto* record = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (record == nullptr) break;
        if (record->Type == TK_IDENTIFIER) {
            column = record;
            break;
        }
        if (count == kMaxListValues) return in.FailRun(ERR_TOO_MANY_IN_VALUES);
        values[count++] = record;
    }
    const StoredRow* row = nullptr;
    if (!TestedColumn(in, column, &row)) return 0;
    const uint32_t cls = Interpreter::StorageClassOf(*column);
    SubselectListHolder held;
    if (count > 0 && IsSubselectRecord(values[0])) {
        if (!FetchSubselectList(in, *values[0], cls, &held.List)) return 0;
        // No rows: NOT IN holds for every row, a NULL column's too, as the restriction keeps them.
        if (held.List.NoRows) return in.PushBoolean(negated) ? 1 : 0;
        count = held.List.Count;
        for (uint32_t i = 0; i < count; ++i) values[i] = &held.List.Values[i];
    }
    if (ColumnIsNull(*column, row) || !Comparable(cls)) return in.PushBoolean(false) ? 1 : 0;
    const ValueView tested = ColumnView(*column, row);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
        ValueView value;
        bool isNull;
        if (!OperandView(in, values[i], cls, &value, &isNull)) return 0;
        // NULL equals no value: it neither makes IN true nor NOT IN false.
        found = !isNull && ViewHolds(tested, value, TK_EQ);
    }
    return in.PushBoolean(found != negated) ? 1 : 0;
}

int32_t OpBetween(Interpreter& in, int32_t opcode) {
    const bool negated = opcode == OP_NOT_BETWEEN;
    auto* high = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* low = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    const StoredRow* row = nullptr;
    if (!TestedColumn(in, column, &row)) return 0;
    const uint32_t cls = Interpreter::StorageClassOf(*column);
    ValueView lo, hi;
    bool lowNull, highNull;
    if (!OperandView(in, low, cls, &lo, &lowNull) || !OperandView(in, high, cls, &hi, &highNull)) return 0;
    if (ColumnIsNull(*column, row) || lowNull || highNull || !Comparable(cls)) return in.PushBoolean(false) ? 1 : 0;
    // Bounds given the wrong way round mean the same range.
    if (OrderOfViews(lo, hi) == 1) std::swap(lo, hi);
    const ValueView value = ColumnView(*column, row);
    const bool inside = ViewHolds(value, lo, TK_GE) && ViewHolds(value, hi, TK_LE);
    const bool outside = ViewHolds(value, lo, TK_LT) || ViewHolds(value, hi, TK_GT);
    return in.PushBoolean(negated ? outside : inside) ? 1 : 0;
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

int32_t OpLike(Interpreter& in, int32_t opcode) {
    auto* pattern = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    const int32_t ignoreCase = in.Context.Settings.LikeIgnoreCase ? 1 : 0;
    int32_t match = MatchColumn(in, column, pattern, ignoreCase);
    if (match < 0) return 0;
    // A NULL column is neither LIKE nor NOT LIKE a pattern.
    return in.PushBoolean(match == (opcode == OP_NOT_LIKE ? 0 : 1)) ? 1 : 0;
}

int32_t OpNear(Interpreter& in) {
    auto* pattern = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    // NEAR matches with the case of every letter, whatever the instance's LIKE setting.
    int32_t match = MatchColumn(in, column, pattern, 0);
    if (match < 0) return 0;
    return in.PushBoolean(match == 1) ? 1 : 0;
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
    if (text == nullptr || n <= 0) return PushCutOrNull(in, nullptr, 0) ? 1 : 0;
    uint32_t taken = n < length ? static_cast<uint32_t>(n) : length;
    return PushCutOrNull(in, last ? text + (length - taken) : text, taken) ? 1 : 0;
}

}  // namespace

int32_t OpLeft(Interpreter& in) { return PushEdgeBytes(in, false); }
int32_t OpRight(Interpreter& in) { return PushEdgeBytes(in, true); }

int32_t OpMid(Interpreter& in) {
    auto* lengthRecord = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* startRecord = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    int64_t start, count;
    const char* text;
    uint32_t length;
    if (!ArgumentCount(in, lengthRecord, &count) || !ArgumentCount(in, startRecord, &start) ||
        !ArgumentText(in, column, &text, &length))
        return 0;
    if (text == nullptr || start < 1 || count < 1 || start > length) return PushCutOrNull(in, nullptr, 0) ? 1 : 0;
    const uint64_t rest = length - static_cast<uint64_t>(start) + 1;
    const uint32_t taken = static_cast<uint64_t>(count) < rest ? static_cast<uint32_t>(count) : static_cast<uint32_t>(rest);
    return PushCutOrNull(in, text + (start - 1), taken) ? 1 : 0;
}

int32_t OpToNumber(Interpreter& in) {
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    const char* text;
    uint32_t length;
    if (!ArgumentText(in, column, &text, &length)) return 0;
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return 0;
    if (text == nullptr) {
        result->Type = TK_NULL;
    } else {
        result->Type = TK_FLOAT_LITERAL;
        result->DoubleValue = TextToNumber(text, length);
        result->IntValue = TruncateToInt64(result->DoubleValue);
    }
    return in.PushValue(reinterpret_cast<uintptr_t>(result)) ? 1 : 0;
}

namespace {

bool PushInteger(Interpreter& in, int64_t value) {
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return false;
    SetInteger(result, value);
    return in.PushValue(reinterpret_cast<uintptr_t>(result));
}

bool PushNull(Interpreter& in) { return PushCutOrNull(in, nullptr, 0); }

// The one argument of a one-argument text builtin.
bool PopColumnText(Interpreter& in, const char** text, uint32_t* length) {
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    return ArgumentText(in, column, text, length);
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// LTRIM and RTRIM take blanks (space, tab, line ends) off one end.
int32_t PushTrimmed(Interpreter& in, bool atStart) {
    const char* text;
    uint32_t length;
    if (!PopColumnText(in, &text, &length)) return 0;
    if (text == nullptr) return PushNull(in) ? 1 : 0;
    if (atStart) {
        while (length > 0 && IsBlank(*text)) ++text, --length;
    } else {
        while (length > 0 && IsBlank(text[length - 1])) --length;
    }
    return in.PushTextView(text, length) ? 1 : 0;
}

// UPPER and LOWER change the ASCII letters only: bytes of multi-byte characters stay as they are.
int32_t PushCaseMapped(Interpreter& in, bool upper) {
    const char* text;
    uint32_t length;
    if (!PopColumnText(in, &text, &length)) return 0;
    if (text == nullptr) return PushNull(in) ? 1 : 0;
    TokenRecord* result = in.TakeTemporary();
    if (result == nullptr) return 0;
    char* mapped = in.TemporaryText(result, text, length);
    if (mapped == nullptr) return 0;
    result->Type = TK_STRING_LITERAL;
    result->Text = mapped;
    result->Length = length;
    for (uint32_t i = 0; i < length; ++i) mapped[i] = upper ? AsciiToUpper(mapped[i]) : AsciiToLower(mapped[i]);
    return in.PushValue(reinterpret_cast<uintptr_t>(result)) ? 1 : 0;
}

// The text argument after the column: a literal, or NULL.
bool ArgumentLiteral(Interpreter& in, const TokenRecord* value, const char** text, uint32_t* length) {
    if (value == nullptr) return in.Fail(ERR_INTERPRETER_OPERAND);
    *text = nullptr;
    *length = 0;
    if (value->Type == TK_NULL) return true;
    if (value->Type != TK_STRING_LITERAL) return in.Fail(ERR_INTERPRETER_OPERAND);
    *text = value->Text != nullptr ? value->Text : "";
    *length = value->Text != nullptr ? value->Length : 0;
    return true;
}

// The first place of the needle in the text, 1-based; 0 when it is not there. An empty needle
// stands at the start.
uint32_t FindBytes(const char* text, uint32_t length, const char* needle, uint32_t needleLength) {
    if (needleLength == 0) return 1;
    for (uint32_t i = 0; i + needleLength <= length; ++i)
        if (text[i] == needle[0] && std::equal(needle, needle + needleLength, text + i)) return i + 1;
    return 0;
}

// The column and the second argument of a two-argument builtin; false after an error, with
// `text` null when either is NULL.
bool TwoArguments(Interpreter& in, const char** text, uint32_t* length, const char** second, uint32_t* secondLength) {
    auto* literal = reinterpret_cast<const TokenRecord*>(in.PopValue());
    auto* column = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (!ArgumentLiteral(in, literal, second, secondLength) || !ArgumentText(in, column, text, length)) return false;
    if (*second == nullptr) *text = nullptr;
    return true;
}

// REGEXP and REGINDEX: the leftmost, longest match of the pattern in the column's text.
int32_t PushRegexMatch(Interpreter& in, bool position) {
    const char *text, *pattern;
    uint32_t length, patternLength;
    if (!TwoArguments(in, &text, &length, &pattern, &patternLength)) return 0;
    if (text == nullptr) return PushNull(in) ? 1 : 0;
    RegexProgram program;
    if (!CompileRegex(pattern, patternLength, &program)) return in.Fail(ERR_REGEX_PATTERN) ? 1 : 0;
    uint32_t start = 0, matched = 0;
    const bool found = FindRegex(program, text, length, &start, &matched);
    if (position) return PushInteger(in, found ? int64_t{start} + 1 : 0) ? 1 : 0;
    if (!found) return PushNull(in) ? 1 : 0;
    return in.PushTextView(text + start, matched) ? 1 : 0;
}

}  // namespace

int32_t OpLtrim(Interpreter& in) { return PushTrimmed(in, true); }
int32_t OpRtrim(Interpreter& in) { return PushTrimmed(in, false); }
int32_t OpUpper(Interpreter& in) { return PushCaseMapped(in, true); }
int32_t OpLower(Interpreter& in) { return PushCaseMapped(in, false); }

// TO_DATE reads the text as a date in the instance's input order and gives its tick count, the
// value a DATE column holds; a text that is no date stops the statement with the reader's error.
int32_t OpToDate(Interpreter& in) {
    const char* text;
    uint32_t length;
    if (!PopColumnText(in, &text, &length)) return 0;
    if (text == nullptr) return PushNull(in) ? 1 : 0;
    DateTimeText scratch;
    int32_t error = 0;
    const int32_t order = in.Context.Settings.InputDateOrder;
    const DateTimeTicks ticks = ParseDate(&scratch, text, static_cast<int32_t>(std::min<uint32_t>(length, 0x7FFFFFFF)), order, &error);
    if (ticks == INVALID_TICKS)
        return in.Fail(error != 0 ? static_cast<uint32_t>(error) : uint32_t{ERR_DATE_VALUE}) ? 1 : 0;
    return PushInteger(in, static_cast<int64_t>(ticks)) ? 1 : 0;
}

// NCHAR counts characters of UTF-8 text: every byte that does not continue a character.
int32_t OpNchar(Interpreter& in) {
    const char* text;
    uint32_t length;
    if (!PopColumnText(in, &text, &length)) return 0;
    if (text == nullptr) return PushNull(in) ? 1 : 0;
    int64_t count = 0;
    for (uint32_t i = 0; i < length; ++i)
        if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++count;
    return PushInteger(in, count) ? 1 : 0;
}

// SUBSTRING gives the column's text from the first place of the second text on, NULL when it
// does not occur; CHARINDEX gives that place, 1-based, or 0.
int32_t OpSubstring(Interpreter& in) {
    const char *text, *needle;
    uint32_t length, needleLength;
    if (!TwoArguments(in, &text, &length, &needle, &needleLength)) return 0;
    const uint32_t place = text != nullptr ? FindBytes(text, length, needle, needleLength) : 0;
    if (place == 0) return PushNull(in) ? 1 : 0;
    return in.PushTextView(text + place - 1, length - (place - 1)) ? 1 : 0;
}

int32_t OpCharindex(Interpreter& in) {
    const char *text, *needle;
    uint32_t length, needleLength;
    if (!TwoArguments(in, &text, &length, &needle, &needleLength)) return 0;
    if (text == nullptr) return PushNull(in) ? 1 : 0;
    return PushInteger(in, FindBytes(text, length, needle, needleLength)) ? 1 : 0;
}

int32_t OpRegexp(Interpreter& in) { return PushRegexMatch(in, false); }
int32_t OpRegindex(Interpreter& in) { return PushRegexMatch(in, true); }

}  // namespace qarn
