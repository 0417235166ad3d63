// Joins of several tables whose plan must not hang on the order their terms are written in,
// beside SQLite's in-memory database holding the same rows and indexes, in one process:
//
// - four tables l, s, o, c joined by four terms (two keys into unique indexes, one more key,
//   and a many-to-many term that only closes the cycle), in all 24 orders of the terms;
// - a star: a fact table joined to five dimensions, two by unique keys and restricted, three
//   by keys of four rows each;
// - a chain of six tables, each row pointing at two of the next, restricted at the far end;
//   both with the terms in the order that a plan following the text ran worst;
// - JOIN ... ON over two aliases of a table of two values and a table matching nothing, in
//   both orders.
//
// Each shape is measured at every size (the rows of the largest tables); the repetitions of
// the two sides alternate, and a line gives the medians, the ratio engine / SQLite (above 1:
// the engine is slower) and the load average. Both sides must give the same count.
//
//   join_orders [--reps=N] [--sizes=10000,100000,1000000] [--limit=SECONDS] [shape-substring ...]
//
// --limit runs each of the engine's measurements in a child process and gives up on it after
// that many seconds (the line then says so): for measuring a planner that meets an order it
// cannot finish. Run it pinned to two cores (taskset -c 0,1) in a private /dev/shm.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_instance.h"
#include "side_by_side.h"

namespace {

using namespace qarn;
using Clock = std::chrono::steady_clock;
using bench::Load;
using bench::Median;

int g_reps = 5;
int g_limit = 0;
std::vector<std::string> g_filters;

bool Wanted(const std::string& shape) {
    if (g_filters.empty()) return true;
    for (const std::string& f : g_filters)
        if (shape.find(f) != std::string::npos) return true;
    return false;
}

std::string Rows(int64_t n) { return n >= 1000000 ? std::to_string(n / 1000000) + "M" : std::to_string(n / 1000) + "k"; }

// A table's rows as tab-separated integers, one line per row, from a function of the row number.
struct Table {
    std::string Name;
    std::vector<std::string> Columns;
    int64_t Count;
    std::function<int64_t(int64_t row, size_t column)> Value;
    std::vector<std::string> Unique, Plain;   // indexed columns
};

class Engine {
public:
    Engine() : in_(".jorder") {}
    void Sql(const std::string& sql) {
        if (in_->ExecSql(sql.c_str()) != 1) std::fprintf(stderr, "engine: %s: error %d\n", sql.c_str(), in_->ErrorNumber);
    }
    void Load(const Table& t) {
        std::string create = "CREATE TABLE " + t.Name + " (";
        for (size_t c = 0; c < t.Columns.size(); ++c) create += (c ? ", " : "") + t.Columns[c] + " INT";
        Sql(create + ")");
        std::string text;
        text.reserve(static_cast<size_t>(t.Count) * 8 * t.Columns.size());
        for (int64_t r = 0; r < t.Count; ++r) {
            for (size_t c = 0; c < t.Columns.size(); ++c) {
                if (c) text += '\t';
                text += std::to_string(t.Value(r, c));
            }
            text += "\r\n";
        }
        in_->ImportFromMemory(t.Name.c_str(), text.c_str(), 0, 0);
        for (const std::string& c : t.Unique) Sql("CREATE UNIQUE INDEX ON " + t.Name + " (" + c + ")");
        for (const std::string& c : t.Plain) Sql("CREATE INDEX ON " + t.Name + " (" + c + ")");
    }
    void Drop(const std::string& name) {
        in_->CloseCursor();
        in_->ExecSql(("DROP TABLE " + name).c_str());
    }
    // The first column of the first row (a count), or -1. An aggregate over no rows gives no
    // row in the engine's dialect: a count of 0.
    int64_t Count(const std::string& sql) {
        if (in_->ExecSql(sql.c_str()) != 1) return -1;
        int64_t value = in_->First() != 0 ? in_->GetIntVal64(1) : 0;
        in_->CloseCursor();
        return value;
    }

private:
    bench::BenchInstance in_;
};

class Sqlite {
public:
    Sqlite() { sqlite3_open(":memory:", &db_); }
    ~Sqlite() { sqlite3_close(db_); }
    void Sql(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), message);
            sqlite3_free(message);
        }
    }
    void Load(const Table& t) {
        std::string create = "CREATE TABLE " + t.Name + " (", insert = "INSERT INTO " + t.Name + " VALUES (";
        for (size_t c = 0; c < t.Columns.size(); ++c) {
            create += (c ? ", " : "") + t.Columns[c] + " INTEGER";
            insert += (c ? ", ?" : "?") + std::to_string(c + 1);
        }
        Sql(create + ")");
        Sql("BEGIN");
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &statement, nullptr);
        for (int64_t r = 0; r < t.Count; ++r) {
            for (size_t c = 0; c < t.Columns.size(); ++c)
                sqlite3_bind_int64(statement, static_cast<int>(c + 1), t.Value(r, c));
            sqlite3_step(statement);
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        Sql("COMMIT");
        for (const std::string& c : t.Unique) Sql("CREATE UNIQUE INDEX " + t.Name + "_" + c + " ON " + t.Name + " (" + c + ")");
        for (const std::string& c : t.Plain) Sql("CREATE INDEX " + t.Name + "_" + c + " ON " + t.Name + " (" + c + ")");
        Sql("ANALYZE");
    }
    void Drop(const std::string& name) { Sql("DROP TABLE " + name); }
    int64_t Count(const std::string& sql) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) return -1;
        int64_t value = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
        sqlite3_finalize(query);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One repetition of the engine's query: its time and count, measured in a child process that
// is given up after the limit when there is one (time -1 then).
void EngineOnce(Engine& engine, const std::string& sql, double* ms, int64_t* count) {
    if (g_limit <= 0) {
        Clock::time_point start = Clock::now();
        *count = engine.Count(sql);
        *ms = Milliseconds(start);
        return;
    }
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) std::abort();
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        Clock::time_point start = Clock::now();
        int64_t result[2] = {engine.Count(sql), 0};
        double taken = Milliseconds(start);
        std::memcpy(&result[1], &taken, sizeof taken);
        if (write(pipe_ends[1], result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(pipe_ends[1]);
    Clock::time_point start = Clock::now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Milliseconds(start) > g_limit * 1000.0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            close(pipe_ends[0]);
            *ms = -1;
            *count = -1;
            return;
        }
        usleep(2000);
    }
    int64_t result[2] = {-1, 0};
    if (read(pipe_ends[0], result, sizeof result) != sizeof result) result[0] = -1;
    close(pipe_ends[0]);
    *count = result[0];
    std::memcpy(ms, &result[1], sizeof *ms);
}

void Measure(Engine& engine, Sqlite& sqlite, const std::string& shape, int64_t n, const std::string& sql) {
    if (!Wanted(shape)) return;
    std::vector<double> mine, theirs;
    int64_t myCount = 0, theirCount = 0;
    bool gaveUp = false;
    for (int rep = 0; rep < g_reps && !gaveUp; ++rep) {
        double ms = 0;
        EngineOnce(engine, sql, &ms, &myCount);
        gaveUp = ms < 0;
        if (!gaveUp) mine.push_back(ms);
        Clock::time_point start = Clock::now();
        theirCount = sqlite.Count(sql);
        theirs.push_back(Milliseconds(start));
    }
    std::printf("%-44s %5s", shape.c_str(), Rows(n).c_str());
    const double peer = Median(theirs);
    if (gaveUp) {
        std::printf("  qarn  > %6d s     sqlite %9.2f ms  ratio > %7.1f", g_limit, peer, g_limit * 1000.0 / peer);
    } else {
        const double me = Median(mine);
        std::printf("  qarn %9.2f ms  sqlite %9.2f ms  ratio %7.2f", me, peer, me / peer);
    }
    std::printf("  [load %s]", Load().c_str());
    if (!gaveUp && myCount < 0)
        std::printf("  qarn FAILED");
    else if (!gaveUp && myCount != theirCount)
        std::printf("  COUNTS DIFFER: %lld vs %lld", static_cast<long long>(myCount), static_cast<long long>(theirCount));
    std::printf("\n");
    std::fflush(stdout);
}

void LoadBoth(Engine& engine, Sqlite& sqlite, const std::vector<Table>& tables) {
    for (const Table& t : tables) {
        engine.Load(t);
        sqlite.Load(t);
    }
}

void DropBoth(Engine& engine, Sqlite& sqlite, const std::vector<Table>& tables) {
    for (const Table& t : tables) {
        engine.Drop(t.Name);
        sqlite.Drop(t.Name);
    }
}

// One query over tables made for it alone.
void MeasureOver(Engine& engine, Sqlite& sqlite, const std::vector<Table>& tables, const std::string& shape, int64_t n,
                 const std::string& sql) {
    LoadBoth(engine, sqlite, tables);
    Measure(engine, sqlite, shape, n, sql);
    DropBoth(engine, sqlite, tables);
}

// l(ok, sk) of n rows (ok = i, sk = i % 100), s(sk, nk) of 100 (nk = sk % 5), o(ok, ck) of n
// (ck = i % 1000), c(ck, nk) of 1000 (nk = ck % 5); unique indexes on o.ok, s.sk and c.ck.
// Every row of l meets one row of each other table, and the nk terms agree: n rows.
void FourTables(Engine& engine, Sqlite& sqlite, int64_t n) {
    const std::vector<Table> tables = {
        {"l", {"ok", "sk"}, n, [](int64_t i, size_t c) { return c == 0 ? i : i % 100; }, {}, {}},
        {"s", {"sk", "nk"}, 100, [](int64_t i, size_t c) { return c == 0 ? i : i % 5; }, {"sk"}, {}},
        {"o", {"ok", "ck"}, n, [](int64_t i, size_t c) { return c == 0 ? i : i % 1000; }, {"ok"}, {}},
        {"c", {"ck", "nk"}, 1000, [](int64_t i, size_t c) { return c == 0 ? i : i % 5; }, {"ck"}, {}},
    };
    bool wanted = false;
    const char* terms[] = {"l.sk = s.sk", "o.ck = c.ck", "l.ok = o.ok", "c.nk = s.nk"};
    int order[] = {0, 1, 2, 3};
    do {
        std::string shape = "four tables, terms " + std::to_string(order[0]) + std::to_string(order[1]) +
                            std::to_string(order[2]) + std::to_string(order[3]);
        wanted = wanted || Wanted(shape);
    } while (std::next_permutation(order, order + 4));
    if (!wanted) return;
    LoadBoth(engine, sqlite, tables);
    do {
        std::string shape = "four tables, terms " + std::to_string(order[0]) + std::to_string(order[1]) +
                            std::to_string(order[2]) + std::to_string(order[3]);
        std::string sql = "SELECT COUNT(*) FROM l, s, o, c WHERE ";
        for (int k = 0; k < 4; ++k) sql += (k ? " AND " : "") + std::string(terms[order[k]]);
        Measure(engine, sqlite, shape, n, sql);
    } while (std::next_permutation(order, order + 4));
    DropBoth(engine, sqlite, tables);
}

// f(id, k1 .. k5) of n rows, each ki under a plain index; dimensions d1 .. d5 (k, x), x = row
// % 10: d1 of n/10 rows and d2 of n/100 (at least 10) with k unique, both restricted to a
// tenth; d3, d4 and d5 of 4000, 400 and 40 rows, four to a key of 1000, 100 and 10 keys (a
// plain index). f.ki = id * 7919 % keys of di. The terms stand in the order the planner that
// took them as written ran worst (of all 120, at 10k rows).
void Star(Engine& engine, Sqlite& sqlite, int64_t n) {
    const int64_t keys[5] = {std::max<int64_t>(n / 10, 10), std::max<int64_t>(n / 100, 10), 1000, 100, 10};
    const int64_t rows[5] = {keys[0], keys[1], 4000, 400, 40};
    const std::string shape = "star of six, worst order";
    if (!Wanted(shape)) return;
    std::vector<Table> tables = {{"f", {"id", "k1", "k2", "k3", "k4", "k5"}, n,
                                  [keys](int64_t i, size_t c) { return c == 0 ? i : (i * 7919) % keys[c - 1]; },
                                  {},
                                  {"k1", "k2", "k3", "k4", "k5"}}};
    for (int d = 0; d < 5; ++d) {
        const int64_t k = keys[d];
        Table t{"d" + std::to_string(d + 1), {"k", "x"}, rows[d],
                [k](int64_t i, size_t c) { return c == 0 ? i % k : i % 10; }, {}, {}};
        (d < 2 ? t.Unique : t.Plain).push_back("k");
        tables.push_back(t);
    }
    MeasureOver(engine, sqlite, tables, shape, n,
                "SELECT COUNT(*) FROM f, d1, d2, d3, d4, d5 WHERE d1.x = 0 AND d2.x = 0 AND f.k1 = d1.k AND "
                "f.k3 = d3.k AND f.k4 = d4.k AND f.k5 = d5.k AND f.k2 = d2.k");
}

// t1 .. t6 (id, k, g, x) of n rows each: g = id / 2 (two rows to a value), k = a scattered g
// of the next table, x = id % 100; g and k under plain indexes. Each join doubles the paths;
// only t6 is restricted (to 1%). The terms stand in the order the planner that took them as
// written ran worst (of all 120, at 10k rows).
void Chain(Engine& engine, Sqlite& sqlite, int64_t n) {
    const std::string shape = "chain of six, worst order";
    if (!Wanted(shape)) return;
    std::vector<Table> tables;
    for (int t = 1; t <= 6; ++t)
        tables.push_back({"t" + std::to_string(t), {"id", "k", "g", "x"}, n,
                          [n, t](int64_t i, size_t c) {
                              return c == 0 ? i : c == 1 ? (i * 7919 + t) % (n / 2) : c == 2 ? i / 2 : i % 100;
                          },
                          {},
                          {"g", "k"}});
    MeasureOver(engine, sqlite, tables, shape, n,
                "SELECT COUNT(*) FROM t1, t2, t3, t4, t5, t6 WHERE t6.x = 0 AND t5.k = t6.g AND t2.k = t3.g AND "
                "t1.k = t2.g AND t3.k = t4.g AND t4.k = t5.g");
}

// JOIN ... ON: two aliases of a table of n/50 rows holding two values, and a table of 10 rows
// that matches none of them.
void OnChain(Engine& engine, Sqlite& sqlite, int64_t n) {
    const std::string first = "JOIN ON, the two aliases first", second = "JOIN ON, the empty pair first";
    if (!Wanted(first) && !Wanted(second)) return;
    const std::vector<Table> tables = {
        {"p", {"c1", "c2"}, std::max<int64_t>(n / 50, 10), [](int64_t i, size_t c) { return c == 0 ? i % 2 : i; }, {}, {}},
        {"q", {"c1", "c2"}, 10, [](int64_t i, size_t) { return 100 + i; }, {}, {}},
    };
    LoadBoth(engine, sqlite, tables);
    Measure(engine, sqlite, first, n,
            "SELECT COUNT(*) FROM p AS a0 JOIN p AS a1 ON a0.c1 = a1.c1 JOIN q AS a2 ON a1.c1 = a2.c1");
    Measure(engine, sqlite, second, n,
            "SELECT COUNT(*) FROM q AS a2 JOIN p AS a1 ON a2.c1 = a1.c1 JOIN p AS a0 ON a1.c1 = a0.c1");
    DropBoth(engine, sqlite, tables);
}

std::vector<int64_t> Numbers(const char* text) {
    std::vector<int64_t> out;
    for (const char* p = text; *p != 0;) {
        out.push_back(std::atoll(p));
        while (*p != 0 && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--reps=", 7) == 0) g_reps = std::atoi(a + 7);
        else if (std::strncmp(a, "--sizes=", 8) == 0) sizes = Numbers(a + 8);
        else if (std::strncmp(a, "--limit=", 8) == 0) g_limit = std::atoi(a + 8);
        else g_filters.push_back(a);
    }
    std::printf("medians of %d, repetitions alternating; ratio = engine / SQLite; load at start [%s]\n", g_reps,
                Load().c_str());
    Engine engine;
    Sqlite sqlite;
    for (int64_t n : sizes) {
        FourTables(engine, sqlite, n);
        Star(engine, sqlite, n);
        Chain(engine, sqlite, n);
        OnChain(engine, sqlite, n);
    }
    return 0;
}
