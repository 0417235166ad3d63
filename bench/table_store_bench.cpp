// The table stores on a million rows: inserts (with the unique key they keep), lookups of
// that key and a full walk, in the local and in the shared store; reported per row.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_stores.h"
#include "storage/table_access.h"

namespace {

using namespace qarn;

// Rows each benchmark inserts, looks up or walks per iteration, and the divisor behind the per-row
// figures.
constexpr int64_t kRows = 1000000;

// A store opened for one benchmark with one table {ID INT64 unique, VALUE INT64}.
class BenchTable {
public:
    // Columns are set before AssignFieldOffsets, which lays out fields from them; values_ entries
    // 0 and 1 point at this object's id_ and value_, so a copy would still point into the
    // original.
    explicit BenchTable(bool shared) : stores_(shared, ".bench") {
        int error = 0;
        store_ = stores_.Tables();
        table_ = store_.CreateTable("BENCH", &error);
        table_->ColumnCount = 2;
        table_->StorageClasses[0] = SC_INT64;
        table_->StorageClasses[1] = SC_INT64;
        AssignFieldOffsets(table_);
        ColumnSetAdd(table_->UniqueSet, 0);
        table_->Shared = shared ? 1 : 0;
        SetTableIdText(table_, store_.Space());
        values_.assign(kMaxColumns, ColumnValue{nullptr, 0, 0});
        values_[0] = ColumnValue{&id_, 8, 0};
        values_[1] = ColumnValue{&value_, 8, 0};
    }
    // Rewrites id_ and value_ in place (value = 3 × id) and reuses the same values_ array; true
    // when InsertRow returns a row.
    bool Insert(int64_t id) {
        id_ = id;
        value_ = id * 3;
        int error = 0;
        return store_.InsertRow(table_, false, values_.data(), COUNTER_NEXT, &error) != nullptr;
    }
    void Fill() {
        for (int64_t id = 0; id < kRows; ++id) Insert(id);
    }
    // Clearing between iterations lets the next pass reuse ids 0..kRows-1 under the unique key on
    // ID.
    void Empty() { store_.DeleteAllRows(table_, false); }
    TableDescriptor* Table() const { return table_; }

private:
    bench::BenchStores stores_;
    TableStore store_{StoreSpace{}, nullptr, 0};
    TableDescriptor* table_ = nullptr;
    std::vector<ColumnValue> values_;
    int64_t id_ = 0, value_ = 0;
};

// per_row is kRows per iteration taken as a rate, then inverted into seconds per row: 3 iterations
// in 1.5 s give 1.5 / 3,000,000 = 0.5 µs.
void PerRow(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(kRows),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void Insert(benchmark::State& state) {
    BenchTable bench(state.range(0) != 0);
    for (auto _ : state) {
        for (int64_t id = 0; id < kRows; ++id) {
            if (!bench.Insert(id)) state.SkipWithError("insert failed");
        }
        // Emptying the table stays outside the timed span.
        state.PauseTiming();
        bench.Empty();
        state.ResumeTiming();
    }
    PerRow(state);
}

void UniqueLookup(benchmark::State& state) {
    BenchTable bench(state.range(0) != 0);
    bench.Fill();
    KeyProbe probe = {};
    for (auto _ : state) {
        for (int64_t i = 0; i < kRows; ++i) {
            // 7919 shares no factor with 10^6, so this visits every filled id once per pass,
            // scattered: i = 200 gives 583800; products stay below 8e9.
            probe.IntValue = (i * 7919) % kRows;
            benchmark::DoNotOptimize(LookupUniqueKey(bench.Table(), 0, probe));
        }
    }
    PerRow(state);
}

void FullWalk(benchmark::State& state) {
    BenchTable bench(state.range(0) != 0);
    bench.Fill();
    for (auto _ : state) {
        int64_t seen = 0;
        // Counts rows from FirstRow until NextRow returns null; DoNotOptimize keeps the count
        // alive.
        for (StoredRow* row = FirstRow(bench.Table()); row != nullptr; row = NextRow(bench.Table(), row)) ++seen;
        benchmark::DoNotOptimize(seen);
    }
    PerRow(state);
}

// Argument 0: the local store; 1: the shared store.
BENCHMARK(Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(UniqueLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FullWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
