// UPDATE's values read the row as it was before the statement changed it, also where a text
// of the row is written over in place by another text of the same length; a double column
// keeps the -0.0 a value computes as the 0 it equals, in its index too.
#include "sql/sql_host_fixture.h"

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
