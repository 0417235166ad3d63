// Comparisons of columns and value records (see value_compare.h).
#include "interp/value_compare.h"

#include "interp/row_access.h"
#include "interp/value_view.h"
#include "parser/token_record.h"

namespace qarn {
namespace {

// TK_EQ and TK_NE are the only operators that need no order.
bool IsEquality(int32_t op) { return op == TK_EQ || op == TK_NE; }

// Booleans have no order, blobs no comparison at all.
bool ClassAllows(uint32_t storageClass, int32_t op) {
    if (storageClass == SC_BLOB) return false;
    return storageClass != SC_BOOL || IsEquality(op);
}

}  // namespace

// Swaps the sides of an ordering operator; TK_EQ and TK_NE and any other code come back unchanged.
int32_t MirrorOperator(int32_t op) {
    switch (op) {
        case TK_LT: return TK_GT;
        case TK_LE: return TK_GE;
        case TK_GE: return TK_LE;
        case TK_GT: return TK_LT;
        default: return op;
    }
}

int32_t CompareColumnWithValue(const StoredRow* row, const TokenRecord& value, uint32_t column,
                               uint32_t fieldOffset, uint32_t storageClass, int32_t op) {
    // The NULL tests run before ClassAllows, so IS NULL and IS NOT NULL also work on blob and
    // boolean columns.
    if (RowIsNull(row, column)) return op == TK_EQ && value.Type == TK_NULL && value.IntValue == 0;
    // Any other operator against a TK_NULL value is false, including TK_NE.
    if (value.Type == TK_NULL) return op == TK_EQ && value.IntValue == 1;
    if (!ClassAllows(storageClass, op)) return 0;
    return ViewHolds(ViewOfColumn(row, column, fieldOffset, storageClass), ViewOfValue(value, storageClass), op);
}

int32_t CompareValueWithColumn(const TokenRecord& value, const StoredRow* row, uint32_t column,
                               uint32_t fieldOffset, uint32_t storageClass, int32_t op) {
    // value OP column is turned into column OP' value; for example, 5 < col becomes col > 5.
    return CompareColumnWithValue(row, value, column, fieldOffset, storageClass, MirrorOperator(op));
}

int32_t CompareValues(const TokenRecord& left, const TokenRecord& right, int32_t op) {
    // The left literal decides the class the right value is read by; for left 3 (integer) and
    // right 3.5 (float), the right value stays a double, so 3 < 3.5 holds.
    uint32_t storageClass = StorageClassOfLiteral(left.Type);
    if (storageClass == 0 || !ClassAllows(storageClass, op)) return 0;
    return ViewHolds(ViewOfValue(left, storageClass), ViewOfValue(right, storageClass), op);
}

int32_t CompareColumns(const StoredRow* rowA, const StoredRow* rowB, uint32_t columnA, uint32_t columnB,
                       uint32_t offsetA, uint32_t offsetB, uint32_t classA, uint32_t classB, int32_t op) {
    // A NULL on either side makes every operator false, TK_EQ between two NULLs and TK_NE alike.
    if (RowIsNull(rowA, columnA) || RowIsNull(rowB, columnB)) return 0;
    if (!ClassAllows(classA, op) || !ClassAllows(classB, op)) return 0;
    // A boolean meets only a boolean: its 0 and 1 are no numbers of the other classes.
    if ((classA == SC_BOOL) != (classB == SC_BOOL)) return 0;
    return ViewHolds(ViewOfColumn(rowA, columnA, offsetA, classA), ViewOfColumn(rowB, columnB, offsetB, classB), op);
}

}  // namespace qarn
