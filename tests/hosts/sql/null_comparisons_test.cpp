// Comparisons with NULL: false for every operator, whether a term runs as a restriction of its
// table or row by row, and whether the NULL is a column's or one an expression computes; only
// the NULL the statement writes after = (IS NULL, IS NOT NULL) tests for NULL.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

class NullComparisons : public SqlHost {
protected:
    void SetUp() override {
        SqlHost::SetUp();
        Exec(h, "CREATE TABLE t (a INT, s VARCHAR(8))");
        for (const char* row : {"(1, 'abc')", "(2, 'ab')", "(NULL, NULL)"})
            Exec(h, std::string("INSERT INTO t VALUES ") + row);
    }
};

TEST_F(NullComparisons, ANullIsNeverInTheRelationWhereverTheTermRuns) {
    const struct {
        const char* Sql;
        const char* Result;
    } cases[] = {
        // A restriction of t, and the same term in an OR that runs row by row.
        {"SELECT a FROM t WHERE a <> 1", "3\n2"},
        {"SELECT a FROM t WHERE a <> 1 OR a = 99", "3\n2"},
        {"SELECT a FROM t WHERE s <> 'ab'", "3\n1"},
        // A NULL computed from the row, and the NULL of the text.
        {"SELECT a FROM t WHERE s = MID(s, 3, 1)", "3"},
        {"SELECT a FROM t WHERE s <> MID(s, 3, 1)", "3\n1"},
        {"SELECT a FROM t WHERE a = a - 1 OR a IS NULL", "3\nNULL"},
        {"SELECT a FROM t WHERE s = NULL", "3\nNULL"},
        {"SELECT a FROM t WHERE s IS NOT NULL", "3\n1\n2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

}  // namespace
}  // namespace qarn::test
