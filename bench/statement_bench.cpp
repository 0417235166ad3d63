// Statements end to end beside SQLite's in-memory database on the same data: INSERT statements
// as text, a delimited import against prepared inserts in one transaction (SQLite's both from
// the pages its allocator kept and from pages given back to the system), unique-key point
// lookups through statement text and through a prepared statement against a prepared lookup,
// and a scan that keeps 10% of the rows. Each reports rows (or lookups) per second; the inserts
// and the import also into a shared table, whose every change goes through the change journal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "instance/instance.h"
#include "platform/object_names.h"

#include <malloc.h>  // the benchmarks build on linux only
#include <unistd.h>

namespace {

using namespace qarn;

constexpr int kInsertStatements = 100000;
constexpr int kImportRows = 200000;
constexpr int kLookups = 100000;

const char kCreate[] = "CREATE TABLE b (id INT, v INT, name VARCHAR(20))";
const char kCreateShared[] = "CREATE TABLE SHARED b (id INT, v INT, name VARCHAR(20))";

std::string InsertText(int id) {
    char text[96];
    std::snprintf(text, sizeof text, "INSERT INTO b VALUES (%d, %d, 'name %d')", id, id % 10, id);
    return text;
}

// The import's text of the rows: tab-separated fields, CR LF line ends.
std::string ImportText(int rows) {
    std::string text;
    text.reserve(static_cast<size_t>(rows) * 24);
    char line[64];
    for (int id = 0; id < rows; ++id) {
        std::snprintf(line, sizeof line, "%d\t%d\tname %d\r\n", id, id % 10, id);
        text += line;
    }
    return text;
}

// An open database of its own with the table b {id unique, v = id mod 10, name}, local or in
// the shared region (whose every change is journaled).
class QarnDatabase {
public:
    explicit QarnDatabase(bool shared = false) {
        suffix_ = ".sbench" + std::to_string(getpid());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = static_cast<Instance*>(std::malloc(sizeof(Instance)));
        in_->Construct();
        in_->SetMaxSHMemory(0x8000000);
        in_->Open();
        in_->ExecSql(shared ? kCreateShared : kCreate);
        in_->ExecSql("CREATE UNIQUE INDEX ON b (id)");
    }
    ~QarnDatabase() {
        in_->Close();
        in_->Destroy();
        std::free(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    Instance* operator->() const { return in_; }
    Instance* Get() const { return in_; }

    void Fill(int rows) { in_->ImportFromMemory("b", ImportText(rows).c_str(), 0, 0); }

private:
    std::string suffix_;
    Instance* in_ = nullptr;
};

class SqliteDatabase {
public:
    SqliteDatabase() {
        sqlite3_open(":memory:", &db_);
        sqlite3_exec(db_, "CREATE TABLE b (id INTEGER, v INTEGER, name TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "CREATE UNIQUE INDEX b_id ON b (id)", nullptr, nullptr, nullptr);
    }
    ~SqliteDatabase() { sqlite3_close(db_); }
    sqlite3* Get() const { return db_; }

    // Prepared inserts in one transaction.
    void Fill(int rows) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "INSERT INTO b VALUES (?, ?, ?)", -1, &insert, nullptr);
        char name[32];
        for (int id = 0; id < rows; ++id) {
            int length = std::snprintf(name, sizeof name, "name %d", id);
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_int(insert, 2, id % 10);
            sqlite3_bind_text(insert, 3, name, length, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* db_ = nullptr;
};

void BM_QarnInsertStatements(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            QarnDatabase db(state.range(0) != 0);
            state.ResumeTiming();
            for (int id = 0; id < kInsertStatements; ++id) db->ExecSql(InsertText(id).c_str());
            state.PauseTiming();
            if (db->Exist("SELECT id FROM b") != kInsertStatements)
                state.SkipWithError("rows missing");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInsertStatements);
}
BENCHMARK(BM_QarnInsertStatements)->Arg(0)->Arg(1)->ArgName("shared")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteInsertStatements(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            SqliteDatabase db;
            state.ResumeTiming();
            for (int id = 0; id < kInsertStatements; ++id)
                sqlite3_exec(db.Get(), InsertText(id).c_str(), nullptr, nullptr, nullptr);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInsertStatements);
}
BENCHMARK(BM_SqliteInsertStatements)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QarnImport(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            QarnDatabase db(state.range(0) != 0);
            std::string text = ImportText(kImportRows);
            state.ResumeTiming();
            int rows = db->ImportFromMemory("b", text.c_str(), 0, 0);
            state.PauseTiming();
            if (rows != kImportRows) state.SkipWithError("import failed");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImportRows);
}
BENCHMARK(BM_QarnImport)->Arg(0)->Arg(1)->ArgName("shared")->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqlitePreparedInserts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            SqliteDatabase db;
            state.ResumeTiming();
            db.Fill(kImportRows);
            state.PauseTiming();
        }
        // A close gives the engine's whole heap back to the system, so each of its rounds
        // writes fresh pages; with "fresh" SQLite's rounds start the same way instead of from
        // the pages the C allocator kept from the round before.
        if (state.range(0) != 0) malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImportRows);
}
BENCHMARK(BM_SqlitePreparedInserts)->Arg(0)->Arg(1)->ArgName("fresh")->Unit(benchmark::kMillisecond)->Iterations(5);

// The lookups of scattered ids of the filled table, each through `find` (id -> the run's
// outcome), with the found row's v read from the cursor.
template <class Find>
void QarnLookups(benchmark::State& state, QarnDatabase& db, Find find) {
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            find((i * 7919) % kImportRows);
            if (db->First() != 0) sum += db->GetIntVal64(1);
        }
    }
    benchmark::DoNotOptimize(sum);
    if (sum == 0) state.SkipWithError("no rows found");
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_QarnUniqueLookup(benchmark::State& state) {
    QarnDatabase db;
    db.Fill(kImportRows);
    char sql[64];
    QarnLookups(state, db, [&](int id) {
        std::snprintf(sql, sizeof sql, "SELECT v FROM b WHERE id = %d", id);
        db->ExecSql(sql);
    });
}
BENCHMARK(BM_QarnUniqueLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same lookups through a statement prepared once: each run lexes and binds only its value.
void BM_QarnPreparedLookup(benchmark::State& state) {
    QarnDatabase db;
    db.Fill(kImportRows);
    if (db->Prepare("SELECT v FROM b WHERE id = ?") != 1) state.SkipWithError("not prepared");
    char value[16];
    QarnLookups(state, db, [&](int id) {
        std::snprintf(value, sizeof value, "%d", id);
        db->ExecPrepared(value);
    });
}
BENCHMARK(BM_QarnPreparedLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqlitePreparedLookup(benchmark::State& state) {
    SqliteDatabase db;
    db.Fill(kImportRows);
    sqlite3_stmt* lookup = nullptr;
    sqlite3_prepare_v2(db.Get(), "SELECT v FROM b WHERE id = ?", -1, &lookup, nullptr);
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            sqlite3_bind_int(lookup, 1, (i * 7919) % kImportRows);
            if (sqlite3_step(lookup) == SQLITE_ROW) sum += sqlite3_column_int64(lookup, 0);
            sqlite3_reset(lookup);
        }
    }
    sqlite3_finalize(lookup);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_SqlitePreparedLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QarnFilteredScan(benchmark::State& state) {
    QarnDatabase db;
    db.Fill(kImportRows);
    int64_t sum = 0;
    for (auto _ : state) {
        db->ExecSql("SELECT id FROM b WHERE v = 3");
        for (QARN_ROW row = db->First(); row != 0; row = db->Next()) sum += db->GetIntVal64(1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kImportRows);
}
BENCHMARK(BM_QarnFilteredScan)->Unit(benchmark::kMillisecond);

void BM_SqliteFilteredScan(benchmark::State& state) {
    SqliteDatabase db;
    db.Fill(kImportRows);
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db.Get(), "SELECT id FROM b WHERE v = 3", -1, &scan, nullptr);
    int64_t sum = 0;
    for (auto _ : state) {
        while (sqlite3_step(scan) == SQLITE_ROW) sum += sqlite3_column_int64(scan, 0);
        sqlite3_reset(scan);
    }
    sqlite3_finalize(scan);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kImportRows);
}
BENCHMARK(BM_SqliteFilteredScan)->Unit(benchmark::kMillisecond);

}  // namespace
