// Commits of a database file, which wait for the disk (a fixed count of them, on a table of a
// fixed size): a transaction of one row, and of a
// hundred, in a shared table with a unique, a plain and a composite index, and single inserts
// outside transactions (which wait only where a page gets its first image since a commit). The
// file lies in QARN_BENCH_DIR, else /tmp: a file system in memory waits for nothing. Beside them
// SQLite's file database with the same table, in its default journal and in its write-ahead log,
// both synchronous. Each reports commits (or inserts) per second of wall time, the waits for the
// disk in it; the time is the disk's more than the engine's, so a figure holds for the machine
// and its load only.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "instance/instance.h"
#include "platform/object_names.h"

#include <unistd.h>  // the benchmarks build on linux only

namespace {

using namespace qarn;

std::string FileIn(const char* name) {
    const char* directory = std::getenv("QARN_BENCH_DIR");
    return std::string(directory != nullptr ? directory : "/tmp") + "/" + name + std::to_string(getpid());
}

std::string Row(int id) {
    char text[128];
    std::snprintf(text, sizeof text, "INSERT INTO t VALUES (%d, %d, 'value %d')", id, id % 64, id);
    return text;
}

class QarnFile {
public:
    QarnFile() : path_(FileIn("qarn-commit")) {
        suffix_ = ".cbench" + std::to_string(getpid());
        platform::SetObjectNameSuffix(suffix_.c_str());
        std::remove(path_.c_str());
        in_ = static_cast<Instance*>(std::malloc(sizeof(Instance)));
        in_->Construct();
        in_->SetMaxSHMemory(0x4000000);
        in_->OpenWithName(path_.c_str());
        in_->ExecSql("CREATE TABLE SHARED t (id INT UNIQUE, grp INT KEY, val VARCHAR(40) KEY)");
        in_->ExecSql("CREATE INDEX ON t (grp, val)");
        for (int id = 0; id < 2000; ++id) in_->ExecSql(Row(id).c_str());
    }
    ~QarnFile() {
        in_->Close();
        in_->Destroy();
        std::free(in_);
        std::remove(path_.c_str());
        platform::SetObjectNameSuffix(nullptr);
    }
    Instance* operator->() const { return in_; }

private:
    std::string path_;
    std::string suffix_;
    Instance* in_ = nullptr;
};

void BM_QarnFileCommit(benchmark::State& state) {
    QarnFile db;
    const int rows = static_cast<int>(state.range(0));
    int id = 100000;
    for (auto _ : state) {
        db->BeginTransaction();
        for (int i = 0; i < rows; ++i) db->ExecSql(Row(id++).c_str());
        db->Commit();
    }
    state.counters["commits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QarnFileCommit)->Arg(1)->Arg(100)->ArgName("rows")->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();

void BM_QarnFileInsert(benchmark::State& state) {
    QarnFile db;
    int id = 100000;
    for (auto _ : state) db->ExecSql(Row(id++).c_str());
    state.counters["inserts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QarnFileInsert)->Unit(benchmark::kMicrosecond)->Iterations(5000)->UseRealTime();

void BM_SqliteFileCommit(benchmark::State& state) {
    const std::string path = FileIn("sqlite-commit");
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, state.range(1) != 0 ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER UNIQUE, grp INTEGER, val TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX t_grp ON t (grp)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX t_val ON t (val)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX t_both ON t (grp, val)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int id = 0; id < 2000; ++id) sqlite3_exec(db, Row(id).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const int rows = static_cast<int>(state.range(0));
    int id = 100000;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < rows; ++i) sqlite3_exec(db, Row(id++).c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.counters["commits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    sqlite3_close(db);
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
}
BENCHMARK(BM_SqliteFileCommit)
    ->Args({1, 0})->Args({1, 1})->Args({100, 0})->Args({100, 1})->ArgNames({"rows", "wal"})
    ->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();

}  // namespace
