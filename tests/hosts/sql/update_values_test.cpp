// UPDATE's values read the row as it was before the statement changed it, also where a text
// of the row is written over in place by another text of the same length, and a correlated
// subselect is asked for each row; a double column keeps the -0.0 a value computes as the 0
// it equals, in its index too.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

class UpdateValues : public SqlHost {};

TEST_F(UpdateValues, TextsOfTheRowAreReadBeforeTheyAreWritten) {
    Exec(h, "CREATE TABLE t (a VARCHAR(8), n INT, b VARCHAR(8))");
    Exec(h, "INSERT INTO t VALUES ('ba', 1, 'bB')");
    Exec(h, "INSERT INTO t VALUES ('abcdef', 2, 'x')");
    Exec(h, "UPDATE t SET a = t.b, b = t.a");
    EXPECT_EQ(Run(h, "SELECT n, a, b FROM t", true), "3,5,5\n1|bB|ba\n2|x|abcdef");
    Exec(h, "UPDATE t SET b = 'zz', a = t.b + '!' WHERE t.n = 1");
    EXPECT_EQ(Run(h, "SELECT a, b FROM t WHERE t.n = 1"), "5,5\nba!|zz");
}

TEST_F(UpdateValues, ACorrelatedSubselectGivesEachRowItsOwnValue) {
    Exec(h, "CREATE TABLE u (x INT, y DOUBLE, z VARCHAR(8))");
    for (const char* row : {"(10, 0.5, 'p')", "(20, NULL, 'q')", "(1, 7.5, 'r')"})
        Exec(h, std::string("INSERT INTO u VALUES ") + row);
    Exec(h, "CREATE TABLE t (a INT, b INT, s VARCHAR(8), d DOUBLE)");
    for (const char* row : {"(1, 5, 'x', 1.5)", "(2, 2, 'y', 0.0)", "(3, 3, 'z', 2.5)"})
        Exec(h, std::string("INSERT INTO t VALUES ") + row);
    Exec(h, "UPDATE t SET d = (SELECT y FROM u WHERE u.x = t.a)");
    EXPECT_EQ(Run(h, "SELECT a, d FROM t", true), "3,4\n1|7.5\n2|NULL\n3|NULL");
    Exec(h, "UPDATE t SET b = (SELECT x FROM u WHERE u.x = t.a * 10), s = (SELECT z FROM u WHERE u.x = t.a * 10)");
    EXPECT_EQ(Run(h, "SELECT a, b, s FROM t", true), "3,3,5\n1|10|p\n2|20|q\n3|NULL|NULL");
    Exec(h, "UPDATE t SET d = (SELECT y FROM u WHERE u.x = t.b) WHERE t.a < 3");
    EXPECT_EQ(Run(h, "SELECT a, d FROM t", true), "3,4\n1|0.5\n2|NULL\n3|NULL");
}

TEST_F(UpdateValues, AComputedMinusZeroIsStoredAsZero) {
    Exec(h, "CREATE TABLE g (d DOUBLE KEY, n INT)");
    Exec(h, "INSERT INTO g VALUES (-1.0, 1)");
    Exec(h, "INSERT INTO g VALUES (0.0, 2)");
    Exec(h, "UPDATE g SET d = g.d * 0");
    // One group of the index, as in a group by hashing (the WHERE).
    EXPECT_EQ(Run(h, "SELECT d, COUNT(*) FROM g GROUP BY d"), "4,3\n0|2");
    EXPECT_EQ(Run(h, "SELECT d, COUNT(*) FROM g WHERE n > 0 GROUP BY d"), "4,3\n0|2");
}

}  // namespace
}  // namespace qarn::test
