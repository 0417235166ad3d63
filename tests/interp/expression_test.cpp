// Expressions and builtins through statement text, over a table in the local or the shared
// store: the values and column types that select-list builtins leave in the cursor, NULL
// arguments and results, the expression forms of BETWEEN, IN and LIKE under OR (with the
// instance's LIKE case option), and the builtins that have no handler refused at build time.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "interp/sql_table_fixture.h"

namespace qarn {
namespace {

using test::Row;
using Ids = std::vector<int64_t>;

constexpr int kStringType = 5;
constexpr int kDoubleType = 4;

class ExpressionTest : public test::SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        MakeTable("t", {Row{1, 1, "abcdef", " -1.5e2xyz", 1.0}, Row{2, 2, "Abc", "0x1A", 2.5},
                        Row{3, std::nullopt, "abd", "inf"}, Row{4, 10, "xyz", "nan"},
                        Row{5, 5, "b", std::nullopt}, Row{6, 7, "aBc", "+.5"}, Row{7, 0, "e", "1e999"}});
    }
    // The single row's first column as text, "NULL", or "error n"; its column type in *type.
    std::string Text(const std::string& sql, int* type) {
        if (in_->ExecSql(sql.c_str()) != 1) return "error " + std::to_string(in_->ErrorNumber);
        if (in_->RowCount() != 1 || in_->First() == 0) return "rows " + std::to_string(in_->RowCount());
        *type = in_->GetSqlColumnType(1);
        if (in_->IsNull(1)) return "NULL";
        uint32_t length = 0;
        const char* text = in_->GetCharVal(1, &length);
        return std::string(text, length);
    }
};

TEST_P(ExpressionTest, TextBuiltinsGiveTheirBytesOrNull) {
    const struct {
        const char* item;
        int64_t id;
        const char* expected;
    } cases[] = {
        {"LEFT(s, 3)", 1, "abc"},
        {"LEFT(s, 99)", 1, "abcdef"},
        {"LEFT(s, 0)", 1, "NULL"},
        {"LEFT(s, -1)", 1, "NULL"},
        {"RIGHT(s, 2)", 1, "ef"},
        {"RIGHT(s, 9)", 2, "Abc"},
        {"RIGHT(s, 0)", 2, "NULL"},
        {"MID(s, 1, 3)", 1, "abc"},
        {"MID(s, 4, 99)", 1, "def"},
        {"MID(s, 6, 1)", 1, "f"},
        {"MID(s, 7, 1)", 1, "NULL"},
        {"MID(s, 0, 2)", 1, "NULL"},
        {"MID(s, 2, 0)", 1, "NULL"},
        {"LEFT(m, 2)", 5, "NULL"},
        {"MID(m, 1, 1)", 5, "NULL"},
    };
    for (const auto& c : cases) {
        int type = 0;
        std::string sql = std::string("SELECT ") + c.item + " FROM t WHERE id = " + std::to_string(c.id);
        std::string text = Text(sql, &type);
        EXPECT_EQ(text, c.expected) << sql;
        // A column whose only value is NULL has taken no type.
        if (text != "NULL") {
            EXPECT_EQ(type, kStringType) << sql;
        }
    }
}

// TO_NUMBER reads blanks, a sign, digits, a point and an exponent, and stops at the first byte
// that does not fit; hex digits, inf and nan are no numbers.
TEST_P(ExpressionTest, ToNumberReadsDecimalNumbersOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int64_t id;
        double expected;
    } cases[] = {{1, -150.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}, {6, 0.5}, {7, inf}};
    for (const auto& c : cases) {
        std::string sql = "SELECT TO_NUMBER(m) FROM t WHERE id = " + std::to_string(c.id);
        ASSERT_EQ(in_->ExecSql(sql.c_str()), 1) << sql << ": " << in_->ErrorNumber;
        ASSERT_NE(in_->First(), 0u) << sql;
        EXPECT_EQ(in_->GetSqlColumnType(1), kDoubleType) << sql;
        EXPECT_EQ(in_->IsNull(1), 0) << sql;
        EXPECT_EQ(in_->GetDblVal(1), c.expected) << sql;
    }
    ASSERT_EQ(in_->ExecSql("SELECT TO_NUMBER(m) FROM t WHERE id = 5"), 1);
    ASSERT_NE(in_->First(), 0u);
    EXPECT_EQ(in_->IsNull(1), 1);
    // In a condition the number compares as a double.
    EXPECT_EQ(Query("SELECT id FROM t WHERE TO_NUMBER(m) < 0"), (Ids{1}));
    EXPECT_EQ(Query("SELECT id FROM t WHERE LEFT(s, 2) = 'ab'"), (Ids{1, 3}));
}

// Beside a false OR branch the expression handlers decide, as the restrictions do alone.
TEST_P(ExpressionTest, ExpressionFormsSelectWhatTheRestrictionsSelect) {
    const struct {
        const char* condition;
        Ids expected;
    } cases[] = {
        {"k BETWEEN 2 AND 7", {2, 5, 6}},
        {"k BETWEEN 7 AND 2", {2, 5, 6}},
        {"k NOT BETWEEN 2 AND 7", {1, 4, 7}},
        {"d BETWEEN 1 AND 2.5", {1, 2}},
        {"s BETWEEN 'abd' AND 'b'", {3, 5}},
        {"k IN (1, 10)", {1, 4}},
        {"k NOT IN (1, 10)", {2, 5, 6, 7}},
        {"s IN ('abc', 'xyz')", {4}},
        {"s LIKE 'a%'", {1, 3, 6}},
        {"s NOT LIKE 'a%'", {2, 4, 5, 7}},
        {"s LIKE '_b_'", {2, 3}},
        {"m LIKE '%n%'", {3, 4}},
        {"m NOT LIKE '%n%'", {1, 2, 6, 7}},
    };
    for (const auto& c : cases) {
        std::string alone = std::string("SELECT id FROM t WHERE ") + c.condition;
        std::string underOr = std::string("SELECT id FROM t WHERE id = 99 OR ") + c.condition;
        EXPECT_EQ(Query(alone), c.expected) << alone;
        EXPECT_EQ(Query(underOr), c.expected) << underOr;
    }
}

TEST_P(ExpressionTest, LikeIgnoresCaseOnlyWhenTheInstanceSaysSo) {
    const char* like = "SELECT id FROM t WHERE id = 99 OR s LIKE 'a%'";
    EXPECT_EQ(Query(like), (Ids{1, 3, 6}));
    in_->IgnoreCaseOnLIKESearch(1);
    EXPECT_EQ(Query(like), (Ids{1, 2, 3, 6}));
    EXPECT_EQ(Query("SELECT id FROM t WHERE s LIKE 'a%'"), (Ids{1, 2, 3, 6}));
    EXPECT_EQ(Query("SELECT id FROM t WHERE id = 99 OR s NOT LIKE 'A%'"), (Ids{4, 5, 7}));
    in_->IgnoreCaseOnLIKESearch(0);
    EXPECT_EQ(Query(like), (Ids{1, 3, 6}));
}

// A computed column holds one kind on every row, whatever kind each row's value has: an integer
// beside doubles reads as its double, in rows before and after the first double, alone or
// grouped. (Beside a NULL column, + gives the other operand as it is, so k + d is an integer
// where d is NULL and a double elsewhere.)
TEST_P(ExpressionTest, AComputedColumnHoldsOneKindOnEveryRow) {
    MakeTable("w", {Row{1, 1}, Row{2, 2, std::nullopt, std::nullopt, 0.5}, Row{3, 3, "a"},
                    Row{4, 4, "b", std::nullopt, 1.5}});
    using Rows = std::vector<std::string>;
    auto rows = [&](const char* sql, bool sorted) {
        if (in_->ExecSql(sql) != 1) return Rows{"error " + std::to_string(in_->ErrorNumber)};
        Rows out;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            std::string text;
            for (int c = 1; c <= in_->GetColumnCount(); ++c) {
                if (c > 1) text += "|";
                int type = in_->GetSqlColumnType(c);
                if (in_->IsNull(c)) {
                    text += "NULL";
                } else if (type == kStringType) {
                    uint32_t length = 0;
                    const char* value = in_->GetCharVal(c, &length);
                    text += std::string(value, length);
                } else {
                    char number[32];
                    std::snprintf(number, sizeof number, "%s%g", type == kDoubleType ? "d" : "i", in_->GetDblVal(c));
                    text += number;
                }
            }
            out.push_back(text);
        }
        if (sorted) std::sort(out.begin(), out.end());
        return out;
    };
    const struct {
        const char* sql;
        Rows expected;
    } cases[] = {
        {"SELECT k + d FROM w", {"d1", "d2.5", "d3", "d5.5"}},
        {"SELECT d + k FROM w WHERE id > 2", {"d3", "d5.5"}},
        {"SELECT s, k + d, id, d + k FROM w", {"s1|d1|i1|d1", "s2|d2.5|i2|d2.5", "a|d3|i3|d3", "b|d5.5|i4|d5.5"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rows(c.sql, false), c.expected) << c.sql;
    // Each group's row is made alone; the groups' rows still share their columns' kinds.
    EXPECT_EQ(rows("SELECT id, k + d FROM w GROUP BY id", true), (Rows{"i1|d1", "i2|d2.5", "i3|d3", "i4|d5.5"}));
    EXPECT_EQ(rows("SELECT MAX(k + d), id FROM w GROUP BY id", true), (Rows{"d1|i1", "d2.5|i2", "d3|i3", "d5.5|i4"}));
}

// The text builtins over the fixture's s column, and a NULL m: each gives its text, its number
// (shown in decimal) or NULL.
TEST_P(ExpressionTest, TextSearchAndCaseBuiltins) {
    MakeTable("b", {Row{1, 1, "  a b  "}, Row{2, 2, "x\xC3\xA9y\xE2\x82\xAC"}, Row{3, 3, "2026-12-16 ab1234cd"}});
    const struct {
        const char* item;
        const char* table;
        int64_t id;
        const char* expected;
    } cases[] = {
        {"LTRIM(s)", "b", 1, "a b  "},
        {"RTRIM(s)", "b", 1, "  a b"},
        {"UPPER(s)", "t", 6, "ABC"},
        {"LOWER(s)", "t", 6, "abc"},
        {"UPPER(s)", "b", 2, "X\xC3\xA9Y\xE2\x82\xAC"},
        {"LTRIM(m)", "t", 5, "NULL"},
        {"NCHAR(s)", "b", 2, "4"},
        {"NCHAR(s)", "t", 1, "6"},
        {"NCHAR(m)", "t", 5, "NULL"},
        {"CHARINDEX(s, 'cd')", "t", 1, "3"},
        {"CHARINDEX(s, 'zz')", "t", 1, "0"},
        {"CHARINDEX(s, '')", "t", 1, "1"},
        {"SUBSTRING(s, 'cd')", "t", 1, "cdef"},
        {"SUBSTRING(s, 'zz')", "t", 1, "NULL"},
        {"REGEXP(s, '[0-9]+')", "b", 3, "2026"},
        {"REGEXP(s, '[a-z]+[0-9]+')", "b", 3, "ab1234"},
        {"REGEXP(s, '(ab|b)1*2')", "b", 3, "ab12"},
        {"REGEXP(s, '^[0-9]+-')", "b", 3, "2026-"},
        {"REGEXP(s, 'cd$')", "b", 3, "cd"},
        {"REGEXP(s, 'ab$')", "b", 3, "NULL"},
        {"REGEXP(s, 'x*')", "t", 1, ""},
        {"REGINDEX(s, '\\d\\d[a-c]')", "b", 3, "16"},
        {"REGINDEX(s, '[^0-9 -]')", "b", 3, "12"},
        {"REGINDEX(s, 'b+')", "t", 1, "2"},
        {"REGINDEX(s, 'q')", "t", 1, "0"},
        {"REGINDEX(m, 'q')", "t", 5, "NULL"},
    };
    for (const auto& c : cases) {
        int type = 0;
        std::string sql = std::string("SELECT ") + c.item + " FROM " + c.table + " WHERE id = " + std::to_string(c.id);
        std::string text;
        if (in_->ExecSql(sql.c_str()) != 1) {
            text = "error " + std::to_string(in_->ErrorNumber);
        } else if (in_->First() == 0) {
            text = "no row";
        } else if (in_->IsNull(1)) {
            text = "NULL";
        } else if ((type = in_->GetSqlColumnType(1)) == kStringType) {
            uint32_t length = 0;
            const char* value = in_->GetCharVal(1, &length);
            text.assign(value, length);
        } else {
            text = std::to_string(in_->GetIntVal64(1));
        }
        EXPECT_EQ(text, c.expected) << sql;
    }
    // In conditions, under OR as alone.
    EXPECT_EQ(Query("SELECT id FROM t WHERE UPPER(s) = 'ABC'"), (Ids{2, 6}));
    EXPECT_EQ(Query("SELECT id FROM t WHERE id = 99 OR LOWER(s) = 'abc'"), (Ids{2, 6}));
    EXPECT_EQ(Query("SELECT id FROM t WHERE REGINDEX(s, '^a') = 1"), (Ids{1, 3, 6}));
}

// A cut of a text stands on the row's bytes, which go on past the cut: every use reads the
// cut's own bytes and no more, and whatever keeps the value (a result row, a DISTINCT key, the
// row an INSERT or an UPDATE writes) keeps those bytes, not the row's.
TEST_P(ExpressionTest, TextCutsReadOnlyTheirOwnBytes) {
    const struct {
        const char* condition;
        Ids expected;
    } cases[] = {
        {"LEFT(s, 2) = 'ab'", {1, 3}},
        {"LEFT(s, 2) = 'abc'", {}},
        {"LEFT(s, 2) < 'abc'", {1, 2, 3, 6}},
        {"'ab' = LEFT(s, 2)", {1, 3}},
        {"MID(s, 2, 2) = 'bc'", {1, 2}},
        {"LEFT(s, 3) >= 'abd'", {3, 4, 5, 7}},
        {"LEFT(s, 1) + RIGHT(s, 1) = 'af'", {1}},
        {"REGEXP(s, 'b.') = 'bc'", {1, 2}},
    };
    for (const auto& c : cases) {
        std::string sql = std::string("SELECT id FROM t WHERE id = 99 OR ") + c.condition;
        EXPECT_EQ(Query(sql), c.expected) << sql;
    }
    // Kept values: result rows, DISTINCT keys, inserted rows.
    auto texts = [this](const char* sql) {
        std::vector<std::string> out;
        if (in_->ExecSql(sql) != 1) return std::vector<std::string>{"error " + std::to_string(in_->ErrorNumber)};
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            uint32_t length = 0;
            const char* text = in_->GetCharVal(1, &length);
            out.emplace_back(text, length);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts("SELECT LEFT(s, 2) FROM t WHERE id < 4"), (Texts{"Ab", "ab", "ab"}));
    EXPECT_EQ(texts("SELECT DISTINCT LEFT(s, 1) FROM t"), (Texts{"A", "a", "b", "e", "x"}));
    MakeTable("u", {});
    ASSERT_EQ(in_->ExecSql("INSERT INTO u (id, s) SELECT id, MID(s, 2, 2) FROM t WHERE id < 3"), 1);
    EXPECT_EQ(texts("SELECT s FROM u"), (Texts{"bc", "bc"}));
    // Changed rows take the values the row held before the change, whether the row is
    // rebuilt (a length changes) or written in place from a copy of itself (same lengths).
    MakeTable("v", {Row{1, 1, "abcdef", "xy"}, Row{2, 2, "abc", "xyz"}});
    ASSERT_EQ(in_->ExecSql("UPDATE v SET s = MID(m, 1, 3), m = LEFT(s, 3)"), 1);
    EXPECT_EQ(texts("SELECT s + '/' + m FROM v"), (Texts{"xy/abc", "xyz/abc"}));
    ASSERT_EQ(in_->ExecSql("UPDATE v SET s = LTRIM(s), m = RTRIM(s) WHERE id = 2"), 1);
    EXPECT_EQ(texts("SELECT s + '/' + m FROM v WHERE id = 2"), (Texts{"xyz/xyz"}));
}

// A pattern that cannot run fails when the statement is built; no row is read.
TEST_P(ExpressionTest, BadPatternsAreRefusedAtBuild) {
    const std::string tooLong(256, 'a');
    for (std::string pattern : {"(", "a)", "[a-", "*a", "a|*", "[z-a]", "\\", tooLong.c_str()}) {
        std::string sql = "SELECT REGEXP(s, '" + pattern + "') FROM t";
        EXPECT_EQ(Query(sql), (Ids{-890})) << sql;
    }
    EXPECT_EQ(Query("SELECT id FROM t WHERE REGINDEX(s, '" + std::string(255, 'a') + "') = 0"), (Ids{1, 2, 3, 4, 5, 6, 7}));
}

// TO_DATE gives what a DATE column holds for the text; a text that is no date stops the run.
TEST_P(ExpressionTest, ToDateReadsTheInputOrder) {
    MakeTable("d", {Row{1, 1, "12/16/2026"}, Row{2, 2, "16/12/2026"}, Row{3, 3, "no date"}});
    ASSERT_EQ(in_->ExecSql("SELECT TO_DATE(s) FROM d WHERE id = 1"), 1);
    ASSERT_NE(in_->First(), 0u);
    const int64_t mdy = in_->GetIntVal64(1);
    EXPECT_GT(mdy, 0);
    EXPECT_EQ(Query("SELECT id FROM d WHERE id = 1 AND TO_DATE(s) = " + std::to_string(mdy)), (Ids{1}));
    // Read month first, the day 16 is no month.
    EXPECT_EQ(Query("SELECT id FROM d WHERE id = 2 AND TO_DATE(s) = 0"), (Ids{-172}));
    in_->SetInputDateFormat(3);
    EXPECT_EQ(Query("SELECT id FROM d WHERE id = 2 AND TO_DATE(s) = " + std::to_string(mdy)), (Ids{2}));
    EXPECT_EQ(in_->ExecSql("SELECT TO_DATE(s) FROM d"), 0);
    EXPECT_GE(in_->ErrorNumber, 170u);
    EXPECT_LE(in_->ErrorNumber, 180u);
}

INSTANTIATE_TEST_SUITE_P(Stores, ExpressionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
