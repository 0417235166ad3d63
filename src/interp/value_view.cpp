// Reading columns and value records into views, and ordering views (see value_view.h).
#include "interp/value_view.h"

#include "interp/row_access.h"
#include "interp/value_order.h"
#include "parser/token_record.h"

namespace qarn {
namespace {

ValueView IntView(int64_t value) { return ValueView{VIEW_INT, value, 0, nullptr, 0}; }
ValueView DoubleView(double value) { return ValueView{VIEW_DOUBLE, 0, value, nullptr, 0}; }

}  // namespace

ValueView ViewOfColumn(const StoredRow* row, uint32_t column, uint32_t fieldOffset, uint32_t storageClass) {
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER:
            return IntView(RowGetInt64(row, fieldOffset));
        case SC_DOUBLE:
            return DoubleView(RowGetDouble(row, fieldOffset));
        case SC_STRING: {
            ValueView view{VIEW_TEXT, 0, 0, nullptr, 0};
            view.Text = RowGetVarData(row, fieldOffset, &view.Length);
            return view;
        }
        case SC_BOOL:
            return IntView(RowGetBool(row, column) ? 1 : 0);
        default:
            return ValueView{VIEW_NONE, 0, 0, nullptr, 0};
    }
}

ValueView ViewOfValue(const TokenRecord& value, uint32_t storageClass) {
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER: case SC_BOOL:
            return value.Type == TK_FLOAT_LITERAL ? DoubleView(value.DoubleValue) : IntView(value.IntValue);
        case SC_DOUBLE:
            return value.Type == TK_INTEGER_LITERAL ? IntView(value.IntValue) : DoubleView(value.DoubleValue);
        case SC_STRING:
            return ValueView{VIEW_TEXT, 0, 0, value.Text, value.Text != nullptr ? value.Length : 0};
        default:
            return ValueView{VIEW_NONE, 0, 0, nullptr, 0};
    }
}

uint32_t StorageClassOfLiteral(int32_t type) {
    switch (type) {
        case TK_BOOLEAN_LITERAL: return SC_BOOL;
        case TK_FLOAT_LITERAL: return SC_DOUBLE;
        case TK_INTEGER_LITERAL: return SC_INT64;
        case TK_STRING_LITERAL: return SC_STRING;
        default: return 0;
    }
}

int32_t OrderOfViews(const ValueView& a, const ValueView& b) {
    if (a.Kind == VIEW_INT && b.Kind == VIEW_INT) return OrderOfInts(a.Int, b.Int);
    if (a.Kind == VIEW_INT && b.Kind == VIEW_DOUBLE) return OrderOfIntAndDouble(a.Int, b.Double);
    if (a.Kind == VIEW_DOUBLE && b.Kind == VIEW_INT) return OrderOfDoubleAndInt(a.Double, b.Int);
    if (a.Kind == VIEW_DOUBLE && b.Kind == VIEW_DOUBLE) return OrderOfDoubles(a.Double, b.Double);
    if (a.Kind == VIEW_TEXT && b.Kind == VIEW_TEXT) return OrderOfTexts(a.Text, a.Length, b.Text, b.Length);
    return kIncomparable;
}

bool ViewHolds(const ValueView& a, const ValueView& b, int32_t op) {
    int32_t order = OrderOfViews(a, b);
    if (order == kIncomparable) return false;
    if (a.Kind == VIEW_TEXT && a.Length != b.Length && (op == TK_EQ || op == TK_NE)) return op == TK_NE;
    return OrderSatisfies(order, op);
}

}  // namespace qarn
