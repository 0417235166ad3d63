// A FLWOR filter over a document of about one million nodes: 200,000 book elements, each with
// an id attribute and a title, a price and an author, loaded by the memory import; then
// "for $b in t/lib/book where $b/price/number() > 899 return $b/@id", which keeps 10% of the
// books, once over the books not yet selected (the price rows come from the PATH index and
// each names its book) and once over the books selected first and narrowed book by book (the
// path with an alternative that matches nothing); beside the same filter by SQL over a table
// of the same ids and prices. Each statement runs to its cursor, which a run of its own walks.
// Items are nodes for the load and the statements, rows for the walks; and a delete of the
// books the filter keeps, and replaces of their prices' text and of their titles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "orders_document.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/table_access.h"

#include <unistd.h>  // the benchmarks build on linux only

namespace {

using namespace qarn;

constexpr int kBooks = 200000;
constexpr int kNodesPerBook = 5;   // the book, its attribute and its three children
constexpr int kNodes = kBooks * kNodesPerBook;
constexpr int kKept = kBooks / 10;

const char kIndexBranch[] = "for $b in t/lib/book where $b/price/number() > 899 return $b/@id";
const char kSelectAndFilter[] = "for $b in t/lib/(book|none) where $b/price/number() > 899 return $b/@id";
const char kSqlFilter[] = "SELECT id FROM books WHERE price > 899";

const std::string& Document() {
    static const std::string text = bench::LibraryDocument(kBooks, true);
    return text;
}

// The SQL table's rows as delimited text: id TAB price CR LF.
std::string SqlRows() {
    std::string text;
    char line[32];
    for (int id = 0; id < kBooks; ++id) {
        std::snprintf(line, sizeof line, "%d\t%d\r\n", id, id % 1000);
        text += line;
    }
    return text;
}

// An open database of its own holding the document in t and the SQL table books.
class Library {
public:
    Library() {
        suffix_ = ".qbench" + std::to_string(getpid());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = static_cast<Instance*>(std::malloc(sizeof(Instance)));
        in_->Construct();
        in_->Open();
        in_->ExecXql("CREATE TABLE t");
        in_->ExecSql("CREATE TABLE books (id INT, price INT)");
    }
    ~Library() {
        in_->Close();
        in_->Destroy();
        std::free(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    Instance* operator->() const { return in_; }

    bool Fill() {
        return in_->ImportFromMemoryX("t", Document().c_str()) > 0 &&
               in_->ImportFromMemory("books", SqlRows().c_str(), 0, 0) > 0;
    }
    void FreshDocument() {
        if (TableDescriptor* old = FindTableByName("T", 0)) DropTableByDescriptor(old);
        in_->ExecXql("CREATE TABLE t");
    }

private:
    std::string suffix_;
    Instance* in_ = nullptr;
};

Library& Filled() {
    static Library* library = [] {
        auto* l = new Library;
        l->Fill();
        return l;
    }();
    return *library;
}

void BM_ImportDocument(benchmark::State& state) {
    const std::string& text = Document();
    Library db;
    for (auto _ : state) {
        state.PauseTiming();
        db.FreshDocument();
        state.ResumeTiming();
        if (db->ImportFromMemoryX("t", text.c_str()) == 0) state.SkipWithError("the import failed");
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ImportDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// A node update whose targets are found below the book elements with one price in ten: 20,000
// siblings of one parent and name, each with its subtree, from a fresh document each time.
void UpdateTenthOfTheBooks(benchmark::State& state, const char* update) {
    const std::string& text = Document();
    const std::string statement = std::string("for $b in t/lib/book where $b/price/number() > 899 ") + update;
    Library db;
    for (auto _ : state) {
        state.PauseTiming();
        db.FreshDocument();
        if (db->ImportFromMemoryX("t", text.c_str()) == 0) state.SkipWithError("the import failed");
        state.ResumeTiming();
        if (db->ExecXql(statement.c_str()) == 0 || db->AffectedRows() != kKept) state.SkipWithError("the update failed");
    }
    state.SetItemsProcessed(state.iterations() * kKept);
}
void BM_DeleteTenthOfTheBooks(benchmark::State& state) { UpdateTenthOfTheBooks(state, "delete $b"); }
// Each price row rebuilt with its new value takes over its keys: 20,000 nodes of the price
// TOKEN and PATH chains of 200,000.
void BM_ReplacePriceTextOfTenthOfTheBooks(benchmark::State& state) {
    UpdateTenthOfTheBooks(state, "replace $b/price/text() with 7");
}
// Each title goes with its subtree and a node of the XML text takes its place.
void BM_ReplaceTitleOfTenthOfTheBooks(benchmark::State& state) {
    UpdateTenthOfTheBooks(state, "replace $b/title with '<name>N</name>'");
}
BENCHMARK(BM_DeleteTenthOfTheBooks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplacePriceTextOfTenthOfTheBooks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplaceTitleOfTenthOfTheBooks)->Unit(benchmark::kMillisecond)->Iterations(3);

// The statement up to its cursor; the rows are checked, not read.
void RunStatement(benchmark::State& state, const char* text, bool xquery) {
    Library& db = Filled();
    for (auto _ : state) {
        int32_t ok = xquery ? db->ExecXql(text) : db->ExecSql(text);
        if (!ok || db->RowCount() != kKept) state.SkipWithError("the statement failed");
        state.PauseTiming();
        db->CloseCursor();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (xquery ? kNodes : kBooks));
}
void BM_FlworIndexBranch(benchmark::State& state) { RunStatement(state, kIndexBranch, true); }
void BM_FlworSelectAndFilter(benchmark::State& state) { RunStatement(state, kSelectAndFilter, true); }
void BM_SqlFilter(benchmark::State& state) { RunStatement(state, kSqlFilter, false); }
BENCHMARK(BM_FlworIndexBranch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlworSelectAndFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlFilter)->Unit(benchmark::kMillisecond);

// The kept rows read through the cursor, each column by its text getter.
void WalkCursor(benchmark::State& state, const char* text, bool xquery) {
    Library& db = Filled();
    if (!(xquery ? db->ExecXql(text) : db->ExecSql(text))) state.SkipWithError("the statement failed");
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (QARN_ROW row = db->First(); row != 0; row = db->Next()) {
            uint32_t length = 0;
            db->GetCharVal(1, &length);
            bytes += length;
        }
    }
    benchmark::DoNotOptimize(bytes);
    db->CloseCursor();
    state.SetItemsProcessed(state.iterations() * kKept);
}
void BM_WalkFlworResult(benchmark::State& state) { WalkCursor(state, kIndexBranch, true); }
void BM_WalkSqlResult(benchmark::State& state) { WalkCursor(state, kSqlFilter, false); }
BENCHMARK(BM_WalkFlworResult)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkSqlResult)->Unit(benchmark::kMillisecond);

}  // namespace
