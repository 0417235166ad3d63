// Subselects through statement text, over tables in the local or the shared store: each form
// alone in WHERE (run by the restrictions) and under OR (run by the expression handlers), with
// empty and all-NULL results, 255 and 256 rows, the errors 800 to 802, correlated subselects
// one and two levels deep, and subselects in separate fragments of one statement.
#include <string>
#include <vector>

#include "interp/sql_table_fixture.h"

namespace qarn {
namespace {

using test::Row;
using Ids = std::vector<int64_t>;

// Every table has the interpreter tests' columns (id, k, s, m, d, b, l, c).
//   t:   the rows the statements select from
//   u:   k values 2 and 10, one s text
//   e:   no rows
//   n:   two rows whose k is NULL
//   big: ids 0 to 255
class SubselectTest : public test::SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        MakeTable("t", {Row{1, 1, "apple", "x", 1.0, true}, Row{2, 2, "banana", "y", 2.5, false},
                        Row{3, std::nullopt, "cherry"}, Row{4, 2, "apricot", "x", -1.0, true},
                        Row{5, 10, "b", "y", 10.0}});
        MakeTable("u", {Row{1, 2, "banana", "p", 2.0}, Row{2, 10, "u2", "q", 9.5}});
        MakeTable("e", {});
        MakeTable("n", {Row{1}, Row{2}});
        std::vector<Row> big;
        for (int64_t id = 0; id < 256; ++id) big.push_back(Row{id, id});
        MakeTable("big", big);
        ASSERT_EQ(in_->ExecSql("CREATE UNIQUE INDEX ON t (id)"), 1);
    }
};

struct Case {
    const char* condition;
    Ids expected;
};

// Each condition alone in WHERE, where a restriction or a filter of its own runs it, and
// beside a false OR branch, where the expression handlers run it: both select the same rows.
TEST_P(SubselectTest, EveryFormSelectsTheSameRowsAloneAndUnderOr) {
    const Case cases[] = {
        // Scalar: one row, no row, a NULL value.
        {"k = (SELECT k FROM u WHERE id = 1)", {2, 4}},
        {"k < (SELECT k FROM u WHERE id = 2)", {1, 2, 4}},
        {"k = (SELECT k FROM u WHERE id = 9)", {}},
        {"k <> (SELECT k FROM n WHERE id = 1)", {}},
        {"s = (SELECT s FROM u WHERE id = 1)", {2}},
        {"d > (SELECT d FROM u WHERE id = 1)", {2, 5}},
        {"k < (SELECT MAX(k) FROM u)", {1, 2, 4}},
        {"(SELECT COUNT(*) FROM u) = 2", {1, 2, 3, 4, 5}},
        {"d < (SELECT MIN(d) FROM u WHERE u.k = t.k)", {4}},
        {"d > (SELECT MAX(d) FROM u WHERE u.k = t.k)", {2, 5}},
        // IN and NOT IN: rows, no rows (NOT IN keeps every row, a NULL one too), only NULLs.
        {"k IN (SELECT k FROM u)", {2, 4, 5}},
        {"k NOT IN (SELECT k FROM u)", {1}},
        {"k IN (SELECT k FROM e)", {}},
        {"k NOT IN (SELECT k FROM e)", {1, 2, 3, 4, 5}},
        {"k NOT IN (SELECT k FROM n)", {1, 2, 4, 5}},
        {"s IN (SELECT s FROM u)", {2}},
        {"k IN (SELECT id FROM big WHERE id < 255)", {1, 2, 4, 5}},
        // EXISTS.
        {"EXISTS (SELECT * FROM u)", {1, 2, 3, 4, 5}},
        {"EXISTS (SELECT * FROM e)", {}},
        {"NOT EXISTS (SELECT * FROM e)", {1, 2, 3, 4, 5}},
        {"NOT EXISTS (SELECT * FROM u)", {}},
        // Quantified: empty and all-NULL results are false for ALL and for ANY.
        {"k >= ALL (SELECT k FROM u)", {5}},
        {"k < ALL (SELECT k FROM u)", {1}},
        {"k > ANY (SELECT k FROM u)", {5}},
        {"k = SOME (SELECT k FROM u)", {2, 4, 5}},
        {"k > ALL (SELECT k FROM e)", {}},
        {"k < ANY (SELECT k FROM e)", {}},
        {"k > ANY (SELECT k FROM n)", {}},
        {"k > ALL (SELECT k FROM n)", {}},
        // Correlated, one and two levels deep.
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k)", {2, 4, 5}},
        {"NOT EXISTS (SELECT * FROM u WHERE u.k = t.k)", {1, 3}},
        {"k < (SELECT k FROM u WHERE u.id = t.id)", {1, 2}},
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k AND "
         "EXISTS (SELECT * FROM big WHERE big.id = t.id AND big.k = u.k))",
         {2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE ") + c.condition), c.expected) << c.condition;
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE id = 99 OR ") + c.condition), c.expected)
            << "under OR: " << c.condition;
    }
}

TEST_P(SubselectTest, ErrorsOfTheSubselectEndTheStatement) {
    const Case cases[] = {
        {"k = (SELECT k FROM u)", {-800}},
        {"k = (SELECT s FROM u WHERE id = 1)", {-801}},
        {"s = (SELECT k FROM u WHERE id = 1)", {-801}},
        {"k IN (SELECT id FROM big)", {-802}},
        {"k > ALL (SELECT s FROM u)", {-801}},
        {"EXISTS (SELECT * FROM u WHERE k = (SELECT k FROM u))", {-800}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE ") + c.condition), c.expected) << c.condition;
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE id = 99 OR ") + c.condition), c.expected)
            << "under OR: " << c.condition;
        EXPECT_EQ(in_->First(), 0u) << c.condition;
    }
}

// Each subselect answers for itself wherever it stands: two filters of one statement, or two
// operands of one connective, never take each other's results.
TEST_P(SubselectTest, SubselectsInSeparateFragmentsAnswerForThemselves) {
    const Case cases[] = {
        {"EXISTS (SELECT * FROM u) AND NOT EXISTS (SELECT * FROM e)", {1, 2, 3, 4, 5}},
        {"NOT EXISTS (SELECT * FROM e) AND EXISTS (SELECT * FROM u)", {1, 2, 3, 4, 5}},
        {"EXISTS (SELECT * FROM e) OR EXISTS (SELECT * FROM u)", {1, 2, 3, 4, 5}},
        {"k = (SELECT k FROM u WHERE id = 1) OR k = (SELECT k FROM u WHERE id = 2)", {2, 4, 5}},
        {"k IN (SELECT k FROM u) AND k NOT IN (SELECT k FROM u WHERE id = 2)", {2, 4}},
        {"k > (SELECT k FROM u WHERE id = 1) AND s = (SELECT s FROM t WHERE id = 5)", {5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE ") + c.condition), c.expected) << c.condition;
}

// An uncorrelated subselect runs once per statement, also when it stands inside a correlated
// one, which runs once per row that tests it (t has five rows).
TEST_P(SubselectTest, AnUncorrelatedSubselectRunsOncePerStatement) {
    const struct {
        const char* condition;
        Ids expected;
        uint32_t runs;
    } cases[] = {
        {"k IN (SELECT k FROM u)", {2, 4, 5}, 1},
        {"k < (SELECT MAX(k) FROM u) OR id = 99", {1, 2, 4}, 1},
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k)", {2, 4, 5}, 5},
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k AND u.k < (SELECT MAX(k) FROM u))", {2, 4}, 6},
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k AND u.id IN (SELECT id FROM big WHERE id < 2))", {2, 4}, 6},
        {"k = (SELECT k FROM u WHERE u.k = t.k AND EXISTS (SELECT * FROM big WHERE id = 10))", {2, 4, 5}, 6},
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k AND "
         "EXISTS (SELECT * FROM big WHERE big.k = u.k AND big.id <> (SELECT MIN(id) FROM big)))",
         {2, 4, 5}, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE ") + c.condition), c.expected) << c.condition;
        EXPECT_EQ(in_->Work.Interp->Subselects.Runs, c.runs) << c.condition;
    }
}

// The interpreters that nested runs used, at every depth, go when their statement ends,
// whether it succeeded or failed: the local heap holds no more than before it.
TEST_P(SubselectTest, NestedRunsLeaveNothingBehind) {
    const Case cases[] = {
        {"d < (SELECT MIN(d) FROM u WHERE u.k = t.k)", {4}},
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k AND "
         "EXISTS (SELECT * FROM big WHERE big.k = u.k AND big.id <> (SELECT MIN(id) FROM big)))",
         {2, 4, 5}},
        {"k = (SELECT k FROM u WHERE u.k = t.k OR u.id = t.id)", {-800}},
        {"EXISTS (SELECT * FROM u WHERE u.k = t.k AND u.k = (SELECT k FROM big WHERE big.k = u.k OR big.id = 1))",
         {-800}},
    };
    // The instance's own working objects are made by its first statement.
    ASSERT_EQ(Query("SELECT id FROM t WHERE id = 1"), (Ids{1}));
    in_->CloseCursor();
    const uint32_t before = in_->GetLMemoryUsed();
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE ") + c.condition), c.expected) << c.condition;
            in_->CloseCursor();
            EXPECT_EQ(in_->GetLMemoryUsed(), before) << c.condition;
        }
    }
}

// The statement's own cursor stays where the host left it while a later statement's
// subselects are read: a failed statement leaves none, a good one its own.
TEST_P(SubselectTest, TheStatementsResultIsItsOwnAfterSubselectsRan) {
    ASSERT_EQ(in_->ExecSql("SELECT id, s FROM t WHERE k IN (SELECT k FROM u) AND EXISTS (SELECT * FROM u)"), 1);
    EXPECT_EQ(in_->RowCount(), 3);
    EXPECT_EQ(in_->GetColumnCount(), 2);
    ASSERT_NE(in_->First(), 0u);
    uint32_t length = 0;
    EXPECT_STREQ(in_->GetCharVal(2, &length), "banana");
}

// A scalar subselect in the select list stands in each row as its value, of its column's type.
TEST_P(SubselectTest, ScalarSubselectsInTheSelectListGiveTheirValues) {
    ASSERT_EQ(in_->ExecSql("SELECT (SELECT MAX(k) FROM u), id FROM t WHERE id < 3"), 1) << in_->ErrorNumber;
    ASSERT_EQ(in_->RowCount(), 2);
    ASSERT_NE(in_->First(), 0u);
    EXPECT_EQ(in_->GetSqlColumnType(1), 3);
    EXPECT_EQ(in_->GetIntVal64(1), 10);
    ASSERT_EQ(in_->ExecSql("SELECT (SELECT s FROM u WHERE u.k = t.k), id FROM t WHERE id > 3"), 1) << in_->ErrorNumber;
    std::vector<std::string> texts;
    for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
        EXPECT_EQ(in_->GetSqlColumnType(1), 5);
        uint32_t length = 0;
        const char* text = in_->GetCharVal(1, &length);
        texts.push_back(in_->IsNull(1) ? "NULL" : std::string(text, length));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"banana", "u2"}));
    EXPECT_EQ(Query("SELECT (SELECT k FROM u) FROM t"), (Ids{-800}));
}

// A subselect two levels down that reads the outer row makes the subselect between correlated,
// whichever sibling stands beside it and in whatever order: each form answers per outer row.
TEST_P(SubselectTest, CorrelationBehindASiblingSubselectReachesTheOuterRow) {
    const char* shared = GetParam() ? "SHARED " : "";
    ASSERT_EQ(in_->ExecSql((std::string("CREATE TABLE ") + shared + "ta (a INT, b INT)").c_str()), 1);
    ASSERT_EQ(in_->ExecSql((std::string("CREATE TABLE ") + shared + "ua (x INT, y INT)").c_str()), 1);
    for (const char* insert : {"INSERT INTO ta VALUES (1, 10)", "INSERT INTO ta VALUES (2, 20)",
                               "INSERT INTO ua VALUES (1, 5)", "INSERT INTO ua VALUES (2, 6)"})
        ASSERT_EQ(in_->ExecSql(insert), 1) << insert;
    // The inner pair: the correlated one first, then an uncorrelated sibling; or swapped.
    const std::string correlated = "ua.x IN (SELECT a3.a FROM ta AS a3 WHERE a3.b = ta.b)";
    const std::string sibling = "ua.x IN (SELECT a4.a FROM ta AS a4)";
    const std::string scalarSibling = "ua.y > (SELECT MIN(a4.a) FROM ta AS a4)";
    for (const std::string& pair : {correlated + " AND " + sibling, sibling + " AND " + correlated,
                                    correlated + " AND " + scalarSibling}) {
        const Case cases[] = {
            {"ta.a IN (SELECT ua.x FROM ua WHERE PAIR)", {1, 2}},
            {"ta.a NOT IN (SELECT ua.x FROM ua WHERE PAIR)", {}},
            {"EXISTS (SELECT * FROM ua WHERE ua.y = 5 AND PAIR)", {1}},
            {"NOT EXISTS (SELECT * FROM ua WHERE ua.y = 5 AND PAIR)", {2}},
            {"ta.a = (SELECT ua.x FROM ua WHERE PAIR)", {1, 2}},
            {"(SELECT SUM(ua.y) FROM ua WHERE PAIR) = 6", {2}},
        };
        for (const Case& c : cases) {
            std::string condition = c.condition;
            condition.replace(condition.find("PAIR"), 4, pair);
            EXPECT_EQ(Query("SELECT ta.a FROM ta WHERE " + condition), c.expected) << condition;
        }
        // A count in the select list, one per outer row.
        EXPECT_EQ(Query("SELECT (SELECT COUNT(*) FROM ua WHERE ua.y = 5 AND " + pair + "), ta.a FROM ta"),
                  (Ids{0, 1}))
            << pair;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, SubselectTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
