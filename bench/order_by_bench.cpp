// ORDER BY on 200,000 rows by two keys, an integer of about 1000 distinct values and then a
// text, ascending and descending: the statement run and its cursor walked to the end, each
// row's two values read; beside SQLite's in-memory database over the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "storage/local_tables.h"
#include "storage/table_access.h"
#include "storage/table_model.h"

namespace {

using namespace qarn;

// Walk must return exactly this many rows on every pass, or the benchmark stops with an error.
constexpr int64_t kRows = 200000;

struct BenchRow {
    int64_t K;
    std::string S;
};

const std::vector<BenchRow>& Rows() {
    // The rows are built once, on the first call, from a fixed seed, so both tables are filled
    // with identical data.
    static const std::vector<BenchRow> rows = [] {
        std::mt19937 random(2024);
        std::vector<BenchRow> made(kRows);
        for (BenchRow& row : made) {
            row.K = static_cast<int64_t>(random() % 1000);
            // The length is 6 + random() % 10, so 6 to 15 letters, and the loop adds one letter
            // per count. For example, a draw leaving 3 gives 9 letters.
            for (uint32_t n = 6 + random() % 10; n-- > 0;) row.S += static_cast<char>('a' + random() % 26);
        }
        return made;
    }();
    return rows;
}

// An open instance with table T (K INT, S VARCHAR) of the rows.
class EngineTable {
public:
    // The Instance is made with malloc and Construct, so the destructor must undo it with Destroy
    // and free, in that order.
    EngineTable() {
        in_ = static_cast<Instance*>(std::malloc(sizeof(Instance)));
        in_->Construct();
        // Each step runs only if the previous one succeeded. Any failure leaves Ok() false, and
        // the benchmark skips.
        ok_ = in_->Open() == 1 && in_->ExecSql("CREATE TABLE t (k INT, s VARCHAR(32))") == 1;
        TableDescriptor* table = ok_ ? LocalFindTable("T") : nullptr;
        ok_ = table != nullptr;
        // Only the first two entries are set for each row; the rest stay null.
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        for (const BenchRow& row : Rows()) {
            if (!ok_) break;
            // The key is copied to a local because ColumnValue holds only its address, which must
            // stay valid until InsertRow returns.
            int64_t k = row.K;
            values[0] = ColumnValue{&k, 8, 0};
            values[1] = ColumnValue{row.S.data(), static_cast<uint32_t>(row.S.size()), 0};
            int error = 0;
            ok_ = InsertRow(table, in_->TransactionActive != 0, values.data(), &error) != nullptr;
        }
    }
    ~EngineTable() {
        in_->Close();
        in_->Destroy();
        std::free(in_);
    }
    bool Ok() const { return ok_; }
    // Runs the statement and reads every row; the number of rows, or -1 on failure.
    int64_t Walk(const char* sql, int64_t* sum) {
        if (in_->ExecSql(sql) != 1) return -1;
        int64_t count = 0;
        // The comma expression counts a row each time Next is called, and the loop ends when the
        // cursor yields 0.
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next(), ++count) {
            uint32_t length = 0;
            *sum += in_->GetIntVal64(1);
            // The text is fetched so every row pays for reading it, but only its length goes into
            // the sum.
            in_->GetCharVal(2, &length);
            *sum += length;
        }
        return count;
    }

private:
    Instance* in_ = nullptr;
    bool ok_ = false;
};

class SqliteTable {
public:
    SqliteTable() {
        // BEGIN opens one transaction around every insert, and the COMMIT after the loop closes
        // it.
        ok_ = sqlite3_open(":memory:", &db_) == SQLITE_OK &&
              sqlite3_exec(db_, "CREATE TABLE t (k INTEGER, s TEXT); BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        ok_ = ok_ && sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr) == SQLITE_OK;
        for (const BenchRow& row : Rows()) {
            if (!ok_) break;
            sqlite3_bind_int64(insert, 1, row.K);
            // SQLITE_STATIC does not copy the text, which is fine because the static rows outlive
            // the statement.
            sqlite3_bind_text(insert, 2, row.S.data(), static_cast<int>(row.S.size()), SQLITE_STATIC);
            // The first failed step or reset ends the loading and leaves ok_ false.
            ok_ = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        ok_ = ok_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~SqliteTable() { sqlite3_close(db_); }
    bool Ok() const { return ok_; }
    int64_t Walk(const char* sql, int64_t* sum) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return -1;
        int64_t count = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            *sum += sqlite3_column_int64(statement, 0);
            sqlite3_column_text(statement, 1);
            *sum += sqlite3_column_bytes(statement, 1);
            ++count;
        }
        sqlite3_finalize(statement);
        return count;
    }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

// A nonzero range value sorts both keys descending; zero sorts both ascending.
const char* Statement(int64_t descending) {
    return descending ? "SELECT k, s FROM t ORDER BY k DESC, s DESC" : "SELECT k, s FROM t ORDER BY k, s";
}

template <typename Table>
void OrderBy(benchmark::State& state) {
    // The table is filled here, before the timed loop, once per benchmark run.
    Table table;
    if (!table.Ok()) {
        state.SkipWithError("the table could not be filled");
        return;
    }
    const char* sql = Statement(state.range(0));
    int64_t sum = 0;
    for (auto _ : state) {
        // A failure (-1) or a short count stops the run. The sum keeps growing across passes, and
        // DoNotOptimize then keeps those reads in the build.
        if (table.Walk(sql, &sum) != kRows) {
            state.SkipWithError("the statement failed");
            return;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void EngineOrderBy(benchmark::State& state) { OrderBy<EngineTable>(state); }
void SqliteOrderBy(benchmark::State& state) { OrderBy<SqliteTable>(state); }

BENCHMARK(EngineOrderBy)->ArgName("desc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOrderBy)->ArgName("desc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
