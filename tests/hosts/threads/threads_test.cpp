// Hosts with several threads, through the exported functions. Each thread has an instance of
// its own and either works on tables of its own (SQL by statement text and prepared, XQuery
// over SQL and XML tables, XML import and export, transactions, the memory figures) or shares
// SHARED tables with the others; every result is checked as it comes, and the tables hold
// exactly what the threads left in them at the end; and a LOAD statement that waits for the
// table another thread's cursor reads. Run in the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/object_names.h"
#include "qarn.h"

namespace {

// Statements are serialised, so a run costs about threads x rows (and an XQuery statement over
// a table of its thread costs that table's rows): far more under Wine, the sanitizers or
// without optimisation.
constexpr int kThreads = 8;
#if defined(_WIN32) || defined(QARN_CHECKS) || !defined(NDEBUG)
constexpr int kRows = 300;
#else
constexpr int kRows = 1200;
#endif

constexpr int ERR_DATABASE_ALREADY_OPEN = 1;
constexpr int ERR_TABLE_WRITE_LOCKED = 31;
constexpr int ERR_TABLE_READ_LOCKED = 63;

std::string Num(int64_t n) { return std::to_string(n); }

// The failures of every thread, the first few of which the test reports.
class Failures {
public:
    void Add(int thread, const std::string& what) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++count_;
        if (notes_.size() < 12) notes_.push_back("thread " + Num(thread) + ": " + what);
    }
    int Count() const { return count_; }
    std::string Notes() const {
        std::string all;
        for (const std::string& note : notes_) all += note + "\n";
        return all;
    }

private:
    std::mutex mutex_;
    int count_ = 0;
    std::vector<std::string> notes_;
};

// One thread's instance, with checks that note what failed instead of stopping the thread.
class Host {
public:
    Host(int thread, Failures& failures) : thread_(thread), failures_(failures), h_(QARN_Create()) {}
    ~Host() { QARN_Destroy(h_); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    QARN_HANDLE Handle() const { return h_; }

    // A failure is noted with the instance's error number.
    bool Check(bool ok, const std::string& what) {
        if (!ok) failures_.Add(thread_, what + " (error " + Num(QARN_GetLastErrorNumber(h_)) + ")");
        return ok;
    }

    // The second and later opens of the process give 1 and leave the database open.
    int32_t Open() {
        if (QARN_Open(h_) == 1) return 1;
        Check(QARN_GetLastErrorNumber(h_) == ERR_DATABASE_ALREADY_OPEN, "open");
        return 0;
    }

    bool Sql(const std::string& sql) {
        return Check(QARN_ExecSql(h_, sql.c_str()) == 1, sql);
    }

    // XQuery statements lock at once or not at all: a table another thread holds is tried again.
    bool Xql(const std::string& xql) {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            if (QARN_ExecXql(h_, xql.c_str()) == 1) return true;
            const int32_t error = QARN_GetLastErrorNumber(h_);
            if (error != ERR_TABLE_WRITE_LOCKED && error != ERR_TABLE_READ_LOCKED)
                return Check(false, xql + ": error " + Num(error));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Check(false, xql + ": locked throughout");
    }

    // Column 1 of every row of the cursor, as text.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (QARN_ROW row = QARN_First(h_); row != 0; row = QARN_Next(h_)) {
            uint32_t length = 0;
            const char* text = QARN_GetCharVal(h_, 1, &length);
            texts.emplace_back(text, length);
        }
        Check(static_cast<int32_t>(texts.size()) == QARN_RowCount(h_), "row count");
        return texts;
    }

    // The statement gives exactly these texts in column 1.
    void ExpectSql(const std::string& sql, const std::vector<std::string>& expected) {
        if (Sql(sql)) Check(Texts() == expected, sql);
    }
    void ExpectXql(const std::string& xql, const std::vector<std::string>& expected) {
        if (Xql(xql)) Check(Texts() == expected, xql);
    }

    int32_t Rows(const std::string& sql) {
        if (!Sql(sql)) return -1;
        const int32_t rows = QARN_RowCount(h_);
        QARN_CloseCursor(h_);
        return rows;
    }

private:
    int thread_;
    Failures& failures_;
    QARN_HANDLE h_;
};

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".th" + std::to_string(qarn::test::ProcessId());
        qarn::platform::SetObjectNameSuffix(suffix_.c_str());
    }
    void TearDown() override {
        QARN_HANDLE h = QARN_Create();
        QARN_Close(h);
        QARN_Destroy(h);
        qarn::platform::SetObjectNameSuffix(nullptr);
    }

    template <class Work>
    void RunThreads(Work work) {
        std::vector<std::thread> threads;
        for (int n = 0; n < kThreads; ++n) threads.emplace_back(work, n);
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failures_.Count(), 0) << failures_.Notes();
    }

    std::string suffix_;
    Failures failures_;
};

// Each thread opens (one of them really does), fills a table of its own by text and by a
// prepared statement, asks for rows by SQL and by XQuery as it goes, undoes and keeps rows in
// transactions, loads and writes an XML table of its own, reads the memory figures, and drops
// its tables at the end. A statement's temporary tables, and the locks its cursor keeps, are
// made and given back while the other threads' statements allocate and free around them.
TEST_F(Threads, EachWithItsOwnInstanceAndTables) {
    std::mutex openMutex;
    int opened = 0;
    RunThreads([&](int n) {
        Host host(n, failures_);
        QARN_HANDLE h = host.Handle();
        if (host.Open() == 1) {
            std::lock_guard<std::mutex> hold(openMutex);
            ++opened;
        }
        const std::string t = "t" + Num(n), x = "x" + Num(n);
        if (!host.Sql("CREATE TABLE " + t + " (A INT, B VARCHAR(20), KEY (A))")) return;
        host.Check(QARN_Prepare(h, ("INSERT INTO " + t + " VALUES (?, ?)").c_str()) == 1, "prepare");
        int kept = 0;
        for (int i = 0; i < kRows; ++i) {
            const std::string v = "'v" + Num(i) + "'";
            if (i % 2 == 0) host.Sql("INSERT INTO " + t + " VALUES (" + Num(i) + ", " + v + ")");
            else host.Check(QARN_ExecPrepared(h, (Num(i) + ", " + v).c_str()) == 1, "prepared insert " + Num(i));
            if (i % 7 == 0) {
                host.ExpectSql("SELECT B FROM " + t + " WHERE A = " + Num(i / 2), {"v" + Num(i / 2)});
                host.ExpectXql("for $x in " + t + " where $x/A = " + Num(i / 3) + " return $x/B/text()",
                               {"v" + Num(i / 3)});
                host.Check(QARN_GetLMemoryUsed(h) > 0 && QARN_GetSHMemoryUsed(h) > 0, "memory figures");
                host.Check(std::string(QARN_GetErrorDescription(h, 95)) == "Error: A locked table can not be dropped",
                           "error text");
            }
            if (i % 97 == 0) {
                // One row undone, one kept, each by a key no insert above uses.
                const std::string undone = Num(-1 - 2 * i), kept1 = Num(-2 - 2 * i);
                host.Check(QARN_BeginTransaction(h) == 1, "begin");
                host.Sql("INSERT INTO " + t + " VALUES (" + undone + ", 'undone')");
                host.Check(QARN_Rollback(h) == 1, "rollback");
                host.Check(QARN_BeginTransaction(h) == 1, "begin");
                host.Sql("INSERT INTO " + t + " VALUES (" + kept1 + ", 'kept')");
                host.ExpectSql("SELECT B FROM " + t + " WHERE A = " + kept1, {"kept"});
                host.Check(QARN_Commit(h) == 1, "commit");
                ++kept;
                host.Check(host.Rows("SELECT B FROM " + t + " WHERE A = " + undone) == 0, "rolled back row");
            }
        }
        // The XML table: loaded, asked, written out, each while the other threads work.
        host.Check(QARN_ExecXql(h, ("CREATE TABLE " + x).c_str()) == 1, "create " + x);
        const std::string doc = "<lib><book id=\"" + Num(n) + "\"><title>T" + Num(n) + "</title></book>"
                                "<book id=\"99\"><title>other</title></book></lib>";
        host.Check(QARN_ImportFromMemoryX(h, x.c_str(), doc.c_str()) > 0, "import " + x);
        host.ExpectXql("for $b in " + x + "/lib/book where $b/@id = " + Num(n) + " return $b/title/text()",
                       {"T" + Num(n)});
        uint32_t length = 0;
        const char* text = QARN_ExportToMemoryX(h, x.c_str(), &length);
        host.Check(text != nullptr && std::string(text, length).find("<title>T" + Num(n) + "</title>") !=
                                          std::string::npos,
                   "export " + x);

        host.Check(host.Rows("SELECT * FROM " + t) == kRows + kept, "all rows");
        host.Sql("DROP TABLE " + t);
        host.Check(QARN_ExecXql(h, ("DROP TABLE " + x).c_str()) == 1, "drop " + x);
    });
    EXPECT_EQ(opened, 1);
}

// The threads share SHARED tables of the one database: rows by text, prepared and in
// transactions (committed or rolled back) go into one SQL table, whose writer lock the threads
// wait for in turn, and documents into one XML table; each thread finds its own rows by SQL
// and XQuery meanwhile, and at the end the tables hold every kept row and document.
TEST_F(Threads, ShareTheTablesOfOneDatabase) {
    Host main(-1, failures_);
    ASSERT_EQ(main.Open(), 1);
    ASSERT_TRUE(main.Sql("CREATE TABLE SHARED s (K INT, T INT, V VARCHAR(20), KEY (K))"));
    ASSERT_EQ(QARN_ExecXql(main.Handle(), "CREATE TABLE SHARED sx"), 1);
    std::mutex keptMutex;
    int kept = 0, documents = 0;
    RunThreads([&](int n) {
        Host host(n, failures_);
        QARN_HANDLE h = host.Handle();
        host.Open();
        host.Check(QARN_Prepare(h, "INSERT INTO s VALUES (?, ?, ?)") == 1, "prepare");
        int mine = 0, loaded = 0;
        for (int i = 0; i < kRows / 2; ++i) {
            const std::string key = Num(n * 100000 + i), values = key + ", " + Num(n) + ", 'v" + key + "'";
            bool inserted = true;
            switch (i % 4) {
                case 0: host.Sql("INSERT INTO s VALUES (" + values + ")"); break;
                case 1: host.Check(QARN_ExecPrepared(h, values.c_str()) == 1, "prepared insert " + key); break;
                default:
                    host.Check(QARN_BeginTransaction(h) == 1, "begin");
                    host.Sql("INSERT INTO s VALUES (" + values + ")");
                    inserted = i % 4 == 2;
                    host.Check((inserted ? QARN_Commit(h) : QARN_Rollback(h)) == 1, "end of transaction");
                    break;
            }
            mine += inserted ? 1 : 0;
            if (i % 7 == 0) {
                const std::vector<std::string> row =
                    inserted ? std::vector<std::string>{"v" + key} : std::vector<std::string>{};
                host.ExpectSql("SELECT V FROM s WHERE K = " + key, row);
                host.ExpectXql("for $x in s where $x/K = " + key + " return $x/V/text()", row);
                host.Check(host.Rows("SELECT K FROM s WHERE T = " + Num(n)) == mine, "own rows");
            }
            if (i % 25 == 0) {
                const std::string doc = "<doc><t>" + Num(n) + "</t><i>" + Num(i) + "</i></doc>";
                host.Check(QARN_ImportFromMemoryX(h, "sx", doc.c_str()) > 0, "import " + Num(i));
                ++loaded;
                host.Xql("for $d in sx/doc where $d/t = " + Num(n) + " return $d/i/text()");
                host.Check(QARN_RowCount(h) == loaded, "own documents");
            }
        }
        QARN_CloseCursor(h);
        std::lock_guard<std::mutex> hold(keptMutex);
        kept += mine;
        documents += loaded;
    });
    EXPECT_EQ(main.Rows("SELECT * FROM s"), kept);
    ASSERT_TRUE(main.Xql("for $d in sx/doc return $d/t/text()"));
    EXPECT_EQ(QARN_RowCount(main.Handle()), documents);
    QARN_CloseCursor(main.Handle());
    EXPECT_TRUE(main.Sql("DROP TABLE s"));
    EXPECT_EQ(QARN_ExecXql(main.Handle(), "DROP TABLE sx"), 1);
}

// The import that a LOAD statement runs waits for the writer lock of a table that another
// thread's cursor reads, and lets the database go meanwhile: that thread gets in, closes its
// cursor, and the LOAD then loads.
TEST_F(Threads, ALoadWaitingForItsTableLetsTheHolderIn) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / ("load" + suffix_ + ".txt");
    std::ofstream(file, std::ios::binary) << "1\tone\r2\ttwo\r";
    Host holder(-1, failures_), prober(-2, failures_);
    ASSERT_EQ(holder.Open(), 1);
    QARN_SetQueryTimeOut(prober.Handle(), 0);
    ASSERT_TRUE(holder.Sql("CREATE TABLE w (A INT, B VARCHAR(20))"));
    ASSERT_TRUE(holder.Sql("SELECT A FROM w"));
    std::atomic<bool> done{false};
    int32_t loaded = 0, error = 0;
    std::thread loader([&] {
        Host host(0, failures_);
        QARN_SetQueryTimeOut(host.Handle(), 3000);
        loaded = QARN_ExecSql(host.Handle(), ("LOAD '" + file.string() + "' INTO w").c_str());
        error = QARN_GetLastErrorNumber(host.Handle());
        done = true;
    });
    // While the loader waits it owns the writer lock, which refuses a reader at once.
    bool waiting = false;
    while (!waiting && !done) {
        waiting = QARN_ExecSql(prober.Handle(), "SELECT A FROM w") == 0;
        QARN_CloseCursor(prober.Handle());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(QARN_CloseCursor(holder.Handle()), 1);
    loader.join();
    EXPECT_TRUE(waiting);
    EXPECT_EQ(loaded, 1) << "error " << error;
    EXPECT_EQ(holder.Rows("SELECT * FROM w"), 2);
    EXPECT_TRUE(holder.Sql("DROP TABLE w"));
    std::filesystem::remove(file);
    EXPECT_EQ(failures_.Count(), 0) << failures_.Notes();
}

}  // namespace
