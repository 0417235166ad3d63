// Statements through the statement function over tables of a local store: the builder runs
// after the parser, its errors reach the host, and a statement that builds still fails with 99
// until programs run.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "instance/instance.h"
#include "instance/instance_fixture.h"
#include "platform/object_names.h"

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

    int Run(const char* sql) {
        in_->ErrorNumber = 0;
        EXPECT_EQ(in_->ExecSql(sql), 0) << sql;
        return in_->ErrorNumber;
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_F(StatementBuild, BuilderErrorsReachTheHost) {
    const struct {
        const char* Sql;
        int Error;
    } cases[] = {
        {"SELECT t.b, u.v FROM t, u WHERE t.a = u.k ORDER BY 1", 99},
        {"UPDATE t SET c = c * 2 WHERE a > 3", 99},
        {"INSERT INTO t VALUES (1, 'x', 2.5)", 99},
        {"DELETE FROM u WHERE v = 'ab'", 99},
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

}  // namespace
}  // namespace qarn
