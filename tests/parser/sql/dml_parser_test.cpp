// Binding and the data-changing statements: statement text to program listings (a golden
// table), the binding of columns to tables, columns and slots, malformed statements to error
// numbers and positions, and the value lists of prepared statements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parser/opcodes.h"
#include "parser/parser_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kGolden =
#include "parser/sql/dml_golden.inc"
    ;

using DmlParser = ParserTest;

TEST_F(DmlParser, GoldenPrograms) { ExpectGolden(kGolden, "dml_golden.inc"); }

TEST_F(DmlParser, ColumnsBindToTableColumnAndSlot) {
    // t x, u y: the table listed last is slot 0 for its level; x.b and y.b are different
    // columns of different tables.
    ASSERT_EQ(Parse("SELECT s FROM t x, u y WHERE x.b = y.e").substr(0, 6), "header");
    const TokenRecord& s = Token(1);
    EXPECT_EQ(s.Descriptor, FindLocalTable(nullptr, "T", 1));
    EXPECT_EQ(s.Column, 5u);
    EXPECT_EQ(s.DeclaredType, TK_VARCHAR);
    EXPECT_EQ(s.Slot, 1);
    const TokenRecord& xb = Token(11);
    EXPECT_EQ(xb.Column, 1u);
    EXPECT_EQ(xb.DeclaredType, TK_INT);
    EXPECT_EQ(xb.Slot, 1);
    const TokenRecord& ye = Token(15);
    EXPECT_EQ(ye.Descriptor, FindLocalTable(nullptr, "U", 1));
    EXPECT_EQ(ye.Column, 4u);
    EXPECT_EQ(ye.DeclaredType, TK_TEXT);
    EXPECT_EQ(ye.Slot, 0);
    EXPECT_EQ(Token(9).Type, TK_CONSUMED);    // the qualifier x
    EXPECT_EQ(Token(10).Type, TK_CONSUMED);   // "."

    // Column names match without regard to case; the outer reference takes its table's slot
    // and marks each subselect it reaches through.
    ASSERT_EQ(Parse("SELECT A FROM t WHERE EXISTS (SELECT * FROM u WHERE EXISTS "
                    "(SELECT * FROM c WHERE c.W = t.FLAG))").substr(0, 6), "header");
    EXPECT_EQ(Token(1).Column, 0u);
    const TokenRecord& flag = Token(25);
    EXPECT_EQ(flag.Column, 4u);
    EXPECT_EQ(flag.DeclaredType, TK_BOOL);
    EXPECT_EQ(flag.Slot, -1);
    EXPECT_EQ(Token(7).Type, TK_CORRELATED_SUBSELECT);
    EXPECT_EQ(Token(14).Type, TK_CORRELATED_SUBSELECT);
}

struct ErrorCase {
    const char* Sql;
    const char* Result;
};

TEST_F(DmlParser, MalformedStatements) {
    const ErrorCase cases[] = {
        // Binding.
        {"SELECT t.zz FROM t", "error 133 at 3"},
        {"SELECT zz FROM t", "error 133 at 1"},
        {"SELECT a FROM t WHERE zz = 1", "error 133 at 5"},
        {"SELECT T.a FROM t", "error 131 at 1"},
        {"SELECT a FROM t, u", "error 132 at 1"},
        {"SELECT s FROM t, u WHERE a = 1", "error 132 at 7"},
        {"SELECT a AS FROM t", "error 134 at 3"},
        {"SELECT a FROM t WHERE t.", "error 190 at 7"},
        {"SELECT a FROM t x v", "error 127 at 5"},
        // A select-list subselect reaches its enclosing tables in its clauses only.
        {"SELECT (SELECT t.a FROM u) FROM t", "error 131 at 3"},
        // DELETE.
        {"DELETE", "error 138 at 1"},
        {"DELETE FROM t, u", "error 154 at 3"},
        {"DELETE FROM t u", "error 130 at 3"},
        {"DELETE FROM t WHERE a = 1 b", "error 146 at 7"},
        // UPDATE.
        {"UPDATE t k = 1", "error 155 at 5"},
        {"UPDATE t SET 1 = 2", "error 156 at 3"},
        {"UPDATE t SET a 1", "error 157 at 4"},
        {"UPDATE t SET a = WHERE b = 1", "error 158 at 5"},
        {"UPDATE t SET a = 1 WHERE b = 1 c", "error 146 at 10"},
        // A condition before SET would be left out and every row changed.
        {"UPDATE t WHERE a = 1 SET b = 2", "error 295 at 2"},
        // INSERT.
        {"INSERT VALUES (1)", "error 159 at 5"},
        {"INSERT INTO t", "error 160 at 3"},
        {"INSERT INTO t (a)", "error 160 at 6"},
        {"INSERT INTO t (a, 1) VALUES (1)", "error 163 at 6"},
        {"INSERT INTO t (a) VALUES 1", "error 164 at 7"},
        {"INSERT INTO t (a) VALUES (1 + 2)", "error 147 at 9"},
        {"INSERT INTO t (a) VALUES (1", "error 106 at 9"},
        {"INSERT INTO t (a) b VALUES (1)", "error 162 at 6"},
        // A second row, or anything after the first, would be dropped.
        {"INSERT INTO t VALUES (1), (2)", "error 117 at 7"},
        {"INSERT INTO t VALUES (1) WHERE a = 1", "error 117 at 7"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(Parse(c.Sql), c.Result) << c.Sql;
}

// Lexes a prepared value list: "type:value" per literal, or "error N at P".
std::string PreparedValues(QueryParser& p, std::string& text) {
    static TokenRecord buffer[kPreparedValueCount + 1];
    buffer[kPreparedValueCount].Type = 12345;   // the record past the buffer stays untouched
    if (!p.TokenizePreparedValues(buffer, text.data()))
        return "error " + std::to_string(p.ErrorCode) + " at " + std::to_string(p.ErrorPosition);
    std::string out;
    int i = 0;
    for (; i < kPreparedValueCount && buffer[i].Type != 0; ++i) {
        const TokenRecord& t = buffer[i];
        if (!out.empty()) out += " ";
        switch (t.Type) {
            case TK_INTEGER_LITERAL: out += "int:" + std::to_string(t.IntValue); break;
            case TK_FLOAT_LITERAL: out += "float:" + std::to_string(t.DoubleValue); break;
            case TK_STRING_LITERAL: out += "string:" + std::string(t.Text, t.Length); break;
            case TK_NULL: out += "null"; break;
            case TK_BOOLEAN_LITERAL: out += "bool:" + std::to_string(t.IntValue); break;
            default: out += "type:" + std::to_string(t.Type);
        }
    }
    EXPECT_EQ(buffer[kPreparedValueCount].Type, 12345);
    return out;
}

TEST_F(DmlParser, PreparedValueLists) {
    const ErrorCase cases[] = {
        {"1, 'a''b', NULL, true", "int:1 string:a'b null bool:1"},
        {"-5,+2.5 , 'x'", "int:-5 float:2.500000 string:x"},
        {"", ""},
        // Only literals separated by commas: anything else would shift later values onto the
        // wrong parameters or drop them.
        {"5, abc, 7", "error 147 at 1"},
        {"2024-01-05", "error 117 at 1"},
        {"1 2", "error 117 at 1"},
        {"1,,2", "error 147 at 1"},
        {"1, 2,", "error 147 at 2"},
        {"(1)", "error 147 at 0"},
        {"{} 1", "error 147 at 0"},
    };
    for (const ErrorCase& c : cases) {
        std::string text = c.Sql;
        EXPECT_EQ(PreparedValues(P(), text), c.Result) << c.Sql;
    }

    // One value for each "?" a statement may hold; one more is refused.
    std::string many;
    for (int i = 0; i < 256; ++i) many += (i ? ",1" : "1");
    std::string text = many;
    EXPECT_EQ(PreparedValues(P(), text).size(), 256u * 6 - 1);
    text = many + ",1";
    EXPECT_EQ(PreparedValues(P(), text), "error 46 at 256");
}

// One list read by the entry (the one-pass reader where it applies) and token by token: the
// outcome, every record up to the zero one after the last, and the text bytes must agree.
void ExpectSameReading(QueryParser& p, const std::string& list) {
    static TokenRecord fast[kPreparedValueCount], slow[kPreparedValueCount];
    std::string a = list, b = list;
    const int32_t fastResult = p.TokenizePreparedValues(fast, a.data());
    const uint32_t fastError = p.ErrorCode, fastPosition = p.ErrorPosition;
    const int32_t fastCount = p.TokenCount;
    const int32_t slowResult = p.TokenizeValueTokens(slow, b.data());
    ASSERT_EQ(fastResult, slowResult) << list;
    EXPECT_EQ(fastError, p.ErrorCode) << list;
    EXPECT_EQ(fastPosition, p.ErrorPosition) << list;
    if (fastResult == 0) return;
    ASSERT_EQ(fastCount, p.TokenCount) << list;
    EXPECT_EQ(a, b) << list;
    for (int32_t i = 0; i <= fastCount; ++i) {
        const TokenRecord& x = fast[i];
        const TokenRecord& y = slow[i];
        EXPECT_EQ(x.Type, y.Type) << list << " #" << i;
        EXPECT_EQ(x.IntValue, y.IntValue) << list << " #" << i;
        EXPECT_EQ(std::memcmp(&x.DoubleValue, &y.DoubleValue, sizeof x.DoubleValue), 0) << list << " #" << i;
        EXPECT_EQ(x.Length, y.Length) << list << " #" << i;
        EXPECT_EQ(x.Text == nullptr ? -1 : x.Text - a.data(), y.Text == nullptr ? -1 : y.Text - b.data())
            << list << " #" << i;
    }
}

TEST_F(DmlParser, PlainValueListsReadAsTokensDo) {
    // Lists of plain literals, which the one-pass reader takes, and lists that look like them
    // but hold a form it leaves to the token reader (or an error it must not hide).
    const char* const lists[] = {
        "1, 'a', NULL, true", "  -5 ,+2.5,'x'  ", "'', 0, -0, 00012, 1.", "'\x80\xff', \x80 7 \x01",
        "Null, TRUE, False, nULL, TrUe", "null-1, true_, falsey", "123456789012345678, -123456789012345678",
        "1234567890123456789, 99999999999999999999", "1.25e3, 2.5.1, .5, -.5", "- 5, +-5, --5, 5-3, 5+",
        "'a''b', 'it''s'", "'unclosed", "'a'b, 'a' 'b'", "1,,2", "1, 2,", ",1", "(1)", "{} 1", "1 2",
        "2024-01-05", "'2024-01-05', '13:45:00'", "abc", "?", "1;", "",  "   ",
        "0.000000000000000000001, 123456789.123456789",
    };
    for (const char* list : lists) ExpectSameReading(P(), list);
    // Every list of up to three fragments from a set that touches each form and each edge.
    const char* const fragments[] = {"1", "-2", "+3.5", "'s'", "''", "'q''", "NULL", "True", "x", ",", " ", "(",
                                     ")", ".", "-", "'", "7e"};
    for (const char* f1 : fragments)
        for (const char* f2 : fragments)
            for (const char* f3 : fragments) ExpectSameReading(P(), std::string(f1) + f2 + ", " + f3);
    // The limit of values holds on both readings.
    std::string many;
    for (int i = 0; i < 257; ++i) {
        many += (i ? ",'v'" : "'v'");
        if (i >= 254) ExpectSameReading(P(), many);
    }
    // A string as long as a literal may be, and one byte longer.
    ExpectSameReading(P(), "'" + std::string(4096, 'a') + "', 1");
    ExpectSameReading(P(), "'" + std::string(4097, 'a') + "', 1");
}

TEST_F(DmlParser, TablesInScopeOfAnInsert) {
    // The INTO list takes the bound of a FROM list.
    std::string sql = "INSERT INTO T1";
    for (int i = 2; i <= 33; ++i) sql += ", T" + std::to_string(i);
    EXPECT_EQ(Parse(sql + " VALUES (1)"), "error 136 at 64");
}

}  // namespace
}  // namespace qarn::test
