// The typed comparisons of the six comparison operators (TK_LT, TK_LE, TK_EQ, TK_NE, TK_GE,
// TK_GT) between a column of a row and a value record, two value records, or two columns.
// A column compares by its storage class; integers and doubles compare as numbers, whichever
// side holds which; texts by the engine's byte order, `=` also needing equal lengths;
// booleans only by `=` and `<>`; blobs never hold. A NULL column holds only for `IS NULL`
// (`=` with a TK_NULL value whose integer is 0), a non-NULL one against TK_NULL only for
// `IS NOT NULL` (integer 1). Subselect values are the caller's to evaluate first.
#pragma once

#include <cstdint>

namespace qarn {

struct StoredRow;
struct TokenRecord;

int32_t CompareColumnWithValue(const StoredRow* row, const TokenRecord& value, uint32_t column,
                               uint32_t fieldOffset, uint32_t storageClass, int32_t op);
// value OP column.
int32_t CompareValueWithColumn(const TokenRecord& value, const StoredRow* row, uint32_t column,
                               uint32_t fieldOffset, uint32_t storageClass, int32_t op);
// The left value's type decides the form: boolean (only `=` and `<>`), number, or text; any
// other type is false.
int32_t CompareValues(const TokenRecord& left, const TokenRecord& right, int32_t op);
// rowA.columnA OP rowB.columnB; false when either is NULL.
int32_t CompareColumns(const StoredRow* rowA, const StoredRow* rowB, uint32_t columnA, uint32_t columnB,
                       uint32_t offsetA, uint32_t offsetB, uint32_t classA, uint32_t classB, int32_t op);

// The operator with its sides exchanged (a < b is b > a).
int32_t MirrorOperator(int32_t op);

}  // namespace qarn
