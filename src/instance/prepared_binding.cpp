// Binding a prepared value to its parameter operand.
#include "instance/prepared_binding.h"

#include "parser/token_record.h"
#include "util/date_parse.h"
#include "util/error_list.h"
#include "util/number_text.h"

namespace qarn {
namespace {

void SetInteger(TokenRecord* a, int64_t v) {
    a->IntValue = v;
    a->DoubleValue = static_cast<double>(v);
}

// A text for an integer operand is a date, time or date-time when its column is one.
int32_t BindDateText(TokenRecord* a, const TokenRecord& value, int32_t dateOrder) {
    const int32_t keyword = a->DeclaredType;
    if (keyword != TK_DATE && keyword != TK_TIME && keyword != TK_DATETIME) return ERR_PREPARED_TYPE_MISMATCH;
    DateTimeText scratch;
    int32_t error = 0;
    const int32_t length = static_cast<int32_t>(value.Length);
    DateTimeTicks ticks = keyword == TK_TIME ? ParseTime(&scratch, value.Text, length, &error)
                          : keyword == TK_DATETIME ? ParseDateTime(&scratch, value.Text, length, dateOrder, &error)
                                                   : ParseDate(&scratch, value.Text, length, dateOrder, &error);
    if (error != 0) return error;
    SetInteger(a, ticks);
    return 0;
}

}  // namespace

int32_t BindPreparedValue(TokenRecord* a, const TokenRecord& value, int32_t dateOrder) {
    if (value.Type == TK_NULL) {
        // The plain "= NULL" test: a NULL record whose integer is 1 would test for a value.
        a->Type = TK_NULL;
        a->IntValue = 0;
        a->DoubleValue = 0;
        a->Text = nullptr;
        a->Length = 0;
        return 0;
    }
    if (a->Type == TK_PLACEHOLDER) a->Type = value.Type;
    switch (a->Type) {
        case TK_BOOLEAN_LITERAL:
            if (value.Type != TK_BOOLEAN_LITERAL && value.Type != TK_INTEGER_LITERAL) break;
            // Stored booleans are 0 and 1; any other integer is true, as a literal would be.
            a->IntValue = value.IntValue != 0 ? 1 : 0;
            return 0;
        case TK_INTEGER_LITERAL:
            if (value.Type == TK_INTEGER_LITERAL) {
                SetInteger(a, value.IntValue);
                return 0;
            }
            if (value.Type == TK_FLOAT_LITERAL) {
                a->DoubleValue = value.DoubleValue;
                a->IntValue = TruncateToInt64(value.DoubleValue);
                return 0;
            }
            if (value.Type == TK_STRING_LITERAL) return BindDateText(a, value, dateOrder);
            break;
        case TK_FLOAT_LITERAL:
            if (value.Type == TK_FLOAT_LITERAL) {
                a->DoubleValue = value.DoubleValue;
                a->IntValue = TruncateToInt64(value.DoubleValue);
                return 0;
            }
            if (value.Type == TK_INTEGER_LITERAL) {
                SetInteger(a, value.IntValue);
                return 0;
            }
            break;
        case TK_STRING_LITERAL:
            if (value.Type != TK_STRING_LITERAL) break;
            a->Text = value.Text;
            a->Length = value.Length;
            return 0;
        default:
            break;
    }
    return ERR_PREPARED_TYPE_MISMATCH;
}

}  // namespace qarn
