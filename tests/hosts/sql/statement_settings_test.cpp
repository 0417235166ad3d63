// Each statement takes its instance's settings as they stand when it starts: a setting the host
// changes between two statements holds for the second one, on the instance it was set on only,
// and for a prepared statement's next run as well as for a fresh statement.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

// The host's input date orders.
constexpr int32_t kMonthFirst = 1;
constexpr int32_t kDayFirst = 3;

class StatementSettings : public SqlHost {
protected:
    void SetUp() override {
        SqlHost::SetUp();
        // Written month first: the 3rd of February and the 2nd of March.
        Exec(h, "CREATE TABLE parts (n INT, d DATE, name VARCHAR(20))");
        Exec(h, "INSERT INTO parts VALUES (1, '02/03/2024', 'Bolt')");
        Exec(h, "INSERT INTO parts VALUES (2, '03/02/2024', 'nut')");
    }
};

TEST_F(StatementSettings, ASettingChangedBetweenStatementsHoldsForTheNextOne) {
    const char* const byDate = "SELECT n FROM parts WHERE d = '02/03/2024'";
    const char* const byName = "SELECT n FROM parts WHERE name LIKE 'b%'";
    enum Setting { NONE, DATE_ORDER, LIKE_CASE };
    const struct {
        Setting Change;
        int32_t Value;
        const char* Sql;
        const char* Rows;
    } steps[] = {
        {NONE, 0, byDate, "3\n1"},
        {DATE_ORDER, kDayFirst, byDate, "3\n2"},
        {NONE, 0, byName, "3"},
        {LIKE_CASE, 1, byName, "3\n1"},
        {DATE_ORDER, kMonthFirst, byDate, "3\n1"},
        {LIKE_CASE, 0, byName, "3"},
    };
    for (const auto& s : steps) {
        if (s.Change == DATE_ORDER) QARN_SetInputDateFormat(h, s.Value);
        if (s.Change == LIKE_CASE) QARN_IgnoreCaseOnLIKESearch(h, s.Value);
        EXPECT_EQ(Run(h, s.Sql), s.Rows) << s.Sql << " after setting " << s.Change << " to " << s.Value;
    }

    // The other instance keeps its own settings.
    QARN_SetInputDateFormat(h, kDayFirst);
    QARN_IgnoreCaseOnLIKESearch(h, 1);
    EXPECT_EQ(Run(g, byDate), "3\n1");
    EXPECT_EQ(Run(g, byName), "3");
}

TEST_F(StatementSettings, APreparedStatementRunsWithTheSettingsOfEachRun) {
    ASSERT_EQ(QARN_Prepare(h, "SELECT n FROM parts WHERE name LIKE ?"), 1) << QARN_GetLastErrorNumber(h);
    for (int32_t ignoreCase : {0, 1, 0}) {
        QARN_IgnoreCaseOnLIKESearch(h, ignoreCase);
        ASSERT_EQ(QARN_ExecPrepared(h, "'b%'"), 1) << QARN_GetLastErrorNumber(h);
        int32_t rows = 0;
        EXPECT_EQ(CursorLines(h, &rows), ignoreCase ? "3\n1" : "3") << ignoreCase;
    }
}

}  // namespace
}  // namespace qarn::test
