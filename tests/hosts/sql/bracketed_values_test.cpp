// A bracket that holds a value stands for that value wherever an operator or a predicate takes
// it, in every statement: at the start of an item or a condition, before an operator, and on
// the right of a comparison. Only a bracket that is a condition of its own, in the statements
// that test a lone operand against NULL (DELETE, GRAB), tests its value.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

class BracketedValues : public SqlHost {
protected:
    void SetUp() override {
        SqlHost::SetUp();
        Fill();
    }
    void Fill() {
        QARN_CloseCursor(h);
        QARN_ExecSql(h, "DROP TABLE t");
        Exec(h, "CREATE TABLE t (a INT, b INT, s VARCHAR(8))");
        for (const char* row : {"(1, 3, 'x')", "(2, 1, NULL)", "(3, 1, 'yx')"})
            Exec(h, std::string("INSERT INTO t VALUES ") + row);
    }
    // The rows a statement changed and the values of a left in the table after it.
    std::string After(const std::string& sql) {
        if (QARN_ExecSql(h, sql.c_str()) != 1) return "error " + std::to_string(QARN_GetLastErrorNumber(h));
        const std::string changed = std::to_string(QARN_AffectedRows(h)) + ": ";
        return changed + Run(h, "SELECT a FROM t", true);
    }
};

struct Case {
    const char* Sql;
    const char* Result;
};

TEST_F(BracketedValues, QueriesComputeWithABracketedValueAnywhere) {
    const Case cases[] = {
        {"SELECT ((a + 1) * 2) FROM t", "3\n4\n6\n8"},
        {"SELECT a FROM t WHERE ((a + 1) * 2) > 4", "3\n2\n3"},
        {"SELECT a FROM t WHERE (a + 1) * 2 = 6", "3\n2"},
        {"SELECT a FROM t WHERE (a - 1) + (b - 1) = 2", "3\n1\n3"},
        {"SELECT a FROM t WHERE (a) IN (1, 3)", "3\n1\n3"},
        {"SELECT a FROM t WHERE (s) LIKE 'x%'", "3\n1"},
        {"SELECT a FROM t WHERE (a) NOT BETWEEN 2 AND 3", "3\n1"},
        {"SELECT a FROM t WHERE (b = 1) AND ((a * 2) = 6)", "3\n3"},
        {"GRAB a FROM t WHERE (a + 1) = 2", "3\n1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(h, c.Sql, true), c.Result) << c.Sql;
}

TEST_F(BracketedValues, DataChangesChooseTheirRowsByBracketedValues) {
    const Case cases[] = {
        {"DELETE FROM t WHERE (a + 1) = 2", "1: 3\n2\n3"},
        {"DELETE FROM t WHERE a = (b + 1)", "1: 3\n1\n3"},
        {"DELETE FROM t WHERE (a) = 3", "1: 3\n1\n2"},
        {"DELETE FROM t WHERE ((a + 1) * 2) > 5", "2: 3\n1"},
        {"DELETE FROM t WHERE (s) LIKE 'x%'", "1: 3\n2\n3"},
        {"DELETE FROM t WHERE (a = 1) OR (s = 'yx')", "2: 3\n2"},
        // A bracket that is a condition of its own tests its operand against NULL.
        {"DELETE FROM t WHERE (s)", "2: 3\n2"},
        {"DELETE FROM t WHERE (b = 1) AND (s)", "1: 3\n1\n2"},
        {"UPDATE t SET a = 0 WHERE ((a + 1) * 2) > 5", "2: 3\n0\n0\n1"},
        {"UPDATE t SET a = (a + 1) * 2 WHERE (a - 1) = 0", "1: 3\n2\n3\n4"},
    };
    for (const Case& c : cases) {
        Fill();
        EXPECT_EQ(After(c.Sql), c.Result) << c.Sql;
    }
}

}  // namespace
}  // namespace qarn::test
