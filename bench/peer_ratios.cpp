// The engine beside its peers in one process: SQLite's in-memory database for the SQL shapes,
// raw Expat and libxml2 for loading XML text, libxml2's XPath for a node filter. Every shape
// is measured at several sizes; the engines' repetitions alternate (engine, peer, engine,
// peer, ...) so that a change of the machine's load falls on both, and the table gives the
// median of each with the ratio engine / peer (above 1: the engine is slower). Each pair of
// runs is checked to give the same count of rows, so a faster wrong answer shows.
//
//   peer_ratios [--reps=N] [--sizes=10000,100000,1000000] [--mb=1,10,50] [--only=SIDE]
//               [shape-substring ...]
//
// --only=qarn (or a peer's name) runs that side alone, for a profiler.
// Run it pinned to two cores (taskset -c 0,1); the machine's load average is printed with
// every shape, since the figures mean little without it.
#include <libxml/xpath.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_instance.h"
#include "orders_document.h"
#include "side_by_side.h"
#include "xml_peers.h"
#include "sqlite_peer.h"

namespace {

using namespace qarn;
using bench::Load;
using bench::Numbers;

// --- The engine: one instance, opened once; a shape may reopen it for fresh memory.
class Engine {
public:
    Engine() : in_(".peers") {}
    void Reopen() { in_.Reopen(); }
    Instance* operator->() const { return in_.Get(); }
    void Sql(const char* sql) {
        if (in_->ExecSql(sql) != 1) std::fprintf(stderr, "engine: %s: error %d\n", sql, in_->ErrorNumber);
    }
    // Runs a query and walks its cursor, reading column 1 of every row; the row count, or -1.
    int64_t Rows(const char* sql) {
        if (in_->ExecSql(sql) != 1) return -1;
        int64_t rows = 0, sum = 0;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            sum += in_->GetIntVal64(1);
            ++rows;
        }
        in_->CloseCursor();
        sink_ += sum;
        return rows;
    }

private:
    bench::BenchInstance in_;
    int64_t sink_ = 0;
};

// --- SQLite: one in-memory database.
using Sqlite = bench::SqlitePeer;

// --- Measuring.
using bench::Side;
bench::Measuring g_measuring;
void Measure(const char* shape, const std::string& size, std::vector<Side> sides) {
    g_measuring.Measure(shape, size, std::move(sides));
}

bench::ShapeFilter g_shapes;
bool Wanted(const char* shape) { return g_shapes.Wanted(shape); }

using bench::Rows;

// --- The SQL data: t {id, k, v, g, h, name} of n rows, with k a permutation of the ids (so
// joins on k meet one row each), v = id mod 10, g = id mod 100000, h = id mod 100; d {id, k,
// w} of n rows with an index on k, w = v for even ids; e a copy of d without index.
int64_t Scatter(int64_t i, int64_t n) { return (i * 7919) % n; }  // n is never a multiple of 7919

std::string TableText(int64_t n, bool withName) {
    std::string text;
    text.reserve(static_cast<size_t>(n) * 40);
    char line[96];
    for (int64_t i = 0; i < n; ++i) {
        if (withName)
            std::snprintf(line, sizeof line, "%lld\t%lld\t%lld\t%lld\t%lld\tname %lld\r\n", (long long)i,
                          (long long)Scatter(i, n), (long long)(i % 10), (long long)(i % 100000),
                          (long long)(i % 100), (long long)((i * 31) % n));
        else
            std::snprintf(line, sizeof line, "%lld\t%lld\t%lld\r\n", (long long)i, (long long)Scatter(i, n),
                          (long long)(i % 2 == 0 ? i % 10 : 10 + i % 10));
        text += line;
    }
    return text;
}

void SqliteFill(Sqlite& db, const char* table, int64_t n, bool withName) {
    sqlite3_stmt* insert = nullptr;
    db.Sql("BEGIN");
    std::string sql = std::string("INSERT INTO ") + table +
                      (withName ? " VALUES (?1, ?2, ?3, ?4, ?5, ?6)" : " VALUES (?1, ?2, ?3)");
    sqlite3_prepare_v2(db.Get(), sql.c_str(), -1, &insert, nullptr);
    char name[32];
    for (int64_t i = 0; i < n; ++i) {
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_int64(insert, 2, Scatter(i, n));
        if (withName) {
            sqlite3_bind_int64(insert, 3, i % 10);
            sqlite3_bind_int64(insert, 4, i % 100000);
            sqlite3_bind_int64(insert, 5, i % 100);
            int length = std::snprintf(name, sizeof name, "name %lld", (long long)((i * 31) % n));
            sqlite3_bind_text(insert, 6, name, length, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(insert, 3, i % 2 == 0 ? i % 10 : 10 + i % 10);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Sql("COMMIT");
}

const char kCreateT[] = "CREATE TABLE t (id INT, k INT, v INT, g INT, h INT, name VARCHAR(24))";
const char kCreateD[] = "CREATE TABLE d (id INT, k INT, w INT)";
const char kCreateE[] = "CREATE TABLE e (id INT, k INT, w INT)";
const char kSqliteT[] = "CREATE TABLE t (id INTEGER, k INTEGER, v INTEGER, g INTEGER, h INTEGER, name TEXT)";
const char kSqliteD[] = "CREATE TABLE d (id INTEGER, k INTEGER, w INTEGER)";
const char kSqliteE[] = "CREATE TABLE e (id INTEGER, k INTEGER, w INTEGER)";

struct SqlPair {
    Engine& Q;
    Sqlite& S;
};

void Fill(SqlPair& p, int64_t n) {
    p.Q.Sql(kCreateT);
    p.Q.Sql(kCreateD);
    p.Q.Sql(kCreateE);
    p.Q->ImportFromMemory("t", TableText(n, true).c_str(), 0, 0);
    const std::string d = TableText(n, false);
    p.Q->ImportFromMemory("d", d.c_str(), 0, 0);
    p.Q->ImportFromMemory("e", d.c_str(), 0, 0);
    p.Q.Sql("CREATE UNIQUE INDEX ON t (id)");
    p.Q.Sql("CREATE INDEX ON d (k)");
    p.S.Sql(kSqliteT);
    p.S.Sql(kSqliteD);
    p.S.Sql(kSqliteE);
    SqliteFill(p.S, "t", n, true);
    SqliteFill(p.S, "d", n, false);
    SqliteFill(p.S, "e", n, false);
    p.S.Sql("CREATE UNIQUE INDEX t_id ON t (id)");
    p.S.Sql("CREATE INDEX d_k ON d (k)");
}

void Empty(SqlPair& p) {
    // A cursor left open by the last shape holds its table's lock, and a DROP is refused then.
    p.Q->CloseCursor();
    for (const char* table : {"t", "d", "e", "b"}) {
        std::string drop = std::string("DROP TABLE ") + table;
        p.Q->ExecSql(drop.c_str());
        p.S.Sql((std::string("DROP TABLE IF EXISTS ") + table).c_str());
    }
}

// Both engines run the same query text.
void Query(SqlPair& p, const char* shape, int64_t n, const char* sql) {
    if (!Wanted(shape)) return;
    Measure(shape, Rows(n), {{"qarn", nullptr, [&] { return p.Q.Rows(sql); }},
                             {"sqlite", nullptr, [&] { return p.S.Rows(sql); }}});
}

void SqlShapes(Engine& engine, int64_t n) {
    Sqlite sqlite;
    SqlPair p{engine, sqlite};
    Fill(p, n);

    Query(p, "join d.k = t.k, index on d.k", n, "SELECT t.id, d.id FROM t, d WHERE d.k = t.k");
    Query(p, "join t.k = d.k, index on d.k", n, "SELECT t.id, d.id FROM t, d WHERE t.k = d.k");
    Query(p, "join e.k = t.k, no index", n, "SELECT t.id, e.id FROM t, e WHERE e.k = t.k");
    Query(p, "correlated scalar subselect", n,
          "SELECT t.id FROM t WHERE t.v = (SELECT d.w FROM d WHERE d.k = t.k)");
    Query(p, "GROUP BY, up to 100k groups", n, "SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g");
    Query(p, "GROUP BY, 100 groups", n, "SELECT h, COUNT(*), SUM(v) FROM t GROUP BY h");
    Query(p, "ORDER BY v, name", n, "SELECT id, name FROM t ORDER BY v, name");
    Query(p, "filtered scan, 10% kept", n, "SELECT id FROM t WHERE v = 3");

    // Lookups of scattered ids, each reading the row's v; SQLite's prepared statement is the
    // measure, its statement text beside it.
    constexpr int kLookups = 100000;
    char value[24], sql[64];
    sqlite3_stmt* lookup = nullptr;
    sqlite3_prepare_v2(sqlite.Get(), "SELECT v FROM t WHERE id = ?", -1, &lookup, nullptr);
    Side sqlitePrepared{"sqlite prepared", nullptr, [&] {
                            int64_t found = 0;
                            for (int i = 0; i < kLookups; ++i) {
                                sqlite3_bind_int64(lookup, 1, Scatter(i, n));
                                if (sqlite3_step(lookup) == SQLITE_ROW) found += sqlite3_column_int64(lookup, 0) >= 0;
                                sqlite3_reset(lookup);
                            }
                            return found;
                        }};
    Side sqliteText{"sqlite text", nullptr, [&] {
                        int64_t found = 0;
                        for (int i = 0; i < kLookups; ++i) {
                            std::snprintf(sql, sizeof sql, "SELECT v FROM t WHERE id = %lld", (long long)Scatter(i, n));
                            sqlite3_stmt* q = nullptr;
                            sqlite3_prepare_v2(sqlite.Get(), sql, -1, &q, nullptr);
                            if (sqlite3_step(q) == SQLITE_ROW) found += sqlite3_column_int64(q, 0) >= 0;
                            sqlite3_finalize(q);
                        }
                        return found;
                    }};
    if (Wanted("unique-key lookup, statement text")) {
        Measure("unique-key lookup, statement text", Rows(n),
                {{"qarn", nullptr, [&] {
                      int64_t found = 0;
                      for (int i = 0; i < kLookups; ++i) {
                          std::snprintf(sql, sizeof sql, "SELECT v FROM t WHERE id = %lld", (long long)Scatter(i, n));
                          if (engine->ExecSql(sql) == 1 && engine->First() != 0) found += engine->GetIntVal64(1) >= 0;
                      }
                      return found;
                  }},
                 sqlitePrepared, sqliteText});
    }
    if (Wanted("unique-key lookup, prepared")) {
        Measure("unique-key lookup, prepared", Rows(n),
                {{"qarn", [&] { engine->Prepare("SELECT v FROM t WHERE id = ?"); },
                  [&] {
                      int64_t found = 0;
                      for (int i = 0; i < kLookups; ++i) {
                          std::snprintf(value, sizeof value, "%lld", (long long)Scatter(i, n));
                          if (engine->ExecPrepared(value) == 1 && engine->First() != 0)
                              found += engine->GetIntVal64(1) >= 0;
                      }
                      return found;
                  }},
                 sqlitePrepared});
    }
    sqlite3_finalize(lookup);
    // Each repetition changes or removes another tenth of the rows.
    auto change = [&](const char* shape, const char* format) {
        if (!Wanted(shape)) return;
        int qRep = 0, sRep = 0;
        char q[80], s[80];
        Measure(shape, Rows(n),
                {{"qarn", nullptr, [&] {
                      std::snprintf(q, sizeof q, format, qRep++ % 10);
                      engine->ExecSql(q);
                      return static_cast<int64_t>(engine->AffectedRowCount);
                  }},
                 {"sqlite", nullptr, [&] {
                      std::snprintf(s, sizeof s, format, sRep++ % 10);
                      sqlite.Sql(s);
                      return static_cast<int64_t>(sqlite3_changes(sqlite.Get()));
                  }}});
    };
    change("UPDATE 10%", "UPDATE t SET g = g + 1 WHERE v = %d");
    change("DELETE 10%", "DELETE FROM d WHERE w = %d");

    // Loading into a fresh table b {id unique, v, name}.
    const char kCreateB[] = "CREATE TABLE b (id INT, v INT, name VARCHAR(20))";
    const char kSqliteB[] = "CREATE TABLE b (id INTEGER, v INTEGER, name TEXT)";
    auto freshQ = [&] {
        engine->ExecSql("DROP TABLE b");
        engine.Sql(kCreateB);
        engine.Sql("CREATE UNIQUE INDEX ON b (id)");
    };
    auto freshS = [&] {
        sqlite.Sql("DROP TABLE IF EXISTS b");
        sqlite.Sql(kSqliteB);
        sqlite.Sql("CREATE UNIQUE INDEX b_id ON b (id)");
    };
    auto countB = [&](bool qarn) { return qarn ? engine.Rows("SELECT id FROM b") : sqlite.Rows("SELECT id FROM b"); };
    // SQLite's prepared inserts in one transaction are the measure of both loads.
    Side sqliteInserts{"sqlite prepared", freshS, [&] {
                           sqlite3_stmt* insert = nullptr;
                           sqlite.Sql("BEGIN");
                           sqlite3_prepare_v2(sqlite.Get(), "INSERT INTO b VALUES (?, ?, ?)", -1, &insert, nullptr);
                           char name[32];
                           for (int64_t i = 0; i < n; ++i) {
                               int length = std::snprintf(name, sizeof name, "name %lld", (long long)i);
                               sqlite3_bind_int64(insert, 1, i);
                               sqlite3_bind_int64(insert, 2, i % 10);
                               sqlite3_bind_text(insert, 3, name, length, SQLITE_TRANSIENT);
                               sqlite3_step(insert);
                               sqlite3_reset(insert);
                           }
                           sqlite3_finalize(insert);
                           sqlite.Sql("COMMIT");
                           return countB(false);
                       }};
    if (Wanted("INSERT statements as text")) {
        std::vector<std::string> texts(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            char text[96];
            std::snprintf(text, sizeof text, "INSERT INTO b VALUES (%lld, %lld, 'name %lld')", (long long)i,
                          (long long)(i % 10), (long long)i);
            texts[static_cast<size_t>(i)] = text;
        }
        Measure("INSERT statements as text", Rows(n),
                {{"qarn", freshQ, [&] {
                      for (const std::string& text : texts) engine->ExecSql(text.c_str());
                      return countB(true);
                  }},
                 sqliteInserts,
                 {"sqlite text", freshS, [&] {
                      for (const std::string& text : texts) sqlite3_exec(sqlite.Get(), text.c_str(), nullptr, nullptr, nullptr);
                      return countB(false);
                  }}});
    }
    if (Wanted("delimited import / prepared inserts")) {
        std::string text;
        char line[64];
        for (int64_t i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%lld\t%lld\tname %lld\r\n", (long long)i, (long long)(i % 10), (long long)i);
            text += line;
        }
        Measure("delimited import / prepared inserts", Rows(n),
                {{"qarn", freshQ, [&] {
                      engine->ImportFromMemory("b", text.c_str(), 0, 0);
                      return countB(true);
                  }},
                 sqliteInserts});
    }
    Empty(p);
}

// --- Changes of many rows through a non-unique index on a column of two values: c {id, g}
// of n rows, g = id mod 2, local or SHARED, made afresh before each repetition. Every row's
// chain node lies on one of two chains of n / 2.
void IndexedChangeShapes(Engine& engine, int64_t n, bool shared) {
    // The rows, their copies for a rollback and their keys in the shared region.
    if (shared) {
        engine->Close();
        engine->SetMaxSHMemory(0x60000000u);
        engine->Open();
    }
    Sqlite sqlite;
    std::string text;
    char line[48];
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%lld\t%lld\r\n", (long long)i, (long long)(i % 2));
        text += line;
    }
    auto freshQ = [&] {
        engine->ExecSql("DROP TABLE c");
        engine.Sql(shared ? "CREATE TABLE SHARED c (id INT, g INT)" : "CREATE TABLE c (id INT, g INT)");
        engine->ImportFromMemory("c", text.c_str(), 0, 0);
        engine.Sql("CREATE INDEX ON c (g)");
    };
    auto freshS = [&] {
        sqlite.Sql("DROP TABLE IF EXISTS c");
        sqlite.Sql("CREATE TABLE c (id INTEGER, g INTEGER)");
        sqlite3_stmt* insert = nullptr;
        sqlite.Sql("BEGIN");
        sqlite3_prepare_v2(sqlite.Get(), "INSERT INTO c VALUES (?1, ?2)", -1, &insert, nullptr);
        for (int64_t i = 0; i < n; ++i) {
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_int64(insert, 2, i % 2);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite.Sql("COMMIT");
        sqlite.Sql("CREATE INDEX c_g ON c (g)");
    };
    // One statement on each side, with the engine's transaction around it when asked; the
    // count is the rows it changed.
    auto change = [&](const char* shape, const char* engineSql, const char* sqliteSql, bool rollback) {
        std::string name = std::string(shape) + (shared ? ", shared" : ", local");
        if (!Wanted(name.c_str())) return;
        Measure(name.c_str(), Rows(n),
                {{"qarn", freshQ, [&] {
                      if (rollback) engine->BeginTransaction();
                      const int32_t ok = engine->ExecSql(engineSql);
                      const int64_t changed = engine->AffectedRowCount;
                      if (ok != 1) std::fprintf(stderr, "engine: %s: error %d\n", engineSql, engine->ErrorNumber);
                      engine->CloseCursor();
                      if (rollback) engine->Rollback();
                      return ok == 1 ? changed : -1;
                  }},
                 {"sqlite", freshS, [&] {
                      if (rollback) sqlite.Sql("BEGIN");
                      sqlite.Sql(sqliteSql);
                      const int64_t changed = sqlite3_changes(sqlite.Get());
                      if (rollback) sqlite.Sql("ROLLBACK");
                      return changed;
                  }}});
    };
    const std::string half = "DELETE FROM c WHERE id < " + std::to_string(n / 2);
    change("DELETE all, 2-value index", "DELETE FROM c WHERE id >= 0", "DELETE FROM c WHERE id >= 0", false);
    change("DELETE oldest half, 2-value index", half.c_str(), half.c_str(), false);
    change("DELETE all + ROLLBACK, 2-value index", "DELETE FROM c WHERE id >= 0", "DELETE FROM c WHERE id >= 0", true);
    change("UPDATE the indexed column", "UPDATE c SET g = 1 - g", "UPDATE c SET g = 1 - g", false);
    change("UPDATE indexed column + ROLLBACK", "UPDATE c SET g = 1 - g", "UPDATE c SET g = 1 - g", true);
    // GRAB hands the rows to a cursor as it takes them out; its peer is the plain delete.
    change("GRAB all, 2-value index", "GRAB id FROM c WHERE id >= 0", "DELETE FROM c WHERE id >= 0", false);
    // A host that changes the rows one call each, on the cursor of a SELECT ... FOR UPDATE; the
    // peer changes them one prepared statement each, by rowid.
    auto rowByRow = [&](const char* shape, bool update, const char* sqliteSql) {
        std::string name = std::string(shape) + (shared ? ", shared" : ", local");
        if (!Wanted(name.c_str())) return;
        Measure(name.c_str(), Rows(n),
                {{"qarn", freshQ, [&] {
                      if (engine->ExecSql("SELECT id, g FROM c FOR UPDATE") != 1) return int64_t{-1};
                      int64_t changed = 0;
                      for (QARN_ROW row = engine->First(); row != 0; row = engine->Next()) {
                          if (update) engine->SetIntVal(2, 1 - engine->GetIntVal(2));
                          if ((update ? engine->Update() : engine->Delete()) != 1) break;
                          ++changed;
                      }
                      engine->CloseCursor();
                      return changed;
                  }},
                 {"sqlite", freshS, [&] {
                      sqlite3_stmt* statement = nullptr;
                      sqlite3_prepare_v2(sqlite.Get(), sqliteSql, -1, &statement, nullptr);
                      int64_t changed = 0;
                      for (int64_t i = 1; i <= n; ++i) {
                          sqlite3_bind_int64(statement, 1, i);
                          sqlite3_step(statement);
                          changed += sqlite3_changes(sqlite.Get());
                          sqlite3_reset(statement);
                      }
                      sqlite3_finalize(statement);
                      return changed;
                  }}});
    };
    rowByRow("cursor DELETE row by row, 2-value index", false, "DELETE FROM c WHERE rowid = ?1");
    rowByRow("cursor UPDATE of the indexed column row by row", true, "UPDATE c SET g = 1 - g WHERE rowid = ?1");
    engine->ExecSql("DROP TABLE c");
}

// --- XML.
using bench::ExpatParse;
using bench::OrdersDocument;

void XmlShapes(Engine& engine, const std::vector<int>& sizesMb) {
    xmlInitParser();
    const bool imports = Wanted("XML import, fresh memory") || Wanted("XML import, after a drop");
    for (int mb : imports ? sizesMb : std::vector<int>{}) {
        const std::string text = OrdersDocument(static_cast<size_t>(mb) << 20);
        const std::string size = std::to_string(mb) + " MB";
        xmlDocPtr doc = nullptr;
        Side expat{"expat", nullptr, [&] { return ExpatParse(text); }};
        Side libxml{"libxml2", [&] {
                        if (doc != nullptr) xmlFreeDoc(doc);
                        doc = nullptr;
                    },
                    [&]() -> int64_t {
                        doc = bench::LibxmlRead(text);
                        return doc != nullptr ? -4 : -1;  // parsed; no count to compare
                    }};
        if (Wanted("XML import, fresh memory")) {
            Measure("XML import, fresh memory", size,
                    {{"qarn",
                      [&] {
                          engine.Reopen();
                          engine->ExecXql("CREATE TABLE orders");
                      },
                      [&] { return engine->ImportFromMemoryX("orders", text.c_str()) > 0 ? -4 : -1; }},
                     expat, libxml});
        }
        if (Wanted("XML import, after a drop")) {
            engine.Reopen();
            engine->ExecXql("CREATE TABLE orders");
            engine->ImportFromMemoryX("orders", text.c_str());
            Measure("XML import, after a drop", size,
                    {{"qarn",
                      [&] {
                          engine->ExecXql("DROP TABLE orders");
                          engine->ExecXql("CREATE TABLE orders");
                      },
                      [&] { return engine->ImportFromMemoryX("orders", text.c_str()) > 0 ? -4 : -1; }},
                     expat, libxml});
        }
        if (doc != nullptr) xmlFreeDoc(doc);
        engine.Reopen();
    }

    // A FLWOR filter over a document of about 10 MB beside libxml2's XPath over the same text.
    if (Wanted("FLWOR filter vs XPath")) {
        const std::string lib = bench::LibraryDocument(INT64_MAX, true, size_t{10} << 20);
        engine->ExecXql("CREATE TABLE lib");
        engine->ImportFromMemoryX("lib", lib.c_str());
        xmlDocPtr doc = bench::LibxmlRead(lib);
        Measure("FLWOR filter vs XPath", "10 MB",
                {{"qarn", nullptr,
                  [&]() -> int64_t {
                      if (engine->ExecXql("for $b in lib/lib/book where $b/price/number() > 899 return $b/@id") != 1)
                          return -1;
                      int64_t rows = 0;
                      for (QARN_ROW row = engine->First(); row != 0; row = engine->Next()) ++rows;
                      engine->CloseCursor();
                      return rows;
                  }},
                 {"libxml2", nullptr, [&]() -> int64_t {
                      xmlXPathContextPtr context = xmlXPathNewContext(doc);
                      xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST "/lib/book[price > 899]/@id", context);
                      int64_t rows = found != nullptr && found->nodesetval != nullptr ? found->nodesetval->nodeNr : -1;
                      xmlXPathFreeObject(found);
                      xmlXPathFreeContext(context);
                      return rows;
                  }}});
        xmlFreeDoc(doc);
        engine->ExecXql("DROP TABLE lib");
    }
    xmlCleanupParser();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    std::vector<int> mbs = {1, 10, 50};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--reps=", 7) == 0) g_measuring.Reps = std::atoi(a + 7);
        else if (std::strncmp(a, "--only=", 7) == 0) g_measuring.Only = a + 7;
        else if (std::strncmp(a, "--sizes=", 8) == 0) sizes = Numbers(a + 8);
        else if (std::strncmp(a, "--mb=", 5) == 0) {
            mbs.clear();
            for (int64_t m : Numbers(a + 5)) mbs.push_back(static_cast<int>(m));
        } else g_shapes.Parts.push_back(a);
    }
    std::printf("medians of %d, repetitions alternating; ratio = engine / peer; load at start [%s]\n", g_measuring.Reps,
                Load().c_str());
    Engine engine;
    for (int64_t n : sizes) SqlShapes(engine, n);
    for (int64_t n : sizes)
        for (bool shared : {false, true}) IndexedChangeShapes(engine, n, shared);
    XmlShapes(engine, mbs);
    return 0;
}
