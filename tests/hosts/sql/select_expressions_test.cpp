// Select items that compute: DISTINCT over an expression and over one value per list,
// aggregates over expressions, scalar subselects in arithmetic, and the kind of number an
// integer makes with a float.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

class SelectExpressions : public SqlHost {
protected:
    void SetUp() override {
        SqlHost::SetUp();
        Exec(h, "CREATE TABLE t (a INT, b INT)");
        for (const char* row : {"(1, 10)", "(2, 20)", "(2, 30)", "(NULL, 30)"})
            Exec(h, std::string("INSERT INTO t VALUES ") + row);
        Exec(h, "CREATE TABLE u (x INT)");
        for (const char* row : {"(1)", "(2)", "(3)", "(4)"}) Exec(h, std::string("INSERT INTO u VALUES ") + row);
    }
};

struct Case {
    const char* Sql;
    const char* Result;
};

// An item's DISTINCT keeps one row per value of the expression under it, whatever operand
// the expression starts with; NULL + x is x.
TEST_F(SelectExpressions, DistinctKeepsOneRowPerValueOfItsExpression) {
    const Case cases[] = {
        {"SELECT DISTINCT ( 1 + a ) FROM t", "3\n1\n2\n3"},
        {"SELECT DISTINCT ( a + 1 ) FROM t", "3\n1\n2\n3"},
        {"SELECT DISTINCT ( 2 * a ) FROM t WHERE a > 0", "3\n2\n4"},
        {"SELECT DISTINCT ( 1.5 + a ) FROM t", "4\n1.5\n2.5\n3.5"},
        {"SELECT DISTINCT ( a + b ) FROM t", "3\n11\n22\n30\n32"},
        {"SELECT COUNT(DISTINCT(1 + a)) FROM t", "3\n3"},
        {"SELECT COUNT(DISTINCT(a * 0)) FROM t", "3\n1"},
        {"SELECT SUM(DISTINCT(b / 10)) FROM t", "4\n6"},
        {"SELECT b, COUNT(DISTINCT(a + 1)) FROM t GROUP BY b", "3,3\n10|1\n20|1\n30|2"},
        {"SELECT x FROM u WHERE x IN (SELECT DISTINCT ( 1 + a ) FROM t)", "3\n1\n2\n3"},
        {"SELECT x FROM u WHERE x IN (SELECT DISTINCT ( a + b ) FROM t WHERE b < 0)", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

// COUNT of an expression counts its values that are not NULL, and AVG divides by the same
// number, as they do over a column. MIN and MAX compare the values of either number kind that
// one expression gives (a + d is d where a is NULL).
TEST_F(SelectExpressions, AggregatesOfExpressionsPassOverNulls) {
    Exec(h, "CREATE TABLE m (a INT, d DOUBLE)");
    for (const char* row : {"(1, 1.5)", "(NULL, 0.5)", "(NULL, 2.5)", "(2, NULL)"})
        Exec(h, std::string("INSERT INTO m VALUES ") + row);
    const Case cases[] = {
        {"SELECT COUNT(a + 1), COUNT(a - 1), COUNT(a) FROM t", "3,3,3\n4|3|3"},
        {"SELECT AVG(a * 3), AVG(a) FROM t", "4,4\n5|1.66667"},
        {"SELECT b, COUNT(a * 2) FROM t GROUP BY b", "3,3\n10|1\n20|1\n30|1"},
        {"SELECT MAX(a + d), MIN(a + d) FROM m", "4,4\n2.5|0.5"},
        {"SELECT MAX(a + d), MIN(a + d) FROM m WHERE a IS NOT NULL", "4,3\n2.5|2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

// An aggregate of an expression computes its argument once per row, and the items before it
// that compute on an earlier aggregate's value keep the value they computed once.
TEST_F(SelectExpressions, AggregatesOfExpressionsLeaveTheItemsBeforeThem) {
    const Case cases[] = {
        {"SELECT SUM(a + 1), COUNT(*) * 2 FROM t", "4,3\n9|8"},
        {"SELECT AVG(b * 1), MAX(b) + 1 FROM t", "4,3\n22.5|31"},
        {"SELECT b, SUM(b * 2), (COUNT(*) + 1) * 3 FROM t GROUP BY b", "3,4,3\n10|20|6\n20|40|6\n30|120|9"},
        {"SELECT SUM(a + 1), 100 - COUNT(*) FROM t", "4,3\n9|96"},
        {"SELECT b, SUM(b + 1), b - COUNT(*) FROM t GROUP BY b", "3,4,3\n10|11|9\n20|21|19\n30|62|28"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

// The list's DISTINCT over groups compares whole rows, also beside an aggregate's own
// DISTINCT, and keeps nothing of groups HAVING refused.
TEST_F(SelectExpressions, DistinctGroupsCompareWholeRows) {
    const Case cases[] = {
        {"SELECT DISTINCT b, COUNT(DISTINCT(a)) FROM t GROUP BY b", "3,3\n10|1\n20|1\n30|1"},
        {"SELECT DISTINCT b, COUNT(*) FROM t GROUP BY b HAVING COUNT(*) > 1", "3,3\n30|2"},
        {"SELECT DISTINCT b, COUNT(*) FROM t GROUP BY b HAVING b > 50", ""},
        {"SELECT DISTINCT b FROM t GROUP BY b HAVING b > 50", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

// A list keeps one row per value of one thing: DISTINCTs over one column agree, a DISTINCT
// over another value is refused rather than answered for rows the first never kept apart.
TEST_F(SelectExpressions, AListTakesItsDistinctOverOneValue) {
    const Case cases[] = {
        {"SELECT COUNT(DISTINCT(a)), SUM(DISTINCT(a)), MAX(DISTINCT(t.a)) FROM t", "3,4,3\n2|3|2"},
        {"SELECT b, COUNT(DISTINCT(a)), MIN(DISTINCT(a)) FROM t GROUP BY b", "3,3,3\n10|1|1\n20|1|2\n30|1|2"},
        {"SELECT COUNT(DISTINCT(a)), COUNT(DISTINCT(b)) FROM t", "error 296"},
        {"SELECT COUNT(DISTINCT(b)), COUNT(DISTINCT(a)) FROM t", "error 296"},
        {"SELECT DISTINCT(a), COUNT(DISTINCT(a + 1)) FROM t", "error 296"},
        {"SELECT COUNT(DISTINCT(a + 1)), COUNT(DISTINCT(a)) FROM t", "error 296"},
        {"SELECT x FROM u WHERE x IN (SELECT SUM(DISTINCT(a)) FROM t WHERE b > 0)", "3\n3"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

// HAVING reads the group whose rows the select list reads after it: a DISTINCT there is
// refused at once, before any group is taken apart.
TEST_F(SelectExpressions, HavingTakesNoDistinct) {
    const Case cases[] = {
        {"SELECT b, COUNT(*) FROM t GROUP BY b HAVING COUNT(DISTINCT(b)) > 0", "error 503"},
        {"SELECT b, COUNT(*) FROM t GROUP BY b HAVING SUM(DISTINCT(b)) > 15", "error 503"},
        {"SELECT b FROM t GROUP BY b HAVING DISTINCT(b) > 15", "error 503"},
        {"SELECT b, COUNT(*) FROM t GROUP BY b HAVING SUM(b) > 15", "3,3\n20|1\n30|2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

// A scalar subselect in arithmetic stands for its value, of its column's own type, in items,
// in conditions on either side and under an aggregate; a correlated one per row, and one
// without a row is NULL (x + NULL is x).
TEST_F(SelectExpressions, ArithmeticReadsTheValueOfAScalarSubselect) {
    const Case cases[] = {
        {"SELECT a * (SELECT MAX(x) FROM u) FROM t WHERE a = 1", "3\n4"},
        {"SELECT x + (SELECT AVG(b) FROM t) FROM u WHERE x = 1", "4\n23.5"},
        {"SELECT x FROM u WHERE x - (SELECT MIN(a) FROM t) = 2", "3\n3"},
        {"SELECT x FROM u WHERE (SELECT MAX(a) FROM t) * x = 4", "3\n2"},
        {"SELECT x FROM u WHERE x * 10 = (SELECT MAX(b) FROM t) - (SELECT MIN(b) FROM t)", "3\n2"},
        {"SELECT x, x + (SELECT COUNT(*) FROM t WHERE t.a = u.x) FROM u", "3,4\n1|2\n2|4\n3|3\n4|4"},
        {"SELECT SUM(x * (SELECT MAX(a) FROM t)) FROM u", "4\n20"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

// An integer with a float computes in doubles, on either side and for every operator.
TEST_F(SelectExpressions, AnIntegerWithAFloatComputesInDoubles) {
    EXPECT_EQ(Run(h, "SELECT a / 2.0, a * 0.5, 2.0 / a, a + 1.0, 7 / 2.0, a / 2 FROM t WHERE a = 1"),
              "4,4,4,4,4,3\n0.5|0.5|2|2|3.5|0");
    EXPECT_EQ(Run(h, "SELECT a FROM t WHERE a / 2.0 = 0.5"), "3\n1");
}

}  // namespace
}  // namespace qarn::test
