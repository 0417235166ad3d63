// What QARN_ClearAllLocksOnTable does to an instance that is still alive and holds the table:
// another instance of the process, or another process, clears the locks. A transaction that
// wrote the table learns that its changes to it were undone, and its commit commits nothing;
// a cursor that reads the table gives no row again, whatever happens to the rows after.
#include "hosts/sql/sql_host_fixture.h"

namespace qarn::test {
namespace {

// Roles of the other process: "cl-clear suffix table" clears the table's locks; with "refill"
// after the table it then takes every row out and inserts 200 others. The exit code is the
// error number of the first call that failed, 0 when all ran.
int ClearingProcess(const std::vector<std::string>& args) {
    if (args.size() < 3 || args[0] != "cl-clear") return kNotThisRole;
    platform::SetObjectNameSuffix(args[1].c_str());
    QARN_HANDLE in = QARN_Create();
    if (QARN_Open(in) != 1) return 100;
    int result = QARN_ClearAllLocksOnTable(in, args[2].c_str()) == 1 ? 0 : QARN_GetLastErrorNumber(in);
    if (result == 0 && args.size() > 3 && args[3] == "refill") {
        const std::string table = args[2];
        if (QARN_ExecSql(in, ("DELETE FROM " + table).c_str()) != 1) result = QARN_GetLastErrorNumber(in);
        for (int i = 0; result == 0 && i < 200; ++i) {
            const std::string sql = "INSERT INTO " + table + " VALUES (" + std::to_string(1000 + i) +
                                    ", 'a longer text that takes the place of row " + std::to_string(i) + "')";
            if (QARN_ExecSql(in, sql.c_str()) != 1) result = QARN_GetLastErrorNumber(in);
        }
    }
    QARN_Close(in);
    QARN_Destroy(in);
    return result;
}
const bool kRanAsChild = RunChildRoleIfAsked(ClearingProcess);

struct Clearer {
    const char* Name;
    bool Shared;        // the tables are SHARED ones
    bool OtherProcess;  // the locks are cleared by another process, else by instance g
};
const Clearer kClearers[] = {
    {"LocalTablesClearedByAnotherInstance", false, false},
    {"SharedTablesClearedByAnotherInstance", true, false},
    {"SharedTablesClearedByAnotherProcess", true, true},
};

class ClearedLocks : public SqlHost, public ::testing::WithParamInterface<Clearer> {
protected:
    void TearDown() override {
        for (const char* table : {"item", "log", "t", "u"})
            QARN_ExecSql(h, (std::string("DROP TABLE ") + table).c_str());
        SqlHost::TearDown();
    }

    void Create(const std::string& table, const std::string& columns) {
        Exec(h, "CREATE TABLE " + std::string(GetParam().Shared ? "SHARED " : "") + table + " (" + columns + ")");
    }

    // The other instance or process clears the table's locks (and with refill, changes its rows).
    void Clear(const std::string& table, bool refill = false) {
        if (GetParam().OtherProcess) {
            std::vector<std::string> args = {"cl-clear", suffix_, table};
            if (refill) args.push_back("refill");
            ASSERT_EQ(RunChild(args), 0);
            return;
        }
        ASSERT_EQ(QARN_ClearAllLocksOnTable(g, table.c_str()), 1) << QARN_GetLastErrorNumber(g);
        if (!refill) return;
        Exec(g, "DELETE FROM " + table);
        for (int i = 0; i < 200; ++i)
            Exec(g, "INSERT INTO " + table + " VALUES (" + std::to_string(1000 + i) +
                        ", 'a longer text that takes the place of row " + std::to_string(i) + "')");
    }

    int Error(QARN_HANDLE on) { return QARN_GetLastErrorNumber(on); }
};

// The transaction changes item and log; item's locks are cleared, which undoes its changes to
// item. Its statements on item fail from then on, and its commit fails and rolls back the
// rest, so that nothing of it stays; the locks are all free after it.
TEST_P(ClearedLocks, ATransactionLearnsThatItsChangesToAClearedTableWereUndone) {
    Create("item", "id INT, name VARCHAR(10)");
    Create("log", "n INT");
    Exec(h, "INSERT INTO item VALUES (1, 'one')");
    ASSERT_EQ(QARN_BeginTransaction(h), 1);
    Exec(h, "UPDATE item SET name = 'uno' WHERE id = 1");
    Exec(h, "INSERT INTO item VALUES (2, 'two')");
    Exec(h, "INSERT INTO log VALUES (7)");
    Clear("item");

    EXPECT_EQ(QARN_InTransaction(h), 1);
    for (const char* sql : {"SELECT id FROM item", "UPDATE item SET name = 'tre' WHERE id = 1",
                            "INSERT INTO item VALUES (3, 'three')", "SELECT n FROM log, item WHERE n = id"})
        EXPECT_EQ(Run(h, sql), "error 23") << sql;
    QARN_SetIntVal(h, 1, 3);
    EXPECT_EQ(QARN_Insert(h, "item"), 0);
    EXPECT_EQ(Error(h), 23);
    EXPECT_EQ(QARN_ImportFromMemory(h, "item", "4\tfour\r\n", 0, 0), 0);
    EXPECT_EQ(Error(h), 23);
    // A table the clear did not touch is still the transaction's to change.
    Exec(h, "INSERT INTO log VALUES (8)");

    EXPECT_EQ(QARN_Commit(h), 0);
    EXPECT_EQ(Error(h), 23);
    EXPECT_EQ(QARN_InTransaction(h), 0);
    EXPECT_EQ(Run(g, "SELECT id, name FROM item"), "3,5\n1|one");
    EXPECT_EQ(Run(g, "SELECT n FROM log"), "3");
    // Neither table is locked by the ended transaction.
    Exec(g, "UPDATE item SET name = 'eins' WHERE id = 1");
    Exec(g, "INSERT INTO log VALUES (9)");
    EXPECT_EQ(Run(h, "SELECT id, name FROM item"), "3,5\n1|eins");
}

// Nothing of the transaction was undone when the table it only read, or one it never held,
// had its locks cleared: it goes on, reads that table under a lock taken anew, and commits.
TEST_P(ClearedLocks, AClearOfATableTheTransactionDidNotWriteLeavesItWhole) {
    Create("item", "id INT, name VARCHAR(10)");
    Create("log", "n INT");
    Create("u", "y INT");
    ASSERT_EQ(QARN_BeginTransaction(h), 1);
    Exec(h, "INSERT INTO item VALUES (1, 'one')");
    Exec(h, "SELECT n FROM log");
    Clear("log");
    Clear("u");
    Exec(h, "INSERT INTO item VALUES (2, 'two')");
    EXPECT_EQ(Run(h, "SELECT n FROM log"), "3");
    EXPECT_EQ(QARN_Commit(h), 1);
    EXPECT_EQ(Run(g, "SELECT id FROM item", true), "3\n1\n2");
    Exec(g, "INSERT INTO log VALUES (1)");
}

// A cursor over t of 200 rows; t's locks are cleared, its rows taken out and 200 others put
// in, whose memory may be where the cursor's rows were. The cursor gives no row and no value
// again, and its close gives back no count that is not its own: another reader's lock holds.
TEST_P(ClearedLocks, ACursorGivesNoRowOnceItsTablesLocksWereCleared) {
    Create("t", "x INT, s VARCHAR(60)");
    Create("u", "y INT");
    for (int i = 0; i < 200; ++i)
        Exec(h, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
    Exec(h, "SELECT x, s FROM t");
    ASSERT_NE(QARN_First(h), 0u);
    // A clear of a table the cursor does not read changes nothing for it.
    Clear("u");
    ASSERT_NE(QARN_Next(h), 0u);
    EXPECT_EQ(QARN_GetIntVal(h, 1), 1);
    EXPECT_STREQ(QARN_GetCharVal(h, 2, nullptr), "row 1");

    Clear("t", true);
    uint32_t length = 7;
    EXPECT_STREQ(QARN_GetCharVal(h, 2, &length), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Error(h), 36);
    // Reading the number clears it, so each call sets it itself.
    const auto fails = [&](auto call) {
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(Error(h), 36);
    };
    fails([&] { return QARN_Next(h); });
    fails([&] { return QARN_Previous(h); });
    fails([&] { return QARN_First(h); });
    fails([&] { return QARN_Last(h); });
    fails([&] { return QARN_GetIntVal(h, 1); });
    fails([&] { return QARN_GetIntValByName(h, "x"); });
    fails([&] { return QARN_IsNull(h, 2); });
    fails([&] { return QARN_GetBlobVal(h, 2, &length) != nullptr ? 1 : 0; });
    fails([&] { return *QARN_GetCharValByName(h, "s", nullptr); });

    // g reads t; h's close leaves g's reader lock, so a writer still waits for it.
    Exec(g, "SELECT x FROM t");
    ASSERT_EQ(QARN_CloseCursor(h), 1);
    EXPECT_EQ(Run(h, "UPDATE t SET x = 0"), "error 94");
    ASSERT_EQ(QARN_CloseCursor(g), 1);
    EXPECT_EQ(Run(h, "SELECT COUNT(*), MIN(x) FROM t"), "3,3\n200|1000");
}

// A FOR UPDATE cursor in a transaction: after the clear it neither changes nor reads a row,
// and the commit fails.
TEST_P(ClearedLocks, AnUpdateCursorChangesNoRowOnceItsTablesLocksWereCleared) {
    Create("t", "x INT, s VARCHAR(60)");
    for (int i = 0; i < 3; ++i) Exec(h, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'row')");
    ASSERT_EQ(QARN_BeginTransaction(h), 1);
    Exec(h, "SELECT x, s FROM t FOR UPDATE");
    ASSERT_NE(QARN_First(h), 0u);
    ASSERT_EQ(QARN_Delete(h), 1);
    Clear("t", true);
    QARN_SetIntVal(h, 1, 5);
    EXPECT_EQ(QARN_Update(h), 0);
    EXPECT_EQ(Error(h), 36);
    EXPECT_EQ(QARN_Delete(h), 0);
    EXPECT_EQ(Error(h), 36);
    EXPECT_EQ(QARN_SetNull(h, 2), 0);
    EXPECT_EQ(Error(h), 36);
    EXPECT_EQ(QARN_Commit(h), 0);
    EXPECT_EQ(Error(h), 23);
    EXPECT_EQ(Run(h, "SELECT COUNT(*) FROM t"), "3\n200");
}

INSTANTIATE_TEST_SUITE_P(Clearers, ClearedLocks, ::testing::ValuesIn(kClearers),
                         [](const ::testing::TestParamInfo<Clearer>& p) { return p.param.Name; });

}  // namespace
}  // namespace qarn::test
