// Comparisons of columns that hold NULL, through QARN_ExecSql, over a table in the local and in
// the shared store, with and without indexes: a NULL stands in no comparison, <> included,
// whether the term runs as a restriction of its table (alone), row by row (under OR, against a
// fraction that no integer equals) or inside NOT, which turns false into true (so NOT keeps
// the NULL rows that the comparison left out). Results compare as multisets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

using Rows = std::vector<std::string>;

class NullComparisons : public XqueryHost, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        const bool shared = std::get<0>(GetParam()), indexed = std::get<1>(GetParam());
        Exec(std::string("CREATE TABLE ") + (shared ? "SHARED " : "") + "t (a INT, d DOUBLE, s VARCHAR(8))");
        Exec(std::string("CREATE TABLE ") + (shared ? "SHARED " : "") + "u (b INT)");
        for (const char* row : {"1, 1.0, 'x'", "5, 5.0, 'y'", "7, 7.5, 'z'", "NULL, NULL, NULL"})
            Exec(std::string("INSERT INTO t VALUES (") + row + ")");
        for (const char* row : {"5", "NULL"}) Exec(std::string("INSERT INTO u VALUES (") + row + ")");
        if (indexed)
            for (const char* index : {"t (a)", "t (d)", "t (s)", "u (b)"}) Exec(std::string("CREATE INDEX ON ") + index);
    }
    void Exec(const std::string& sql) { ASSERT_EQ(QARN_ExecSql(h, sql.c_str()), 1) << sql << ": " << QARN_GetLastErrorNumber(h); }

    // The first column of every row, sorted; or "error N".
    Rows Query(const std::string& sql) {
        if (QARN_ExecSql(h, sql.c_str()) != 1) return {"error " + std::to_string(QARN_GetLastErrorNumber(h))};
        Rows rows;
        for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h))
            rows.push_back(QARN_IsNull(h, 1) ? "NULL" : std::to_string(QARN_GetIntVal64(h, 1)));
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_P(NullComparisons, ANullColumnStandsInNoComparisonWhereverTheTermRuns) {
    const struct {
        const char* Where;
        Rows Due;
    } cases[] = {
        // Integers, against an integer and against a fraction.
        {"a <> 5", {"1", "7"}},
        {"a <> 5 OR a = 99", {"1", "7"}},
        {"NOT (a = 5)", {"1", "7", "NULL"}},
        {"NOT (a <> 5)", {"5", "NULL"}},
        {"a <> 5.5", {"1", "5", "7"}},
        {"a <> 5.5 OR a = 99", {"1", "5", "7"}},
        {"NOT (a = 5.5)", {"1", "5", "7", "NULL"}},
        {"a < 5", {"1"}},
        {"a >= 5 OR a = 1", {"1", "5", "7"}},
        {"NOT (a < 5)", {"5", "7", "NULL"}},
        // Doubles, against both kinds of constant.
        {"d <> 5", {"1", "7"}},
        {"d <> 5 OR d = 99", {"1", "7"}},
        {"d <> 7.5", {"1", "5"}},
        {"d <> 7.5 OR d = 99", {"1", "5"}},
        {"NOT (d = 7.5)", {"1", "5", "NULL"}},
        {"d > 1", {"5", "7"}},
        // Texts.
        {"s <> 'y'", {"1", "7"}},
        {"s <> 'y' OR s = 'q'", {"1", "7"}},
        {"NOT (s = 'y')", {"1", "7", "NULL"}},
        // The negated list, range and pattern forms.
        {"a NOT IN (5, 6)", {"1", "7"}},
        {"a NOT IN (5, 6) OR a = 99", {"1", "7"}},
        {"a NOT BETWEEN 4 AND 6", {"1", "7"}},
        {"a NOT BETWEEN 4 AND 6 OR a = 99", {"1", "7"}},
        {"s NOT LIKE 'y%'", {"1", "7"}},
        {"s NOT LIKE 'y%' OR a = 99", {"1", "7"}},
        // Two conditions on the column, and the NULL tests themselves.
        {"a <> 5 AND a <> 1", {"7"}},
        {"a <> 5 AND d <> 1", {"7"}},
        {"a IS NULL OR a <> 5", {"1", "7", "NULL"}},
        {"a IS NOT NULL AND NOT (a = 5)", {"1", "7"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(std::string("SELECT a FROM t WHERE ") + c.Where), c.Due) << c.Where;
}

// A join by <> meets no NULL on either side.
TEST_P(NullComparisons, ANullJoinColumnMeetsNoRow) {
    EXPECT_EQ(Query("SELECT t.a FROM t, u WHERE t.a <> u.b"), (Rows{"1", "7"}));
    EXPECT_EQ(Query("SELECT t.a FROM t JOIN u ON t.a <> u.b"), (Rows{"1", "7"}));
    EXPECT_EQ(Query("SELECT t.a FROM t LEFT JOIN u ON t.a <> u.b"), (Rows{"1", "5", "7", "NULL"}));
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<bool, bool>>& p) {
    return std::string(std::get<0>(p.param) ? "Shared" : "Local") + (std::get<1>(p.param) ? "Indexed" : "NoIndex");
}

INSTANTIATE_TEST_SUITE_P(StoresAndIndexes, NullComparisons, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         ParamName);

}  // namespace
}  // namespace qarn::test
