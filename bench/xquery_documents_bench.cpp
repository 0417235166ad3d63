// XQuery statements over big documents beside the peers in one process, at several sizes of
// the document: a value join between two paths (beside basex, run as a child process where it
// is installed), a change of one node (beside libxml2 changing the same node of its tree), a
// point query in its WHERE and its step-predicate spellings (beside libxml2's XPath over its
// own tree) and the import of XML text (beside raw Expat and libxml2's tree build). The sides'
// repetitions alternate; each line gives the medians, the ratio engine / peer (above 1: the
// engine is slower), how each side's time grew from the size before (per x10 of the document,
// per x2 for the joins) and the machine's load; the imports also give each side's processor time
// and page faults. Every statement's answer is checked before it is timed, and every timed
// run's again: a wrong answer stops the program.
//
//   xquery_documents_bench [--reps=9] [--join-sizes=500,2000] [--sizes=20000,200000]
//                          [--mb=1,10,50] [--no-basex] [shape-substring ...]
//
// The joins grow with the sizes of their node sets (--join-sizes=500,2000,8000 takes well under a
// second a statement); --no-basex leaves basex out. Books at 2000000 and imports at 200 MB are
// reached by the flags too.
// Run it in a /dev/shm of its own, pinned to two cores (taskset -c 0,1).
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_instance.h"
#include "orders_document.h"
#include "side_by_side.h"
#include "xml_peers.h"

namespace {

using namespace qarn;
using bench::Load;
using bench::Median;
using bench::Side;

int g_reps = 9;
bool g_basex = true;
std::vector<std::string> g_filters;

bool Wanted(const std::string& shape) {
    if (g_filters.empty()) return true;
    for (const std::string& f : g_filters)
        if (shape.find(f) != std::string::npos) return true;
    return false;
}

[[noreturn]] void Wrong(const std::string& what) {
    std::fprintf(stderr, "wrong answer: %s\n", what.c_str());
    std::exit(2);
}

std::string Books(int64_t n) {
    return n >= 1000000 && n % 1000000 == 0 ? std::to_string(n / 1000000) + "M"
           : n >= 1000 && n % 1000 == 0     ? std::to_string(n / 1000) + "k"
                                            : std::to_string(n);
}

// --- The engine: one instance; a statement's answer is its row count, the text of its first
// row's first column and the sum of that column as integers.
struct Answer {
    int64_t Rows = -1;
    std::string First;
    int64_t Sum = 0;
};

class Engine {
public:
    Engine() : in_(".xdocs") {}
    Instance* operator->() const { return in_.Get(); }
    void Reopen() { in_.Reopen(); }

    Answer Query(const char* xql) {
        Answer a;
        if (in_->ExecXql(xql) != 1) return a;
        a.Rows = 0;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            if (a.Rows++ == 0) {
                uint32_t length = 0;
                const char* text = in_->GetCharVal(1, &length);
                a.First.assign(text != nullptr ? text : "", length);
            }
            a.Sum += in_->GetIntVal64(1);
        }
        in_->CloseCursor();
        return a;
    }
    // A statement that must succeed; the rows it changed.
    int64_t Change(const char* xql) {
        if (in_->ExecXql(xql) != 1) Wrong(std::string(xql) + ": error " + std::to_string(in_->ErrorNumber));
        const int64_t changed = in_->AffectedRows();
        in_->CloseCursor();
        return changed;
    }
    void Load(const char* table, const std::string& text) {
        in_->ExecXql((std::string("DROP TABLE ") + table).c_str());
        Change((std::string("CREATE TABLE ") + table).c_str());
        if (in_->ImportFromMemoryX(table, text.c_str()) <= 0) Wrong(std::string("the import into ") + table);
    }

private:
    bench::BenchInstance in_;
};

Answer Expect(Engine& engine, const char* xql, int64_t rows, const char* first) {
    Answer a = engine.Query(xql);
    if (a.Rows != rows || (first != nullptr && a.First != first))
        Wrong(std::string(xql) + ": " + std::to_string(a.Rows) + " rows, first '" + a.First + "'; expected " +
              std::to_string(rows) + (first != nullptr ? std::string(", '") + first + "'" : std::string()));
    return a;
}

// --- The table: one line per shape and size: each side's median, the ratio of each engine
// side (the first ones) to each peer, and each side's growth from the shape's size before, per
// the given factor of the size.
class Table {
public:
    void Line(const std::string& shape, const std::string& sizeText, double size, double per, size_t engines,
              const std::vector<const char*>& names, const std::vector<double>& ms, const std::string& extra) {
        std::printf("%-32s %7s", shape.c_str(), sizeText.c_str());
        for (size_t s = 0; s < ms.size(); ++s) std::printf("  %s %9.2f ms", names[s], ms[s]);
        if (engines < ms.size()) std::printf("  ratio");
        for (size_t e = 0; e < engines; ++e)
            for (size_t p = engines; p < ms.size(); ++p) std::printf(" %s/%s %.2f", names[e], names[p], ms[e] / ms[p]);
    auto before = before_.find(shape);
        if (before != before_.end()) {
            std::printf("  growth per x%g:", per);
            const double exponent = std::log(per) / std::log(size / before->second.Size);
            for (size_t s = 0; s < ms.size(); ++s)
                std::printf(" %s x%.2f", names[s], std::pow(ms[s] / before->second.Ms[s], exponent));
        }
        std::printf("%s%s  [load %s]\n", extra.empty() ? "" : "  ", extra.c_str(), Load().c_str());
        std::fflush(stdout);
        before_[shape] = {size, ms};
    }

private:
    struct Before {
        double Size;
        std::vector<double> Ms;
    };
    std::map<std::string, Before> before_;
};

Table g_table;

std::vector<double> Medians(const bench::Runs& runs) {
    std::vector<double> out;
    for (const std::vector<double>& times : runs.Times) out.push_back(Median(times));
    return out;
}

// --- 1. Value joins: x/s holds n p elements with an id and n c elements whose b names one p each.
std::string JoinDocument(int64_t n) {
    std::string t = "<s>";
    char piece[48];
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(piece, sizeof piece, "<p id=\"%lld\"/>", static_cast<long long>(i));
        t += piece;
    }
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(piece, sizeof piece, "<c b=\"%lld\"/>", static_cast<long long>((i * 7919) % n));
        t += piece;
    }
    return t + "</s>";
}

struct JoinShape {
    const char* Name;
    const char* Query;  // over the table x; basex runs it with "x/" taken off, over the file
    bool Counts;        // one row per p holding its count of c
};

const JoinShape kJoins[] = {
    {"join, count per p (let)", "for $p in x/s/p let $a := count((for $t in x/s/c where $t/@b = $p/@id return $t)) return $a",
     true},
    {"join, two variables", "for $p in x/s/p, $t in x/s/c where $t/@b = $p/@id return $t/@b", false},
};

struct BasexTime {
    double Total = -1, Evaluating = -1;
    int64_t Hits = -1;
};

// The second of two runs of basex over the file, each a process of its own: the first pays
// the JVM's start.
BasexTime Basex(const std::string& folder, const std::string& query) {
    const std::string file = folder + "/query.xq";
    std::ofstream(file) << query;
    const std::string command = "basex -V -i " + folder + "/join.xml " + file + " 2>/dev/null";
    BasexTime time;
    for (int run = 0; run < 2; ++run) {
        std::FILE* out = popen(command.c_str(), "r");
        if (out == nullptr) return time;
        char line[512];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            std::sscanf(line, "Total Time: %lf", &time.Total);
            std::sscanf(line, "Evaluating: %lf", &time.Evaluating);
            long long hits = 0;
            if (std::sscanf(line, "Hit(s): %lld", &hits) == 1) time.Hits = hits;
        }
        pclose(out);
    }
    return time;
}

bool BasexInstalled() { return g_basex && std::system("command -v basex >/dev/null 2>&1") == 0; }

void JoinShapes(Engine& engine, const std::vector<int64_t>& sizes) {
    const bool basex = BasexInstalled();
    if (!basex) std::printf("(the joins run without basex: not installed, or --no-basex)\n");
    char folderName[] = "/tmp/xdocs_bench.XXXXXX";
    const std::string folder = basex && mkdtemp(folderName) != nullptr ? folderName : "";
    for (int64_t n : sizes) {
        const std::string text = JoinDocument(n);
        engine.Load("x", text);
        if (!folder.empty()) std::ofstream(folder + "/join.xml") << text;
        for (const JoinShape& shape : kJoins) {
            if (!Wanted(shape.Name)) continue;
            auto run = [&] {
                const Answer a = engine.Query(shape.Query);
                if (a.Rows != n || (shape.Counts && a.Sum != n))
                    Wrong(std::string(shape.Name) + ": " + std::to_string(a.Rows) + " rows, sum " + std::to_string(a.Sum));
                return a.Rows;
            };
            run();
            const std::vector<double> ms = Medians(bench::Alternate(g_reps, {{"qarn", nullptr, run}}));
            std::string extra;
            if (!folder.empty()) {
                std::string query = shape.Query;
                for (size_t at; (at = query.find("x/s/")) != std::string::npos;) query.erase(at, 2);
                const BasexTime b = Basex(folder, query);
                char line[160];
                std::snprintf(line, sizeof line, "basex (2nd run) total %.2f ms, evaluating %.2f ms; ratio qarn/total %.2f, qarn/evaluating %.2f%s",
                              b.Total, b.Evaluating, ms[0] / b.Total, ms[0] / b.Evaluating,
                              b.Hits == n ? "" : " BASEX HITS DIFFER");
                extra = line;
            }
            g_table.Line(shape.Name, std::to_string(n), static_cast<double>(n), 2, 1, {"qarn"}, ms, extra);
        }
    }
    if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    engine->ExecXql("DROP TABLE x");
}

// --- The library d/lib of N books (orders_document.h), in the engine and in libxml2's tree.
struct Library {
    Engine& Q;
    xmlDocPtr Doc;
    int64_t N;
};

std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

// libxml2's XPath over its tree: the nodes found, or null.
xmlXPathObjectPtr XPath(xmlDocPtr doc, const char* path) {
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path, context);
    xmlXPathFreeContext(context);
    return found;
}

int64_t XPathCount(xmlDocPtr doc, const char* path) {
    xmlXPathObjectPtr found = XPath(doc, path);
    const int64_t count = found != nullptr && found->nodesetval != nullptr ? found->nodesetval->nodeNr : -1;
    xmlXPathFreeObject(found);
    return count;
}

// --- 3 and 5. A point query, WHERE form and step-predicate form, beside libxml2's XPath.
struct PointShape {
    const char* Name;
    const char* Where;
    const char* Step;
    const char* XPath;
};

const PointShape kPoints[] = {
    {"point query on @id", "for $b in d/lib/book where $b/@id = 7 return $b/title/text()",
     "for $b in d/lib/book[@id = 7] return $b/title/text()", "/lib/book[@id='7']/title/text()"},
    {"point query on a child's text", "for $b in d/lib/book where $b/title = 'Title 7' return $b/title/text()",
     "for $b in d/lib/book[title = 'Title 7'] return $b/title/text()", "/lib/book[title='Title 7']/title/text()"},
};

void PointShapes(Library& lib) {
    for (const PointShape& shape : kPoints) {
        if (!Wanted(shape.Name)) continue;
        auto engineSide = [&](const char* name, const char* xql) {
            Expect(lib.Q, xql, 1, "Title 7");
            return Side{name, nullptr, [&lib, xql] { return Expect(lib.Q, xql, 1, "Title 7").Rows; }};
        };
        if (XPathCount(lib.Doc, shape.XPath) != 1) Wrong(shape.XPath);
        const std::vector<double> ms =
            Medians(bench::Alternate(g_reps, {engineSide("where", shape.Where), engineSide("step", shape.Step),
                                              {"libxml2", nullptr, [&] { return XPathCount(lib.Doc, shape.XPath); }}}));
        char extra[96];
        std::snprintf(extra, sizeof extra, "step / where %.2f; ns per book: where %.1f, libxml2 %.1f", ms[1] / ms[0],
                      ms[0] * 1e6 / static_cast<double>(lib.N), ms[2] * 1e6 / static_cast<double>(lib.N));
        g_table.Line(shape.Name, Books(lib.N), static_cast<double>(lib.N), 10, 2, {"where", "step", "libxml2"}, ms, extra);
    }
}

// --- 2. A change of book 7, undone (untimed) before the next repetition on both sides.
struct ChangeShape {
    const char* Name;
    const char* Change;
    const char* Check;      // after the change: one row, this text
    const char* Changed;
    const char* Undo;
    void (*Peer)(xmlNodePtr book);
    void (*PeerUndo)(xmlNodePtr book);
};

xmlNodePtr Child(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0) return c;
    return nullptr;
}

// The XML text parsed in the book's context; its first node, or null.
xmlNodePtr Parsed(xmlNodePtr book, const char* text) {
    xmlNodePtr list = nullptr;
    if (xmlParseInNodeContext(book, text, static_cast<int>(std::strlen(text)), 0, &list) != XML_ERR_OK) return nullptr;
    return list;
}

void ReplaceTitle(xmlNodePtr book, const char* text) {
    xmlNodePtr title = Child(book, "title");
    xmlNodePtr fresh = Parsed(book, text);
    if (title == nullptr || fresh == nullptr) Wrong("libxml2: replace title");
    xmlFreeNode(xmlReplaceNode(title, fresh));
}

void SetTitleText(xmlNodePtr book, const char* text) {
    xmlNodePtr title = Child(book, "title");
    if (title == nullptr || title->children == nullptr) Wrong("libxml2: replace title text");
    xmlNodeSetContent(title->children, BAD_CAST text);
}

void Rename(xmlNodePtr book, const char* from, const char* to) {
    xmlNodePtr node = Child(book, from);
    if (node == nullptr) Wrong("libxml2: rename");
    xmlNodeSetName(node, BAD_CAST to);
}

const ChangeShape kChanges[] = {
    {"replace a title", "for $b in d/lib/book where $b/@id = 7 replace $b/title with '<title>Y</title>'",
     "for $b in d/lib/book where $b/@id = 7 return $b/title/text()", "Y",
     "for $b in d/lib/book where $b/@id = 7 replace $b/title with '<title>Title 7</title>'",
     [](xmlNodePtr b) { ReplaceTitle(b, "<title>Y</title>"); },
     [](xmlNodePtr b) { ReplaceTitle(b, "<title>Title 7</title>"); }},
    {"replace a title's text", "for $b in d/lib/book where $b/@id = 7 replace $b/title/text() with 'Y'",
     "for $b in d/lib/book where $b/@id = 7 return $b/title/text()", "Y",
     "for $b in d/lib/book where $b/@id = 7 replace $b/title/text() with 'Title 7'",
     [](xmlNodePtr b) { SetTitleText(b, "Y"); }, [](xmlNodePtr b) { SetTitleText(b, "Title 7"); }},
    {"rename a price", "for $b in d/lib/book where $b/@id = 7 rename $b/price to 'cost'",
     "for $b in d/lib/book where $b/@id = 7 return $b/cost/text()", "7",
     "for $b in d/lib/book where $b/@id = 7 rename $b/cost to 'price'",
     [](xmlNodePtr b) { Rename(b, "price", "cost"); }, [](xmlNodePtr b) { Rename(b, "cost", "price"); }},
    {"insert a note", "for $b in d/lib/book where $b/@id = 7 insert '<note>n</note>' into $b",
     "for $b in d/lib/book where $b/@id = 7 return $b/note/text()", "n",
     "for $b in d/lib/book where $b/@id = 7 delete $b/note",
     [](xmlNodePtr b) {
         xmlNodePtr note = Parsed(b, "<note>n</note>");
         if (note == nullptr || xmlAddChild(b, note) == nullptr) Wrong("libxml2: insert");
     },
     [](xmlNodePtr b) {
         xmlNodePtr note = Child(b, "note");
         if (note == nullptr) Wrong("libxml2: insert undone");
         xmlUnlinkNode(note);
         xmlFreeNode(note);
     }},
};

const char kBook7[] = "for $b in d/lib/book where $b/@id = 7 return $b/title/text()";
const char kAllTitles[] = "for $b in d/lib/book return $b/title/text()";

// libxml2's side: the book found by XPath, then changed.
int64_t PeerChange(xmlDocPtr doc, void (*change)(xmlNodePtr)) {
    xmlXPathObjectPtr found = XPath(doc, "/lib/book[@id='7']");
    if (found == nullptr || found->nodesetval == nullptr || found->nodesetval->nodeNr != 1) Wrong("libxml2: book 7");
    change(found->nodesetval->nodeTab[0]);
    xmlXPathFreeObject(found);
    return 1;
}

void ChangeShapes(Library& lib) {
    for (const ChangeShape& shape : kChanges) {
        if (!Wanted(shape.Name)) continue;
        bool engineChanged = false, peerChanged = false;
        int64_t firstCount = -1;
        auto engineUndo = [&] {
            if (!engineChanged) return;
            Expect(lib.Q, shape.Check, 1, shape.Changed);
            lib.Q.Change(shape.Undo);
            Expect(lib.Q, kBook7, 1, "Title 7");
            Expect(lib.Q, kAllTitles, lib.N, "Title 0");
            engineChanged = false;
        };
        auto peerUndo = [&] {
            if (peerChanged) PeerChange(lib.Doc, shape.PeerUndo);
            peerChanged = false;
        };
        const std::vector<double> ms = Medians(bench::Alternate(
            g_reps, {{"qarn", engineUndo,
                      [&] {
                          const int64_t changed = lib.Q.Change(shape.Change);
                          engineChanged = true;
                          if (changed <= 0 || (firstCount >= 0 && changed != firstCount))
                              Wrong(std::string(shape.Change) + ": changed " + std::to_string(changed));
                          firstCount = changed;
                          return changed;
                      }},
                     // The statement's FOR and WHERE alone: what the change adds is the rest.
                     {"query", nullptr,
                      [&] {
                          const Answer a = lib.Q.Query(kBook7);
                          if (a.Rows != 1) Wrong(std::string(kBook7) + ": " + std::to_string(a.Rows) + " rows");
                          return a.Rows;
                      }},
                     {"libxml2", peerUndo, [&] {
                          peerChanged = true;
                          return PeerChange(lib.Doc, shape.Peer);
                      }}}));
        engineUndo();
        peerUndo();
        g_table.Line(shape.Name, Books(lib.N), static_cast<double>(lib.N), 10, 1, {"qarn", "libxml2"}, {ms[0], ms[2]},
                     "rows changed " + std::to_string(firstCount));
        // The change alone: the statement less its query (medians of each; at least 1 us).
        g_table.Line(std::string(shape.Name) + ", the change alone", Books(lib.N), static_cast<double>(lib.N), 10, 1,
                     {"qarn - query"}, {std::max(ms[0] - ms[1], 0.001)}, "query " + Milliseconds(ms[1]));
    }
}

void LibraryShapes(Engine& engine, const std::vector<int64_t>& sizes) {
    for (int64_t n : sizes) {
        const std::string text = bench::LibraryDocument(n, false);
        engine.Load("d", text);
        Library lib{engine, bench::LibxmlRead(text), n};
        if (lib.Doc == nullptr) Wrong("libxml2: the library does not parse");
        Expect(engine, kAllTitles, n, "Title 0");
        PointShapes(lib);
        ChangeShapes(lib);
        xmlFreeDoc(lib.Doc);
        engine->ExecXql("DROP TABLE d");
    }
}

// What a side's repetitions cost besides their time: the thread's processor time and its page
// faults, which a busy machine changes far less than the time.
class RunCosts {
public:
    explicit RunCosts(size_t sides) : cpu_(sides), faults_(sides) {}
    // The run, its costs noted for the side.
    std::function<int64_t()> Counted(size_t side, std::function<int64_t()> run) {
        return [this, side, run] {
            const double cpu = bench::ThreadMilliseconds();
            const long faults = Faults();
            const int64_t result = run();
            cpu_[side].push_back(bench::ThreadMilliseconds() - cpu);
            faults_[side].push_back(static_cast<double>(Faults() - faults));
            return result;
        };
    }
    double CpuMs(size_t side) const { return Median(cpu_[side]); }
    double PageFaults(size_t side) const { return Median(faults_[side]); }

private:
    static long Faults() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }
    std::vector<std::vector<double>> cpu_, faults_;
};

// --- 4. Import of the orders document (orders_document.h) into a new table: in fresh memory
// (the instance reopened) and after the table before was dropped (the heap's pages in place),
// beside Expat with empty handlers and libxml2's tree build of the same bytes.
void ImportShapes(Engine& engine, const std::vector<int64_t>& sizesMb) {
    if (!Wanted("import")) return;
    for (int64_t mb : sizesMb) {
        const std::string text = bench::OrdersDocument(static_cast<size_t>(mb) << 20);
        const int64_t elements = bench::ExpatParse(text);
        int64_t rows = -1;
        auto import = [&] {
            const int64_t got = engine->ImportFromMemoryX("orders", text.c_str());
            if (got <= 0 || (rows >= 0 && got != rows)) Wrong("the import: " + std::to_string(got) + " rows");
            rows = got;
            return got;
        };
        RunCosts costs(3);
        xmlDocPtr doc = nullptr;
        auto freeDoc = [&] {
            if (doc != nullptr) xmlFreeDoc(doc);
            doc = nullptr;
        };
        const std::vector<double> ms = Medians(bench::Alternate(
            g_reps, {{"fresh",
                      [&] {
                          engine.Reopen();
                          engine.Change("CREATE TABLE orders");
                      },
                      costs.Counted(0, import)},
                     {"reused",
                      [&] {
                          engine.Change("DROP TABLE orders");
                          engine.Change("CREATE TABLE orders");
                      },
                      costs.Counted(1, import)},
                     {"expat", nullptr, costs.Counted(2, [&] {
                          if (bench::ExpatParse(text) != elements) Wrong("expat");
                          return elements;
                      })},
                     {"libxml2", freeDoc, [&] {
                          doc = bench::LibxmlRead(text);
                          if (doc == nullptr) Wrong("libxml2: the orders do not parse");
                          return int64_t{1};
                      }}}));
        freeDoc();
        engine.Reopen();
        char extra[320];
        const double m = static_cast<double>(mb);
        std::snprintf(extra, sizeof extra,
                      "ms per MB: fresh %.1f, reused %.1f, expat %.1f, libxml2 %.1f; processor ms per MB: fresh %.1f, "
                      "reused %.1f, expat %.1f (fresh/expat %.2f); page faults per MB: fresh %.0f, reused %.0f, expat %.0f",
                      ms[0] / m, ms[1] / m, ms[2] / m, ms[3] / m, costs.CpuMs(0) / m, costs.CpuMs(1) / m,
                      costs.CpuMs(2) / m, costs.CpuMs(0) / costs.CpuMs(2), costs.PageFaults(0) / m,
                      costs.PageFaults(1) / m, costs.PageFaults(2) / m);
        g_table.Line("import", std::to_string(mb) + " MB", m, 10, 2, {"fresh", "reused", "expat", "libxml2"}, ms, extra);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int64_t> joinSizes = {500, 2000}, sizes = {20000, 200000}, mbs = {1, 10, 50};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--reps=", 7) == 0) g_reps = std::atoi(a + 7);
        else if (std::strncmp(a, "--join-sizes=", 13) == 0) joinSizes = bench::Numbers(a + 13);
        else if (std::strncmp(a, "--sizes=", 8) == 0) sizes = bench::Numbers(a + 8);
        else if (std::strncmp(a, "--mb=", 5) == 0) mbs = bench::Numbers(a + 5);
        else if (std::strcmp(a, "--no-basex") == 0) g_basex = false;
        else g_filters.push_back(a);
    }
    if (g_reps < 1) g_reps = 1;
    std::printf("medians of %d, repetitions alternating; ratio = engine / peer; load at start [%s]\n", g_reps,
                Load().c_str());
    xmlInitParser();
    Engine engine;
    JoinShapes(engine, joinSizes);
    LibraryShapes(engine, sizes);
    ImportShapes(engine, mbs);
    xmlCleanupParser();
    return 0;
}
