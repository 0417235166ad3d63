// XML node rows on a million nodes, in the local and in the shared store: each node's name
// interned, its row built and appended with its TOKEN and PATH keys, as a loader does; beside
// the plain insert of the same seven values into the same table, which keys them alike.
// Reported per node.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_stores.h"
#include "storage/node_rows.h"
#include "xml/xml_table.h"

namespace {

using namespace qarn;

constexpr int64_t kNodes = 1000000;
constexpr int kNames = 16;

// A document of one top-level element with a million children of sixteen names, each with a
// text.
struct Document {
    std::vector<std::string> Names, Paths, Values;
    Document() {
        for (int n = 0; n < kNames; ++n) {
            Names.push_back("element" + std::to_string(n));
            // The top-level element holds NameId 1, the children 2 and up.
            Paths.push_back("1." + std::to_string(n + 2));
        }
        for (int64_t i = 0; i < kNodes; ++i) Values.push_back("value " + std::to_string(i));
    }
};

const Document& TheDocument() {
    static const Document document;
    return document;
}

class BenchXmlTable {
public:
    explicit BenchXmlTable(bool shared) : stores_(shared, ".nbench"), shared_(shared) { Make(); }
    void Make() {
        int error = 0;
        table_ = CreateXmlTableByName(shared_ ? 1 : 0, "NODES", 0, 0, &error);
        store_ = stores_.Tables();
        InternNodeName(store_, table_, "top", 0, &error);
    }
    void Remake() {
        store_.DropTable("NODES");
        Make();
    }
    // Interned, built and appended: false on a failure.
    bool AddNode(int64_t i) {
        const Document& document = TheDocument();
        int error = 0;
        int n = static_cast<int>(i % kNames);
        uint32_t nameId = InternNodeName(store_, table_, document.Names[n].c_str(), 0, &error);
        if (nameId == 0) return false;
        NodeRecord record{};
        Fill(&record, nameId, i);
        StoredRow* row = BuildNodeRow(store_, table_, record, &error);
        return row != nullptr && AppendNodeRow(store_, table_, row, &error);
    }
    // The same values through the ordinary insert.
    bool InsertNode(int64_t i) {
        NodeRecord record{};
        Fill(&record, static_cast<uint32_t>(i % kNames + 2), i);
        record.SetNodeId(i + 1);
        ColumnValue values[kMaxColumns] = {};
        for (uint32_t c = 0; c < kXmlColumnCount; ++c) values[c] = ColumnValue{&record.Numbers[c], 8, 0};
        values[XML_PATH] = record.Columns[XML_PATH];
        values[XML_VALUE] = record.Columns[XML_VALUE];
        // The insert takes a boolean by its pointer.
        values[XML_ATTRIB] = ColumnValue{nullptr, 1, 0};
        int error = 0;
        return store_.InsertRow(table_, false, values, COUNTER_NEXT, &error) != nullptr;
    }

private:
    static void Fill(NodeRecord* record, uint32_t nameId, int64_t i) {
        const Document& document = TheDocument();
        int n = static_cast<int>(i % kNames);
        record->SetLevel(2);
        record->SetToken(nameId);
        record->SetPosition(i / kNames + 1);
        record->SetPath(document.Paths[n].data(), static_cast<uint32_t>(document.Paths[n].size()));
        record->SetValue(document.Values[i].data(), static_cast<uint32_t>(document.Values[i].size()));
        record->SetAttribute(false);
        record->SetNodeId(0);
    }

    bench::BenchStores stores_;
    bool shared_;
    TableStore store_{StoreSpace{}, nullptr, 0};
    TableDescriptor* table_ = nullptr;
};

void PerNode(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(kNodes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

template <bool (BenchXmlTable::*Add)(int64_t)>
void Nodes(benchmark::State& state) {
    TheDocument();
    BenchXmlTable bench(state.range(0) != 0);
    for (auto _ : state) {
        for (int64_t i = 0; i < kNodes; ++i) {
            if (!(bench.*Add)(i)) {
                state.SkipWithError("node not added");
                break;
            }
        }
        state.PauseTiming();
        bench.Remake();
        state.ResumeTiming();
    }
    PerNode(state);
}

void InternBuildAppend(benchmark::State& state) { Nodes<&BenchXmlTable::AddNode>(state); }
void PlainInsert(benchmark::State& state) { Nodes<&BenchXmlTable::InsertNode>(state); }

// Argument 0: the local store; 1: the shared store.
BENCHMARK(InternBuildAppend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
