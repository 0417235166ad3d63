// The first rows of a sorted result and range restrictions on an indexed column, beside
// SQLite's in-memory database in one process: TOP 10 ... ORDER BY (LIMIT 10 in SQLite) over one
// table by an integer, a text and two keys with many ties, and over a join; and prepared
// statements that keep 1% of the rows by a range on an indexed integer column, as BETWEEN and
// as a pair of bounds. The sides' repetitions alternate (engine, SQLite, engine, ...) so a
// change of the machine's load falls on both; each line gives the medians, the ratio engine /
// SQLite (above 1: the engine is slower) and the load. Each pair of runs must return the same
// number of rows.
//
//   top_range_bench [--reps=N] [--sizes=10000,100000,1000000] [--only=qarn|sqlite] [shape ...]
//
// A shape argument keeps the shapes whose name holds it. Run it pinned to two cores (taskset -c
// 0,1) in a private /dev/shm.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_instance.h"
#include "side_by_side.h"
#include "sqlite_peer.h"

namespace {

using namespace qarn;
using bench::Load;
using bench::Rows;
using bench::Side;
using bench::Numbers;

bench::Measuring g_measuring{7, nullptr, 44};
bench::ShapeFilter g_shapes;


// The tables: t {id, r, v, name} with r a permutation of the ids under a non-unique index and
// id under a unique one, v = id mod 10 and name a scattered text; d {id, k, w} with k a
// permutation under an index and w = id mod 100.
int64_t Scatter(int64_t i, int64_t n) { return (i * 7919) % n; }   // n is never a multiple of 7919
int64_t ScatterD(int64_t i, int64_t n) { return (i * 104729) % n; }

struct Row {
    int64_t Id, R, V, W;
    char Name[32];
};

Row RowOf(int64_t i, int64_t n) {
    Row row{i, Scatter(i, n), i % 10, i % 100, {}};
    std::snprintf(row.Name, sizeof row.Name, "name %lld", static_cast<long long>((i * 31) % n));
    return row;
}

class Engine {
public:
    Engine() : in_(".toprange") {}
    Instance* operator->() const { return in_.Get(); }
    void Sql(const char* sql) {
        if (in_->ExecSql(sql) != 1) std::fprintf(stderr, "engine: %s: error %d\n", sql, in_->ErrorNumber);
    }
    // Walks the cursor to its end; the row count, or -1.
    int64_t Walk() {
        int64_t rows = 0;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            sink_ += in_->GetIntVal64(1);
            ++rows;
        }
        in_->CloseCursor();
        return rows;
    }
    int64_t Rows(const char* sql) { return in_->ExecSql(sql) == 1 ? Walk() : -1; }
    int64_t RowsPrepared(const char* values) { return in_->ExecPrepared(values) == 1 ? Walk() : -1; }

    void Fill(int64_t n) {
        Sql("CREATE TABLE t (id INT, r INT, v INT, name VARCHAR(24))");
        Sql("CREATE TABLE d (id INT, k INT, w INT)");
        std::string t, d;
        char line[96];
        for (int64_t i = 0; i < n; ++i) {
            Row row = RowOf(i, n);
            std::snprintf(line, sizeof line, "%lld\t%lld\t%lld\t%s\r\n", (long long)row.Id, (long long)row.R,
                          (long long)row.V, row.Name);
            t += line;
            std::snprintf(line, sizeof line, "%lld\t%lld\t%lld\r\n", (long long)i, (long long)ScatterD(i, n),
                          (long long)row.W);
            d += line;
        }
        in_->ImportFromMemory("t", t.c_str(), 0, 0);
        in_->ImportFromMemory("d", d.c_str(), 0, 0);
        Sql("CREATE UNIQUE INDEX ON t (id)");
        Sql("CREATE INDEX ON t (r)");
        Sql("CREATE INDEX ON d (k)");
    }
    void Empty() {
        in_->CloseCursor();
        in_->ExecSql("DROP TABLE t");
        in_->ExecSql("DROP TABLE d");
    }

private:
    bench::BenchInstance in_;
    int64_t sink_ = 0;
};

class Sqlite {
public:
    ~Sqlite() { sqlite3_finalize(prepared_); }
    void Sql(const char* sql) { db_.Sql(sql); }
    int64_t Rows(const char* sql) { return db_.Rows(sql); }
    void Prepare(const char* sql) {
        sqlite3_finalize(prepared_);
        prepared_ = nullptr;
        sqlite3_prepare_v2(db_.Get(), sql, -1, &prepared_, nullptr);
    }
    int64_t RowsPrepared(int64_t low, int64_t high) {
        sqlite3_bind_int64(prepared_, 1, low);
        sqlite3_bind_int64(prepared_, 2, high);
        int64_t rows = db_.Step(prepared_);
        sqlite3_reset(prepared_);
        return rows;
    }

    void Fill(int64_t n) {
        Sql("CREATE TABLE t (id INTEGER, r INTEGER, v INTEGER, name TEXT)");
        Sql("CREATE TABLE d (id INTEGER, k INTEGER, w INTEGER)");
        Sql("BEGIN");
        sqlite3_stmt* t = nullptr;
        sqlite3_stmt* d = nullptr;
        sqlite3_prepare_v2(db_.Get(), "INSERT INTO t VALUES (?1, ?2, ?3, ?4)", -1, &t, nullptr);
        sqlite3_prepare_v2(db_.Get(), "INSERT INTO d VALUES (?1, ?2, ?3)", -1, &d, nullptr);
        for (int64_t i = 0; i < n; ++i) {
            Row row = RowOf(i, n);
            sqlite3_bind_int64(t, 1, row.Id);
            sqlite3_bind_int64(t, 2, row.R);
            sqlite3_bind_int64(t, 3, row.V);
            sqlite3_bind_text(t, 4, row.Name, -1, SQLITE_TRANSIENT);
            sqlite3_step(t);
            sqlite3_reset(t);
            sqlite3_bind_int64(d, 1, i);
            sqlite3_bind_int64(d, 2, ScatterD(i, n));
            sqlite3_bind_int64(d, 3, row.W);
            sqlite3_step(d);
            sqlite3_reset(d);
        }
        sqlite3_finalize(t);
        sqlite3_finalize(d);
        Sql("COMMIT");
        Sql("CREATE UNIQUE INDEX t_id ON t (id)");
        Sql("CREATE INDEX t_r ON t (r)");
        Sql("CREATE INDEX d_k ON d (k)");
    }
    void Empty() {
        Prepare("SELECT 1");
        Sql("DROP TABLE IF EXISTS t");
        Sql("DROP TABLE IF EXISTS d");
    }

private:
    bench::SqlitePeer db_;
    sqlite3_stmt* prepared_ = nullptr;
};

// TOP n in the engine's text, LIMIT n in SQLite's.
struct TopShape {
    const char* Name;
    const char* Engine;
    const char* Sqlite;
};

const TopShape kTopShapes[] = {
    {"TOP 10 ORDER BY r (integer)", "SELECT TOP 10 id, name FROM t ORDER BY r",
     "SELECT id, name FROM t ORDER BY r LIMIT 10"},
    {"TOP 10 ORDER BY name DESC (text)", "SELECT TOP 10 id, name FROM t ORDER BY name DESC",
     "SELECT id, name FROM t ORDER BY name DESC LIMIT 10"},
    {"TOP 10 ORDER BY v, name (ties)", "SELECT TOP 10 id, name FROM t ORDER BY v, name",
     "SELECT id, name FROM t ORDER BY v, name LIMIT 10"},
    {"TOP 10 over a join ORDER BY d.w DESC, t.r", "SELECT TOP 10 t.id, d.id FROM t, d WHERE d.k = t.r ORDER BY d.w DESC, t.r",
     "SELECT t.id, d.id FROM t, d WHERE d.k = t.r ORDER BY d.w DESC, t.r LIMIT 10"},
};

// Ranges of 1% of the rows, each run a tenth of the table further on.
struct RangeShape {
    const char* Name;
    const char* Sql;
    bool HighFirst;   // the engine binds a BETWEEN's upper bound first; reversed bounds mean the same
    bool Exclusive;   // the upper bound is excluded
};

const RangeShape kRangeShapes[] = {
    {"range r BETWEEN ? AND ?, 1%, prepared", "SELECT id, v FROM t WHERE r BETWEEN ? AND ?", true, false},
    {"range r >= ? AND r < ?, 1%, prepared", "SELECT id, v FROM t WHERE r >= ? AND r < ?", false, true},
    {"range id BETWEEN ? AND ?, unique, 1%", "SELECT id, v FROM t WHERE id BETWEEN ? AND ?", true, false},
};
constexpr int kRangeRuns = 20;

void Shapes(Engine& engine, int64_t n) {
    Sqlite sqlite;
    engine.Fill(n);
    sqlite.Fill(n);
    for (const TopShape& shape : kTopShapes) {
        if (!g_shapes.Wanted(shape.Name)) continue;
        g_measuring.Measure(shape.Name, Rows(n),
                            {{"qarn", nullptr, [&] { return engine.Rows(shape.Engine); }},
                             {"sqlite", nullptr, [&] { return sqlite.Rows(shape.Sqlite); }}});
    }
    const int64_t width = n / 100;
    for (const RangeShape& shape : kRangeShapes) {
        if (!g_shapes.Wanted(shape.Name)) continue;
        engine->Prepare(shape.Sql);
        sqlite.Prepare(shape.Sql);
        auto bounds = [&](int run, int64_t* low, int64_t* high) {
            *low = (run % 10) * (n / 10) + run;
            *high = *low + (shape.Exclusive ? width : width - 1);
        };
        g_measuring.Measure(shape.Name, Rows(n),
                {{"qarn", nullptr,
                  [&] {
                      int64_t rows = 0;
                      char values[64];
                      for (int run = 0; run < kRangeRuns; ++run) {
                          int64_t low, high;
                          bounds(run, &low, &high);
                          if (shape.HighFirst) std::swap(low, high);
                          std::snprintf(values, sizeof values, "%lld, %lld", (long long)low, (long long)high);
                          int64_t got = engine.RowsPrepared(values);
                          if (got < 0) return got;
                          rows += got;
                      }
                      return rows;
                  }},
                 {"sqlite", nullptr, [&] {
                      int64_t rows = 0;
                      for (int run = 0; run < kRangeRuns; ++run) {
                          int64_t low, high;
                          bounds(run, &low, &high);
                          rows += sqlite.RowsPrepared(low, high);
                      }
                      return rows;
                  }}});
    }
    engine.Empty();
    sqlite.Empty();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--reps=", 7) == 0) g_measuring.Reps = std::atoi(a + 7);
        else if (std::strncmp(a, "--only=", 7) == 0) g_measuring.Only = a + 7;
        else if (std::strncmp(a, "--sizes=", 8) == 0) sizes = Numbers(a + 8);
        else g_shapes.Parts.push_back(a);
    }
    std::printf("medians of %d, repetitions alternating; ratio = engine / SQLite; range shapes: %d runs each; "
                "load at start [%s]\n",
                g_measuring.Reps, kRangeRuns, Load().c_str());
    Engine engine;
    for (int64_t n : sizes) Shapes(engine, n);
    return 0;
}
