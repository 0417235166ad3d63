// A value as the comparisons see it: an integer, a double, a text of known length, or nothing
// comparable. Columns and value records are both read into views, so every comparison of the
// interpreter (expressions, restrictions, row keys) orders values the same way. A value record
// is read by the storage class of the column it meets, not by its own type, except that an
// integer and a double keep their kinds and compare as numbers.
#pragma once

#include <cstdint>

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
ValueView ViewOfColumn(const StoredRow* row, uint32_t column, uint32_t fieldOffset, uint32_t storageClass);
// A value record met by a column of the storage class.
ValueView ViewOfValue(const TokenRecord& value, uint32_t storageClass);
// The storage class a literal's own type reads as (TK_BOOLEAN_LITERAL as SC_BOOL), 0 for none.
uint32_t StorageClassOfLiteral(int32_t type);

// -1, 0, 1, kUnordered (a NaN), or kIncomparable for views of no common kind.
constexpr int32_t kIncomparable = 3;
int32_t OrderOfViews(const ValueView& a, const ValueView& b);
// Whether a OP b holds: comparable views whose order satisfies the operator; texts of
// different lengths are never equal.
bool ViewHolds(const ValueView& a, const ValueView& b, int32_t op);

}  // namespace qarn
