// Equi-joins through the statement function, the cursor walked to the end, beside SQLite's
// in-memory database doing the same query on the same rows: 100k x 100k rows giving 100k
// pairs, by the hash (both sides restricted, two key columns) and by index lookups (a unique
// and a non-unique index on B's column); and 10k x 10k without index or restriction, where B is
// scanned per row of A. Reported per result row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "platform/object_names.h"
#include "storage/local_tables.h"

namespace {

using namespace qarn;

// Row i of each table: id i, k1 = i / 100, k2 = i % 100; every A row meets one B row.
struct Shape {
    const char* Name;
    int64_t Rows;
    const char* Index;   // on B, or empty
    const char* Query;
};

const Shape kShapes[] = {
    {"hash", 100000, "", "SELECT a.id, b.id FROM a, b WHERE a.k1 = b.k1 AND a.k2 = b.k2 AND a.id >= 0 AND b.id >= 0"},
    {"unique", 100000, "CREATE UNIQUE INDEX ON b (k)", "SELECT a.id, b.id FROM a, b WHERE a.k = b.k"},
    {"multi", 100000, "CREATE INDEX ON b (k)", "SELECT a.id, b.id FROM a, b WHERE a.k = b.k"},
    {"scan", 10000, "", "SELECT a.id, b.id FROM a, b WHERE a.k = b.k"},
};

class Engine {
public:
    explicit Engine(const Shape& shape) {
        suffix_ = ".jbench" + std::to_string(getpid());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = static_cast<Instance*>(std::malloc(sizeof(Instance)));
        in_->Construct();
        in_->Open();
        for (const char* name : {"a", "b"}) {
            std::string sql = std::string("CREATE TABLE ") + name + " (id INT, k INT, k1 INT, k2 INT)";
            in_->ExecSql(sql.c_str());
            TableDescriptor* table = LocalFindTable(name[0] == 'a' ? "A" : "B");
            std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 1, 1});
            int64_t id = 0, k1 = 0, k2 = 0;
            values[0] = values[1] = ColumnValue{&id, 8, 0};
            values[2] = ColumnValue{&k1, 8, 0};
            values[3] = ColumnValue{&k2, 8, 0};
            int error = 0;
            for (id = 0; id < shape.Rows; ++id) {
                k1 = id / 100;
                k2 = id % 100;
                in_->InsertRow(table, values.data(), &error);
            }
        }
        if (*shape.Index != 0) in_->ExecSql(shape.Index);
    }
    ~Engine() {
        in_->Close();
        in_->Destroy();
        std::free(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    int64_t Run(const char* sql) {
        int64_t rows = 0;
        if (in_->ExecSql(sql) != 1) return -1;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) rows += in_->GetIntVal64(2) >= 0 ? 1 : 0;
        in_->CloseCursor();
        return rows;
    }

private:
    std::string suffix_;
    Instance* in_ = nullptr;
};

class Sqlite {
public:
    explicit Sqlite(const Shape& shape) {
        sqlite3_open(":memory:", &db_);
        sqlite3_exec(db_, "CREATE TABLE a (id INTEGER, k INTEGER, k1 INTEGER, k2 INTEGER);"
                          "CREATE TABLE b (id INTEGER, k INTEGER, k1 INTEGER, k2 INTEGER);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        for (const char* name : {"a", "b"}) {
            sqlite3_stmt* insert = nullptr;
            std::string sql = std::string("INSERT INTO ") + name + " VALUES (?1, ?1, ?2, ?3)";
            sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert, nullptr);
            for (int64_t id = 0; id < shape.Rows; ++id) {
                sqlite3_bind_int64(insert, 1, id);
                sqlite3_bind_int64(insert, 2, id / 100);
                sqlite3_bind_int64(insert, 3, id % 100);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        std::string index = shape.Index;
        if (index == "CREATE UNIQUE INDEX ON b (k)") sqlite3_exec(db_, "CREATE UNIQUE INDEX bk ON b (k)", nullptr, nullptr, nullptr);
        if (index == "CREATE INDEX ON b (k)") sqlite3_exec(db_, "CREATE INDEX bk ON b (k)", nullptr, nullptr, nullptr);
    }
    ~Sqlite() { sqlite3_close(db_); }
    int64_t Run(const char* sql) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &query, nullptr) != SQLITE_OK) return -1;
        int64_t rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) rows += sqlite3_column_int64(query, 1) >= 0 ? 1 : 0;
        sqlite3_finalize(query);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

template <class Database>
void BM_Join(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    Database db(shape);
    int64_t rows = 0;
    for (auto _ : state) {
        rows = db.Run(shape.Query);
        benchmark::DoNotOptimize(rows);
    }
    if (rows != shape.Rows) state.SkipWithError("wrong number of rows");
    state.SetLabel(shape.Name);
    state.SetItemsProcessed(state.iterations() * (rows > 0 ? rows : 0));
}

BENCHMARK_TEMPLATE(BM_Join, Engine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Join, Sqlite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
