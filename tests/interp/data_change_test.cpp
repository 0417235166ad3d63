// Data-changing statements end to end, over a table in the local or the shared store: what
// INSERT, UPDATE, DELETE and GRAB leave in the table as SELECT reads it back, the affected-row
// counts, refusals that change nothing, INSERT ... SELECT conversions, and a second instance
// that sees the rows of the first.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "interp/row_access.h"
#include "interp/row_set.h"
#include "platform/object_names.h"
#include "storage/chain_links.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

using Rows = std::vector<std::string>;

// A child that clears the locks of a shared table and runs one statement: the exit code is the
// statement's error number, 0 when it ran.
int ClearAndRun(const std::vector<std::string>& args) {
    platform::SetObjectNameSuffix(args[1].c_str());
    Instance* in = test::NewInstance();
    if (in->Open() != 1) return 100;
    int result = in->ClearAllLocksOnTable(args[2].c_str()) != 1 ? 101 : in->ExecSql(args[3].c_str()) ? 0 : in->ErrorNumber;
    in->Close();
    test::DeleteInstance(in);
    return result;
}

// A child that opens the database and changes the shared table t: the exit code is the error
// number of the first statement that fails, 0 when all ran.
int ChildRole(const std::vector<std::string>& args) {
    if (args.size() == 4 && args[0] == "dc-clear") return ClearAndRun(args);
    if (args.size() != 2 || args[0] != "dc-change") return test::kNotThisRole;
    platform::SetObjectNameSuffix(args[1].c_str());
    Instance* in = test::NewInstance();
    if (in->Open() != 1) return 100;
    int result = 0;
    for (const char* sql : {"UPDATE t SET s = 'child' WHERE id = 2", "INSERT INTO t (id, s) VALUES (9, 'nine')",
                            "DELETE FROM t WHERE id = 1"}) {
        if (result == 0 && in->ExecSql(sql) != 1) result = in->ErrorNumber;
    }
    in->Close();
    test::DeleteInstance(in);
    return result;
}
const bool kRanAsChild = test::RunChildRoleIfAsked(ChildRole);

class DataChangeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        suffix_ = ".dc" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        std::string shared = GetParam() ? "SHARED " : "";
        for (std::string sql : {"CREATE TABLE " + shared +
                                    "t (id INT, k INT, s VARCHAR(20), d DOUBLE, b BOOLEAN, l LONGBINARY, c COUNTER)",
                                std::string("CREATE UNIQUE INDEX ON t (id)"), std::string("CREATE INDEX ON t (k)"),
                                std::string("CREATE TABLE u (id INT, x DOUBLE, s VARCHAR(20), c COUNTER)")})
            ASSERT_EQ(in_->ExecSql(sql.c_str()), 1) << sql << ": " << in_->ErrorNumber;
        for (const char* sql : {"INSERT INTO t (id, k, s, d, b) VALUES (1, 10, 'one', 1.5, TRUE)",
                                "INSERT INTO t (id, k, s, d, b) VALUES (2, 20, 'two', 2.5, FALSE)",
                                "INSERT INTO t (id, k, s) VALUES (3, 20, 'three')"}) {
            ASSERT_EQ(Exec(sql), "ok 1") << sql;
        }
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    // "ok N" with the affected-row count, or "error N".
    std::string Exec(const char* sql) {
        if (in_->ExecSql(sql) != 1) return "error " + std::to_string(in_->ErrorNumber);
        return "ok " + std::to_string(in_->AffectedRows());
    }
    // Every row of the query as its columns joined by "|": numbers and booleans as written, texts
// quoted, NULL as "-"; or the error.
    static Rows Read(Instance* in, const char* sql) {
        if (in->ExecSql(sql) != 1) return Rows{"error " + std::to_string(in->ErrorNumber)};
        Rows rows;
        int32_t columns = in->GetColumnCount();
        for (QARN_ROW row = in->First(); row != 0; row = in->Next()) {
            std::string line;
            for (int32_t c = 1; c <= columns; ++c) {
                if (c > 1) line += "|";
                if (in->IsNull(c)) {
                    line += "-";
                    continue;
                }
                char number[32];
                switch (StorageClassOfType(in->Results.Set->ColumnTypes[c - 1])) {
                    case SC_INT64:
                        std::snprintf(number, sizeof number, "%" PRId64, in->GetIntVal64(c));
                        break;
                    case SC_DOUBLE:
                        std::snprintf(number, sizeof number, "%g", in->GetDblVal(c));
                        break;
                    case SC_BOOL:
                        std::snprintf(number, sizeof number, "%s", in->GetBoolVal(c) ? "true" : "false");
                        break;
                    default: {
                        uint32_t length = 0;
                        const char* text = in->GetCharVal(c, &length);
                        line += "'" + std::string(text, length) + "'";
                        continue;
                    }
                }
                line += number;
            }
            rows.push_back(line);
        }
        in->CloseCursor();
        return rows;
    }
    Rows Read(const char* sql) { return Read(in_, sql); }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_P(DataChangeTest, InsertedRowsReadBackWithCountersNullsAndEveryClass) {
    EXPECT_EQ(Read("SELECT id, k, s, d, b, c FROM t"),
              (Rows{"1|10|'one'|1.5|true|1", "2|20|'two'|2.5|false|2", "3|20|'three'|-|-|3"}));
    // Without a column list the values fill the columns in order, past counters and binaries;
    // NULL and the empty text store NULL.
    EXPECT_EQ(Exec("INSERT INTO t VALUES (4, NULL, '', 4, TRUE)"), "ok 1");
    EXPECT_EQ(Read("SELECT id, k, s, d, b, l, c FROM t WHERE id = 4"), (Rows{"4|-|-|4|true|-|4"}));
    // A duplicate unique key is refused and leaves no row, and the counter as it was.
    EXPECT_EQ(Exec("INSERT INTO t (id, s) VALUES (2, 'again')"), "error 10");
    EXPECT_EQ(Read("SELECT id FROM t WHERE s = 'again'"), Rows{});
    EXPECT_EQ(Exec("INSERT INTO t (id) VALUES (5)"), "ok 1");
    EXPECT_EQ(Read("SELECT c FROM t WHERE id = 5"), Rows{"5"});
}

TEST_P(DataChangeTest, UpdatesSetConstantsComputedValuesNullsAndEmptyTexts) {
    const struct {
        const char* sql;
        const char* result;
        const char* query;
        Rows expected;
    } cases[] = {
        {"UPDATE t SET k = k + 1 WHERE k = 20", "ok 2", "SELECT id, k FROM t", {"1|10", "2|21", "3|21"}},
        {"UPDATE t SET d = 9, s = 'nine' WHERE id = 1", "ok 1", "SELECT s, d FROM t WHERE id = 1", {"'nine'|9"}},
        // Constant and per-row values in one statement; an integer into a double column.
        {"UPDATE t SET s = 'x', d = k WHERE id = 2", "ok 1", "SELECT s, d FROM t WHERE id = 2", {"'x'|21"}},
        // Row 2 was rebuilt for its shorter text, so it comes last in table order.
        {"UPDATE t SET k = id WHERE id > 1", "ok 2", "SELECT k FROM t WHERE id > 1", {"3", "2"}},
        {"UPDATE t SET b = NULL, d = NULL WHERE id = 1", "ok 1", "SELECT b, d FROM t WHERE id = 1", {"-|-"}},
        // The empty text is a value, not NULL, and stays so when its row is rebuilt.
        {"UPDATE t SET s = '' WHERE id = 3", "ok 1", "SELECT id FROM t WHERE s IS NULL", {}},
        {"UPDATE t SET d = 1 WHERE id = 3", "ok 1", "SELECT id, s FROM t WHERE s = ''", {"3|''"}},
        {"UPDATE t SET s = 'longer text' WHERE id = 3", "ok 1", "SELECT s FROM t WHERE id = 3", {"'longer text'"}},
        {"UPDATE t SET k = 0 WHERE id = 99", "ok 0", "SELECT id FROM t WHERE k = 0", {}},
        // A scalar subselect gives its value, correlated or not.
        {"UPDATE t SET k = (SELECT MAX(id) FROM t) WHERE id = 1", "ok 1", "SELECT k FROM t WHERE id = 1", {"3"}},
        {"UPDATE t SET d = (SELECT k FROM t WHERE id = 1) WHERE id = 2", "ok 1", "SELECT d FROM t WHERE id = 2", {"3"}},
        // A subselect value the column cannot take is refused, and the row keeps its value.
        {"UPDATE t SET k = (SELECT s FROM t WHERE id = 2) WHERE id = 1", "error 801", "SELECT k FROM t WHERE id = 1", {"3"}},
        // A refused row stops the statement with the store's number.
        {"UPDATE t SET id = 1 WHERE id = 2", "error 10", "SELECT id FROM t", {"1", "2", "3"}},
        // A column's value converted to the target column's kind; a column set to itself stays.
        {"UPDATE t SET k = c, s = s, b = b WHERE id = 2", "ok 1", "SELECT k, s, b FROM t WHERE id = 2", {"2|'x'|false"}},
        {"UPDATE t SET d = k + 0.5 WHERE id = 2", "ok 1", "SELECT d FROM t WHERE id = 2", {"2.5"}},
        {"UPDATE t SET k = d WHERE id = 2", "ok 1", "SELECT k FROM t WHERE id = 2", {"2"}},
        {"UPDATE t SET d = NULL WHERE id = 2", "ok 1", "SELECT d FROM t WHERE id = 2", {"-"}},
        {"UPDATE t SET k = d WHERE id = 2", "ok 1", "SELECT k FROM t WHERE id = 2", {"-"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(c.sql), c.result) << c.sql;
        EXPECT_EQ(Read(c.query), c.expected) << c.sql;
    }
}

// Over a join a row stands in one tuple per partner and is updated once for each; a row the
// first update rebuilt (its text grew) is updated again through its new handle (a NULL d
// plus 1 is 1, then 2).
TEST_P(DataChangeTest, AnUpdateOverAJoinFollowsTheRowsItRebuilds) {
    for (const char* sql : {"INSERT INTO u (id, s) VALUES (20, 'p')", "INSERT INTO u (id, s) VALUES (20, 'q')"})
        ASSERT_EQ(Exec(sql), "ok 1") << sql;
    EXPECT_EQ(Exec("UPDATE t, u SET t.s = 'grown far past it', d = t.d + 1 WHERE t.k = u.id"), "ok 4");
    EXPECT_EQ(Read("SELECT id, s, d FROM t"),
              (Rows{"1|'one'|1.5", "2|'grown far past it'|4.5", "3|'grown far past it'|2"}));
    EXPECT_EQ(Exec("UPDATE t, u SET t.s = u.s WHERE t.k = u.id AND t.id = 2"), "ok 2");
    EXPECT_EQ(Read("SELECT s FROM t WHERE id = 2"), Rows{"'q'"});
}

TEST_P(DataChangeTest, DeletesCountTheRowsTheyRemove) {
    EXPECT_EQ(Exec("DELETE FROM t WHERE k = 20"), "ok 2");
    EXPECT_EQ(Read("SELECT id FROM t"), Rows{"1"});
    EXPECT_EQ(Exec("DELETE FROM t WHERE id = 7"), "ok 0");
    EXPECT_EQ(Exec("INSERT INTO t (id, k) VALUES (8, 20)"), "ok 1");
    EXPECT_EQ(Exec("DELETE FROM t"), "ok 2");
    EXPECT_EQ(Read("SELECT id FROM t"), Rows{});
    // In a transaction the rows it inserted are removed and counted with the committed ones,
    // and a rollback brings back only the committed ones.
    EXPECT_EQ(Exec("INSERT INTO t (id, k) VALUES (5, 20)"), "ok 1");
    ASSERT_EQ(in_->BeginTransaction(), 1);
    EXPECT_EQ(Exec("INSERT INTO t (id, k) VALUES (6, 20)"), "ok 1");
    EXPECT_EQ(Exec("INSERT INTO t (id, k) VALUES (7, 20)"), "ok 1");
    EXPECT_EQ(Exec("DELETE FROM t"), "ok 3");
    EXPECT_EQ(Read("SELECT id FROM t"), Rows{});
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Read("SELECT id FROM t"), Rows{"5"});
    EXPECT_EQ(Exec("DELETE FROM t"), "ok 1");
    // The index lost the keys: the ids can be used again.
    EXPECT_EQ(Exec("INSERT INTO t (id, k) VALUES (1, 20)"), "ok 1");
    EXPECT_EQ(Read("SELECT id FROM t WHERE k = 20"), Rows{"1"});
}

TEST_P(DataChangeTest, GrabReturnsItsRowsAndTheyAreGoneOnceTheCursorCloses) {
    ASSERT_EQ(Exec("INSERT INTO u (id) VALUES (7)"), "ok 1");
    // A product: the row of u stands in two tuples and is taken out once; rows of both stores
    // are freed when the cursor goes (the sanitizer build sees a second free or a leak).
    ASSERT_EQ(in_->ExecSql("GRAB t.id, u.id FROM t, u WHERE t.k = 20"), 1) << in_->ErrorNumber;
    EXPECT_EQ(in_->AffectedRows(), 2);
    Rows grabbed;
    for (QARN_ROW row = in_->First(); row != 0; row = in_->Next())
        grabbed.push_back(std::to_string(in_->GetIntVal64(1)) + "," + std::to_string(in_->GetIntVal64(2)));
    EXPECT_EQ(grabbed, (Rows{"2,7", "3,7"}));
    EXPECT_EQ(in_->CloseCursor(), 1);
    EXPECT_EQ(Read("SELECT id FROM t"), Rows{"1"});
    EXPECT_EQ(Read("SELECT id FROM u"), Rows{});
    EXPECT_EQ(Read("GRAB id FROM t WHERE id = 1"), Rows{"1"});
    EXPECT_EQ(Read("SELECT id FROM t"), Rows{});
}

TEST_P(DataChangeTest, InsertSelectConvertsByTheTargetColumnsAndChecksTheirFit) {
    const struct {
        const char* sql;
        const char* result;
    } cases[] = {
        // Integers into a double column, doubles into an integer column (truncated).
        {"INSERT INTO u (id, x, s) SELECT d, k, s FROM t WHERE d > 0", "ok 2"},
        {"INSERT INTO u (id, s) SELECT id FROM t WHERE id = 3", "ok 1"},  // fewer columns
        {"INSERT INTO u (id) SELECT id, k FROM t", "error 804"},
        {"INSERT INTO u (id) SELECT s FROM t", "error 805"},
        {"INSERT INTO u (id) SELECT id FROM t WHERE id = 99", "ok 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Exec(c.sql), c.result) << c.sql;
    EXPECT_EQ(Read("SELECT id, x, s, c FROM u"),
              (Rows{"1|10|'one'|1", "2|20|'two'|2", "3|-|-|3"}));
    // Booleans, texts and NULLs copy as INSERT ... VALUES writes them.
    ASSERT_EQ(Exec("CREATE TABLE v (id INT, b BOOLEAN, s VARCHAR(20))"), "ok 0");
    EXPECT_EQ(Exec("INSERT INTO v SELECT id, b, s FROM t"), "ok 3");
    EXPECT_EQ(Exec("INSERT INTO v (id, b) VALUES (4, TRUE)"), "ok 1");
    EXPECT_EQ(Read("SELECT id, b, s FROM v"), (Rows{"1|true|'one'", "2|false|'two'", "3|-|'three'", "4|true|-"}));
    EXPECT_EQ(Read("SELECT id FROM v WHERE b = TRUE"), (Rows{"1", "4"}));
    // A counter target takes the next counter whatever was selected.
    EXPECT_EQ(Exec("INSERT INTO u SELECT * FROM u WHERE id = 1"), "ok 1");
    EXPECT_EQ(Read("SELECT id, x, s, c FROM u WHERE c = 4"), Rows{"1|10|'one'|4"});
}

TEST_P(DataChangeTest, CatalogTablesRefuseEveryDataChange) {
    const Rows before = Read("SELECT TNAME FROM QSYS_TABLE_INFO");
    ASSERT_FALSE(before.empty());
    const std::string refused = "error " + std::to_string(ERR_CATALOG_READ_ONLY);
    for (const char* sql : {"INSERT INTO QSYS_TABLE_INFO (TNAME) VALUES ('X')", "DELETE FROM QSYS_TABLE_INFO",
                            "DELETE FROM QSYS_COLUMN_INFO WHERE CID > 0", "UPDATE QSYS_TABLE_INFO SET TNAME = 'X'",
                            "GRAB TNAME FROM QSYS_TABLE_INFO", "INSERT INTO QSYS_TABLE_INFO (TNAME) SELECT s FROM t",
                            "LOAD 'none.txt' INTO QSYS_TABLE_INFO"})
        EXPECT_EQ(Exec(sql), refused) << sql;
    EXPECT_EQ(Read("SELECT TNAME FROM QSYS_TABLE_INFO"), before);
}

TEST_P(DataChangeTest, ASecondInstanceReadsTheRowsTheFirstChanged) {
    Instance* other = test::NewInstance();
    ASSERT_EQ(Exec("UPDATE t SET s = 'changed' WHERE id = 2"), "ok 1");
    ASSERT_EQ(Exec("DELETE FROM t WHERE id = 1"), "ok 1");
    // Local tables are the process's, so the other instance of this process sees them too.
    EXPECT_EQ(Read(other, "SELECT id, s FROM t"), (Rows{"3|'three'", "2|'changed'"}));
    ASSERT_EQ(other->ExecSql("INSERT INTO t (id, s) VALUES (9, 'other')"), 1) << other->ErrorNumber;
    EXPECT_EQ(Read("SELECT s FROM t WHERE id = 9"), Rows{"'other'"});
    test::DeleteInstance(other);
}

TEST_P(DataChangeTest, TransactionsPublishOrUndoEveryChange) {
    const Rows before = Read("SELECT id, k, s FROM t");
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ASSERT_EQ(in_->BeginTransaction(), 1) << in_->ErrorNumber;
        EXPECT_EQ(Exec("INSERT INTO t (id, k, s) VALUES (4, 40, 'four')"), "ok 1");
        EXPECT_EQ(Exec("UPDATE t SET s = 'uno' WHERE id = 1"), "ok 1");
        EXPECT_EQ(Exec("DELETE FROM t WHERE k = 20"), "ok 2");
        // The rewritten row joins the transaction's new rows, after the insert.
        EXPECT_EQ(Read("SELECT id, s FROM t"), (Rows{"4|'four'", "1|'uno'"}));
        ASSERT_EQ(commit ? in_->Commit() : in_->Rollback(), 1) << in_->ErrorNumber;
        if (!commit) {
            EXPECT_EQ(Read("SELECT id, k, s FROM t"), before);
        }
    }
    EXPECT_EQ(Read("SELECT id, k, s FROM t"), (Rows{"4|40|'four'", "1|10|'uno'"}));
}

TEST_P(DataChangeTest, SaveAndLoadCarryRowsThroughFiles) {
    const std::string dir = ::testing::TempDir() + "dc" + std::to_string(test::ProcessId()) + (GetParam() ? "s" : "l");
    const std::string first = dir + "a.txt", second = dir + "b.txt", empty = dir + "c.txt";
    const auto exec = [&](const std::string& sql) { return Exec(sql.c_str()); };
    ASSERT_EQ(exec("SAVE t INTO '" + first + "'"), "ok 0");
    ASSERT_EQ(Exec("DELETE FROM t WHERE id < 3"), "ok 2");
    ASSERT_EQ(exec("SAVE t INTO '" + second + "'"), "ok 0");
    ASSERT_EQ(Exec("DELETE FROM t"), "ok 1");
    // The last file named is loaded first; the other's row is then a duplicate.
    EXPECT_EQ(exec("LOAD '" + second + "', '" + first + "' INTO t"), "error 10");
    EXPECT_EQ(Read("SELECT id, k, s, d, b FROM t"),
              (Rows{"1|10|'one'|1.5|true", "2|20|'two'|2.5|false", "3|20|'three'|-|-"}));
    EXPECT_EQ(exec("SAVE u INTO '" + first + "'"), "error 56");  // no row to write
    std::fclose(std::fopen(empty.c_str(), "wb"));
    EXPECT_EQ(exec("LOAD '" + empty + "' INTO t"), "error 59");
    for (const std::string& file : {first, second, empty}) std::remove(file.c_str());
}

TEST_P(DataChangeTest, AnotherProcessChangesTheSharedRows) {
    if (!GetParam()) GTEST_SKIP() << "local tables are the process's own";
    EXPECT_EQ(test::RunChild({"dc-change", suffix_}), 0);
    EXPECT_EQ(Read("SELECT id, s FROM t"), (Rows{"3|'three'", "2|'child'", "9|'nine'"}));
}

// The order of a statement's row changes decides what later reads see: the table order of the
// rows a rollback puts back, and the order an index lookup gives the rows of a key (oldest key
// first). Table o has rows 1..8 with g = id mod 2, indexed; row 3's keys were made again, so
// g = 1 looks up as 1, 5, 7, 3 while the table holds 1..8, and a DELETE or UPDATE by g meets
// its rows in that order.
TEST_P(DataChangeTest, ChangesByAFewValuedIndexKeepTheOrdersReadsSee) {
    const std::string shared = GetParam() ? "SHARED " : "";
    const auto fresh = [&] {
        in_->ExecSql("DROP TABLE o");
        ASSERT_EQ(Exec(("CREATE TABLE " + shared + "o (id INT, g INT, s VARCHAR(20))").c_str()), "ok 0");
        ASSERT_EQ(Exec("CREATE INDEX ON o (g)"), "ok 0");
        for (int id = 1; id <= 8; ++id) {
            const std::string sql = "INSERT INTO o (id, g, s) VALUES (" + std::to_string(id) + ", " +
                                    std::to_string(id % 2) + ", 's')";
            ASSERT_EQ(Exec(sql.c_str()), "ok 1");
        }
        ASSERT_EQ(Exec("UPDATE o SET g = 3 WHERE id = 3"), "ok 1");
        ASSERT_EQ(Exec("UPDATE o SET g = 1 WHERE id = 3"), "ok 1");
        in_->ExecSql("DROP TABLE two");
        ASSERT_EQ(Exec("CREATE TABLE two (k INT)"), "ok 0");
        ASSERT_EQ(Exec("INSERT INTO two (k) VALUES (1)"), "ok 1");
        ASSERT_EQ(Exec("INSERT INTO two (k) VALUES (2)"), "ok 1");
    };
    const auto ids = [&](const char* sql) {
        std::string joined;
        for (const std::string& row : Read(sql)) joined += (joined.empty() ? "" : ",") + row;
        return joined;
    };
    enum End { kNone, kCommit, kRollback };
    const struct {
        const char* sql;
        End end;
        const char* table;  // SELECT id FROM o, after the transaction
        const char* odd;    // SELECT id FROM o WHERE g = 1
        const char* even;   // SELECT id FROM o WHERE g = 0
    } cases[] = {
        {"SELECT id FROM o", kNone, "1,2,3,4,5,6,7,8", "1,5,7,3", "2,4,6,8"},
        // A rollback puts deleted rows back in the order they went, and their keys with them.
        {"DELETE FROM o WHERE g = 1", kRollback, "2,4,6,8,1,5,7,3", "1,5,7,3", "2,4,6,8"},
        {"DELETE FROM o WHERE id > 2", kRollback, "1,2,3,4,5,6,7,8", "1,3,5,7", "2,4,6,8"},
        {"DELETE FROM o WHERE id > 2", kCommit, "1,2", "1", "2"},
        {"DELETE FROM o WHERE g = 1", kNone, "2,4,6,8", "", "2,4,6,8"},
        {"GRAB id FROM o WHERE g = 1", kRollback, "2,4,6,8,1,5,7,3", "1,5,7,3", "2,4,6,8"},
        {"GRAB id FROM o WHERE id > 2", kNone, "1,2", "1", "2"},
        // An updated row's keys are made again in the order the rows were updated.
        {"UPDATE o SET g = 1 - g WHERE g = 1", kRollback, "2,4,6,8,1,5,7,3", "1,5,7,3", "2,4,6,8"},
        {"UPDATE o SET g = 1 - g WHERE id > 2", kRollback, "1,2,3,4,5,6,7,8", "1,3,5,7", "2,4,6,8"},
        {"UPDATE o SET g = 1 - g WHERE id > 2", kCommit, "1,2,3,4,5,6,7,8", "1,4,6,8", "2,3,5,7"},
        {"UPDATE o SET g = 1 - g WHERE g = 1", kNone, "1,2,3,4,5,6,7,8", "", "2,4,6,8,1,5,7,3"},
        // Over a product each row is updated twice: its keys, made again at the heads of their
        // chains, are taken out again.
        {"UPDATE o, two SET g = 1 - g WHERE id > 1", kNone, "1,2,3,4,5,6,7,8", "1,3,5,7", "2,4,6,8"},
        {"UPDATE o, two SET g = 1 - g WHERE id > 1", kRollback, "1,2,3,4,5,6,7,8", "1,3,5,7", "2,4,6,8"},
        // Rows of the odd chain head the even one after two even rows left it, and the even
        // chain's old head, 8, leaves after them.
        {"UPDATE o SET g = 1 - g WHERE id > 1 AND id <> 3", kNone, "1,2,3,4,5,6,7,8", "1,3,2,4,6,8", "5,7"},
        {"UPDATE o SET g = 1 - g WHERE id > 1 AND id <> 3", kCommit, "1,3,2,4,5,6,7,8", "1,3,2,4,6,8", "5,7"},
        {"UPDATE o SET g = 1 - g WHERE id > 1 AND id <> 3", kRollback, "1,3,2,4,5,6,7,8", "1,3,5,7", "2,4,6,8"},
        // A longer text rebuilds each row at the end of the table.
        {"UPDATE o SET s = 'longer than it was' WHERE g = 1", kRollback, "2,4,6,8,1,5,7,3", "1,5,7,3", "2,4,6,8"},
        {"UPDATE o SET s = 'longer than it was' WHERE g = 1", kNone, "2,4,6,8,1,5,7,3", "1,5,7,3", "2,4,6,8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + (c.end == kCommit ? ", committed" : c.end == kRollback ? ", rolled back" : ""));
        fresh();
        if (c.end != kNone) {
            ASSERT_EQ(in_->BeginTransaction(), 1);
        }
        // The walk would give the same orders: only this count shows a map the statement let
        // fall out of step with its chains.
        const uint64_t outOfStep = ChainLinksOutOfStep();
        ASSERT_EQ(in_->ExecSql(c.sql), 1) << in_->ErrorNumber;
        EXPECT_EQ(ChainLinksOutOfStep(), outOfStep);
        in_->CloseCursor();
        if (c.end != kNone) {
            ASSERT_EQ(c.end == kCommit ? in_->Commit() : in_->Rollback(), 1);
        }
        EXPECT_EQ(ids("SELECT id FROM o"), c.table);
        EXPECT_EQ(ids("SELECT id FROM o WHERE g = 1"), c.odd);
        EXPECT_EQ(ids("SELECT id FROM o WHERE g = 0"), c.even);
    }
}

// One statement that changes many rows of long key chains leaves what the same changes leave
// made one row a statement, in the statement's order: the same table order, the same rows in
// the same order for each key of three indexes (a unique one, one of two values, one of three
// whose chains the first changes already reordered), in the transaction and after its end.
TEST_P(DataChangeTest, ManyRowsInOneStatementChangeAsOneRowAtATime) {
    constexpr int kRows = 600;  // chains of 200 and 300: more nodes noted than a first map holds
    const std::string shared = GetParam() ? "SHARED " : "";
    const auto exec = [&](const std::string& sql) { return Exec(sql.c_str()); };
    const auto fill = [&](const std::string& table) {
        in_->ExecSql(("DROP TABLE " + table).c_str());
        ASSERT_EQ(exec("CREATE TABLE " + shared + table + " (id INT, g INT, h INT, s VARCHAR(40))"), "ok 0");
        std::string text;
        for (int id = 1; id <= kRows; ++id)
            text += std::to_string(id) + "\t" + std::to_string(id % 2) + "\t" + std::to_string(id % 3) + "\ts\r\n";
        ASSERT_EQ(in_->ImportFromMemory(table.c_str(), text.c_str(), 0, 0), kRows) << in_->ErrorNumber;
        for (const char* index : {"CREATE UNIQUE INDEX ON ", "CREATE INDEX ON "})
            ASSERT_EQ(exec(index + table + (index[7] == 'U' ? " (id)" : " (g)")), "ok 0");
        ASSERT_EQ(exec("CREATE INDEX ON " + table + " (h)"), "ok 0");
        // Every seventh row's keys are made again: its place in each chain is no longer its
        // place in the table.
        ASSERT_EQ(exec("UPDATE " + table + " SET h = h + 3 WHERE id - id / 7 * 7 = 0"), "ok " + std::to_string(kRows / 7));
        ASSERT_EQ(exec("UPDATE " + table + " SET h = h - 3 WHERE h > 2"), "ok " + std::to_string(kRows / 7));
    };
    const auto view = [&](const std::string& table) {
        Rows all = Read(("SELECT id, g, h, s FROM " + table).c_str());
        for (const char* key : {"g = 0", "g = 1", "h = 0", "h = 1", "h = 2", "id = 77"}) {
            all.push_back(key);
            for (const std::string& row : Read(("SELECT id FROM " + table + " WHERE " + key).c_str())) all.push_back(row);
        }
        return all;
    };
    enum End { kNone, kCommit, kRollback };
    const struct {
        const char* change;  // "%" stands for the table
        const char* where;
    } cases[] = {
        {"DELETE FROM %", "id - id / 3 * 3 = 1"},
        {"DELETE FROM %", "id > 0"},
        {"DELETE FROM %", "g = 1"},  // the rows as the index gives them
        {"GRAB id FROM %", "id - id / 5 * 5 > 1"},
        {"UPDATE % SET g = 1 - g", "id - id / 4 * 4 < 3"},
        {"UPDATE % SET h = 2 - h", "h = 0"},
        {"UPDATE % SET s = 'a text long enough to rebuild the row'", "g = 0"},
    };
    const auto statement = [](const char* change, const std::string& table, const std::string& where) {
        std::string sql = change;
        sql.replace(sql.find('%'), 1, table);
        return sql + " WHERE " + where;
    };
    for (const auto& c : cases) {
        for (End end : {kNone, kCommit, kRollback}) {
            SCOPED_TRACE(statement(c.change, "w", c.where) + (end == kCommit ? ", committed" : end == kRollback ? ", rolled back" : ""));
            fill("w1");
            fill("w2");
            const Rows chosen = Read(("SELECT id FROM w1 WHERE " + std::string(c.where)).c_str());
            ASSERT_GT(chosen.size(), 100u);
            if (end != kNone) {
                ASSERT_EQ(in_->BeginTransaction(), 1);
            }
            const uint64_t outOfStep = ChainLinksOutOfStep();
            ASSERT_EQ(in_->ExecSql(statement(c.change, "w1", c.where).c_str()), 1) << in_->ErrorNumber;
            EXPECT_EQ(ChainLinksOutOfStep(), outOfStep);
            EXPECT_EQ(in_->AffectedRows(), static_cast<int32_t>(chosen.size()));
            in_->CloseCursor();
            for (const std::string& id : chosen) {
                ASSERT_EQ(in_->ExecSql(statement(c.change, "w2", "id = " + id).c_str()), 1) << in_->ErrorNumber;
                in_->CloseCursor();
            }
            EXPECT_EQ(view("w1"), view("w2"));
            if (end != kNone) {
                ASSERT_EQ(end == kCommit ? in_->Commit() : in_->Rollback(), 1);
            }
            EXPECT_EQ(view("w1"), view("w2"));
        }
    }
}

// Update and Delete through a FOR UPDATE cursor keep their map of the table's chains from one
// call to the next. Between the calls the chains change by other calls: imports into the table
// by the cursor's own instance, which head its chains; changes of another table by another
// instance; the table's own rows once another instance (or, shared, process) cleared its lock,
// which ends the cursor, so that the next one starts without the map; a transaction's end; the table dropped and made again, or given an index, between cursors.
// Every case does the same to a twin table one row a statement, through a second instance so
// that the cursor stays open, and later, so that the twin's statements do not come between the
// cursor's calls: both then read alike, in table order and in each key's order, and no noted
// place was ever found out of step.
TEST_P(DataChangeTest, CursorChangesKeepTheirChainMapBetweenCalls) {
    constexpr int kRows = 300;
    const std::string shared = GetParam() ? "SHARED " : "";
    Instance* twin = test::NewInstance();
    const auto on = [](const char* text, const char* table) {
        std::string sql = text;
        for (size_t at; (at = sql.find('%')) != std::string::npos;) sql.replace(at, 1, table);
        return sql;
    };
    const auto run = [&](Instance* in, const std::string& sql) {
        return in->ExecSql(sql.c_str()) == 1 ? "ok" : "error " + std::to_string(in->ErrorNumber);
    };
    // Rows first..last: g = id mod 2 (or the value given), h = id mod 3.
    const auto rows = [](int first, int last, int g = -1) {
        std::string text;
        for (int id = first; id <= last; ++id)
            text += std::to_string(id) + "\t" + std::to_string(g >= 0 ? g : id % 2) + "\t" + std::to_string(id % 3) + "\ts\r\n";
        return text;
    };
    const auto fill = [&](Instance* in, const char* table) {
        in->ExecSql(on("DROP TABLE %", table).c_str());
        ASSERT_EQ(run(in, on(("CREATE TABLE " + shared + "% (id INT, g INT, h INT, s VARCHAR(40))").c_str(), table)), "ok");
        ASSERT_EQ(in->ImportFromMemory(table, rows(1, kRows).c_str(), 0, 0), kRows) << in->ErrorNumber;
        for (const char* sql : {"CREATE UNIQUE INDEX ON % (id)", "CREATE INDEX ON % (g)", "CREATE INDEX ON % (h)",
                                // Every seventh row's h key is made again, out of its table place.
                                "UPDATE % SET h = h + 3 WHERE id - id / 7 * 7 = 0", "UPDATE % SET h = h - 3 WHERE h > 2"})
            ASSERT_EQ(run(in, on(sql, table)), "ok") << sql;
    };
    const auto view = [&](const char* table) {
        Rows all = Read(on("SELECT id, g, h, s FROM %", table).c_str());
        for (const char* key : {"g = 0", "g = 1", "g = 5", "h = 0", "h = 1", "h = 2", "s = 's'"}) {
            all.push_back(key);
            for (const std::string& row : Read(on("SELECT id FROM % WHERE ", table).append(key).c_str()))
                all.push_back(row);
        }
        return all;
    };
    enum Act {
        kOpen,     // the cursor on w1: text
        kDelete,   // the next `count` rows of the cursor taken out
        kSetG,     // the next rows given g = text, or 1 - g
        kRebuild,  // the next rows given a longer s: each is made again at the table's end
        kSkip,     // the cursor moves on
        kRestart,  // the cursor stands before its first row again
        kImport,   // rows count.. count + 19 into both tables (g = 5 with text), the cursor open
        kOther,    // the twin changes table x: text
        kCleared,  // another instance (shared: process) clears w1's locks and runs text on it
        kLost,     // the cursor, whose lock was cleared, gives nothing; it is opened again: text
        kSql,      // the cursor closed, text on both tables
        kRefill,   // both tables made anew
        kBegin,
        kCommit,
        kRollback,
    };
    struct Step {
        Act act;
        int count;
        const char* text;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"one key's rows oldest first, its chains headed by imports between",
         {{kOpen, 0, "SELECT id, g FROM % WHERE g = 1 FOR UPDATE"}, {kDelete, 30}, {kImport, 301}, {kDelete, 40},
          {kSkip, 10}, {kImport, 321}, {kDelete, kRows}}},
        {"every row in table order, changed or taken out in turns, another table changed between",
         {{kOpen, 0, "SELECT id, g FROM % FOR UPDATE"}, {kSetG, 20}, {kDelete, 20}, {kOther, 0, "INSERT INTO x (k) VALUES (1)"},
          {kSetG, 20}, {kOther, 0, "DELETE FROM x WHERE k = 1"}, {kDelete, 30}, {kRebuild, 10}, {kSetG, 15},
          {kRestart}, {kDelete, 25}, {kSkip, 50}, {kDelete, kRows}}},
        {"a chain empties, its key comes back and empties again",
         {{kOpen, 0, "SELECT id, g FROM % FOR UPDATE"}, {kSetG, 3, "5"}, {kSkip, 20}, {kSetG, 40}, {kRestart},
          {kDelete, 3}, {kSetG, 2, "5"}, {kRestart}, {kDelete, 2}, {kImport, 301, "5"}, {kSetG, 30}, {kDelete, 50}}},
        // The rows the other takes out lie behind the cursor.
        {"the table's lock cleared by another, which changes its rows",
         {{kOpen, 0, "SELECT id, g FROM % WHERE g = 1 FOR UPDATE"}, {kDelete, 20}, {kSkip, 10},
          {kCleared, 0, "INSERT INTO % (id, g, h, s) VALUES (400, 1, 1, 's')"},
          {kLost, 0, "SELECT id, g FROM % WHERE g = 1 FOR UPDATE"}, {kDelete, 20},
          {kCleared, 0, "DELETE FROM % WHERE id = 45"}, {kLost, 0, "SELECT id, g FROM % FOR UPDATE"}, {kSetG, 20},
          {kDelete, kRows}}},
        {"the table's lock cleared by another, then rows imported by the cursor's instance",
         {{kOpen, 0, "SELECT id, g FROM % FOR UPDATE"}, {kDelete, 20}, {kSkip, 10},
          {kCleared, 0, "DELETE FROM % WHERE id = 25"}, {kImport, 401}, {kLost, 0, "SELECT id, g FROM % FOR UPDATE"},
          {kSetG, 20}, {kDelete, kRows}}},
        {"a transaction rolled back, then another cursor",
         {{kBegin}, {kOpen, 0, "SELECT id, g FROM % WHERE g = 0 FOR UPDATE"}, {kDelete, 30}, {kSetG, 30}, {kImport, 301},
          {kDelete, 30}, {kRebuild, 5}, {kRollback}, {kOpen, 0, "SELECT id, g FROM % FOR UPDATE"}, {kDelete, 50}, {kSetG, 20}}},
        {"a transaction committed, then another cursor",
         {{kBegin}, {kOpen, 0, "SELECT id, g FROM % WHERE g = 0 FOR UPDATE"}, {kDelete, 30}, {kSetG, 30}, {kImport, 301},
          {kDelete, 30}, {kCommit}, {kOpen, 0, "SELECT id, g FROM % WHERE g = 1 FOR UPDATE"}, {kDelete, 50}, {kSetG, 20}}},
        {"the table made anew and given an index between cursors",
         {{kOpen, 0, "SELECT id, g FROM % FOR UPDATE"}, {kDelete, 40}, {kSetG, 10}, {kRefill},
          {kOpen, 0, "SELECT id, g FROM % WHERE g = 1 FOR UPDATE"}, {kDelete, 20}, {kSql, 0, "CREATE INDEX ON % (s)"},
          {kOpen, 0, "SELECT id, g FROM % WHERE h = 2 FOR UPDATE"}, {kDelete, 30}, {kRebuild, 10}, {kDelete, kRows}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill(in_, "w1");
        fill(in_, "w2");
        in_->ExecSql("DROP TABLE x");
        ASSERT_EQ(Exec(("CREATE TABLE " + shared + "x (k INT)").c_str()), "ok 0");
        ASSERT_EQ(Exec("CREATE INDEX ON x (k)"), "ok 0");
        const uint64_t outOfStep = ChainLinksOutOfStep();
        bool cleared = false;  // the cursor's instance no longer holds w1's lock
        // The twin's changes wait until w2 must have caught up: between the cursor's calls
        // nothing but the step asked for may change a chain, or the map would be made anew.
        struct TwinChange {
            std::string text;
            bool import;  // rows to import, else a statement
        };
        std::vector<TwinChange> later;
        const auto catchUp = [&] {
            for (const TwinChange& change : later) {
                if (change.import) {
                    EXPECT_EQ(twin->ImportFromMemory("w2", change.text.c_str(), 0, 0), 20) << twin->ErrorNumber;
                } else {
                    EXPECT_EQ(run(twin, change.text), "ok") << change.text;
                }
            }
            later.clear();
        };
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE("step " + std::to_string(s));
            const std::string longText = "a text long enough to rebuild the row";
            switch (step.act) {
                case kOpen:
                    ASSERT_EQ(run(in_, on(step.text, "w1")), "ok");
                    cleared = false;
                    break;
                case kDelete:
                case kSetG:
                case kRebuild:
                case kSkip: {
                    for (int n = 0; n < step.count && in_->Next() != 0; ++n) {
                        const std::string id = std::to_string(in_->GetIntVal(1));
                        if (step.act == kDelete) {
                            ASSERT_EQ(in_->Delete(), 1) << in_->ErrorNumber;
                            later.push_back({"DELETE FROM w2 WHERE id = " + id, false});
                        } else if (step.act == kSetG) {
                            const int g = step.text != nullptr ? std::atoi(step.text) : 1 - in_->GetIntVal(2);
                            in_->SetIntVal(2, g);
                            ASSERT_EQ(in_->Update(), 1) << in_->ErrorNumber;
                            later.push_back({"UPDATE w2 SET g = " + std::to_string(g) + " WHERE id = " + id, false});
                        } else if (step.act == kRebuild) {
                            in_->SetCharVal(4, longText.c_str());
                            ASSERT_EQ(in_->Update(), 1) << in_->ErrorNumber;
                            later.push_back({"UPDATE w2 SET s = '" + longText + "' WHERE id = " + id, false});
                        }
                    }
                    // The map lasts while the instance holds the table's lock, and only then.
                    if (step.act != kSkip) {
                        EXPECT_EQ(in_->Results.Chains.Links != nullptr, !cleared);
                    }
                    break;
                }
                case kRestart:
                    in_->First();
                    in_->Previous();
                    break;
                case kImport: {
                    const std::string text = rows(step.count, step.count + 19, step.text ? std::atoi(step.text) : -1);
                    ASSERT_EQ(in_->ImportFromMemory("w1", text.c_str(), 0, 0), 20) << in_->ErrorNumber;
                    later.push_back({text, true});
                    break;
                }
                case kOther: ASSERT_EQ(run(twin, step.text), "ok"); break;
                case kCleared:
                    if (GetParam()) {
                        ASSERT_EQ(test::RunChild({"dc-clear", suffix_, "w1", on(step.text, "w1")}), 0);
                    } else {
                        Instance* other = test::NewInstance();
                        ASSERT_EQ(other->ClearAllLocksOnTable("w1"), 1);
                        ASSERT_EQ(run(other, on(step.text, "w1")), "ok");
                        test::DeleteInstance(other);
                    }
                    later.push_back({on(step.text, "w2"), false});
                    cleared = true;
                    break;
                case kLost:
                    EXPECT_EQ(in_->Next(), 0u);
                    EXPECT_EQ(in_->ErrorNumber, ERR_CURSOR_LOCKS_CLEARED);
                    EXPECT_EQ(in_->Delete(), 0);
                    EXPECT_EQ(in_->ErrorNumber, ERR_CURSOR_LOCKS_CLEARED);
                    catchUp();
                    ASSERT_EQ(in_->CloseCursor(), 1);
                    EXPECT_EQ(in_->Results.Chains.Links, nullptr);
                    ASSERT_EQ(run(in_, on(step.text, "w1")), "ok");
                    cleared = false;
                    break;
                case kSql:
                    catchUp();
                    ASSERT_EQ(in_->CloseCursor(), 1);
                    ASSERT_EQ(run(in_, on(step.text, "w1")), "ok");
                    ASSERT_EQ(run(twin, on(step.text, "w2")), "ok");
                    break;
                case kRefill:
                    later.clear();
                    in_->CloseCursor();
                    fill(in_, "w1");
                    fill(in_, "w2");
                    break;
                case kBegin:
                    ASSERT_EQ(in_->BeginTransaction(), 1);
                    ASSERT_EQ(twin->BeginTransaction(), 1);
                    break;
                case kCommit:
                case kRollback:
                    catchUp();
                    ASSERT_EQ(step.act == kCommit ? in_->Commit() : in_->Rollback(), 1);
                    ASSERT_EQ(step.act == kCommit ? twin->Commit() : twin->Rollback(), 1);
                    // The transaction's end closed the cursor, and its map went with it.
                    EXPECT_EQ(in_->Results.Chains.Links, nullptr);
                    break;
            }
        }
        catchUp();
        ASSERT_EQ(in_->CloseCursor(), 1);
        EXPECT_EQ(in_->Results.Chains.Links, nullptr);
        EXPECT_EQ(ChainLinksOutOfStep(), outOfStep);
        EXPECT_EQ(view("w1"), view("w2"));
    }
    test::DeleteInstance(twin);
}

INSTANTIATE_TEST_SUITE_P(Stores, DataChangeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
