// SELECT and GRAB: statement text to program listings (a golden table), malformed statements to
// error numbers and positions, and the limits of the token array and the program buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/condition_compiler.h"
#include "parser/opcodes.h"
#include "parser/parser_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kGolden =
#include "parser/sql/select_golden.inc"
    ;

using SelectParser = ParserTest;

TEST_F(SelectParser, GoldenPrograms) { ExpectGolden(kGolden, "select_golden.inc"); }

struct ErrorCase {
    const char* Sql;
    const char* Result;
};

TEST_F(SelectParser, MalformedStatements) {
    const ErrorCase cases[] = {
        {"", "error 137 at 0"},
        {"UPSERT a", "error 137 at 0"},
        {"SELECT", "error 138 at 1"},
        {"SELECT a FROM", "error 128 at 3"},
        {"SELECT a FROM zz", "error 127 at 3"},
        {"SELECT a FROM t, t", "error 129 at 5"},
        {"SELECT a FROM t a", "error 130 at 4"},
        {"SELECT q.a FROM t", "error 131 at 1"},
        {"SELECT a FROM t x WHERE x. = 1", "error 190 at 8"},
        {"SELECT a FROM t ORDER a", "error 139 at 5"},
        {"SELECT a FROM t GROUP a", "error 140 at 5"},
        {"SELECT a FROM t HAVING a > 1", "error 141 at 4"},
        {"SELECT a FROM t ORDER BY 'x'", "error 142 at 6"},
        {"SELECT a FROM t ORDER BY a FOR UPDATE", "error 142 at 7"},
        {"SELECT a FROM t GROUP BY a WHERE b = 1", "error 145 at 7"},
        {"SELECT a FROM t FOR a", "error 194 at 5"},
        {"SELECT a FROM t GROUP BY a FOR UPDATE", "error 195 at 7"},
        {"SELECT t.a FROM t, u FOR UPDATE", "error 196 at 8"},
        {"SELECT TOP a FROM t", "error 294 at 2"},
        {"SELECT a FROM t UNION SELECT b FROM u", "error 297 at 4"},
        {"SELECT a FROM t USING b", "error 298 at 4"},
        {"SELECT s FROM t NATURAL JOIN u", "error 302 at 4"},
        {"SELECT * FROM t, u ON s = e", "error 299 at 8"},
        {"SELECT * FROM a CROSS JOIN b ON a.x = b.y", "error 300 at 11"},
        {"SELECT * FROM a FULL OUTER JOIN b ON a.x *= b.y", "error 301 at 12"},
        {"SELECT * FROM a JOIN b x ON a.x = x.y", "error 303 at 4"},
        // An ON with no comparison would leave the join to run as a cross join.
        {"SELECT * FROM a LEFT JOIN b ON a.x", "error 303 at 11"},
        {"SELECT * FROM a JOIN b ON", "error 303 at 7"},
        {"SELECT * FROM a JOIN b ON a.x WHERE a.x = 1", "error 303 at 10"},
        {"SELECT * FROM a JOIN b ON a.x JOIN c ON b.z = c.w", "error 303 at 10"},
        {"SELECT * FROM a JOIN b ON a.x = b.y JOIN c ON c.w", "error 303 at 20"},
        {"SELECT * FROM a RIGHT JOIN (b JOIN c ON b.z) ON a.x = b.y", "error 303 at 14"},
        {"SELECT * FROM a RIGHT JOIN (b JOIN c ON b.z = c.w) ON", "error 303 at 20"},
        {"SELECT a FROM t WHERE MAX(SUM(b)) > 5", "error 234 at 9"},
        {"SELECT a FROM t WHERE b = 1 AND", "error 147 at 9"},
        {"SELECT a FROM t WHERE flag", "error 296 at 6"},
        {"SELECT a FROM t WHERE b = (1", "error 106 at 9"},
        {"SELECT a FROM t WHERE b ! c", "error 235 at 6"},
        // A bracket after EXISTS, ANY, SOME, ALL or IN is a subselect only when it starts with
        // SELECT; its FROM list must not be bound into the outer statement either (here t
        // would be named twice).
        {"SELECT a FROM t WHERE a > ALL (b FROM t)", "error 151 at 9"},
        {"SELECT a FROM t WHERE a = SOME (u)", "error 151 at 9"},
        {"SELECT a FROM t WHERE EXISTS (GRAB b FROM u)", "error 151 at 7"},
        {"SELECT a FROM t WHERE EXISTS ()", "error 151 at 7"},
        {"SELECT a FROM t WHERE a IN (FOR x FROM u)", "error 151 at 8"},
        {"SELECT a FROM t WHERE NOT EXISTS (LET x FROM u)", "error 151 at 8"},
        {"GRAB a FROM t WHERE EXISTS @ (b FROM u)", "error 151 at 8"},
        // A condition may be followed by a clause or the end; a stray piece is refused
        // rather than dropped.
        {"SELECT a FROM t WHERE a = 1 b = 2", "error 146 at 8"},
        {"GRAB a FROM t GROUP BY a", "error 307 at 4"},
        {"GRAB a FROM t FOR UPDATE", "error 308 at 4"},
        {"DROP t", "error 126 at 1"},
        {"CREATE VIEW", "error 125 at 1"},
        {"RENAME t", "error 310 at 1"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(Parse(c.Sql), c.Result) << c.Sql;
}

TEST_F(SelectParser, SubselectTokens) {
    ASSERT_NE(Parse("SELECT a FROM t WHERE a IN (SELECT b FROM u) AND "
                    "EXISTS (SELECT * FROM u WHERE u.k = t.k)").rfind("error", 0), 0u);
    const TokenRecord& first = P().OwnTokens[8];
    EXPECT_EQ(first.Type, TK_SUBSELECT);
    EXPECT_EQ(first.Slot, 1);
    EXPECT_EQ(first.IntValue, 12);   // its closing ")"
    const TokenRecord& second = P().OwnTokens[16];
    EXPECT_EQ(second.Type, TK_CORRELATED_SUBSELECT);
    EXPECT_EQ(second.Slot, 2);

    // FOR and LET open a subselect in XQuery text, and only there.
    for (bool xquery : {false, true}) {
        int n = Lex("EXISTS (LET $x := 1)", xquery);
        ASSERT_GT(n, 0) << xquery;
        P().TokenCount = n;
        P().Program = program_.data();
        P().ProgramLength = 0;
        P().Subselects.SubselectCount = 0;
        int32_t index = 0;
        EXPECT_EQ(CompileCondition(P(), index), xquery ? 1 : 0);
        EXPECT_EQ(P().ErrorCode, xquery ? 0u : 151u);
        EXPECT_EQ(P().Subselects.SubselectCount, xquery ? 1u : 0u);
        if (xquery) {
            EXPECT_EQ(P().Subselects.SubselectList[0], 2u);
        }
    }

    std::string many = "SELECT a FROM t WHERE a = 1";
    for (int i = 0; i < 17; ++i) many += " OR EXISTS (SELECT b FROM u)";
    EXPECT_EQ(Parse(many).substr(0, 9), "error 19 ");
}

// A GRAB of n tokens whose condition is a chain of lone operands "a OR a ...".
std::string StatementOfTokens(int n) {
    std::string s = "GRAB a FROM t WHERE a";   // 6 tokens
    for (int i = 6; i + 2 <= n; i += 2) s += " OR a";
    if (n % 2) s += " ,";
    return s;
}

TEST_F(SelectParser, TokenArrayLimit) {
    std::vector<TokenRecord> tokens(kTokenArraySize + 1);
    TokenRecord& guard = tokens[kTokenArraySize];
    guard.Type = 12345;

    // Commas of a select list are tokens that write no words.
    text_ = "SELECT a" + std::string(1020, ',') + " FROM t";   // 1024 tokens
    EXPECT_FALSE(P().ParseSql(program_.data(), text_.data(), tokens.data(), DetachedContext()));
    EXPECT_EQ(P().ErrorCode, 16u);
    EXPECT_EQ(P().ErrorPosition, 1024u);
    EXPECT_EQ(guard.Type, 12345);

    // Raw XML text after "}" makes two records in one lexer call; the second must not land
    // past the array.
    text_ = "SELECT";
    for (int i = 1; i < 1021; ++i) text_ += " a";
    text_ += " { } x ,";
    EXPECT_FALSE(P().ParseSql(program_.data(), text_.data(), tokens.data(), DetachedContext()));
    EXPECT_EQ(P().ErrorCode, 16u);
    EXPECT_EQ(guard.Type, 12345);

    // 1023 tokens fit, with the zero record after them.
    text_ = "SELECT a" + std::string(1019, ',') + " FROM t";
    EXPECT_TRUE(P().ParseSql(program_.data(), text_.data(), tokens.data(), DetachedContext())) << P().ErrorCode;
    EXPECT_EQ(tokens[1022].Type, TK_IDENTIFIER);
    EXPECT_EQ(tokens[1023].Type, 0);
}

TEST_F(SelectParser, SyntheticRecordsStayAboveTheTokens) {
    // Every lone operand of a GRAB condition takes a record from the top of the array; they
    // may never reach the statement's tokens.
    std::string sql = StatementOfTokens(1000);
    std::string result = Parse(sql);
    EXPECT_EQ(result.substr(0, 9), "error 16 ") << result.substr(0, 40);
    std::string fits = StatementOfTokens(100);
    EXPECT_EQ(Parse(fits).substr(0, 8), "header 4");
}

TEST_F(SelectParser, ProgramLimit) {
    std::vector<uintptr_t> program(kProgramBufferWords + 1, 0);
    program[kProgramBufferWords] = 777;
    text_ = "SELECT a FROM t WHERE a = 1";
    for (int i = 0; i < 200; ++i) text_ += " OR a = 1";   // 7 words a term
    EXPECT_FALSE(P().ParseSql(program.data(), text_.data(), nullptr, DetachedContext()));
    EXPECT_EQ(P().ErrorCode, 18u);
    EXPECT_LE(P().ProgramLength, static_cast<uint32_t>(kProgramWords));
    EXPECT_EQ(program[P().ProgramLength], OP_END);   // the end mark behind the partial program
    EXPECT_EQ(program[kProgramBufferWords], 777u);
}

TEST_F(SelectParser, NoStateCarriesOver) {
    // "}" leaves the lexer expecting raw XML text; the next statement starts afresh.
    EXPECT_EQ(Parse("SELECT {}").substr(0, 5), "error");
    EXPECT_EQ(Parse("SELECT a FROM t").substr(0, 8), "header 4");
    EXPECT_EQ(Parse("SELECT a FROM t WHERE b = (").substr(0, 9), "error 106");
    EXPECT_EQ(Parse("SELECT a FROM t").substr(0, 8), "header 4");
    // Nothing of a longer statement, its synthetic records at the top included, is left past
    // the tokens of the next one, also after a statement that failed and one lexed elsewhere.
    const TokenRecord zero{};
    for (const std::string& before : {StatementOfTokens(200), std::string("SELECT a FROM t WHERE b = 'x' + (")}) {
        for (bool elsewhere : {false, true}) {
            Parse(before);
            if (elsewhere) Lex("SELECT x, y, z FROM t, u, v");
            EXPECT_EQ(Parse("SELECT a FROM t").substr(0, 8), "header 4");
            for (int32_t i = P().TokenCount; i < kTokenArraySize; ++i)
                ASSERT_EQ(std::memcmp(&P().TokenArray[i], &zero, sizeof zero), 0) << before << ": record " << i;
        }
    }
    // A caller's array is cleared whole, also when it stands where the last one stood: it may
    // be new memory in the place of a freed array.
    std::vector<TokenRecord> tokens(kTokenArraySize);
    text_ = "SELECT a FROM t";
    ASSERT_TRUE(P().ParseSql(program_.data(), text_.data(), tokens.data(), DetachedContext()));
    std::memset(static_cast<void*>(tokens.data()), 0xAB, sizeof(TokenRecord) * tokens.size());
    ASSERT_TRUE(P().ParseSql(program_.data(), text_.data(), tokens.data(), DetachedContext()));
    for (int32_t i = P().TokenCount; i < kTokenArraySize; ++i)
        ASSERT_EQ(std::memcmp(&tokens[i], &zero, sizeof zero), 0) << "caller's record " << i;
}

// Builds a list of n table names T1, T2, ... joined by sep.
std::string TableList(int n, const char* sep) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? sep : "") + ("T" + std::to_string(i));
    return s;
}

TEST_F(SelectParser, TablesInScope) {
    EXPECT_EQ(Parse("SELECT * FROM " + TableList(31, ", ")).substr(0, 10), "header 124");
    EXPECT_EQ(Parse("SELECT * FROM " + TableList(32, ", ")), "error 136 at 65");

    // An INTO list takes the same bound as a FROM list.
    int n = Lex("INSERT INTO " + TableList(40, ", ") + " VALUES (1)");
    ASSERT_GT(n, 0);
    P().TokenCount = n;
    TableEntry entries[kMaxBinderEntries];
    int32_t start = 0, depth = 0, count = 0, slot = -1, outer = 0;
    EXPECT_FALSE(BindNames(P(), start, n, depth, count, slot, entries, outer));
    EXPECT_EQ(P().ErrorCode, 136u);
    EXPECT_EQ(P().ErrorPosition, 64u);
}

TEST_F(SelectParser, ListingStaysInItsBuffer) {
    std::string full = Parse("SELECT a FROM t WHERE b = 1");
    char small[12];
    std::memset(small, 'x', sizeof small);
    size_t need = DumpProgram(program_.data(), static_cast<int>(P().ProgramLength), small, 8);
    EXPECT_EQ(need, full.size());
    EXPECT_EQ(std::string(small), full.substr(0, 7));
    EXPECT_EQ(small[8], 'x');
}

}  // namespace
}  // namespace qarn::test
