// Waits for a table lock that another instance holds, from a thread of their own: the waiter
// lets the database go while it sleeps, also inside the import or export that a LOAD or SAVE
// statement runs, so the holder gets in and finishes and the waiter then succeeds; a drop of
// another table does not end the wait, a drop or replacement of the waiter's own table sends
// it back to look the table up; and a close ends the waits that let the database go first.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "instance/database.h"
#include "instance/instance_fixture.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child that keeps the region mapped until the parent's signal, so that shared tables and
// their locks outlast the parent's close.
int ChildRole(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0] != "lw-keep") return test::kNotThisRole;
    platform::SetObjectNameSuffix(args[1].c_str());
    Instance* in = test::NewInstance();
    if (in->Open() != 1) return 100;
    test::WaitForParent();
    in->Close();
    test::DeleteInstance(in);
    return 0;
}

const bool kRanAsChild = test::RunChildRoleIfAsked(ChildRole);

// One call of the waiting instance, on a thread of its own.
class Waiter {
public:
    explicit Waiter(std::function<int64_t()> call)
        : thread_([this, call] {
              result_ = call();
              done_ = true;
          }) {}
    ~Waiter() {
        if (thread_.joinable()) thread_.join();
    }
    bool Done() const { return done_; }
    int64_t Join() {
        thread_.join();
        return result_;
    }

private:
    std::atomic<bool> done_{false};
    int64_t result_ = 0;
    std::thread thread_;
};

class LockWaits : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        suffix_ = ".lw" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        holder_ = test::NewInstance();
        waiter_ = test::NewInstance();
        ASSERT_EQ(holder_->Open(), 1);
        holder_->SetQueryTimeOut(0);
        // Time enough for this thread to see the waiter wait and let it in; a waiter that
        // keeps the database while it sleeps keeps this thread out until it gives up.
        waiter_->SetQueryTimeOut(3000);
        ASSERT_EQ(holder_->ExecSql("CREATE TABLE t (id INT, name VARCHAR(10))"), 1);
        ASSERT_EQ(holder_->ExecSql("INSERT INTO t VALUES (1, 'one')"), 1);
        ASSERT_EQ(holder_->ExecXql("CREATE TABLE x"), 1);
        ASSERT_GT(holder_->ImportFromMemoryX("x", "<a><b>1</b></a>"), 0);
        dir_ = std::filesystem::path(::testing::TempDir()) / ("lw" + suffix_);
        std::filesystem::create_directories(dir_);
        std::ofstream(File("in.txt"), std::ios::binary) << "2\ttwo\r3\tthree\r";
        std::ofstream(File("in.xml"), std::ios::binary) << "<a><b>2</b></a>";
    }
    void TearDown() override {
        holder_->Close();
        test::DeleteInstance(holder_);
        test::DeleteInstance(waiter_);
        std::filesystem::remove_all(dir_);
        platform::SetObjectNameSuffix(nullptr);
    }
    std::string File(const char* name) const { return (dir_ / name).string(); }

    // True once `waiting`, asked under the database, sees the waiter wait for its lock; false
    // when the waiter finished first.
    static bool SeenWaiting(const Waiter& waiter, const std::function<bool()>& waiting) {
        while (!waiter.Done()) {
            WaitForDatabase();
            const bool seen = waiting();
            ReleaseDatabase();
            if (seen) return true;
            test::SleepMilliseconds(1);
        }
        return false;
    }
    static bool LetGo() { return WaitersWithDatabaseLetGo() > 0; }

    std::string suffix_;
    std::filesystem::path dir_;
    Instance* holder_ = nullptr;
    Instance* waiter_ = nullptr;
};

// The waiter's statement, and what it must have done once the holder's cursor closed.
struct StatementCase {
    const char* Name;
    const char* Hold;   // the holder's query, whose cursor keeps the lock
    std::function<int32_t(Instance*, const std::string& dir)> Run;
    std::function<void(Instance*, const std::string& dir)> Check;
};

int32_t Load(Instance* in, const std::string& dir) {
    return in->ExecSql(("LOAD '" + dir + "/in.txt' INTO t").c_str());
}
int32_t Save(Instance* in, const std::string& dir) {
    return in->ExecSql(("SAVE t INTO '" + dir + "/out.txt'").c_str());
}
void Loaded(Instance* in, const std::string&) {
    EXPECT_EQ(test::QueryColumn(in, "SELECT id FROM t"), (std::vector<int64_t>{1, 2, 3}));
    in->CloseCursor();
}
void Saved(Instance*, const std::string& dir) { EXPECT_EQ(ReadFile(dir + "/out.txt"), "1\tone\r\n"); }

TEST_F(LockWaits, ALoadOrSaveStatementWaitsWithTheDatabaseLetGo) {
    const StatementCase cases[] = {
        {"LOAD behind a reader", "SELECT id FROM t", Load, Loaded},
        {"SAVE behind a writer", "SELECT id FROM t FOR UPDATE", Save, Saved},
        {"prepared SAVE behind a writer", "SELECT id FROM t FOR UPDATE",
         [](Instance* in, const std::string& dir) {
             return in->Prepare(("SAVE t INTO '" + dir + "/out.txt'").c_str()) == 1 ? in->ExecPrepared("") : 0;
         },
         Saved},
    };
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string dir = dir_.string();
        ASSERT_EQ(holder_->ExecSql(c.Hold), 1);
        Waiter waiter([&] { return c.Run(waiter_, dir); });
        EXPECT_TRUE(SeenWaiting(waiter, LetGo));
        ASSERT_EQ(holder_->CloseCursor(), 1);
        EXPECT_EQ(waiter.Join(), 1) << waiter_->ErrorNumber;
        EXPECT_EQ(WaitersWithDatabaseLetGo(), 0u);
        c.Check(holder_, dir);
        ASSERT_EQ(holder_->ExecSql("DELETE FROM t WHERE id > 1"), 1);
    }
}

// A table that another instance drops while the waiter waits is none of the waiter's: the
// wait goes on, and ends when the holder's cursor closes.
TEST_F(LockWaits, AWaitOutlastsTheDropOfAnotherTable) {
    struct Case {
        const char* Name;
        const char* Hold;
        std::function<int64_t()> Run;
    };
    const std::string dir = dir_.string();
    const char* readT = "SELECT id FROM t";
    const char* writeT = "SELECT id FROM t FOR UPDATE";
    const char* readX = "for $b in x/a return $b/b/text()";
    const Case cases[] = {
        {"import from memory", readT, [&] { return waiter_->ImportFromMemory("t", "2\ttwo\r", 0, 0); }},
        {"import from a file", readT, [&] { return waiter_->Import("t", File("in.txt").c_str(), 0, 0); }},
        {"XML import", readX, [&] { return waiter_->ImportFromMemoryX("x", "<a><b>2</b></a>"); }},
        {"XML file import", readX, [&] { return waiter_->ImportX("x", File("in.xml").c_str()); }},
        {"export to a file", writeT, [&] { return waiter_->Export("t", File("out.txt").c_str(), 0, 0, 0, 0); }},
        {"export to memory", writeT,
         [&] {
             uint32_t length = 0;
             return waiter_->ExportToMemory("t", &length, 0, 0) != nullptr ? int64_t{1} : 0;
         }},
        {"SAVE statement", writeT, [&] { return Save(waiter_, dir); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(holder_->ExecSql("CREATE TABLE v (z INT)"), 1);
        ASSERT_EQ(c.Hold == readX ? holder_->ExecXql(c.Hold) : holder_->ExecSql(c.Hold), 1);
        Waiter waiter(c.Run);
        EXPECT_TRUE(SeenWaiting(waiter, LetGo));
        ASSERT_EQ(holder_->ExecSql("DROP TABLE v"), 1);
        ASSERT_EQ(holder_->CloseCursor(), 1);
        EXPECT_GT(waiter.Join(), 0) << waiter_->ErrorNumber;
    }
}

// The waiter's own table goes while it waits (its locks cleared and the table dropped in one
// hold): the call looks its name up again, and fails as a call on a missing table does, or
// works on the table that now has the name.
TEST_F(LockWaits, AWaiterWhoseTableGoesLooksItsNameUpAgain) {
    struct Case {
        const char* Name;
        bool Replace;
        bool Export;
        int32_t MissingError;
    };
    const Case cases[] = {
        {"import, table dropped", false, false, ERR_IMPORT_TABLE_NOT_FOUND},
        {"import, table replaced", true, false, 0},
        {"export, table dropped", false, true, ERR_EXPORT_TABLE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A lock that no instance lists, so that only clearing the locks ends it.
        WaitForDatabase();
        TableDescriptor* t = FindTableByName("T", 0);
        if (c.Export) t->WriterOwner = 0x7FFFFFFF;
        else t->ReaderCount = 1;
        ReleaseDatabase();
        Waiter waiter([&]() -> int64_t {
            if (!c.Export) return waiter_->ImportFromMemory("t", "2\ttwo\r", 0, 0);
            return waiter_->Export("t", File("out.txt").c_str(), 0, 0, 0, 0);
        });
        EXPECT_TRUE(SeenWaiting(waiter, LetGo));
        WaitForDatabase();
        EXPECT_EQ(holder_->ClearAllLocksOnTable("t"), 1);
        EXPECT_EQ(holder_->ExecSql("DROP TABLE t"), 1);
        if (c.Replace) {
            EXPECT_EQ(holder_->ExecSql("CREATE TABLE t (id INT, name VARCHAR(10))"), 1);
        }
        ReleaseDatabase();
        const int64_t result = waiter.Join();
        if (c.Replace) {
            EXPECT_EQ(result, 1) << waiter_->ErrorNumber;
            EXPECT_EQ(test::QueryColumn(holder_, "SELECT id FROM t"), (std::vector<int64_t>{2}));
            holder_->CloseCursor();
            ASSERT_EQ(holder_->ExecSql("DROP TABLE t"), 1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(waiter_->ErrorNumber, c.MissingError);
        }
        ASSERT_EQ(holder_->ExecSql("CREATE TABLE t (id INT, name VARCHAR(10))"), 1);
        ASSERT_EQ(holder_->ExecSql("INSERT INTO t VALUES (1, 'one')"), 1);
    }
}

// A close frees the local heap whole, with the objects of a statement whose import let the
// database go to wait, and a shared table keeps the writer lock that a waiting import took in
// the region: the close has each waiter come back first and end its wait, giving back what it
// took, and then ends the holder's cursor.
TEST_F(LockWaits, ACloseEndsTheWaitsThatLetTheDatabaseGo) {
    test::ChildProcess keeper;
    ASSERT_TRUE(keeper.Start({"lw-keep", suffix_}));
    ASSERT_TRUE(test::WaitForAttachCount(2));
    const std::string dir = dir_.string();
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "import into a shared table" : "LOAD statement");
        if (shared) {
            ASSERT_EQ(holder_->ExecSql("CREATE TABLE SHARED s (id INT)"), 1);
        }
        ASSERT_EQ(holder_->ExecSql(shared ? "SELECT id FROM s" : "SELECT id FROM t"), 1);
        Waiter waiter([&]() -> int64_t {
            return shared ? waiter_->ImportFromMemory("s", "2\r", 0, 0) : Load(waiter_, dir);
        });
        ASSERT_TRUE(SeenWaiting(waiter, LetGo));
        holder_->Close();
        EXPECT_EQ(waiter.Join(), 0);
        EXPECT_EQ(waiter_->ErrorNumber, ERR_DATABASE_NOT_OPEN);
        EXPECT_FALSE(DatabaseIsOpen());
        ASSERT_EQ(holder_->Open(), 1);
        if (shared) {
            const TableDescriptor* s = FindTableByName("S", 0);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->WriterOwner, 0u);
            EXPECT_EQ(s->ReaderCount, 0u);
            EXPECT_EQ(holder_->ExecSql("DROP TABLE s"), 1);
        } else {
            ASSERT_EQ(holder_->ExecSql("CREATE TABLE t (id INT, name VARCHAR(10))"), 1);
        }
    }
    keeper.Signal();
    EXPECT_EQ(keeper.Wait(), 0);
}

// A call that gets its lock leaves the number of an earlier failure in place, as every call
// but the statement functions does.
TEST_F(LockWaits, ACallThatGetsItsLockKeepsAnEarlierError) {
    uint32_t length = 0;
    EXPECT_EQ(waiter_->ExportToMemory("nosuch", &length, 0, 0), nullptr);
    EXPECT_EQ(waiter_->ImportFromMemory("t", "2\ttwo\r", 0, 0), 1);
    EXPECT_NE(waiter_->ExportToMemory("t", &length, 0, 0), nullptr);
    EXPECT_EQ(waiter_->GetLastErrorNumber(), ERR_EXPORT_TABLE_NOT_FOUND);
}

}  // namespace
}  // namespace qarn
