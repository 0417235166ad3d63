// Joins whose condition is written in shapes other than a flat list of AND terms, beside
// SQLite's in-memory database doing the same query on the same rows, at several sizes: an OR of
// branches that each repeat the join term (and a restriction) beside terms of their own, the
// join term inside a bracketed AND, an OR group on one table written before the join terms of
// three tables, and a contradiction on one column beside a join. Each shape should cost what
// its flat AND form costs, not the pairs of the tables' rows. The sides' repetitions alternate
// (engine, SQLite, SQLite, engine, ...) so a change of the machine's load falls on both; each
// line gives the medians of the processor time each side took, the ratio engine / SQLite (above
// 1: the engine is slower), how the engine's time grew from the size before, and the load
// average. Both sides must return as many rows, or the line says so.
//
//   condition_shape_bench [--reps=N] [--sizes=10000,100000,1000000] [--only=qarn|sqlite] [shape ...]
//
// A shape argument keeps the shapes whose name holds it; --only runs one side alone (for a
// profiler). Run it pinned to two cores (taskset -c 0,1) in a /dev/shm of its own.
#include <sqlite3.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_instance.h"
#include "query_rows.h"
#include "side_by_side.h"
#include "storage/local_tables.h"
#include "storage/table_access.h"

namespace {

using namespace qarn;
using bench::Load;
using bench::Median;
using bench::ThreadMilliseconds;

// l holds n rows: ok = i, pk = i % (n / 10), qty = i % 50, mode = i % 7.
// p holds n / 10 rows: pk = i (under a unique index), brand = i % 5, size = i % 20.
// o holds n rows: ok = i (under a unique index), pr = i % 3.
constexpr const char* kL = "l (ok INT, pk INT, qty INT, mode INT)";
constexpr const char* kP = "p (pk INT, brand INT, size INT)";
constexpr const char* kO = "o (ok INT, pr INT)";

struct Shape {
    const char* Name;
    const char* Query;
};

const Shape kShapes[] = {
    {"OR of branches sharing the join term",
     "SELECT l.ok FROM p, l WHERE "
     "(p.pk = l.pk AND p.brand = 1 AND l.qty BETWEEN 1 AND 11 AND p.size BETWEEN 1 AND 5 AND l.mode IN (1, 2)) OR "
     "(p.pk = l.pk AND p.brand = 2 AND l.qty BETWEEN 10 AND 20 AND p.size BETWEEN 1 AND 10 AND l.mode IN (1, 2)) OR "
     "(p.pk = l.pk AND p.brand = 3 AND l.qty BETWEEN 20 AND 30 AND p.size BETWEEN 1 AND 15 AND l.mode IN (1, 2))"},
    {"join term inside a bracketed AND", "SELECT l.ok FROM p, l WHERE l.qty < 40 AND (p.pk = l.pk AND p.brand < 4)"},
    {"OR group before the join terms",
     "SELECT l.ok FROM p, l, o WHERE (p.brand = 1 OR p.brand = 2) AND p.pk = l.pk AND l.ok = o.ok"},
    {"contradiction on one column beside a join",
     "SELECT l.ok FROM p, l WHERE p.pk = l.pk AND l.mode = 4 AND l.mode = 1"},
};

struct Tables {
    int64_t L, P;
};

class Engine {
public:
    explicit Engine(Tables n) : in_(".cbench") {
        Fill("L", kL, n.L, [&](int64_t i, int64_t* v) {
            v[0] = i;
            v[1] = i % n.P;
            v[2] = i % 50;
            v[3] = i % 7;
        });
        Fill("P", kP, n.P, [](int64_t i, int64_t* v) {
            v[0] = i;
            v[1] = i % 5;
            v[2] = i % 20;
        });
        Fill("O", kO, n.L, [](int64_t i, int64_t* v) {
            v[0] = i;
            v[1] = i % 3;
        });
        in_->ExecSql("CREATE UNIQUE INDEX ON p (pk)");
        in_->ExecSql("CREATE UNIQUE INDEX ON o (ok)");
    }
    int64_t Run(const char* sql) { return bench::EngineRows(in_.Get(), sql, 1, &sink_); }

private:
    template <class Values>
    void Fill(const char* name, const char* columns, int64_t rows, Values values) {
        in_->ExecSql((std::string("CREATE TABLE ") + columns).c_str());
        TableDescriptor* table = LocalFindTable(name);
        std::vector<ColumnValue> record(kMaxColumns, ColumnValue{nullptr, 1, 1});
        int64_t v[4] = {};
        for (int c = 0; c < 4; ++c) record[static_cast<size_t>(c)] = ColumnValue{&v[c], 8, 0};
        int error = 0;
        for (int64_t i = 0; i < rows; ++i) {
            values(i, v);
            InsertRow(table, in_->TransactionActive != 0, record.data(), &error);
        }
    }

    bench::BenchInstance in_;
    int64_t sink_ = 0;
};

class Sqlite {
public:
    explicit Sqlite(Tables n) {
        sqlite3_open(":memory:", &db_);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        Fill("l", kL, "?1, ?1 % ?2, ?1 % 50, ?1 % 7", n.L, n.P);
        Fill("p", kP, "?1, ?1 % 5, ?1 % 20", n.P, n.P);
        Fill("o", kO, "?1, ?1 % 3", n.L, n.P);
        sqlite3_exec(db_, "CREATE UNIQUE INDEX p_pk ON p (pk); CREATE UNIQUE INDEX o_ok ON o (ok); COMMIT", nullptr,
                     nullptr, nullptr);
    }
    ~Sqlite() { sqlite3_close(db_); }
    int64_t Run(const char* sql) { return bench::SqliteRows(db_, sql, 1, &sink_); }

private:
    void Fill(const char* name, const char* columns, const char* values, int64_t rows, int64_t parts) {
        sqlite3_exec(db_, (std::string("CREATE TABLE ") + columns).c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, (std::string("INSERT INTO ") + name + " VALUES (" + values + ")").c_str(), -1,
                           &insert, nullptr);
        for (int64_t i = 0; i < rows; ++i) {
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_int64(insert, 2, parts);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }

    sqlite3* db_ = nullptr;
    int64_t sink_ = 0;
};

template <class Database>
double Time(Database& db, const Shape& shape, int64_t* rows) {
    double cpu = ThreadMilliseconds();
    *rows = db.Run(shape.Query);
    return ThreadMilliseconds() - cpu;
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
        const Tables n{rows, rows / 10 > 0 ? rows / 10 : 1};
        Engine* engine = runEngine ? new Engine(n) : nullptr;
        Sqlite* sqlite = runSqlite ? new Sqlite(n) : nullptr;
        for (const Shape* shape : shapes) {
            std::vector<double> ours, theirs;
            int64_t ourRows = -1, theirRows = -1;
            for (int rep = 0; rep < reps; ++rep) {
                // Each side goes first in every other repetition.
                if (engine != nullptr && rep % 2 == 0) ours.push_back(Time(*engine, *shape, &ourRows));
                if (sqlite != nullptr) theirs.push_back(Time(*sqlite, *shape, &theirRows));
                if (engine != nullptr && rep % 2 == 1) ours.push_back(Time(*engine, *shape, &ourRows));
            }
            std::printf("%-44s %8lld  rows %7lld", shape->Name, static_cast<long long>(rows),
                        static_cast<long long>(engine != nullptr ? ourRows : theirRows));
            double q = engine != nullptr ? Median(ours) : 0, s = sqlite != nullptr ? Median(theirs) : 0;
            if (engine != nullptr) std::printf("  qarn %10.3f ms", q);
            if (sqlite != nullptr) std::printf("  sqlite %9.3f ms", s);
            if (engine != nullptr && sqlite != nullptr) std::printf("  ratio %7.2f", s > 0 ? q / s : 0.0);
            if (engine != nullptr && before.count(shape) != 0 && before[shape] > 0)
                std::printf("  x%.1f per x%lld rows", q / before[shape], static_cast<long long>(rows / previous));
            const bool wrong = engine != nullptr && sqlite != nullptr && ourRows != theirRows;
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
