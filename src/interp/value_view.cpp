// Reading columns and value records into views, and ordering views (see value_view.h).
#include "interp/value_view.h"

#include "interp/row_access.h"
#include "interp/value_order.h"
#include "parser/token_record.h"

namespace qarn {
namespace {

// The fields that a view kind does not use are zero or null.
ValueView IntView(int64_t value) { return ValueView{VIEW_INT, value, 0, nullptr, 0}; }
ValueView DoubleView(double value) { return ValueView{VIEW_DOUBLE, 0, value, nullptr, 0}; }

}  // namespace

ValueView ViewOfValue(const TokenRecord& value, uint32_t storageClass) {
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER: case SC_BOOL:
            // A float literal met by an integer or boolean column stays a double, so 2.5 against
            // the integer 2 is unequal instead of being cut to 2.
            return value.Type == TK_FLOAT_LITERAL ? DoubleView(value.DoubleValue) : IntView(value.IntValue);
        case SC_DOUBLE:
            // An integer literal keeps its exact integer value against a double column, so values
            // beyond 2^53 are not rounded.
            return value.Type == TK_INTEGER_LITERAL ? IntView(value.IntValue) : DoubleView(value.DoubleValue);
        case SC_STRING:
            // A record with no text reads as the empty text of length 0.
            return ValueView{VIEW_TEXT, 0, 0, value.Text, value.Text != nullptr ? value.Length : 0};
        default:
            // SC_BLOB and unknown classes give VIEW_NONE, which orders as incomparable, so every
            // comparison with it is false.
            return ValueView{VIEW_NONE, 0, 0, nullptr, 0};
    }
}

uint32_t StorageClassOfLiteral(int32_t type) {
    switch (type) {
        case TK_BOOLEAN_LITERAL: return SC_BOOL;
        case TK_FLOAT_LITERAL: return SC_DOUBLE;
        case TK_INTEGER_LITERAL: return SC_INT64;
        case TK_STRING_LITERAL: return SC_STRING;
        // Any other type, such as TK_NULL, gives 0, which CompareValues takes as false.
        default: return 0;
    }
}

}  // namespace qarn
