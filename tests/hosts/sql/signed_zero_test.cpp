// A double's 0.0 and -0.0 are one value: a probe with either finds the rows that hold the
// other, through a unique, a plain and a two-column index and without one, whether the probe
// is a literal, a bound of a range, a value another table's row computes or a subselect's.
#include "hosts/sql/sql_host_fixture.h"

#include <regex>

namespace qarn::test {
namespace {

class SignedZero : public SqlHost {
protected:
    void SetUp() override {
        SqlHost::SetUp();
        Exec(h, "CREATE TABLE u (d DOUBLE UNIQUE, n INT)");
        Exec(h, "CREATE TABLE m (d DOUBLE, n INT, KEY (d))");
        Exec(h, "CREATE TABLE c (d DOUBLE, n INT, KEY (d, n))");
        Exec(h, "CREATE TABLE p (d DOUBLE, n INT)");
        // The unique column holds one zero; the others hold one written as 0.0 and one as -0.0.
        Exec(h, "INSERT INTO u VALUES (-0.0, 1)");
        Exec(h, "INSERT INTO u VALUES (1.5, 3)");
        for (const char* table : {"m", "c", "p"}) {
            for (const char* row : {"(0.0, 1)", "(-0.0, 2)", "(1.5, 3)"})
                Exec(h, std::string("INSERT INTO ") + table + " VALUES " + row);
        }
        // e * 0.0 computes -0.0 for a negative e.
        Exec(h, "CREATE TABLE z (e DOUBLE)");
        Exec(h, "INSERT INTO z VALUES (-1.0)");
    }
};

TEST_F(SignedZero, AProbeWithEitherZeroFindsTheRowsHoldingTheOther) {
    const char* const probes[] = {
        "SELECT n FROM T WHERE d = -0.0",
        "SELECT n FROM T WHERE d = 0.0",
        "SELECT n FROM T WHERE d = 0",
        "SELECT n FROM T WHERE -0.0 = d",
        "SELECT n FROM T WHERE d IN (-0.0, 7.5)",
        "SELECT n FROM T WHERE d BETWEEN -0.0 AND -0.0",
        "SELECT n FROM T WHERE d >= -0.0 AND d <= 0.0",
        "SELECT n FROM T WHERE d <= -0.0",
        "SELECT n FROM T WHERE d = -0.0 AND n > 0",
        "SELECT n FROM T WHERE d = -0.0 OR n = 9",
        "SELECT n FROM T WHERE d = (SELECT MIN(e) * 0.0 FROM z)",
        "SELECT n FROM T WHERE d IN (SELECT e * 0.0 FROM z)",
        "SELECT T.n FROM z, T WHERE T.d = z.e * 0.0",
        "SELECT T.n FROM T, z WHERE z.e * 0.0 = T.d",
    };
    const struct {
        const char* Table;
        const char* Zeros;
    } tables[] = {{"u", "3\n1"}, {"m", "3\n1\n2"}, {"c", "3\n1\n2"}, {"p", "3\n1\n2"}};
    for (const auto& t : tables) {
        for (const char* probe : probes) {
            const std::string sql = std::regex_replace(probe, std::regex("\\bT\\b"), t.Table);
            EXPECT_EQ(Run(h, sql, true), t.Zeros) << sql;
        }
        EXPECT_EQ(Run(h, std::string("SELECT n FROM ") + t.Table + " WHERE d < -0.0 OR d > 0.0 AND d < 1.0"), "3")
            << t.Table;
    }
}

TEST_F(SignedZero, ChangesChooseTheRowsOfEitherZero) {
    Exec(h, "UPDATE m SET n = n + 10 WHERE d = -0.0");
    EXPECT_EQ(QARN_AffectedRows(h), 2);
    Exec(h, "DELETE FROM c WHERE d IN (-0.0)");
    EXPECT_EQ(QARN_AffectedRows(h), 2);
    Exec(h, "DELETE FROM u WHERE d = (SELECT e * 0.0 FROM z)");
    EXPECT_EQ(QARN_AffectedRows(h), 1);
    EXPECT_EQ(Run(h, "SELECT n FROM m", true), "3\n11\n12\n3");
    EXPECT_EQ(Run(h, "SELECT n FROM c", true), "3\n3");
    EXPECT_EQ(Run(h, "SELECT n FROM u", true), "3\n3");
}

}  // namespace
}  // namespace qarn::test
