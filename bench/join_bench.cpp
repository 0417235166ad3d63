// Equi-joins through the statement function, the cursor walked to the end, beside SQLite's
// in-memory database doing the same query on the same rows, at several sizes: a join by a unique or
// a non-unique index on either side of "=", without any index (one key column or two), of
// restricted row lists, as JOIN ... ON, as LEFT JOIN (the index on the kept side or the other),
// over three tables, and on a key computed on either side. Every join meets each row of one side
// with one row of the other, so each returns as many rows as a table holds. The sides' repetitions
// alternate (engine, SQLite, SQLite, engine, ...) so a change of the machine's load falls on both;
// each line gives the medians of the processor time each side took (on a loaded machine the wall
// time also holds the time others ran), the ratio engine / SQLite (above 1: the engine is slower)
// of those and of the wall times, how the engine's time grew from the size before, and the load
// average.
//
//   join_bench [--reps=N] [--sizes=10000,100000,1000000] [--only=qarn|sqlite] [shape ...]
//
// A shape argument keeps the shapes whose name holds it; --only runs one side alone (for a
// profiler). Run it pinned to two cores (taskset -c 0,1).
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "platform/object_names.h"
#include "query_rows.h"
#include "side_by_side.h"
#include "storage/local_tables.h"
#include "storage/table_access.h"

namespace {

using namespace qarn;
using Clock = std::chrono::steady_clock;
using bench::Load;
using bench::Median;
using bench::ThreadMilliseconds;

// Tables a, b and c hold the ids 0 to n - 1, b and c in a shuffled order: id, k = id without an
// index, u = id under a unique index, m = id under a non-unique index, k1 = id / 100 and
// k2 = id % 100.
constexpr const char* kColumns = "(id INT, k INT, u INT, m INT, k1 INT, k2 INT)";
constexpr const char* kTables[] = {"a", "b", "c"};

struct Shape {
    const char* Name;
    const char* Query;
};

const Shape kShapes[] = {
    {"unique index on B (a.k = b.u)", "SELECT a.id, b.id FROM a, b WHERE a.k = b.u"},
    {"unique index on A (b.u = a.k)", "SELECT a.id, b.id FROM a, b WHERE b.u = a.k"},
    {"index on B (a.k = b.m)", "SELECT a.id, b.id FROM a, b WHERE a.k = b.m"},
    {"index on A (b.m = a.k)", "SELECT a.id, b.id FROM a, b WHERE b.m = a.k"},
    {"no index (a.k = b.k)", "SELECT a.id, b.id FROM a, b WHERE a.k = b.k"},
    {"no index (b.k = a.k)", "SELECT a.id, b.id FROM a, b WHERE b.k = a.k"},
    {"no index, two keys", "SELECT a.id, b.id FROM a, b WHERE a.k1 = b.k1 AND a.k2 = b.k2"},
    {"no index, restricted lists", "SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND a.id >= 0 AND b.id >= 0"},
    {"JOIN ON, unique index on A", "SELECT a.id, b.id FROM a JOIN b ON b.u = a.k"},
    {"LEFT JOIN, no index", "SELECT a.id, b.id FROM a LEFT JOIN b ON a.k = b.k"},
    {"LEFT JOIN, unique index on B (a.k = b.u)", "SELECT a.id, b.id FROM a LEFT JOIN b ON a.k = b.u"},
    {"LEFT JOIN, unique index on B (b.u = a.k)", "SELECT a.id, b.id FROM a LEFT JOIN b ON b.u = a.k"},
    {"LEFT JOIN, unique index on the kept side", "SELECT a.id, b.id FROM b LEFT JOIN a ON b.u = a.k"},
    {"three tables, no index", "SELECT a.id, c.id FROM a, b, c WHERE a.k = b.k AND b.k = c.k"},
    {"three tables, index in the middle", "SELECT a.id, c.id FROM a, b, c WHERE a.k = b.u AND b.u = c.k"},
    {"computed key, no index (a.k + 0 = b.k)", "SELECT a.id, b.id FROM a, b WHERE a.k + 0 = b.k"},
    {"computed key, no index (a.k = b.k + 0)", "SELECT a.id, b.id FROM a, b WHERE a.k = b.k + 0"},
    {"computed key, index on B (a.k + 0 = b.u)", "SELECT a.id, b.id FROM a, b WHERE a.k + 0 = b.u"},
    {"computed key, index on A (a.u = b.k + 0)", "SELECT a.id, b.id FROM a, b WHERE a.u = b.k + 0"},
};

// The order in which a table's rows go in: a's by id, the others shuffled.
std::vector<int64_t> InsertOrder(int64_t rows, int table) {
    std::vector<int64_t> ids(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i) ids[static_cast<size_t>(i)] = i;
    if (table > 0) std::shuffle(ids.begin(), ids.end(), std::mt19937_64(static_cast<uint64_t>(table)));
    return ids;
}

class Engine {
public:
    explicit Engine(int64_t rows) {
        suffix_ = ".jbench" + std::to_string(getpid());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = static_cast<Instance*>(std::malloc(sizeof(Instance)));
        in_->Construct();
        in_->Open();
        for (int t = 0; t < 3; ++t) {
            in_->ExecSql((std::string("CREATE TABLE ") + kTables[t] + " " + kColumns).c_str());
            const char upper[2] = {static_cast<char>(kTables[t][0] - 'a' + 'A'), 0};
            TableDescriptor* table = LocalFindTable(upper);
            std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 1, 1});
            int64_t id = 0, k1 = 0, k2 = 0;
            values[0] = values[1] = values[2] = values[3] = ColumnValue{&id, 8, 0};
            values[4] = ColumnValue{&k1, 8, 0};
            values[5] = ColumnValue{&k2, 8, 0};
            int error = 0;
            for (int64_t next : InsertOrder(rows, t)) {
                id = next;
                k1 = id / 100;
                k2 = id % 100;
                InsertRow(table, in_->TransactionActive != 0, values.data(), &error);
            }
            in_->ExecSql((std::string("CREATE UNIQUE INDEX ON ") + kTables[t] + " (u)").c_str());
            in_->ExecSql((std::string("CREATE INDEX ON ") + kTables[t] + " (m)").c_str());
        }
    }
    ~Engine() {
        in_->Close();
        in_->Destroy();
        std::free(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    int64_t Run(const char* sql) { return bench::EngineRows(in_, sql, 2, &sink_); }

private:
    std::string suffix_;
    Instance* in_ = nullptr;
    int64_t sink_ = 0;
};

class Sqlite {
public:
    explicit Sqlite(int64_t rows) {
        sqlite3_open(":memory:", &db_);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        for (int t = 0; t < 3; ++t) {
            std::string name = kTables[t];
            sqlite3_exec(db_, ("CREATE TABLE " + name + " " + kColumns).c_str(), nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db_, ("INSERT INTO " + name + " VALUES (?1, ?1, ?1, ?1, ?2, ?3)").c_str(), -1, &insert,
                               nullptr);
            for (int64_t id : InsertOrder(rows, t)) {
                sqlite3_bind_int64(insert, 1, id);
                sqlite3_bind_int64(insert, 2, id / 100);
                sqlite3_bind_int64(insert, 3, id % 100);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            sqlite3_exec(db_, ("CREATE UNIQUE INDEX " + name + "u ON " + name + " (u)").c_str(), nullptr, nullptr, nullptr);
            sqlite3_exec(db_, ("CREATE INDEX " + name + "m ON " + name + " (m)").c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Sqlite() { sqlite3_close(db_); }
    int64_t Run(const char* sql) { return bench::SqliteRows(db_, sql, 2, &sink_); }

private:
    sqlite3* db_ = nullptr;
    int64_t sink_ = 0;
};

// The medians of one side: processor time and wall time.
struct Times {
    std::vector<double> Cpu, Wall;
};

template <class Database>
void Time(Database& db, const Shape& shape, int64_t due, Times* times, bool* wrong) {
    Clock::time_point start = Clock::now();
    double cpu = ThreadMilliseconds();
    int64_t rows = db.Run(shape.Query);
    times->Cpu.push_back(ThreadMilliseconds() - cpu);
    times->Wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (rows != due) *wrong = true;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::ShapeOptions options(argc, argv);
    const int reps = options.Reps;
    std::vector<const Shape*> shapes;
    for (const Shape& shape : kShapes)
        if (options.Keeps(shape.Name)) shapes.push_back(&shape);
    const bool runEngine = options.Measures("qarn"), runSqlite = options.Measures("sqlite");
    std::map<const Shape*, double> before;
    int64_t previous = 0;
    for (int64_t rows : options.Sizes) {
        Engine* engine = runEngine ? new Engine(rows) : nullptr;
        Sqlite* sqlite = runSqlite ? new Sqlite(rows) : nullptr;
        for (const Shape* shape : shapes) {
            Times ours, theirs;
            bool wrong = false;
            for (int rep = 0; rep < reps; ++rep) {
                // Each side goes first in every other repetition.
                if (engine != nullptr && rep % 2 == 0) Time(*engine, *shape, rows, &ours, &wrong);
                if (sqlite != nullptr) Time(*sqlite, *shape, rows, &theirs, &wrong);
                if (engine != nullptr && rep % 2 == 1) Time(*engine, *shape, rows, &ours, &wrong);
            }
            std::printf("%-42s %8lld", shape->Name, static_cast<long long>(rows));
            double q = engine != nullptr ? Median(ours.Cpu) : 0, s = sqlite != nullptr ? Median(theirs.Cpu) : 0;
            if (engine != nullptr) std::printf("  qarn %9.2f ms", q);
            if (sqlite != nullptr) std::printf("  sqlite %9.2f ms", s);
            if (engine != nullptr && sqlite != nullptr)
                std::printf("  ratio %5.2f (wall %5.2f)", q / s, Median(ours.Wall) / Median(theirs.Wall));
            if (engine != nullptr && before.count(shape) != 0 && before[shape] > 0)
                std::printf("  x%.1f per x%lld rows", q / before[shape], static_cast<long long>(rows / previous));
            std::printf("  [load %s]%s\n", Load().c_str(), wrong ? "  WRONG ROW COUNT" : "");
            std::fflush(stdout);
            if (engine != nullptr) before[shape] = q;
        }
        previous = rows;
        delete engine;
        delete sqlite;
    }
    return 0;
}
