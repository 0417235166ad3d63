// The code builder: statements to threaded programs (golden listings of queries and of
// statements that change rows), the reports a build makes (tables, write access, the order in
// which placeholders bind), and the error each malformed statement fails with.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "builder/builder_fixture.h"
#include "builder/term_types.h"

namespace qarn::test {
namespace {

constexpr const char* kQueryGolden =
#include "builder/query_golden.inc"
    ;
constexpr const char* kDmlGolden =
#include "builder/dml_golden.inc"
#include "instance/statement_context.h"
    ;

using CodeBuilderTest = BuilderTest;

TEST_F(CodeBuilderTest, QueryPrograms) { ExpectGolden(kQueryGolden, "query_golden.inc"); }
TEST_F(CodeBuilderTest, DataChangePrograms) { ExpectGolden(kDmlGolden, "dml_golden.inc"); }

struct ErrorCase {
    const char* Sql;
    int Error;
};

TEST_F(CodeBuilderTest, MalformedStatementsFailWithTheirNumber) {
    const ErrorCase cases[] = {
        {"SELECT name FROM t WHERE 'a' = 1", 533},
        {"SELECT name FROM t WHERE ? = ?", 535},
        {"SELECT name FROM t WHERE n = 'x'", 507},
        {"SELECT name FROM t WHERE x BETWEEN 'a' AND 'b'", 507},
        {"SELECT name FROM t WHERE data = 'x'", 506},
        {"SELECT name FROM t WHERE code = 'toolong'", 521},
        {"SELECT name FROM t WHERE d = 'nonsense'", 170},
        {"SELECT name FROM t WHERE t.n = t.name", 505},
        {"SELECT name FROM t WHERE COUNT(n) > 1", 530},
        {"SELECT name FROM t WHERE SUM(price) > 1 AND n = 2", 530},
        {"SELECT name FROM t WHERE DISTINCT(n) = 1", 530},
        {"SELECT name FROM t WHERE LEFT(2, name) = 'ab'", 514},
        {"SELECT name FROM t WHERE LEFT(name, 'x') = 'ab'", 513},
        {"SELECT name FROM t WHERE LEFT(n, 2) = 'ab'", 515},
        {"SELECT name FROM t WHERE MID(name, 1) = 'a'", 512},
        {"SELECT name FROM t WHERE flag + 1 = 2", 528},
        {"SELECT name FROM t WHERE name - 'a' = 'b'", 529},
        {"SELECT name FROM t WHERE n NEAR 'x'", 315},
        {"SELECT name FROM t WHERE n + 1 IN (1, 2)", 200},
        {"SELECT name FROM t WHERE n + 1 LIKE 'a'", 200},
        {"SELECT SUM(name) FROM t", 532},
        {"SELECT SUM(*) FROM t", 531},
        {"SELECT DISTINCT(UPPER(name)) FROM t", 531},
        {"SELECT COUNT(DISTINCT(LOWER(name))) FROM t", 531},
        {"GRAB n + 1 FROM t", 309},
        {"SELECT name FROM t GROUP BY data", 522},
        {"SELECT name FROM t GROUP BY name HAVING n > 1", 185},
        {"SELECT name FROM t WHERE EXISTS (SELECT * FROM u WHERE t.id = t.n)", 524},
        {"SELECT name FROM t WHERE EXISTS (SELECT * FROM u WHERE t.id BETWEEN 1 AND 2)", 525},
        {"SELECT name FROM t WHERE EXISTS (SELECT * FROM u WHERE t.id IN (1, 2))", 526},
        {"SELECT t.name FROM t, u WHERE t.id = u.id AND t.n = u.tid AND t.x = u.id AND "
         "t.y = u.tid AND t.z = u.id AND t.id = u.tid AND t.n = u.id AND t.x = u.tid AND "
         "t.y = u.id",
         569},
        {"INSERT INTO c (a, e) VALUES (1)", 517},
        {"INSERT INTO c (a, e) VALUES (1, 2, 3)", 518},
        {"INSERT INTO c VALUES (1, 'x', 3, 4)", 518},
        {"INSERT INTO c VALUES ()", 517},
        {"INSERT INTO c (seq, a) VALUES (1, 2)", 520},
        {"INSERT INTO c (a) VALUES (NULL)", 519},
        {"INSERT INTO c (b) VALUES (5)", 507},
        {"UPDATE t SET n = 'x'", 507},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(Build(c.Sql), "error " + std::to_string(c.Error)) << c.Sql;
}

// The tables a statement reads in its subselects are listed with its own, so that they lock
// with them.
TEST_F(CodeBuilderTest, ReportsTheStatementsTablesAndWhetherItWrites) {
    const struct {
        const char* Sql;
        const char* Tables;
        int32_t Writes;
    } cases[] = {
        {"SELECT t.name FROM t, u WHERE t.id = u.tid", "T U", 0},
        {"SELECT t.name FROM t JOIN u ON t.id = u.tid", "T U", 0},
        {"SELECT name FROM t WHERE id IN (SELECT tid FROM u)", "T U", 0},
        {"SELECT name FROM t WHERE EXISTS (SELECT tid FROM u WHERE tid IN (SELECT id FROM t))", "T U", 0},
        {"SELECT name FROM t FOR UPDATE", "T", 1},
        {"DELETE FROM t", "T", 1},
        {"DELETE FROM t WHERE n = 1", "T", 1},
        {"UPDATE t SET n = 1", "T", 1},
        {"INSERT INTO c (a) SELECT tid FROM u", "C U", 1},
        // GRAB deletes what it returns, so it locks for writing outside a transaction too.
        {"GRAB name FROM t", "T", 1},
    };
    for (const auto& c : cases) {
        EXPECT_NE(Build(c.Sql).rfind("header", 0), std::string::npos) << c.Sql;
        EXPECT_EQ(Tables(), c.Tables) << c.Sql;
        EXPECT_EQ(writeFlag_, c.Writes) << c.Sql;
    }
}

// Each subselect's first token leads to its own code: the header word of a later statement of
// the buffer, in the order of the subselect numbers.
TEST_F(CodeBuilderTest, SubselectsLinkToTheirOwnCode) {
    ASSERT_TRUE(Parse("SELECT name FROM t WHERE n > (SELECT MAX(tid) FROM u) AND "
                      "x IN (SELECT id FROM u WHERE w > (SELECT MIN(w) FROM u))"));
    std::vector<TokenRecord*> subselects;
    for (int i = 0; i < parser_->TokenCount; ++i)
        if (parser_->OwnTokens[i].Type == TK_SUBSELECT) subselects.push_back(&parser_->OwnTokens[i]);
    ASSERT_EQ(subselects.size(), 3u);
    ASSERT_EQ(BuildParsed().rfind("header", 0), 0u);
    std::vector<int32_t> headers;
    for (int32_t i = 1; i < builder_->WrittenWords(); ++i)
        if (builder_->WordKinds[i] == WK_HEADER && program_[i] != 0) headers.push_back(i);
    ASSERT_EQ(headers.size(), 3u);
    for (TokenRecord* s : subselects) {
        ASSERT_GE(s->Slot, 1);
        EXPECT_EQ(s->SubselectCode, &program_[headers[s->Slot - 1]]) << "subselect " << s->Slot;
    }
    EXPECT_EQ(Tables(), "T U");
}

// Each INSERT value names the column that stores it: without a column list the columns in
// order, passing over counters and binary columns.
TEST_F(CodeBuilderTest, InsertValuesNameTheirColumns) {
    const struct {
        const char* Sql;
        std::vector<uint32_t> Columns;   // per value, in text order
    } cases[] = {
        {"INSERT INTO c VALUES (1, 'x', 3)", {1, 2, 4}},
        {"INSERT INTO c (e, a) VALUES (1, 2)", {4, 1}},
        {"INSERT INTO c (a, b) VALUES (?, NULL)", {1, 2}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Parse(c.Sql)) << c.Sql;
        std::vector<TokenRecord*> values;
        bool afterValues = false;
        for (int i = 0; i < parser_->TokenCount; ++i) {
            TokenRecord& t = parser_->OwnTokens[i];
            if (t.Type == TK_VALUES) afterValues = true;
            bool literal = t.Type == TK_INTEGER_LITERAL || t.Type == TK_STRING_LITERAL ||
                           t.Type == TK_PLACEHOLDER || t.Type == TK_NULL;
            if (afterValues && literal) values.push_back(&t);
        }
        ASSERT_EQ(BuildParsed().rfind("header", 0), 0u) << c.Sql;
        ASSERT_EQ(values.size(), c.Columns.size()) << c.Sql;
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i]->Column, c.Columns[i]) << c.Sql << " " << i;
    }
}

TEST_F(CodeBuilderTest, ProgramWithoutCodeIsLeftAlone) {
    std::fill(program_.begin(), program_.end(), 0);
    TableDescriptor* marker = t_;
    tableList_[0] = marker;
    writeFlag_ = 0;
    EXPECT_EQ(builder_->BuildProgram(program_.data(), &writeFlag_, tableList_, ContextOf(instance_), &instance_->ErrorNumber), 1);
    EXPECT_EQ(writeFlag_, 0);
    EXPECT_EQ(tableList_[0], marker);
    EXPECT_TRUE(std::all_of(program_.begin(), program_.end(), [](uintptr_t w) { return w == 0; }));
}

// Placeholders bind in the order the type check meets them, each to its own "?" record, also
// when a comparison's sides trade places.
TEST_F(CodeBuilderTest, PlaceholdersKeepTheirRecordsInBindingOrder) {
    const struct {
        const char* Sql;
        std::vector<int> Order;   // the "?" of the text (0 the first) that binds 1st, 2nd, ...
    } cases[] = {
        {"SELECT name FROM t WHERE ? = n AND x BETWEEN ? AND ?", {0, 2, 1}},
        {"SELECT name FROM t WHERE n IN (?, ?, 3)", {1, 0}},
        {"INSERT INTO c (a, b) VALUES (?, ?)", {0, 1}},
        {"UPDATE t SET name = ? WHERE ? < id", {1, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Parse(c.Sql)) << c.Sql;
        std::vector<TokenRecord*> marks = PlaceholderTokens();
        ASSERT_EQ(BuildParsed().rfind("header", 0), 0u) << c.Sql;
        ASSERT_EQ(builder_->PlaceholderCount, static_cast<int32_t>(c.Order.size())) << c.Sql;
        for (size_t i = 0; i < c.Order.size(); ++i)
            EXPECT_EQ(builder_->Placeholders[i], marks[c.Order[i]]) << c.Sql << " " << i;
    }
    // The swapped comparison reads the column first; the records keep what they were.
    ASSERT_TRUE(Parse("SELECT name FROM t WHERE ? = n"));
    TokenRecord* mark = PlaceholderTokens()[0];
    std::string listing = BuildParsed();
    EXPECT_NE(listing.find("OP_PUSH ident n T.7 slot 0\nOP_PUSH int 0\nOP_RESTRICT_EQ"), std::string::npos)
        << listing;
    EXPECT_EQ(mark->Type, TK_INTEGER_LITERAL);
    EXPECT_EQ(builder_->Placeholders[0], mark);
}

TEST_F(CodeBuilderTest, LimitsOfInListsAndOfTheProgram) {
    std::string list = "SELECT name FROM t WHERE n IN (1";
    for (int i = 2; i <= kMaxInListValues; ++i) list += ", " + std::to_string(i);
    EXPECT_EQ(Build(list + ")").rfind("header", 0), 0u) << "the longest list the parser takes";

    // Each term is one word longer as a per-row block than in the postfix program.
    std::string where = "SELECT name FROM t WHERE n + 0 = 1";
    for (int i = 1; i < 112; ++i) where += " AND n + 0 = 1";
    ASSERT_TRUE(Parse(where));
    program_.back() = 0x5a5a;   // the word behind the buffer
    EXPECT_EQ(BuildParsed(), "error 508");
    EXPECT_EQ(program_.back(), 0x5a5au);
    EXPECT_EQ(builder_->WrittenWords(), kProgramBufferWords);

    std::string order = "SELECT name FROM t ORDER BY n";
    for (int i = 1; i < kMaxOrderKeys; ++i) order += ", n";
    EXPECT_EQ(Build(order).rfind("header", 0), 0u);
    EXPECT_EQ(Build(order + ", n"), "error 510");
}

// A column of an XML table holds nodes: it is read as the kind of value it meets, and compared
// with another column as the type its path's conversion names.
TEST_F(CodeBuilderTest, XmlNodeOperandsTakeTheTypeOfWhatTheyMeet) {
    TableDescriptor* xml = AddTable("X", {{"VALUE", TK_VARCHAR, SC_STRING}});
    xml->KindFlags = TABLE_KIND_XML;
    auto node = [&](uint32_t flags) {
        TokenRecord t{};
        t.Type = TK_IDENTIFIER;
        t.Descriptor = xml;
        t.Flags = flags;
        return t;
    };
    auto literal = [](int32_t type) {
        TokenRecord t{};
        t.Type = type;
        return t;
    };
    const struct {
        int32_t LiteralType;
        int32_t DeclaredType;
        uint32_t Flag;
    } reads[] = {
        {TK_BOOLEAN_LITERAL, SC_BOOL, TF_PATH_BOOL},
        {TK_FLOAT_LITERAL, SC_DOUBLE, TF_PATH_REAL},
        {TK_INTEGER_LITERAL, SC_INT64, TF_PATH_NUMBER},
        {TK_STRING_LITERAL, SC_STRING, TF_PATH_TEXT},
    };
    WhereTerm term{};
    for (const auto& r : reads) {
        TokenRecord a = node(0), b = literal(r.LiteralType);
        ASSERT_EQ(CheckCompareTypes(*builder_, &a, &b, term, false), 1);
        EXPECT_EQ(a.DeclaredType, r.DeclaredType);
        EXPECT_EQ(a.Flags, r.Flag);
    }
    TokenRecord column{};
    column.Type = TK_IDENTIFIER;
    column.Descriptor = t_;
    column.Column = 7;   // N INT
    const struct {
        uint32_t Flags;
        int Result;   // 1, or the error
    } columns[] = {
        {TF_PATH_NUMBER, 1}, {TF_PATH_REAL, 1}, {TF_PATH_TEXT, 538}, {TF_LET_VARIABLE, 543},
    };
    for (const auto& c : columns) {
        TokenRecord a = node(c.Flags);
        int32_t ok = CheckCompareTypes(*builder_, &a, &column, term, false);
        EXPECT_EQ(ok ? 1 : builder_->ErrorNumber, c.Result) << c.Flags;
        if (ok) {
            EXPECT_EQ(a.DeclaredType, TK_CHAR);
        }
    }
}

TEST_F(CodeBuilderTest, OperandStackRefusesOverflowAndUnderflow) {
    builder_->StackTop = 0;
    TokenRecord token{};
    int pushed = 0;
    while (builder_->OptStackPush(&token)) ++pushed;
    EXPECT_EQ(pushed, kOperandStackEntries - 1);
    EXPECT_EQ(builder_->ErrorNumber, 500);
    builder_->StackTop = 0;
    EXPECT_EQ(builder_->OptStackPop(), nullptr);
    EXPECT_EQ(builder_->ErrorNumber, 501);
}

}  // namespace
}  // namespace qarn::test
