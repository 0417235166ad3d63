// What one row costs in two shapes whose time is all per-row work, beside SQLite's in-memory
// database at several sizes:
//
// - a filter on the country code of a phone number, an OR of seven LEFT(phone, 2) = '..'
//   (SQLite: substr(phone, 1, 2) IN (...)), with the id alone or the code itself read back;
// - a prepared INSERT of 9 columns (integers, texts, a double, a date), one call per row inside
//   one transaction, into a local table and into a SHARED one, with a unique index on the key
//   and an index on a second integer or with none; SQLite binds the same values to its
//   prepared statement. The engine's
//   value lists are written before the clock starts, as SQLite's values are.
//
// The sides' repetitions alternate, each side first in every other one; a line gives the
// medians of the processor time each side took, the ratio engine / SQLite (above 1: the engine
// is slower) and the load average. Both sides must give as many rows, or the line says so.
//
//   row_cost_bench [--reps=N] [--sizes=10000,100000,1000000] [--only=qarn|sqlite] [shape ...]
//
// For instruction counts run one side under callgrind with --toggle-collect on its Timed*
// function (TimedEngineInsert, TimedSqliteInsert, TimedEngineQuery, TimedSqliteQuery). Run it
// pinned to two cores (taskset -c 0,1) in a /dev/shm of its own.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_instance.h"
#include "query_rows.h"
#include "side_by_side.h"
#include "util/date_parse.h"

namespace {

using namespace qarn;
using bench::Load;
using bench::Median;
using bench::ThreadMilliseconds;

// --- The phone filter over cust {id, nation, phone, bal}: nation = i * 7 mod 25, the phone's
// first two digits nation + 10, so seven codes of 25 keep some 28% of the rows.
const char kCodes[] = "'13', '31', '23', '29', '30', '18', '17'";

std::string PhoneOf(int64_t i) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld-%03lld-%03lld-%04lld", (long long)(i * 7 % 25 + 10), (long long)(i % 1000),
                  (long long)(i / 7 % 1000), (long long)(i * 13 % 10000));
    return text;
}

// The engine's form: an OR of one LEFT per code.
std::string EngineCodeTest() {
    std::string test;
    for (const char* code = kCodes; *code != 0;) {
        if (!test.empty()) test += " OR ";
        test += std::string("LEFT(phone, 2) = ") + std::string(code, 4);
        code += 4;
        while (*code == ',' || *code == ' ') ++code;
    }
    return "(" + test + ")";
}

struct Query {
    const char* Name;
    std::string Engine, Sqlite;
    int Column;  // the column read from every row, counted from 1
};

std::vector<Query> PhoneQueries() {
    const std::string test = EngineCodeTest();
    const std::string in = std::string("substr(phone, 1, 2) IN (") + kCodes + ")";
    return {
        {"phone code filter, id read", "SELECT id FROM cust WHERE " + test, "SELECT id FROM cust WHERE " + in, 1},
        {"phone code filter, code read", "SELECT LEFT(phone, 2), id FROM cust WHERE " + test,
         "SELECT substr(phone, 1, 2), id FROM cust WHERE " + in, 1},
    };
}

// --- The 9-column rows: ok (unique), ck (indexed), status, price, date, priority, clerk,
// ship, comment.
const char kOrdersEngine[] =
    "(ok INT, ck INT, status VARCHAR(1), price DOUBLE, odate DATE, priority VARCHAR(15), clerk VARCHAR(15), "
    "ship INT, comment VARCHAR(79))";
const char kOrdersSqlite[] =
    "(ok INTEGER, ck INTEGER, status TEXT, price REAL, odate TEXT, priority TEXT, clerk TEXT, ship INTEGER, "
    "comment TEXT)";
const char* const kPriorities[] = {"1-URGENT", "2-HIGH", "3-MEDIUM", "4-NOT SPECIFIED", "5-LOW"};

struct OrderRow {
    int64_t Key, Customer, Ship;
    double Price;
    std::string Status, Date, Priority, Clerk, Comment;
};

OrderRow OrderOf(int64_t i) {
    OrderRow r;
    r.Key = i * 4 + 1;
    r.Customer = i * 31 % 150000 + 1;
    r.Ship = 0;
    r.Price = static_cast<double>(i * 7919 % 50000000) / 100.0 + 850.0;
    r.Status = i % 3 == 0 ? "F" : i % 3 == 1 ? "O" : "P";
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", (long long)(1992 + i % 7), (long long)(1 + i % 12),
                  (long long)(1 + i % 28));
    r.Date = text;
    r.Priority = kPriorities[i % 5];
    std::snprintf(text, sizeof text, "Clerk#%09lld", (long long)(i % 1000 + 1));
    r.Clerk = text;
    std::snprintf(text, sizeof text, "furiously regular deposits %lld sleep quickly among the pending", (long long)i);
    r.Comment = text;
    return r;
}

std::string ValueListOf(const OrderRow& r) {
    char text[256];
    std::snprintf(text, sizeof text, "%lld, %lld, '%s', %.2f, '%s', '%s', '%s', %lld, '%s'", (long long)r.Key,
                  (long long)r.Customer, r.Status.c_str(), r.Price, r.Date.c_str(), r.Priority.c_str(),
                  r.Clerk.c_str(), (long long)r.Ship, r.Comment.c_str());
    return text;
}

// --- The engine.
class Engine {
public:
    Engine() : in_(".rowcost") {
        // Room for a million rows of the shared table with their keys and their journal.
        in_->Close();
        in_->SetMaxSHMemory(0x60000000u);
        in_->Open();
        in_->SetInputDateFormat(DATE_ORDER_YMD);
    }
    Instance* operator->() const { return in_.Get(); }
    void Sql(const std::string& sql) {
        if (in_->ExecSql(sql.c_str()) != 1)
            std::fprintf(stderr, "engine: %s: error %d\n", sql.c_str(), static_cast<int>(in_->ErrorNumber));
    }
    void FillCustomers(int64_t n) {
        in_->ExecSql("DROP TABLE cust");
        Sql("CREATE TABLE cust (id INT, nation INT, phone VARCHAR(15), bal DOUBLE)");
        std::string text;
        char line[96];
        for (int64_t i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%lld\t%lld\t%s\t%.2f\r\n", (long long)i, (long long)(i * 7 % 25),
                          PhoneOf(i).c_str(), static_cast<double>(i % 1000000) / 100.0);
            text += line;
        }
        in_->ImportFromMemory("cust", text.c_str(), 0, 0);
    }
    int64_t Rows(const std::string& sql, int column) { return bench::EngineRows(in_.Get(), sql.c_str(), column, &sink_); }
    // A fresh orders table, and the insert prepared against it.
    void FreshOrders(bool shared, bool indexed) {
        in_->ExecSql("DROP TABLE orders");
        Sql(std::string("CREATE TABLE ") + (shared ? "SHARED " : "") + "orders " + kOrdersEngine);
        if (indexed) {
            Sql("CREATE UNIQUE INDEX ON orders (ok)");
            Sql("CREATE INDEX ON orders (ck)");
        }
        if (in_->Prepare("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)") != 1)
            std::fprintf(stderr, "engine: prepare: error %d\n", static_cast<int>(in_->ErrorNumber));
    }
    int64_t CountOrders() { return Rows("SELECT ok FROM orders", 1); }

private:
    bench::BenchInstance in_;
    int64_t sink_ = 0;
};

// --- SQLite.
class Sqlite {
public:
    Sqlite() { sqlite3_open(":memory:", &db_); }
    ~Sqlite() { sqlite3_close(db_); }
    sqlite3* Get() const { return db_; }
    void Sql(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), message);
            sqlite3_free(message);
        }
    }
    void FillCustomers(int64_t n) {
        Sql("DROP TABLE IF EXISTS cust");
        Sql("CREATE TABLE cust (id INTEGER, nation INTEGER, phone TEXT, bal REAL)");
        Sql("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO cust VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
        for (int64_t i = 0; i < n; ++i) {
            const std::string phone = PhoneOf(i);
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_int64(insert, 2, i * 7 % 25);
            sqlite3_bind_text(insert, 3, phone.c_str(), static_cast<int>(phone.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, static_cast<double>(i % 1000000) / 100.0);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Sql("COMMIT");
    }
    int64_t Rows(const std::string& sql, int column) { return bench::SqliteRows(db_, sql.c_str(), column, &sink_); }
    void FreshOrders(bool indexed) {
        Sql("DROP TABLE IF EXISTS orders");
        Sql(std::string("CREATE TABLE orders ") + kOrdersSqlite);
        if (indexed) Sql("CREATE UNIQUE INDEX orders_ok ON orders (ok); CREATE INDEX orders_ck ON orders (ck)");
    }
    int64_t CountOrders() { return Rows("SELECT ok FROM orders", 1); }

private:
    sqlite3* db_ = nullptr;
    int64_t sink_ = 0;
};

// --- The timed parts, one function each so that a profiler can count them alone.
__attribute__((noinline)) int64_t TimedEngineQuery(Engine& engine, const Query& q) { return engine.Rows(q.Engine, q.Column); }
__attribute__((noinline)) int64_t TimedSqliteQuery(Sqlite& sqlite, const Query& q) { return sqlite.Rows(q.Sqlite, q.Column); }

__attribute__((noinline)) int64_t TimedEngineInsert(Engine& engine, const std::vector<std::string>& values) {
    engine->BeginTransaction();
    int64_t inserted = 0;
    for (const std::string& list : values) {
        if (engine->ExecPrepared(list.c_str()) == 1) ++inserted;
        else if (inserted == 0) std::fprintf(stderr, "engine: %s: error %d\n", list.c_str(), static_cast<int>(engine->ErrorNumber));
    }
    engine->Commit();
    return inserted;
}

__attribute__((noinline)) int64_t TimedSqliteInsert(Sqlite& sqlite, const std::vector<OrderRow>& rows) {
    sqlite.Sql("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite.Get(), "INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    int64_t inserted = 0;
    for (const OrderRow& r : rows) {
        sqlite3_bind_int64(insert, 1, r.Key);
        sqlite3_bind_int64(insert, 2, r.Customer);
        sqlite3_bind_text(insert, 3, r.Status.c_str(), static_cast<int>(r.Status.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, r.Price);
        sqlite3_bind_text(insert, 5, r.Date.c_str(), static_cast<int>(r.Date.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, r.Priority.c_str(), static_cast<int>(r.Priority.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, r.Clerk.c_str(), static_cast<int>(r.Clerk.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 8, r.Ship);
        sqlite3_bind_text(insert, 9, r.Comment.c_str(), static_cast<int>(r.Comment.size()), SQLITE_STATIC);
        inserted += sqlite3_step(insert) == SQLITE_DONE ? 1 : 0;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite.Sql("COMMIT");
    return inserted;
}

// One line of medians. A side's count is the rows it gave; -2 marks a side not run.
void Report(const char* shape, int64_t size, const std::vector<double>& ours, const std::vector<double>& theirs,
            int64_t ourRows, int64_t theirRows) {
    std::printf("%-46s %8lld  rows %7lld", shape, static_cast<long long>(size),
                static_cast<long long>(ours.empty() ? theirRows : ourRows));
    const double q = ours.empty() ? 0 : Median(ours), s = theirs.empty() ? 0 : Median(theirs);
    if (!ours.empty()) std::printf("  qarn %10.3f ms", q);
    if (!theirs.empty()) std::printf("  sqlite %9.3f ms", s);
    if (!ours.empty() && !theirs.empty()) std::printf("  ratio %5.2f", s > 0 ? q / s : 0.0);
    const bool wrong = !ours.empty() && !theirs.empty() && ourRows != theirRows;
    std::printf("  [load %s]%s\n", Load().c_str(), wrong ? "  WRONG ROW COUNT" : "");
    std::fflush(stdout);
}

// Alternates the two sides' repetitions, each first in every other one; a side's `prepare`
// runs untimed before each of its repetitions.
template <class OursPrepare, class Ours, class TheirsPrepare, class Theirs>
void Alternate(const bench::ShapeOptions& options, const char* shape, int64_t size, OursPrepare oursPrepare,
               Ours ours, TheirsPrepare theirsPrepare, Theirs theirs) {
    const bool runEngine = options.Measures("qarn"), runSqlite = options.Measures("sqlite");
    std::vector<double> ourTimes, theirTimes;
    int64_t ourRows = -2, theirRows = -2;
    auto time = [](auto& prepare, auto& run, std::vector<double>& times, int64_t* rows) {
        prepare();
        const double start = ThreadMilliseconds();
        *rows = run();
        times.push_back(ThreadMilliseconds() - start);
    };
    for (int rep = 0; rep < options.Reps; ++rep) {
        if (runEngine && rep % 2 == 0) time(oursPrepare, ours, ourTimes, &ourRows);
        if (runSqlite) time(theirsPrepare, theirs, theirTimes, &theirRows);
        if (runEngine && rep % 2 == 1) time(oursPrepare, ours, ourTimes, &ourRows);
    }
    Report(shape, size, ourTimes, theirTimes, ourRows, theirRows);
}

void PhoneShapes(const bench::ShapeOptions& options, Engine& engine, Sqlite& sqlite, int64_t n) {
    std::vector<Query> queries;
    for (Query& q : PhoneQueries())
        if (options.Keeps(q.Name)) queries.push_back(q);
    if (queries.empty()) return;
    if (options.Measures("qarn")) engine.FillCustomers(n);
    if (options.Measures("sqlite")) sqlite.FillCustomers(n);
    auto nothing = [] {};
    for (const Query& q : queries)
        Alternate(options, q.Name, n, nothing, [&] { return TimedEngineQuery(engine, q); }, nothing,
                  [&] { return TimedSqliteQuery(sqlite, q); });
    engine->ExecSql("DROP TABLE cust");
}

// The insert shapes: into a local or a SHARED table, with the two indexes or none.
struct InsertShape {
    const char* Name;
    bool Shared, Indexed;
};
const InsertShape kInsertShapes[] = {
    {"prepared INSERT 9 columns, local", false, true},
    {"prepared INSERT 9 columns, shared", true, true},
    {"prepared INSERT 9 columns, local, no index", false, false},
    {"prepared INSERT 9 columns, shared, no index", true, false},
};

void InsertShapes(const bench::ShapeOptions& options, Engine& engine, Sqlite& sqlite, int64_t n) {
    bool any = false;
    for (const InsertShape& shape : kInsertShapes) any = any || options.Keeps(shape.Name);
    if (!any) return;
    std::vector<OrderRow> rows;
    std::vector<std::string> values;
    rows.reserve(static_cast<size_t>(n));
    values.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        rows.push_back(OrderOf(i));
        values.push_back(ValueListOf(rows.back()));
    }
    for (const InsertShape& shape : kInsertShapes) {
        if (!options.Keeps(shape.Name)) continue;
        Alternate(
            options, shape.Name, n, [&] { engine.FreshOrders(shape.Shared, shape.Indexed); },
            [&] { return TimedEngineInsert(engine, values); }, [&] { sqlite.FreshOrders(shape.Indexed); },
            [&] { return TimedSqliteInsert(sqlite, rows); });
        // What the last repetitions left, read back.
        if (options.Measures("qarn") && engine.CountOrders() != n) std::printf("  engine: ROWS MISSING\n");
        if (options.Measures("sqlite") && sqlite.CountOrders() != n) std::printf("  sqlite: ROWS MISSING\n");
        engine->ExecSql("DROP TABLE orders");
        sqlite.Sql("DROP TABLE IF EXISTS orders");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bench::ShapeOptions options(argc, argv);
    std::printf("medians of %d, processor time of the timed part; ratio = engine / SQLite; load at start [%s]\n",
                options.Reps, Load().c_str());
    Engine engine;
    for (int64_t n : options.Sizes) {
        Sqlite sqlite;
        PhoneShapes(options, engine, sqlite, n);
        InsertShapes(options, engine, sqlite, n);
    }
    return 0;
}
