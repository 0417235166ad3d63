// Term typing: the operands of a term checked against each other, literals converted to the
// type of the column they meet (date and time texts into ticks), placeholders typed and
// registered in the order a prepared statement binds them, and comparisons turned so that the
// column stands on the left. Operands trade places in the program's words, never in their
// records, so a registered placeholder stays the record its "?" binds.
#include <cmath>
#include <initializer_list>

#include "builder/code_builder.h"
#include "builder/operands.h"
#include "builder/sql/access_path.h"
#include "builder/term_types.h"
#include "builder/type_families.h"
#include "builder/xml_operands.h"
#include "builder/xquery/xquery_values.h"
#include "parser/opcode_table.h"
#include "storage/table_model.h"
#include "util/date_parse.h"
#include "util/error_list.h"
#include "util/regex_match.h"

namespace qarn {

// The parts of CheckCompareTypes.
static int32_t CheckColumnPairTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other);
// The store flag decides what a float literal met by an integer column becomes: when set it is cut
// to the integer toward zero, when clear it stays a number and the term is marked to compare by
// value.
static int32_t CheckColumnValueTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other, WhereTerm& term, bool store);
static int32_t CheckValuePairTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other);
// Rewrites a text literal as the integer ticks of the given date, time or date-time type, failing
// with the parser's error code when the text does not parse.
static int32_t TextToTicks(CodeBuilder& b, TokenRecord* literal, int32_t type);
// The parts of CheckTermTypes.
static int32_t CheckInListTypes(CodeBuilder& b, WhereTerm& term);
static int32_t CheckBetweenTypes(CodeBuilder& b, WhereTerm& term);
// Besides checking the operands, sets term.ValueKind to the kind of value the operation produces.
static int32_t CheckArithmeticTypes(CodeBuilder& b, WhereTerm& term, uintptr_t op);
static int32_t CheckFunctionTypes(CodeBuilder& b, uintptr_t op);

namespace {

// A regular expression is a literal, so a pattern that cannot run is refused with the statement.
bool PatternCompiles(const TokenRecord& pattern) {
    // The compiled program is local and only whether compiling succeeds is used; a record without
    // text is compiled as the empty pattern of length 0.
    RegexProgram program;
    return CompileRegex(pattern.Text != nullptr ? pattern.Text : "", pattern.Text != nullptr ? pattern.Length : 0,
                        &program);
}

// Mirrors a comparison so that its operands may trade places.
uintptr_t Mirrored(uintptr_t op) {
    // Only the four ordering comparisons change when the operands swap, so "5 < a" becomes "a >
    // 5"; equality, inequality and every other word read the same both ways and come back as they
    // are.
    switch (op) {
        case OP_LT: return OP_GT;
        case OP_GT: return OP_LT;
        case OP_LE: return OP_GE;
        case OP_GE: return OP_LE;
        default: return op;
    }
}

// DoubleValue is set alongside IntValue, so code reading either field of the record sees the same
// number.
void MakeInteger(TokenRecord* t, int64_t v) {
    t->Type = TK_INTEGER_LITERAL;
    t->IntValue = v;
    t->DoubleValue = static_cast<double>(v);
}

// Only Type and DoubleValue change; IntValue keeps whatever it held before.
void MakeFloat(TokenRecord* t, double v) {
    t->Type = TK_FLOAT_LITERAL;
    t->DoubleValue = v;
}

// The truth value is kept as 0 or 1 in IntValue.
void MakeBoolean(TokenRecord* t, bool v) {
    t->Type = TK_BOOLEAN_LITERAL;
    t->IntValue = v ? 1 : 0;
}

// The integer a float stands for exactly, when it has one.
bool ExactInteger(double d, int64_t& out) {
    // The test is written negated so NaN fails it too; the upper bound is exclusive because 2^63
    // has no int64 while -2^63 does. So 3.0 gives 3, 3.5 fails the trunc test, and 1e19 fails the
    // range test.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    if (std::trunc(d) != d) return false;
    out = static_cast<int64_t>(d);
    return true;
}

// Saturates instead of overflowing: NaN and anything below -2^63 give INT64_MIN, 2^63 and above
// give INT64_MAX, and in range the cast cuts toward zero, so -2.7 gives -2.
int64_t Truncated(double d) {
    if (!(d >= -9223372036854775808.0)) return INT64_MIN;
    if (!(d < 9223372036854775808.0)) return INT64_MAX;
    return static_cast<int64_t>(d);
}

}  // namespace

// A node operand is TK_XML_NODE unless it is a LET variable with a value table, whose first
// column's keyword is used; a column of a known table inside both bounds takes the table's
// keyword; anything else, literals included, falls back to DeclaredType.
int32_t ColumnTypeKeyword(const TokenRecord* column) {
    const TableDescriptor* table = column->Descriptor;
    if (IsNodeOperand(column)) {
        // A LET variable's value is the one its value table holds.
        if ((column->Flags & TF_LET_VARIABLE) && column->LetTable != nullptr)
            return column->LetTable->TypeKeywords[0];
        return TK_XML_NODE;
    }
    if (table != nullptr && column->Column < table->ColumnCount && column->Column < kMaxColumns)
        return table->TypeKeywords[column->Column];
    return column->DeclaredType;
}

// The flags are tested in a fixed order and the first match wins, so aggregates outrank path
// functions: a node carrying both TF_AGG_COUNT and TF_PATH_TEXT reads as TK_INT. A node with no
// function flag stays TK_XML_NODE.
int32_t GetXmlColumnSqlType(const TokenRecord* operand) {
    uint32_t f = operand->Flags;
    if (f & (TF_AGG_MIN | TF_AGG_MAX | TF_AGG_AVG | TF_AGG_SUM)) return TK_DOUBLE;
    if (f & TF_AGG_COUNT) return TK_INT;
    if (f & TF_LET_VARIABLE) return TK_NODE_LIST;
    if (f & (TF_PATH_TEXT | TF_PATH_NAME)) return TK_VARCHAR;
    if (f & TF_PATH_BOOL) return TK_BOOL;
    if (f & (TF_PATH_NUMBER | TF_PATH_NODE | TF_PATH_POSITION | TF_LAST_IN_PREDICATE)) return TK_INT;
    if (f & TF_PATH_DATE) return TK_DATE;
    if (f & TF_PATH_TIME) return TK_TIME;
    if (f & TF_PATH_DATETIME) return TK_DATETIME;
    if (f & TF_PATH_REAL) return TK_DOUBLE;
    return TK_XML_NODE;
}

// Mirrors GetXmlColumnSqlType in storage classes: date, time and date-time paths hold ticks and so
// read as SC_INT64, and a LET variable takes its value table's first storage class.
int32_t GetOperandValueKind(const TokenRecord* operand) {
    const TableDescriptor* table = operand->Descriptor;
    if (IsNodeOperand(operand)) {
        uint32_t f = operand->Flags;
        if (f & (TF_AGG_MIN | TF_AGG_MAX | TF_AGG_AVG | TF_AGG_SUM)) return SC_DOUBLE;
        if (f & TF_AGG_COUNT) return SC_INT64;
        if ((f & TF_LET_VARIABLE) && operand->LetTable != nullptr)
            return static_cast<int32_t>(operand->LetTable->StorageClasses[0]);
        if (f & (TF_PATH_TEXT | TF_PATH_NAME)) return SC_STRING;
        if (f & TF_PATH_BOOL) return SC_BOOL;
        if (f & (TF_PATH_NUMBER | TF_PATH_DATE | TF_PATH_TIME | TF_PATH_DATETIME |
                 TF_PATH_POSITION | TF_LAST_IN_PREDICATE))
            return SC_INT64;
        if (f & TF_PATH_REAL) return SC_DOUBLE;
        return TK_XML_NODE;
    }
    if (table != nullptr && operand->Column < table->ColumnCount && operand->Column < kMaxColumns)
        return static_cast<int32_t>(table->StorageClasses[operand->Column]);
    return StorageClassOfFamily(FamilyOf(operand->DeclaredType));
}

// The test is not symmetric: a keyword for a outside the checked range or of unknown family
// matches any b. Text goes with text or an XML node, integer and float mix freely (INT against
// DOUBLE gives 1), and any other family must equal b's (TEXT against INT gives 0).
int32_t AreSqlTypesCompatible(int32_t a, int32_t b) {
    TypeFamily fa = FamilyOf(a);
    if (a < -163 || a > -47 || fa == FAMILY_UNKNOWN) return 1;
    TypeFamily fb = FamilyOf(b);
    auto numeric = [](TypeFamily f) { return f == FAMILY_INTEGER || f == FAMILY_FLOAT; };
    if (fa == FAMILY_TEXT) return fb == FAMILY_TEXT || b == TK_XML_NODE;
    if (numeric(fa)) return numeric(fb);
    return fa == fb;
}

// The column, when there is one, always arrives as a, so the two later parts can treat a as the
// side whose type rules.
int32_t CheckCompareTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other, WhereTerm& term, bool store) {
    if (IsColumn(a) && IsColumn(other)) return CheckColumnPairTypes(b, a, other);
    if (IsColumn(a)) return CheckColumnValueTypes(b, a, other, term, store);
    return CheckValuePairTypes(b, a, other);
}

// Two columns: SQL types that go together, or a node read as the value type its path asks.
static int32_t CheckColumnPairTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other) {
    int32_t ta = ColumnTypeKeyword(a), tb = ColumnTypeKeyword(other);
    // Two plain SQL columns: an aggregate flag on either is refused, since only node operands fold
    // aggregates here.
    if (ta != TK_XML_NODE && tb != TK_XML_NODE) {
        if ((a->Flags | other->Flags) & TF_AGGREGATES) return b.Fail(ERR_AGGREGATE_ON_SCALAR);
        if (!AreSqlTypesCompatible(ta, tb)) return b.Fail(ERR_COLUMN_TYPES_MISMATCH);
        return 1;
    }
    // A node of an XML table is compared as the value type its path reads.
    if (ta == TK_XML_NODE) ta = GetXmlColumnSqlType(a);
    if (tb == TK_XML_NODE) tb = GetXmlColumnSqlType(other);
    // ColumnTypeKeyword is asked again because ta and tb have just been replaced; an aggregate is
    // let through only on a side that is a node.
    if ((ColumnTypeKeyword(a) != TK_XML_NODE && (a->Flags & TF_AGGREGATES)) ||
        (ColumnTypeKeyword(other) != TK_XML_NODE && (other->Flags & TF_AGGREGATES)))
        return b.Fail(ERR_AGGREGATE_ON_SCALAR);
    // A LET variable reads as a node list, which no scalar comparison takes.
    if (ta == TK_NODE_LIST || tb == TK_NODE_LIST) return b.Fail(ERR_SEQUENCE_COMPARE_UNSUPPORTED);
    if (!AreSqlTypesCompatible(ta, tb)) return b.Fail(ERR_VARIABLE_TYPES_MISMATCH);
    // After the check passes, each side that was a node gets TK_CHAR as its declared type.
    for (TokenRecord* side : {a, other})
        if (ColumnTypeKeyword(side) == TK_XML_NODE) side->DeclaredType = TK_CHAR;
    return 1;
}

// A column and a value: the literal converted to the column's type, a placeholder typed and
// registered, a node path given the final function the literal's kind asks.
static int32_t CheckColumnValueTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other, WhereTerm& term, bool store) {
    // Taken before the NULL and subselect return below, because a node path still needs a declared
    // type for reading the subselect's value.
    if (IsSubselect(other) && ColumnTypeKeyword(a) == TK_XML_NODE) {
        // No literal tells the kind: the subselect's value is read as the path's final
        // function asks, as text without one.
        int32_t type = FinalFunctionValueType(a->Flags);
        a->DeclaredType = type != 0 ? type : XV_TEXT;
        return 1;
    }
    // NULL and subselect values carry no literal to convert, so nothing further is checked.
    if (other->Type == TK_NULL || IsSubselect(other)) return 1;
    int32_t type = ColumnTypeKeyword(a);
    TypeFamily family = FamilyOf(type);
    // Each branch below types a placeholder after the column's family and registers it, so
    // placeholders are registered in the order their comparisons are checked.
    bool placeholder = other->Type == TK_PLACEHOLDER;
    switch (family) {
        case FAMILY_BINARY: return b.Fail(ERR_BLOB_IN_COMPARE);
        case FAMILY_TEXT:
            if (placeholder) {
                other->Type = TK_STRING_LITERAL;
                other->Text = nullptr;
                other->Length = 0;
                b.RegisterPlaceholder(other);
                return 1;
            }
            if (other->Type != TK_STRING_LITERAL) return b.Fail(ERR_SET_VALUE_MISMATCH);
            // A CHAR or CHARACTER column with a declared size refuses a longer literal: against
            // CHAR(4), 'abcde' has length 5 and fails, while kUnsizedText lifts the limit.
            if ((type == TK_CHAR || type == TK_CHARACTER) && a->Descriptor != nullptr &&
                a->Column < kMaxColumns) {
                uint32_t size = a->Descriptor->DeclaredSizes[a->Column];
                if (size != kUnsizedText && other->Length > size) return b.Fail(ERR_INSERT_TEXT_TRUNCATED);
            }
            return 1;
        case FAMILY_NODE_LIST: return b.Fail(ERR_NODE_LIST_WITH_SCALAR);
        case FAMILY_XML_NODE: {
            if (placeholder) {
                other->Type = TK_XML_NODE;
                other->DeclaredType = TK_XML_NODE;
                other->IntValue = 0;
                b.RegisterPlaceholder(other);
                return 1;
            }
            // A date, time or date-time path compares ticks, so its text constant becomes
            // them as for a column of that type; any other node is read as the literal's
            // kind of value.
            if (other->Type == TK_STRING_LITERAL && (a->Flags & (TF_PATH_DATE | TF_PATH_TIME | TF_PATH_DATETIME)))
                return TextToTicks(b, other, (a->Flags & TF_PATH_DATE)   ? TK_DATE
                               : (a->Flags & TF_PATH_TIME) ? TK_TIME
                                                           : TK_DATETIME);
            // The literal's kind picks the node's declared type and the final function that reads
            // it: true gives SC_BOOL and TF_PATH_BOOL, 2.5 gives SC_DOUBLE and TF_PATH_REAL, 7
            // gives SC_INT64 and TF_PATH_NUMBER, and text gives SC_STRING and TF_PATH_TEXT.
            uint32_t function;
            if (other->Type == TK_BOOLEAN_LITERAL) {
                a->DeclaredType = SC_BOOL;
                function = TF_PATH_BOOL;
            } else if (other->Type == TK_FLOAT_LITERAL) {
                a->DeclaredType = SC_DOUBLE;
                function = TF_PATH_REAL;
            } else if (other->Type == TK_INTEGER_LITERAL) {
                a->DeclaredType = SC_INT64;
                function = TF_PATH_NUMBER;
            } else {
                a->DeclaredType = SC_STRING;
                function = TF_PATH_TEXT;
            }
            // An aggregate keeps its own final function, which decides what it counts:
            // one added here would make count() pass over the nodes without a value. The
            // literal's kind is the kind a sum without a function of its own is taken in.
            if (!(a->Flags & TF_AGGREGATES)) a->Flags |= function;
            return 1;
        }
        case FAMILY_BOOLEAN:
            // A placeholder starts as false; a number counts as true when nonzero, so 2.5 becomes
            // true and 0 becomes false.
            if (placeholder) MakeBoolean(other, false);
            else if (other->Type == TK_FLOAT_LITERAL) MakeBoolean(other, other->DoubleValue != 0.0);
            else if (other->Type == TK_INTEGER_LITERAL) MakeBoolean(other, other->IntValue != 0);
            else if (other->Type != TK_BOOLEAN_LITERAL) return b.Fail(ERR_SET_VALUE_MISMATCH);
            break;
        // A float with an exact integer becomes it (3.0 becomes 3); otherwise 3.5 becomes 3 when
        // the term stores a value, and stays 3.5, compared by value, when it only compares.
        case FAMILY_INTEGER:
            if (placeholder) {
                MakeInteger(other, 0);
            } else if (other->Type == TK_BOOLEAN_LITERAL) {
                MakeInteger(other, other->IntValue);
            } else if (other->Type == TK_FLOAT_LITERAL) {
                int64_t exact;
                if (ExactInteger(other->DoubleValue, exact)) {
                    MakeInteger(other, exact);
                } else if (store) {
                    MakeInteger(other, Truncated(other->DoubleValue));
                } else {
                    // A fraction equals no stored integer and lies between two of them:
                    // the term compares it as a number, never as a truncated key.
                    other->Flags |= TF_COMPUTED;
                    term.CompareByValue = 1;
                }
            } else if (other->Type != TK_INTEGER_LITERAL) {
                return b.Fail(ERR_SET_VALUE_MISMATCH);
            }
            break;
        case FAMILY_FLOAT:
            // Returns at once after registering, so this family never reaches the shared
            // registration at the end of the switch.
            if (placeholder) {
                MakeFloat(other, 0.0);
                b.RegisterPlaceholder(other);
                return 1;
            }
            // A boolean or integer literal becomes a float of its IntValue, so true becomes 1.0
            // and 7 becomes 7.0.
            if (other->Type == TK_BOOLEAN_LITERAL || other->Type == TK_INTEGER_LITERAL)
                MakeFloat(other, static_cast<double>(other->IntValue));
            else if (other->Type != TK_FLOAT_LITERAL) return b.Fail(ERR_SET_VALUE_MISMATCH);
            return 1;
        case FAMILY_DATE_TIME:
            // The placeholder becomes integer 0 that keeps the column's date or time type, so the
            // value bound later can be read as ticks of that type.
            if (placeholder) {
                MakeInteger(other, 0);
                other->DeclaredType = type;
            } else if (other->Type == TK_STRING_LITERAL) {
                if (!TextToTicks(b, other, type)) return 0;
            } else if (other->Type != TK_INTEGER_LITERAL) {
                return b.Fail(ERR_SET_VALUE_MISMATCH);
            }
            break;
        default: return b.Fail(ERR_COLUMN_TYPE_UNKNOWN);
    }
    // Reached only by the boolean, integer and date-time families, whose placeholders are
    // registered here after being typed.
    if (placeholder) b.RegisterPlaceholder(other);
    return 1;
}

// Neither is a column.
static int32_t CheckValuePairTypes(CodeBuilder& b, TokenRecord* a, TokenRecord* other) {
    if (IsSubselect(a) || IsSubselect(other)) return 1;
    // Reached when neither side is a column, so a placeholder would have no column to take a type
    // from.
    if (a->Type == TK_PLACEHOLDER || other->Type == TK_PLACEHOLDER) return b.Fail(ERR_CONST_COMPARE_ON_PREPARED);
    // a's type rules, and other is rewritten to match it; the one exception is an integer against
    // an inexact float, where a is the side that turns into a float.
    switch (a->Type) {
        case TK_BOOLEAN_LITERAL:
            if (other->Type == TK_FLOAT_LITERAL) MakeBoolean(other, other->DoubleValue != 0.0);
            else if (other->Type == TK_INTEGER_LITERAL) MakeBoolean(other, other->IntValue != 0);
            else if (other->Type != TK_BOOLEAN_LITERAL) return b.Fail(ERR_SET_VALUE_MISMATCH);
            return 1;
        case TK_FLOAT_LITERAL:
            // The two ifs follow each other without an else on purpose: a boolean first becomes an
            // integer, which the next test then turns into a float, so true becomes 1 and then
            // 1.0.
            if (other->Type == TK_BOOLEAN_LITERAL) MakeInteger(other, other->IntValue);
            if (other->Type == TK_INTEGER_LITERAL) MakeFloat(other, static_cast<double>(other->IntValue));
            else if (other->Type != TK_FLOAT_LITERAL) return b.Fail(ERR_SET_VALUE_MISMATCH);
            return 1;
        case TK_INTEGER_LITERAL:
            if (other->Type == TK_BOOLEAN_LITERAL) {
                MakeInteger(other, other->IntValue);
            } else if (other->Type == TK_FLOAT_LITERAL) {
                int64_t exact;
                // 2 against 2.0 rewrites the float as 2; 2 against 2.5 leaves 2.5 and turns a into
                // 2.0.
                if (ExactInteger(other->DoubleValue, exact)) MakeInteger(other, exact);
                else MakeFloat(a, static_cast<double>(a->IntValue));  // both as numbers
            } else if (other->Type != TK_INTEGER_LITERAL) {
                return b.Fail(ERR_SET_VALUE_MISMATCH);
            }
            return 1;
        // Text compares only with text.
        case TK_STRING_LITERAL: return other->Type == TK_STRING_LITERAL ? 1 : b.Fail(ERR_SET_VALUE_MISMATCH);
        default: return b.Fail(ERR_COLUMN_TYPE_UNKNOWN);
    }
}

    // A date, time or date-time text as the ticks it stands for, read in the input order.
static int32_t TextToTicks(CodeBuilder& b, TokenRecord* literal, int32_t type) {
    DateTimeText scratch;
    int32_t error = 0;
    int32_t length = static_cast<int32_t>(literal->Length);
    // The configured input date order tells the date and date-time parsers how to read day, month
    // and year; the time parser takes no order.
    const int32_t order = b.Context.Settings.InputDateOrder;
    DateTimeTicks ticks = type == TK_TIME       ? ParseTime(&scratch, literal->Text, length, &error)
                          : type == TK_DATETIME ? ParseDateTime(&scratch, literal->Text, length, order, &error)
                                                : ParseDate(&scratch, literal->Text, length, order, &error);
    if (error != 0) return b.Fail(error);
    // The ticks replace the text as an integer literal, and DeclaredType remembers which of the
    // three types they count in.
    MakeInteger(literal, ticks);
    literal->DeclaredType = type;
    return 1;
}

// A comparison word: the right operand R and the left L are on the stack.
int32_t CheckComparison(CodeBuilder& b, uintptr_t* opWord, WhereTerm& term, bool store) {
    uintptr_t op = *opWord;
    uintptr_t* rWord;
    uintptr_t* lWord;
    // The right operand is popped first because it was pushed last; a failed pop ends the check
    // with 0.
    TokenRecord* r = b.OptStackPop(&rWord);
    if (r == nullptr) return 0;
    TokenRecord* l = b.OptStackPop(&lWord);
    if (l == nullptr) return 0;
    // LIKE needs a column on the left that is not the result of arithmetic.
    if (op == OP_LIKE || op == OP_NOT_LIKE) {
        if (!IsColumn(l)) return b.Fail(ERR_LIKE_NEEDS_COLUMN);
        if (l->Flags & TF_COMPUTED) return b.Fail(ERR_ARITHMETIC_IN_PREDICATE);
    }
    // NEAR needs the same of its left column, and a column whose index kind reads 1 is refused as
    // having no index it can use.
    if (op == OP_NEAR) {
        if (!IsColumn(l)) return b.Fail(ERR_NEAR_NEEDS_COLUMN);
        if (GetColumnIndexKind(l->Column, l->Descriptor) == 1) return b.Fail(ERR_NEAR_NEEDS_INDEX);
        if (l->Flags & TF_COMPUTED) return b.Fail(ERR_ARITHMETIC_IN_PREDICATE);
    }
    // A column on the right is checked as the ruling side against the left.
    if (IsColumn(r)) {
        if (!CheckCompareTypes(b, r, l, term, store)) return 0;
        bool plain = !((l->Flags | r->Flags) & (TF_COMPUTED | TF_NODE_LIST));
        // The words swap only when neither side is computed or a node list, the left is not a
        // column with a slot of its own, and both words are known. Example: "5 < a" leaves the
        // words as a, 5 and OP_GT, so the column stands first.
        if (plain && !(IsColumn(l) && l->Slot >= 0) && lWord != nullptr && rWord != nullptr) {
            // The words trade places; the records stay where registrations point.
            *lWord = reinterpret_cast<uintptr_t>(r);
            *rWord = reinterpret_cast<uintptr_t>(l);
            *opWord = Mirrored(op);
            TokenRecord* t = l;
            l = r;
            r = t;
        }
    } else if (IsColumn(l)) {
        if (!CheckCompareTypes(b, l, r, term, store)) return 0;
    } else if (l->Type == TK_PLACEHOLDER || r->Type == TK_PLACEHOLDER) {
        return b.Fail(ERR_CONST_COMPARE_ON_PREPARED);
    }
    // The result stands for the comparison on the stack: a copy of the column record when there is
    // one, so outer operators still see a column, and a boolean literal otherwise.
    TokenRecord* result = b.NewSynthetic();
    if (result == nullptr) return 0;
    if (IsColumn(l) || IsColumn(r)) {
        *result = IsColumn(l) ? *l : *r;
    } else {
        result->Type = TK_BOOLEAN_LITERAL;
    }
    return b.OptStackPush(result);
}

// Runs the term's words over a simulated operand stack: each operand is pushed and each operator
// pops its operands and pushes a synthetic result, checking and converting types as it goes. The
// stack and synthetic records are reset first so each term starts with none, and inWhere refuses
// aggregates.
int32_t CheckTermTypes(CodeBuilder& b, WhereTerm& term, int32_t inWhere) {
    b.StackTop = 0;
    b.SyntheticUsed = 0;
    term.CompareByValue = 0;
    term.ValueKind = 0;
    for (uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        uintptr_t op = *w;
        // A literal operand marker is also followed by its record word, so it is read like a push.
        if (op == OP_PUSH || op == MK_LITERAL_OPERAND) {
            ++w;
            TokenRecord* t = reinterpret_cast<TokenRecord*>(*w);
            // A WHERE aggregate folds into its column's flags; it has no rows to count there.
            if (inWhere && IsColumn(t) && (t->Flags & (TF_AGGREGATES | TF_AGG_DISTINCT)) &&
                !IsNodeOperand(t))
                return b.Fail(ERR_AGGREGATE_IN_WHERE);
            if (IsColumn(t)) NoteLetOperand(b, t);
            // The push keeps w, the address of the record's word, which lets CheckComparison swap
            // operands in the program.
            if (!b.OptStackPush(t, w)) return 0;
            continue;
        }
        switch (op) {
            case OP_IN: case OP_NOT_IN:
                if (!CheckInListTypes(b, term)) return 0;
                break;
            case OP_EXISTS: case OP_NOT_EXISTS: {
                if (b.OptStackPop() == nullptr) return 0;
                TokenRecord* result = b.NewSynthetic();
                if (result == nullptr) return 0;
                result->Type = TK_BOOLEAN_LITERAL;
                if (!b.OptStackPush(result)) return 0;
                break;
            }
            case OP_BETWEEN: case OP_NOT_BETWEEN:
                if (!CheckBetweenTypes(b, term)) return 0;
                break;
            case OP_IDENTICAL: case OP_NOT_IDENTICAL: {
                *w = op == OP_IDENTICAL ? OP_EQ : OP_NE;
                if (b.StackTop < 2) return b.Fail(ERR_OPTIMIZER_STACK_UNDERFLOW);
                b.OperandStack[b.StackTop - 1]->Flags |= TF_PATH_NODE;
                b.OperandStack[b.StackTop - 2]->Flags |= TF_PATH_NODE;
                if (!CheckComparison(b, w, term, false)) return 0;
                break;
            }
            case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD:
                if (!CheckArithmeticTypes(b, term, op)) return 0;
                break;
            // These words leave the stack as it is.
            case OP_ALL: case OP_ANY: case OP_SOME:
                break;
            // NOT pops one operand and the others pop two; each pushes one boolean result.
            case OP_AND: case OP_OR: case OP_CONCAT: case OP_NOT: {
                if (b.OptStackPop() == nullptr) return 0;
                if (op != OP_NOT && b.OptStackPop() == nullptr) return 0;
                term.ValueKind = SC_STRING;
                TokenRecord* result = b.NewSynthetic();
                if (result == nullptr) return 0;
                result->Type = TK_BOOLEAN_LITERAL;
                if (!b.OptStackPush(result)) return 0;
                break;
            }
            // Aggregates are refused in WHERE; count(*) is the only one that takes no column, and
            // AVG, SUM, MIN and MAX refuse a boolean, binary, text or node value.
            case OP_COUNT: case OP_AVG: case OP_SUM: case OP_MIN: case OP_MAX: case OP_DISTINCT: {
                if (inWhere) return b.Fail(ERR_AGGREGATE_IN_WHERE);
                TokenRecord* t = b.OptStackPop();
                if (t == nullptr) return 0;
                bool star = t->Type == TK_ALL_COLUMNS;
                if (!IsColumn(t) && !(star && op == OP_COUNT)) return b.Fail(ERR_AGGREGATE_NEEDS_COLUMN);
                if (op == OP_AVG || op == OP_SUM || op == OP_MIN || op == OP_MAX) {
                    int32_t kind = GetOperandValueKind(t);
                    if (kind == SC_BOOL || kind == SC_BLOB || kind == SC_STRING || kind == TK_XML_NODE)
                        return b.Fail(ERR_AGGREGATE_NEEDS_NUMBER);
                }
                // DISTINCT pushes its column back unchanged; every other aggregate pushes a
                // computed integer 0 in its place.
                if (op == OP_DISTINCT) {
                    if (!b.OptStackPush(t)) return 0;
                    break;
                }
                TokenRecord* result = b.NewSynthetic();
                if (result == nullptr) return 0;
                MakeInteger(result, 0);
                result->Flags |= TF_COMPUTED;
                if (!b.OptStackPush(result)) return 0;
                break;
            }
            case OP_DEFINE_RESULT_COLUMNS: case OP_RETURN_ROWS: {
                TokenRecord* t = b.OptStackPop();
                if (t == nullptr) return 0;
                // The first column met decides the term's value kind; a later one leaves it as
                // set.
                if (IsColumn(t) && term.ValueKind == 0)
                    term.ValueKind = static_cast<uint32_t>(GetOperandValueKind(t));
                if (t->Type == TK_PLACEHOLDER) b.RegisterPlaceholder(t);
                break;
            }
            case OP_FILTER_NODES_BY_SUBTREE: case OP_SELECT_RELATIVE_NODES:
                if (b.OptStackPop() == nullptr) return 0;
                break;
            default:
                if (op >= OP_LTRIM && op <= OP_REGINDEX) {
                    if (!CheckFunctionTypes(b, op)) return 0;
                    break;
                }
                // A store applies only when the term is an assignment and this comparison is its
                // last word.
                if (op >= OP_LT && op <= OP_NEAR) {
                    bool store = term.Assignment && w == term.OperatorWord;
                    if (!CheckComparison(b, w, term, store)) return 0;
                    break;
                }
                return b.Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        }
    }
    // The stack is emptied again so no leftover operand carries into the next term.
    b.StackTop = 0;
    return 1;
}

// IN and NOT IN: the tested column, and each value of its list against it.
static int32_t CheckInListTypes(CodeBuilder& b, WhereTerm& term) {
    // The list values lie above the tested column on the stack and come off in reverse until the
    // column is reached: for a IN (1, 2, 3) the pops give 3, 2, 1, then a.
    TokenRecord** values = b.ValueScratch;
    int32_t count = 0;
    TokenRecord* column = nullptr;
    for (;;) {
        TokenRecord* t = b.OptStackPop();
        if (t == nullptr) return 0;
        if (IsColumn(t)) {
            column = t;
            break;
        }
        if (count >= kMaxInListValues) return b.Fail(ERR_TOO_MANY_IN_ARGUMENTS);
        values[count++] = t;
    }
    if (column->Flags & TF_COMPUTED) return b.Fail(ERR_ARITHMETIC_IN_PREDICATE);
    // A column flagged as a negated existence is refused as an IN operand.
    if (column->Flags & TF_NEGATED_EXISTENCE) return b.Fail(ERR_NOT_IN_IN_ARGUMENT);
    for (int32_t i = 0; i < count; ++i)
        if (!CheckCompareTypes(b, column, values[i], term, false)) return 0;
    TokenRecord* result = b.NewSynthetic();
    if (result == nullptr) return 0;
    *result = *column;
    return b.OptStackPush(result);
}

// BETWEEN and NOT BETWEEN: the tested column, and both bounds against it.
static int32_t CheckBetweenTypes(CodeBuilder& b, WhereTerm& term) {
    // The upper bound is popped first, then the lower, then the column; a failed pop stops the
    // chain.
    TokenRecord* upper = b.OptStackPop();
    TokenRecord* lower = upper ? b.OptStackPop() : nullptr;
    TokenRecord* column = lower ? b.OptStackPop() : nullptr;
    if (column == nullptr) return 0;
    if (!IsColumn(column)) return b.Fail(ERR_SET_VALUE_MISMATCH);
    if (column->Flags & TF_COMPUTED) return b.Fail(ERR_ARITHMETIC_IN_PREDICATE);
    if (column->Flags & TF_NEGATED_EXISTENCE) return b.Fail(ERR_NOT_IN_BETWEEN_ARGUMENT);
    if (!CheckCompareTypes(b, column, upper, term, false) ||
        !CheckCompareTypes(b, column, lower, term, false))
        return 0;
    TokenRecord* result = b.NewSynthetic();
    if (result == nullptr) return 0;
    *result = *column;
    return b.OptStackPush(result);
}

// Arithmetic: no booleans or binaries, text only added, and the kind of value it makes.
static int32_t CheckArithmeticTypes(CodeBuilder& b, WhereTerm& term, uintptr_t op) {
    // r is popped before l, and l only when r was found.
    TokenRecord* r = b.OptStackPop();
    TokenRecord* l = r ? b.OptStackPop() : nullptr;
    if (l == nullptr) return 0;
    TokenRecord* pair[2] = {l, r};
    for (TokenRecord* t : pair) {
        if (IsColumn(t)) {
            int32_t kind = GetOperandValueKind(t);
            if (kind == SC_BOOL || kind == SC_BLOB) return b.Fail(ERR_ARITHMETIC_ON_BOOL_OR_BINARY);
            if (op != OP_ADD && kind == SC_STRING) return b.Fail(ERR_ARITHMETIC_ON_TEXT);
        } else if (op != OP_ADD && t->Type == TK_STRING_LITERAL) {
            return b.Fail(ERR_ARITHMETIC_ON_TEXT);
        }
    }
    // When both sides are columns the left is taken, and other is then the right.
    TokenRecord* column = IsColumn(l) ? l : IsColumn(r) ? r : nullptr;
    TokenRecord* other = column == l ? r : l;
    // An integer with a float is an operation of doubles, as the interpreter
    // computes it: the float is not cut to the integer's type, which would make
    // a / 2.0 an integer division while a * 0.5 stays a double.
    const bool doubles =
        column != nullptr
            ? !IsColumn(other) && other->Type == TK_FLOAT_LITERAL &&
                  FamilyOf(ColumnTypeKeyword(column)) == FAMILY_INTEGER
            : l->Type == TK_INTEGER_LITERAL && r->Type == TK_FLOAT_LITERAL;
    if (doubles) {
        // Both stay as they are.
    } else if (column == nullptr) {
        if (!CheckCompareTypes(b, l, r, term, false)) return 0;
    } else if (!CheckCompareTypes(b, column, other, term, false)) {
        return 0;
    }
    // Text stays text only through ADD, the one operation allowed on it; every other result, and
    // every result without a column, is a double.
    if (column != nullptr)
        term.ValueKind = GetOperandValueKind(column) == SC_STRING ? SC_STRING : SC_DOUBLE;
    else
        term.ValueKind = SC_DOUBLE;
    TokenRecord* result = b.NewSynthetic();
    if (result == nullptr) return 0;
    *result = column != nullptr ? *column : *l;
    result->Flags |= TF_COMPUTED;
    return b.OptStackPush(result);
}

// A builtin function: a column of the type it takes first, then literals of its argument types.
static int32_t CheckFunctionTypes(CodeBuilder& b, uintptr_t op) {
    const OpcodeRecord& rec = OpcodeTable[op];
    TokenRecord* args[3];
    // Arguments come off the stack last first, so args ends up in call order.
    for (int32_t i = rec.ArgumentCount - 1; i >= 0; --i) {
        if (b.StackTop <= 0) return b.Fail(ERR_TOO_FEW_ARGUMENTS);
        args[i] = b.OptStackPop();
    }
    if (!IsColumn(args[0])) return b.Fail(ERR_FUNCTION_NEEDS_COLUMN);
    for (int32_t i = 1; i < rec.ArgumentCount; ++i)
        if (args[i]->Type != rec.ArgumentTypes[i]) return b.Fail(ERR_WRONG_ARGUMENT_TYPE);
    // The column's family must map to the literal type the function expects for its first
    // argument.
    if (LiteralTypeOfFamily(FamilyOf(ColumnTypeKeyword(args[0]))) != rec.ArgumentTypes[0])
        return b.Fail(ERR_WRONG_COLUMN_ARGUMENT_TYPE);
    // REGEXP and REGINDEX take their pattern as the second argument, which must compile now.
    if ((op == OP_REGEXP || op == OP_REGINDEX) && !PatternCompiles(*args[1])) return b.Fail(ERR_REGEX_PATTERN);
    TokenRecord* result = b.NewSynthetic();
    if (result == nullptr) return 0;
    result->Type = rec.ResultType;
    result->Flags |= TF_COMPUTED;
    return b.OptStackPush(result);
}

}  // namespace qarn
