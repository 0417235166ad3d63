// A value as the comparisons see it: an integer, a double, a text of known length, or nothing
// comparable. Columns and value records are both read into views, so every comparison of the
// interpreter (expressions, restrictions, row keys) orders values the same way. A value record
// is read by the storage class of the column it meets, not by its own type, except that an
// integer and a double keep their kinds and compare as numbers.
#pragma once

#include <cstdint>

#include "interp/row_access.h"
#include "interp/value_order.h"

namespace qarn {

struct StoredRow;
struct TokenRecord;

enum ViewKind : uint32_t { VIEW_NONE, VIEW_INT, VIEW_DOUBLE, VIEW_TEXT };

struct ValueView {
    ViewKind Kind;
    int64_t Int;
    double Double;
    const char* Text;
    uint32_t Length;
};

// A non-NULL column: SC_BOOL reads as the integer 0 or 1, SC_BLOB as nothing comparable.
// Inline, as the restrictions read one per row.
inline ValueView ViewOfColumn(const StoredRow* row, uint32_t column, uint32_t fieldOffset, uint32_t storageClass) {
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER:
            return ValueView{VIEW_INT, RowGetInt64(row, fieldOffset), 0, nullptr, 0};
        case SC_DOUBLE:
            return ValueView{VIEW_DOUBLE, 0, RowGetDouble(row, fieldOffset), nullptr, 0};
        case SC_STRING: {
            ValueView view{VIEW_TEXT, 0, 0, nullptr, 0};
            view.Text = RowGetVarData(row, fieldOffset, &view.Length);
            return view;
        }
        case SC_BOOL:
            return ValueView{VIEW_INT, RowGetBool(row, column) ? 1 : 0, 0, nullptr, 0};
        default:
            return ValueView{VIEW_NONE, 0, 0, nullptr, 0};
    }
}
// A value record met by a column of the storage class.
ValueView ViewOfValue(const TokenRecord& value, uint32_t storageClass);
// The storage class a literal's own type reads as (TK_BOOLEAN_LITERAL as SC_BOOL), 0 for none.
uint32_t StorageClassOfLiteral(int32_t type);

// -1, 0, 1, kUnordered (a NaN), or kIncomparable for views of no common kind.
constexpr int32_t kIncomparable = 3;
inline int32_t OrderOfViews(const ValueView& a, const ValueView& b) {
    if (a.Kind == VIEW_INT && b.Kind == VIEW_INT) return OrderOfInts(a.Int, b.Int);
    if (a.Kind == VIEW_INT && b.Kind == VIEW_DOUBLE) return OrderOfIntAndDouble(a.Int, b.Double);
    if (a.Kind == VIEW_DOUBLE && b.Kind == VIEW_INT) return OrderOfDoubleAndInt(a.Double, b.Int);
    if (a.Kind == VIEW_DOUBLE && b.Kind == VIEW_DOUBLE) return OrderOfDoubles(a.Double, b.Double);
    if (a.Kind == VIEW_TEXT && b.Kind == VIEW_TEXT) return OrderOfTexts(a.Text, a.Length, b.Text, b.Length);
    return kIncomparable;
}
// Whether a OP b holds: comparable views whose order satisfies the operator; texts of
// different lengths are never equal.
inline bool ViewHolds(const ValueView& a, const ValueView& b, int32_t op) {
    int32_t order = OrderOfViews(a, b);
    if (order == kIncomparable) return false;
    if (a.Kind == VIEW_TEXT && a.Length != b.Length && (op == TK_EQ || op == TK_NE)) return op == TK_NE;
    return OrderSatisfies(order, op);
}

}  // namespace qarn
