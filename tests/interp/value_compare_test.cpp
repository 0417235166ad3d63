// Comparisons of columns and values, and row keys: the NULL rules, numbers of both kinds
// compared by value, the byte order of texts, booleans and blobs; hashes that agree with
// key equality.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interp/interp_fixture.h"
#include "interp/row_access.h"
#include "interp/row_keys.h"
#include "interp/value_compare.h"
#include "parser/token_record.h"

namespace qarn {
namespace {

using test::Row;

// These wrappers keep each case table to one line per case; Null's selector picks the test, where
// 0 holds only on a NULL column and 1 only on a non-NULL one, and either holds only under =.
TokenRecord Int(int64_t v) { return test::IntValue(v); }
TokenRecord Float(double v) { return test::FloatValue(v); }
TokenRecord Text(const char* s) { return test::TextValue(s); }
TokenRecord Bool(bool v) { return test::BoolValue(v); }
TokenRecord Null(int64_t selector) { return test::NullValue(selector); }

// The order fixes the meaning of every expected string: "011010" is equal (<=, =, >= hold),
// "110100" is left below right, "000111" is left above right, and "000000" is no comparison
// holding at all.
const int32_t kOps[] = {TK_LT, TK_LE, TK_EQ, TK_NE, TK_GE, TK_GT};
// The six results as a string of 0 and 1, in the order of kOps.
template <class F>
std::string Results(F&& compare) {
    std::string out;
    for (int32_t op : kOps) out += compare(op) ? '1' : '0';
    return out;
}

// Its bool parameter comes from the instantiation at the end, so each TEST_P runs once as Local
// (false) and once as Shared (true).
class ValueCompareTest : public test::StoreTest {};

TEST_P(ValueCompareTest, ColumnsAgainstValuesByTheColumnsClass) {
    TableDescriptor* t = MakeTable("T");
    StoredRow* one = Insert(t, Row{1, 1, "abc", std::nullopt, -0.0, true, "xy"});
    // Only the first field is given, so the K and M columns that the NULL cases read are NULL in
    // this row.
    StoredRow* nulls = Insert(t, Row{2});
    // 2^53 = 9007199254740992 is the last integer a double holds exactly; 2^53 + 1 would round to
    // it, so the case expecting "110100" fails if the int is compared as a double. The text byte
    // must sort below "A", which holds only if bytes count as signed.
    StoredRow* big = Insert(t, Row{3, int64_t{1} << 53, "\xC3", std::nullopt, 9007199254740992.0, false});

    struct Case {
        const char* what;
        StoredRow* row;
        test::Column column;
        TokenRecord value;
        const char* expected;  // < <= = <> >= >
    } cases[] = {
        {"int = float of the same value", one, test::kK, Float(1.0), "011010"},
        {"int against a fraction", one, test::kK, Float(1.5), "110100"},
        {"int against an int", one, test::kK, Int(0), "000111"},
        {"2^53 + 1 is above the double 2^53", big, test::kD, Int((int64_t{1} << 53) + 1), "110100"},
        {"int 2^53 equals the double 2^53", big, test::kK, Float(9007199254740992.0), "011010"},
        {"-0.0 equals 0", one, test::kD, Int(0), "011010"},
        {"-0.0 equals 0.0", one, test::kD, Float(0.0), "011010"},
        {"text is below its extension", one, test::kS, Text("abcd"), "110100"},
        {"equal text", one, test::kS, Text("abc"), "011010"},
        {"a byte above 127 sorts before A", big, test::kS, Text("A"), "110100"},
        {"boolean only by = and <>", one, test::kB, Bool(true), "001000"},
        {"false boolean", big, test::kB, Bool(true), "000100"},
        {"blob never holds", one, test::kL, Text("xy"), "000000"},
        {"IS NULL of a NULL column", nulls, test::kK, Null(0), "001000"},
        {"IS NOT NULL of a NULL column", nulls, test::kK, Null(1), "000000"},
        {"NULL column against a value", nulls, test::kK, Int(1), "000000"},
        {"IS NOT NULL of a value", one, test::kK, Null(1), "001000"},
        {"IS NULL of a value", one, test::kK, Null(0), "000000"},
    };
    for (const Case& c : cases) {
        // Offset and class come from the descriptor, so the compare reads the column with the
        // layout the row was stored in.
        uint32_t offset = t->FieldOffsets[c.column], cls = t->StorageClasses[c.column];
        EXPECT_EQ(Results([&](int32_t op) { return CompareColumnWithValue(c.row, c.value, c.column, offset, cls, op); }),
                  c.expected) << c.what;
        // The mirror image: value OP column holds where column (mirrored OP) value does.
        std::string mirrored = Results(
            [&](int32_t op) { return CompareValueWithColumn(c.value, c.row, c.column, offset, cls, MirrorOperator(op)); });
        EXPECT_EQ(mirrored, c.expected) << c.what;
    }
}

TEST_P(ValueCompareTest, TwoColumnsCompareAsNumbersAcrossClassesAndNeverThroughNull) {
    TableDescriptor* t = MakeTable("T");
    // Row a has K = 2, D = 2.0, M = "b"; row b has K = 3, D = 2.5, M NULL. These values drive the
    // expected strings below, e.g. a.K = 2 against b.D = 2.5 gives "110100".
    StoredRow* a = Insert(t, Row{1, 2, "b", "b", 2.0, true});
    StoredRow* b = Insert(t, Row{2, 3, "a", std::nullopt, 2.5, true});
    auto offset = [&](test::Column c) { return t->FieldOffsets[c]; };
    auto cls = [&](test::Column c) { return t->StorageClasses[c]; };
    struct Case {
        const char* what;
        StoredRow *left, *right;
        test::Column lc, rc;
        const char* expected;
    } cases[] = {
        {"int and double of one value", a, a, test::kK, test::kD, "011010"},
        {"int below a double", a, b, test::kK, test::kD, "110100"},
        {"texts", a, b, test::kS, test::kS, "000111"},
        {"NULL on one side", a, b, test::kM, test::kM, "000000"},
        {"booleans only by = and <>", a, b, test::kB, test::kB, "001000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Results([&](int32_t op) {
                      return CompareColumns(c.left, c.right, c.lc, c.rc, offset(c.lc), offset(c.rc), cls(c.lc),
                                            cls(c.rc), op);
                  }),
                  c.expected) << c.what;
    }
    // The int 2 and the double 2.0 of row a count as equal keys across classes.
    EXPECT_EQ(RowColumnsEqual(a, a, test::kK, test::kD, offset(test::kK), offset(test::kD), SC_INT64, SC_DOUBLE), 1);
    // A row holding only a blob; even against itself the blob column is never equal, as "blob
    // never holds" shows for values.
    StoredRow* blob = Insert(t, Row{3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "z"});
    EXPECT_EQ(RowColumnsEqual(blob, blob, test::kL, test::kL, offset(test::kL), offset(test::kL), SC_BLOB, SC_BLOB), 0);
}

// Either order of int and float is decided by numeric value: 1 < 1.5 and 1.5 > 1.
TEST(CompareValues, TheLeftTypeDecidesAndNumbersCompareByValue) {
    struct Case {
        const char* what;
        TokenRecord left, right;
        const char* expected;
    } cases[] = {
        {"1 and 1.5", Int(1), Float(1.5), "110100"},
        {"1.5 and 1", Float(1.5), Int(1), "000111"},
        {"1 and 1.0", Int(1), Float(1.0), "011010"},
        {"abc and abcd", Text("abc"), Text("abcd"), "110100"},
        {"booleans have no order", Bool(true), Bool(true), "001000"},
        {"NULL on the left", Null(0), Int(0), "000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Results([&](int32_t op) { return CompareValues(c.left, c.right, op); }), c.expected) << c.what;
}

TEST_P(ValueCompareTest, KeysHashAsTheyCompare) {
    TableDescriptor* t = MakeTable("T");
    // 0.0 and -0.0 differ in their bits, yet must compare equal and hash alike, or equal keys
    // would land in different buckets.
    StoredRow* zero = Insert(t, Row{1, std::nullopt, "ab", std::nullopt, 0.0, true});
    StoredRow* negativeZero = Insert(t, Row{2, std::nullopt, "\xFF", std::nullopt, -0.0, false});
    StoredRow* nulls = Insert(t, Row{3});
    const uint32_t offsetD = t->FieldOffsets[test::kD], offsetS = t->FieldOffsets[test::kS];
    const uint32_t dClass[] = {SC_DOUBLE}, dOffset[] = {offsetD}, dColumn[] = {test::kD};
    const uint32_t sClass[] = {SC_STRING}, sOffset[] = {offsetS}, sColumn[] = {test::kS};
    const uint32_t mClass[] = {SC_STRING}, mOffset[] = {t->FieldOffsets[test::kM]}, mColumn[] = {test::kM};
    const uint32_t bClass[] = {SC_BOOL}, bOffset[] = {0}, bColumn[] = {test::kB};
    const StoredRow* z[] = {zero};
    const StoredRow* nz[] = {negativeZero};
    const StoredRow* n[] = {nulls};

    EXPECT_EQ(RowKeysEqual(z, nz, dClass, dOffset, dColumn, 1), 1);
    EXPECT_EQ(HashRowKey(z, dClass, dOffset, dColumn, 1), HashRowKey(nz, dClass, dOffset, dColumn, 1));
    // A NULL key hashes to 0.
    EXPECT_EQ(HashRowKey(n, dClass, dOffset, dColumn, 1), 0u);
    // The string hash runs h = h * 31 + byte from 0: "ab" gives 97 * 31 + 98 = 3105.
    EXPECT_EQ(HashRowKey(z, sClass, sOffset, sColumn, 1), 97u * 31 + 98);
    // The single byte reads as -1, so 0 * 31 + (-1) wraps to 0xFFFFFFFF in uint32.
    EXPECT_EQ(HashRowKey(nz, sClass, sOffset, sColumn, 1), 0xFFFFFFFFu) << "bytes count as signed";
    // A boolean key hashes to 1 for true and 0 for false.
    EXPECT_EQ(HashRowKey(z, bClass, bOffset, bColumn, 1), 1u);
    EXPECT_EQ(HashRowKey(nz, bClass, bOffset, bColumn, 1), 0u);
    // With zero key columns nothing is mixed in and the hash stays 0.
    EXPECT_EQ(HashRowKey(z, dClass, dOffset, dColumn, 0), 0u);

    // NULL keys group together but never join.
    const StoredRow* m[] = {Insert(t, Row{5, std::nullopt, std::nullopt, "m"})};
    // Same-side equality treats NULL as equal to NULL, so NULL keys fall into one group.
    EXPECT_EQ(RowKeysEqual(n, n, mClass, mOffset, mColumn, 1), 1);
    EXPECT_EQ(RowKeysEqual(n, m, mClass, mOffset, mColumn, 1), 0);
    // Cross-side equality never matches NULL, not even against itself, so NULL keys join no row.
    EXPECT_EQ(RowKeysEqualCross(n, n, mClass, mClass, mOffset, mOffset, mColumn, mColumn, 1), 0);
    EXPECT_EQ(RowKeysEqualCross(m, m, mClass, mClass, mOffset, mOffset, mColumn, mColumn, 1), 1);
    // An integer key meets a double key by value.
    StoredRow* one = Insert(t, Row{4, 1, "c", std::nullopt, 1.0});
    const StoredRow* o[] = {one};
    const uint32_t kClass[] = {SC_INT64}, kOffset[] = {t->FieldOffsets[test::kK]}, kColumn[] = {test::kK};
    // Row o has K = 1 and D = 1.0, so its int key meets its own double key; against row z (D =
    // 0.0) it does not.
    EXPECT_EQ(RowKeysEqualCross(o, o, kClass, dClass, kOffset, dOffset, kColumn, dColumn, 1), 1);
    EXPECT_EQ(RowKeysEqualCross(o, z, kClass, dClass, kOffset, dOffset, kColumn, dColumn, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, ValueCompareTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
