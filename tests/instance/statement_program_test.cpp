// One instance's statements one after another, whatever the length of the program the one
// before left in the instance's buffer: a long condition, a long statement that fails to
// parse or to build, a prepared statement and an XML export run between short ones, and
// each short statement still gives its own rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "platform/object_names.h"

namespace qarn {
namespace {

// "id = 1 OR id = 2 ..." with that many terms: about six program words each.
std::string OrChain(int terms) {
    std::string text;
    for (int i = 1; i <= terms; ++i) {
        if (i > 1) text += " OR ";
        text += "id = " + std::to_string(i);
    }
    return text;
}

class StatementPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".sp" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        ASSERT_EQ(in_->ExecSql("CREATE TABLE b (id INT, v INT)"), 1);
        ASSERT_EQ(in_->ExecSql("CREATE UNIQUE INDEX ON b (id)"), 1);
        for (int id = 1; id <= 200; ++id)
            ASSERT_EQ(in_->ExecSql(("INSERT INTO b VALUES (" + std::to_string(id) + ", " +
                                    std::to_string(id * 10) + ")")
                                       .c_str()),
                      1);
        ASSERT_EQ(in_->ExecXql("CREATE TABLE x"), 1) << in_->ErrorNumber;
        ASSERT_NE(in_->ImportFromMemoryX("x", "<a><b>1</b></a>"), 0) << in_->ErrorNumber;
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_F(StatementPrograms, AShortStatementAfterALongerOneReadsOnlyItsOwnProgram) {
    const std::string longSelect = "SELECT v FROM b WHERE " + OrChain(100);
    const std::string longCount = "SELECT COUNT(*) FROM b WHERE " + OrChain(90);
    // A long condition cut off before its last operand, and one with a column no table has.
    const std::string badParse = "SELECT v FROM b WHERE " + OrChain(100) + " OR id =";
    const std::string badBuild = "SELECT v FROM b WHERE " + OrChain(100) + " OR nothere = 1";
    struct Case {
        const char* name;
        std::string before;
        bool beforeSucceeds;
    } cases[] = {
        {"long select", longSelect, true},
        {"long count", longCount, true},
        {"failed parse", badParse, false},
        {"failed build", badBuild, false},
        {"long delete of nothing", "DELETE FROM b WHERE id > 1000 AND (" + OrChain(100) + ")", true},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_->ExecSql(c.before.c_str()), c.beforeSucceeds ? 1 : 0) << in_->ErrorNumber;
        EXPECT_EQ(test::QueryColumn(in_, "SELECT v FROM b WHERE id = 7"), std::vector<int64_t>{70});
        EXPECT_EQ(test::QueryColumn(in_, "SELECT id FROM b WHERE v = 1990"), std::vector<int64_t>{199});
        // A statement carried out while parsing leaves no program, so nothing runs and the
        // cursor of the statement before stays.
        EXPECT_EQ(in_->ExecSql("SELECT v FROM b WHERE id = 8"), 1);
        const std::string create = "CREATE TABLE made" + std::to_string(++made) + " (a INT)";
        EXPECT_EQ(in_->ExecSql(create.c_str()), 1) << in_->ErrorNumber;
        ASSERT_NE(in_->First(), 0u);
        EXPECT_EQ(in_->GetIntVal64(1), 80);
    }
    EXPECT_EQ(test::QueryColumn(in_, longCount.c_str()), std::vector<int64_t>{90});
}

TEST_F(StatementPrograms, PreparedRunsAndExportsBetweenTextStatementsLeaveThemTheirRows) {
    ASSERT_EQ(in_->Prepare(("SELECT v FROM b WHERE id = ? OR " + OrChain(100)).c_str()), 1);
    ASSERT_EQ(in_->ExecPrepared("150"), 1);
    EXPECT_EQ(test::QueryColumn(in_, "SELECT v FROM b WHERE id = 3"), std::vector<int64_t>{30});
    ASSERT_EQ(in_->ExecSql(("SELECT v FROM b WHERE " + OrChain(100)).c_str()), 1);
    uint32_t length = 0;
    ASSERT_NE(in_->ExportToMemoryX("x", &length), nullptr) << in_->ErrorNumber;
    EXPECT_EQ(test::QueryColumn(in_, "SELECT v FROM b WHERE id = 4"), std::vector<int64_t>{40});
    ASSERT_EQ(in_->ExecPrepared("160"), 1);
    std::vector<int64_t> rows;
    for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) rows.push_back(in_->GetIntVal64(1));
    EXPECT_EQ(rows.size(), 101u);
}

}  // namespace
}  // namespace qarn
