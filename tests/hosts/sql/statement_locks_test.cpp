// The locks a statement takes on every table it reads, in its subselects and as the SQL tables
// of an XQuery statement too; and an index built while the instance's own cursor reads its
// table.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

class StatementLocks : public SqlHost {
protected:
    void SetUp() override {
        SqlHost::SetUp();
        Exec(h, "CREATE TABLE t (x INT)");
        Exec(h, "CREATE TABLE u (y INT)");
        Exec(h, "INSERT INTO t VALUES (1)");
        Exec(h, "INSERT INTO u VALUES (1)");
        Exec(h, "INSERT INTO u VALUES (7)");
    }
};

struct Reading {
    bool Xquery;
    const char* Text;
    const char* Result;  // with t as committed
};

// Each reads t only in a subselect or as the rows of an XQuery variable.
const Reading kReadingsOfT[] = {
    {false, "SELECT y FROM u WHERE y IN (SELECT x FROM t)", "3\n1"},
    {false, "SELECT y FROM u WHERE EXISTS (SELECT x FROM t WHERE x = 1)", "3\n1\n7"},
    {false, "SELECT y, (SELECT MAX(x) FROM t) FROM u WHERE y = 7", "3,3\n7|1"},
    {false, "SELECT y FROM u WHERE y > ALL (SELECT x FROM t)", "3\n7"},
    {true, "for $x in t return $x/x/text()", "5\n1"},
    {true, "for $x in (SELECT * FROM t) return $x/x/text()", "5\n1"},
};

TEST_F(StatementLocks, ReadsWaitForTheWriterOfATableTheyReadInASubselect) {
    ASSERT_EQ(QARN_BeginTransaction(g), 1);
    Exec(g, "UPDATE t SET x = 7");
    // SQL statements wait and time out as a plain read of t does; XQuery ones fail at once.
    EXPECT_EQ(Run(h, "SELECT * FROM t"), "error 93");
    for (const Reading& r : kReadingsOfT)
        EXPECT_EQ(r.Xquery ? Xql(h, r.Text) : Run(h, r.Text), r.Xquery ? "error 31" : "error 93") << r.Text;
    ASSERT_EQ(QARN_Rollback(g), 1);
    for (const Reading& r : kReadingsOfT)
        EXPECT_EQ(r.Xquery ? Xql(h, r.Text, true) : Run(h, r.Text, true), r.Result) << r.Text;
}

TEST_F(StatementLocks, TheCursorOfSuchAReadKeepsWritersOutUntilItCloses) {
    for (const Reading& r : kReadingsOfT) {
        ASSERT_EQ(r.Xquery ? Xql(h, r.Text, true) : Run(h, r.Text, true), r.Result) << r.Text;
        EXPECT_EQ(Run(g, "UPDATE t SET x = 1"), "error 94") << r.Text;
        ASSERT_EQ(QARN_CloseCursor(h), 1);
        Exec(g, "UPDATE t SET x = 1");
    }
}

TEST_F(StatementLocks, AnIndexIsBuiltWhileTheInstancesOwnCursorReadsTheTable) {
    Exec(h, "SELECT x FROM t");
    Exec(h, "CREATE UNIQUE INDEX ON t (x)");
    // The cursor is still open, and the index holds.
    EXPECT_EQ(Run(h, "SELECT x FROM t"), "3\n1");
    EXPECT_EQ(Run(h, "INSERT INTO t VALUES (1)"), "error 10");

    // A reader of another instance, or a writer, reads or changes rows the new keys would
    // have to follow.
    Exec(g, "SELECT y FROM u");
    EXPECT_EQ(Run(h, "CREATE INDEX ON u (y)"), "error 37");
    ASSERT_EQ(QARN_CloseCursor(g), 1);
    ASSERT_EQ(QARN_BeginTransaction(g), 1);
    Exec(g, "UPDATE u SET y = 2");
    EXPECT_EQ(Run(h, "CREATE INDEX ON u (y)"), "error 37");
    ASSERT_EQ(QARN_Rollback(g), 1);
    Exec(h, "CREATE UNIQUE INDEX ON u (y)");
    EXPECT_EQ(Run(h, "INSERT INTO u VALUES (7)"), "error 10");
}

}  // namespace
}  // namespace qarn::test
