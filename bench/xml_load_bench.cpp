// Loading a generated document of about 50 MB through the memory import into an XML table,
// beside Expat itself parsing the same text with empty handlers in this binary: the import
// can go no faster than the parser under it, and the ratio shows what building the rows, their
// names and index keys costs on top. Each reports bytes per second; a third run writes the
// loaded table back as text.
//
// Recorded (RelWithDebInfo, x86_64, a shared 8-core machine under load; CPU time per 50 MB,
// 3.2M rows): Expat alone 1.1 s; the import into a heap whose pages are in place 2.1 s, about
// half Expat's speed; the first import into fresh memory 6.6-8.9 s, some 60% of it the first
// touch of the heap's new pages (page faults, seen in the heap's top split and the kernel).
// Of the rest, the rows and their TOKEN and PATH keys in the dictionary take most; the
// callbacks themselves stay under 2%. Clearing only the POSITION counters a level used (not
// the whole level at every end tag) and a cache of the names a load met cut the first
// import from 7.9 s to 6.6 s.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_instance.h"
#include "orders_document.h"
#include "instance/table_names.h"
#include "storage/local_store.h"
#include "storage/xml_memory_suite.h"
#include "xml/xml_table.h"

namespace {

using namespace qarn;

constexpr size_t kDocumentBytes = 50u << 20;

const std::string& Document() {
    static const std::string text = bench::OrdersDocument(kDocumentBytes);
    return text;
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

class XmlDatabase {
public:
    XmlDatabase() : in_(".xbench") {}
    void FreshTable() {
        if (TableDescriptor* old = FindTableByName("ORDERS", 0)) DropTableByDescriptor(old);
        int error = 0;
        CreateXmlTableByName(0, "ORDERS", 0, 1, &error);
    }
    Instance* in() { return in_.Get(); }

private:
    bench::BenchInstance in_;
};

void BM_ExpatEmptyHandlers(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate_MM(nullptr, &XmlMemorySuite, nullptr);
        XML_SetElementHandler(parser, NoStart, NoEnd);
        XML_SetCharacterDataHandler(parser, NoText);
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("the document does not parse");
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// With warm set, one load runs and its table is dropped before the timed loads: the heap's
// pages are then in place, and the run shows the load's own work without the first touch of
// fresh memory.
void ImportFromMemoryX(benchmark::State& state, bool warm) {
    const std::string& text = Document();
    XmlDatabase db;
    int32_t rows = 0;
    if (warm) {
        db.FreshTable();
        db.in()->ImportFromMemoryX("ORDERS", text.c_str());
    }
    for (auto _ : state) {
        state.PauseTiming();
        db.FreshTable();
        state.ResumeTiming();
        rows = db.in()->ImportFromMemoryX("ORDERS", text.c_str());
        if (rows == 0) state.SkipWithError("the import failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["rows"] = rows;
    // The heap's figures per byte of text: its peak since the instance opened, and what the
    // loaded table holds after the last load.
    uint32_t peak = 0, held = 0, inUse = 0;
    GetLocalStoreUsage(&peak, &held, &inUse);
    state.counters["peak/byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
    state.counters["kept/byte"] = static_cast<double>(inUse) / static_cast<double>(text.size());
}

void BM_ImportFromMemoryX(benchmark::State& state) { ImportFromMemoryX(state, false); }
void BM_ImportFromMemoryXWarmHeap(benchmark::State& state) { ImportFromMemoryX(state, true); }

void BM_ExportToMemoryX(benchmark::State& state) {
    const std::string& text = Document();
    XmlDatabase db;
    db.FreshTable();
    db.in()->ImportFromMemoryX("ORDERS", text.c_str());
    uint32_t length = 0;
    for (auto _ : state) {
        if (db.in()->ExportToMemoryX("ORDERS", &length) == nullptr) state.SkipWithError("the export failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

}  // namespace

BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportFromMemoryX)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportFromMemoryXWarmHeap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportToMemoryX)->Unit(benchmark::kMillisecond)->MinTime(2.0);
