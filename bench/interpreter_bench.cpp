// The interpreter over a million rows of a local or a shared table: a restriction that keeps
// 10% of the rows and a unique-key lookup, each run as a threaded program, beside the store's
// own walk and lookup doing the same work; reported per row (per lookup for the lookups).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "bench_stores.h"
#include "parser/opcode_table.h"
#include "parser/token_record.h"
#include "storage/table_access.h"

namespace {

using namespace qarn;

// Because V = ID mod 10, a restriction V = 3 keeps exactly kRows / 10 = 100000 rows.
constexpr int64_t kRows = 1000000;
constexpr int64_t kLookups = 100000;

// A store with one table {ID INT64 unique, V INT64 = ID mod 10} and an interpreter.
class BenchTable {
public:
    // Builds the table straight through the store instead of through SQL: the column count and
    // storage classes must be set before AssignFieldOffsets, and the unique set before any row is
    // inserted.
    explicit BenchTable(bool shared) : stores_(shared, ".ibench") {
        int error = 0;
        TableStore store = stores_.Tables();
        table_ = store.CreateTable("BENCH", &error);
        table_->ColumnCount = 2;
        table_->StorageClasses[0] = table_->StorageClasses[1] = SC_INT64;
        AssignFieldOffsets(table_);
        ColumnSetAdd(table_->UniqueSet, 0);
        table_->Shared = shared ? 1 : 0;
        SetTableIdText(table_, store.Space());
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        int64_t id = 0, v = 0;
        values[0] = ColumnValue{&id, 8, 0};
        values[1] = ColumnValue{&v, 8, 0};
        // values points at id and v, so each pass inserts their current contents; ids run from 0
        // to kRows - 1.
        for (id = 0; id < kRows; ++id) {
            v = id % 10;
            // false is passed where the other benchmarks pass whether a transaction is active, so
            // these inserts are made outside one.
            store.InsertRow(table_, false, values.data(), COUNTER_NEXT, &error);
        }
        interpreter_ = Interpreter::Create(DetachedContext());
    }
    ~BenchTable() { Interpreter::Free(interpreter_); }
    TableDescriptor* Table() const { return table_; }

    // FROM BENCH WHERE column = value, the tuple set and the ID column.
    std::vector<uintptr_t> Program(TokenRecord* column, TokenRecord* value, TokenRecord* id) const {
        // The program starts with 4, then alternates handler words with the operands they push,
        // and ends with OP_END and 0. The table is pushed together with -1.
        auto op = [](uintptr_t n) { return HandlerWord(n); };
        return {4,
                op(OP_PUSH), reinterpret_cast<uintptr_t>(table_), op(OP_PUSH), static_cast<uintptr_t>(intptr_t{-1}),
                op(OP_SET_FROM_TABLES),
                op(OP_PUSH), reinterpret_cast<uintptr_t>(column), op(OP_PUSH), reinterpret_cast<uintptr_t>(value),
                op(OP_RESTRICT_EQ), op(OP_BUILD_TUPLE_SET),
                op(OP_PUSH), reinterpret_cast<uintptr_t>(id), op(OP_DEFINE_RESULT_COLUMNS), op(OP_END), 0};
    }
    // An identifier token that names a column of the bench table; callers use indexKind 0 for a
    // plain column and 2 for the unique-key lookup.
    TokenRecord Column(uint32_t number, uint32_t indexKind) const {
        TokenRecord t{};
        t.Type = TK_IDENTIFIER;
        t.Column = number;
        t.IndexKind = indexKind;
        t.Descriptor = table_;
        return t;
    }
    // Runs a program; the result's row count.
    uint32_t Run(const std::vector<uintptr_t>& program) {
        // The error output is ignored; a null set counts as zero rows, and the set is freed before
        // the count is returned.
        uint32_t error = 0;
        RowSet* set = nullptr;
        interpreter_->RunProgram(program.data(), &error, &set, nullptr, DetachedContext());
        uint32_t count = set != nullptr ? set->Nodes.Count : 0;
        FreeRowSet(set);
        return count;
    }

private:
    bench::BenchStores stores_;
    TableDescriptor* table_ = nullptr;
    Interpreter* interpreter_ = nullptr;
};

// per_item is an inverted rate over the items of each iteration, so it reports the time taken per
// row or per lookup.
void Per(benchmark::State& state, int64_t items) {
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(items),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void FilteredScanInterpreter(benchmark::State& state) {
    BenchTable bench(state.range(0) != 0);
    // V = 3 is compared on column 1; the row count is checked against kRows / 10 on every run.
    TokenRecord v = bench.Column(1, 0), id = bench.Column(0, 0), three{};
    three.Type = TK_INTEGER_LITERAL;
    three.IntValue = 3;
    std::vector<uintptr_t> program = bench.Program(&v, &three, &id);
    for (auto _ : state)
        if (bench.Run(program) != kRows / 10) state.SkipWithError("wrong row count");
    Per(state, kRows);
}

void FilteredScanStoreWalk(benchmark::State& state) {
    BenchTable bench(state.range(0) != 0);
    TableDescriptor* table = bench.Table();
    const TableStore store = StoreOf(table);
    // The field offset of V is read once, outside the timed loop.
    const uint32_t offset = table->FieldOffsets[1];
    std::vector<StoredRow*> kept;
    for (auto _ : state) {
        kept.clear();
        for (StoredRow* row = store.FirstRow(table); row != nullptr; row = store.NextRow(table, row))
            if (!RowIsNull(row, 1) && RowGetInt64(row, offset) == 3) kept.push_back(row);
        if (kept.size() != kRows / 10) state.SkipWithError("wrong row count");
    }
    Per(state, kRows);
}

void UniqueLookupInterpreter(benchmark::State& state) {
    BenchTable bench(state.range(0) != 0);
    // Column 0 with indexKind 2 is the unique-key form; the program keeps a pointer to value, so
    // changing value.IntValue retargets the same program without rebuilding it.
    TokenRecord key = bench.Column(0, 2), id = bench.Column(0, 0), value{};
    value.Type = TK_INTEGER_LITERAL;
    std::vector<uintptr_t> program = bench.Program(&key, &value, &id);
    for (auto _ : state)
        for (int64_t i = 0; i < kLookups; ++i) {
            // (i * 7919) % kRows always stays in range, so every lookup should hit exactly one
            // row; for example, i = 200 gives 1583800 % 1000000 = 583800.
            value.IntValue = (i * 7919) % kRows;
            if (bench.Run(program) != 1) state.SkipWithError("lookup missed");
        }
    Per(state, kLookups);
}

void UniqueLookupStore(benchmark::State& state) {
    BenchTable bench(state.range(0) != 0);
    KeyProbe probe{};
    for (auto _ : state)
        for (int64_t i = 0; i < kLookups; ++i) {
            probe.IntValue = (i * 7919) % kRows;
            // The same keys as the interpreter lookup, probed directly on unique column 0.
            benchmark::DoNotOptimize(LookupUniqueKey(bench.Table(), 0, probe));
        }
    Per(state, kLookups);
}

// Argument 0: the local store; 1: the shared store.
BENCHMARK(FilteredScanInterpreter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
// Fixed iteration counts, because each iteration walks a million rows or makes kLookups lookups.
BENCHMARK(FilteredScanStoreWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(UniqueLookupInterpreter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(UniqueLookupStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
