// Statements through the statement function over tables of a local store: the builder runs
// after the parser and its errors reach the host; a statement that builds goes on to run (or
// stops with 99 where a handler is not in this build yet).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance.h"
#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/table_model.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

class StatementBuild : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".build" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        ASSERT_EQ(in_->ExecSql("CREATE TABLE t (a INT, b VARCHAR(10), c DOUBLE, UNIQUE (a))"), 1);
        ASSERT_EQ(in_->ExecSql("CREATE TABLE u (k INT, v CHAR(2))"), 1);
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // The error number, 0 for a statement that ran or that built and met a handler not in this
    // build.
    int Run(const char* sql) {
        in_->ErrorNumber = 0;
        if (in_->ExecSql(sql) == 1) return 0;
        return in_->ErrorNumber == 99 ? 0 : in_->ErrorNumber;
    }

    // Rows of t with a = -1, 0, 1, 2, 3.
    void InsertRows() {
        TableDescriptor* t = FindTableByName("T", 1);
        ASSERT_NE(t, nullptr);
        for (int64_t a : {-1, 0, 1, 2, 3}) {
            std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
            values[0] = ColumnValue{&a, 8, 0};
            int error = 0;
            ASSERT_NE(InsertRow(t, in_->TransactionActive != 0, values.data(), &error), nullptr) << error;
        }
    }

    struct QueryCase {
        const char* Sql;
        std::vector<int64_t> Rows;   // the first result column, sorted
    };
    template <size_t N>
    void ExpectRows(const QueryCase (&cases)[N]) {
        for (const QueryCase& c : cases) {
            ASSERT_EQ(in_->ExecSql(c.Sql), 1) << c.Sql << ": error " << in_->ErrorNumber;
            std::vector<int64_t> rows;
            for (QARN_ROW r = in_->First(); r != 0; r = in_->Next()) rows.push_back(in_->GetIntVal64(1));
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, c.Rows) << c.Sql;
        }
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_F(StatementBuild, BuilderErrorsReachTheHost) {
    const struct {
        const char* Sql;
        int Error;
    } cases[] = {
        {"SELECT a FROM t WHERE a = 1 AND b LIKE 'x%'", 0},
        {"SELECT t.b, u.v FROM t, u WHERE t.a = u.k ORDER BY 1", 0},
        {"UPDATE t SET c = c * 2 WHERE a > 3", 0},
        {"INSERT INTO t VALUES (1, 'x', 2.5)", 0},
        {"DELETE FROM u WHERE v = 'ab'", 0},
        {"SELECT a FROM t WHERE 'x' = 1", 533},
        {"SELECT a FROM t WHERE COUNT(a) > 1", 530},
        {"SELECT a FROM t WHERE u.k = 1", 131},
        {"SELECT k FROM u WHERE v = 'abc'", 521},
        {"INSERT INTO t (a) VALUES ('x')", 507},
        {"INSERT INTO t VALUES (1, 'x', 2.5, 4)", 518},
        {"UPDATE t SET b = b - 'x'", 529},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Sql), c.Error) << c.Sql;
    // One builder serves every statement of the instance.
    EXPECT_NE(in_->Builder, nullptr);
}

// A fraction against an integer column compares as a number: it never reaches the rows as
// the integer it would truncate to.
TEST_F(StatementBuild, FractionsAgainstIntegerColumnsCompareAsNumbers) {
    InsertRows();
    const QueryCase cases[] = {
        {"SELECT a FROM t WHERE a = 2.5", {}},
        {"SELECT a FROM t WHERE a < 2.5", {-1, 0, 1, 2}},
        {"SELECT a FROM t WHERE a > -0.5", {0, 1, 2, 3}},
        {"SELECT a FROM t WHERE a <> 1.5", {-1, 0, 1, 2, 3}},
        {"SELECT a FROM t WHERE a >= 2.0", {2, 3}},
        {"SELECT a FROM t WHERE 0.5 < a", {1, 2, 3}},
    };
    ExpectRows(cases);
}

// Conditions of every plan shape return the rows they describe once built and run.
TEST_F(StatementBuild, ConditionsOfEveryShapeSelectTheirRows) {
    InsertRows();
    const QueryCase cases[] = {
        {"SELECT a FROM t WHERE a = 1 OR a = 3", {1, 3}},
        {"SELECT a FROM t WHERE a > 0 AND (a = 1 OR a = 3)", {1, 3}},
        {"SELECT a FROM t WHERE NOT (a = 1 OR a = 3)", {-1, 0, 2}},
        {"SELECT a FROM t WHERE NOT a = 2 AND a > 0", {1, 3}},
        {"SELECT a FROM t WHERE 1 = 2 AND a = 1", {}},
        {"SELECT a FROM t WHERE 2 > 1 AND 3 > a", {-1, 0, 1, 2}},
        {"SELECT a FROM t WHERE 1 < a AND a <= 3", {2, 3}},
    };
    ExpectRows(cases);
}

}  // namespace
}  // namespace qarn
