// The differential test of the SQL dialect against SQLite. Each round makes a random schema of
// two or three tables (INT, DOUBLE and VARCHAR columns with unique, plain and two-column
// indexes), fills it with rows full of NULLs and repeated values, and runs random queries on
// the engine, through its exported functions, and on SQLite, whose text spells out the
// dialect's own rules (query_generator.h); the answers must agree. Now and then an INSERT,
// UPDATE or DELETE changes the data in both, which must then hold the same rows.
//
//   sql_differential [queries [seed]]
//
// Without arguments 2000 queries of seed 1. Prints every disagreement (the first ones in full)
// and the counts; exits 0 when all queries agree.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "differential/query_generator.h"
#include "differential/result_rows.h"
#include "platform/object_names.h"
#include "qarn.h"

namespace qarn::differential {
namespace {

constexpr int kQueriesPerRound = 100;
constexpr int kDisagreementsShown = 10;
constexpr int32_t kDuplicateIndexValue = 10;

struct Run {
    QARN_HANDLE Engine = 0;
    sqlite3* Reference = nullptr;
    std::vector<Table> Tables;
    // The statements that made the round's data, in order: the engine's text, and SQLite's
    // where it differs.
    std::vector<std::pair<std::string, std::string>> Log;
    long Queries = 0, Agreed = 0, Disagreed = 0, WithRows = 0, Changes = 0;

    // The statements that made the round's data, for a disagreement's report.
    std::string Setup() const {
        std::string s;
        for (const auto& [engine, reference] : Log) {
            s += "  " + engine + "\n";
            if (reference != engine) s += "    SQLite: " + reference + "\n";
        }
        return s;
    }

    bool NewRound(QueryGenerator& generator) {
        for (const Table& t : Tables) QARN_ExecSql(Engine, ("DROP TABLE " + t.Name).c_str());
        if (Reference != nullptr) sqlite3_close(Reference);
        sqlite3_open(":memory:", &Reference);
        sqlite3_exec(Reference, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
        std::vector<Row> rows;
        generator.NewSchema(&Tables, &rows);
        Log.clear();
        for (const Table& t : Tables) {
            Log.emplace_back(t.Qarn, t.Sqlite);
            if (QARN_ExecSql(Engine, t.Qarn.c_str()) != 1) {
                std::printf("engine refused %s: error %d\n", t.Qarn.c_str(), QARN_GetLastErrorNumber(Engine));
                return false;
            }
            sqlite3_exec(Reference, t.Sqlite.c_str(), nullptr, nullptr, nullptr);
        }
        for (const Row& r : rows) {
            const std::string& name = Tables[static_cast<size_t>(r.Table)].Name;
            const std::string insert = "INSERT INTO " + name + " VALUES " + r.Values;
            if (QARN_ExecSql(Engine, insert.c_str()) != 1) {
                // A unique index refuses a repeat, NULL included; SQLite is not given it either.
                int32_t error = QARN_GetLastErrorNumber(Engine);
                if (error == kDuplicateIndexValue) continue;
                std::printf("engine refused %s: error %d\n", insert.c_str(), error);
                return false;
            }
            sqlite3_exec(Reference, insert.c_str(), nullptr, nullptr, nullptr);
            Log.emplace_back(insert, insert);
        }
        return true;
    }

    // A change made by both: as many rows changed, and the same rows afterwards.
    void CheckChange(const Query& change) {
        ++Changes;
        const Table& table = Tables[static_cast<size_t>(change.Changes)];
        std::string why;
        char* message = nullptr;
        if (QARN_ExecSql(Engine, change.Qarn.c_str()) != 1) {
            int32_t error = QARN_GetLastErrorNumber(Engine);
            if (error == kDuplicateIndexValue) return;  // an insert a unique index refuses
            why = "the engine failed with error " + std::to_string(error);
        } else if (sqlite3_exec(Reference, change.Sqlite.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            why = std::string("SQLite refused its text: ") + (message != nullptr ? message : "");
            sqlite3_free(message);
        } else if (QARN_AffectedRows(Engine) != sqlite3_changes(Reference)) {
            why = "the engine changed " + std::to_string(QARN_AffectedRows(Engine)) + " rows, SQLite " +
                  std::to_string(sqlite3_changes(Reference));
        }
        Log.emplace_back(change.Qarn, change.Sqlite);
        if (why.empty()) {
            Query all;
            all.Qarn = all.Sqlite = "SELECT * FROM " + table.Name;
            all.Columns = change.Columns;
            std::vector<ResultRow> engine, reference;
            std::string failed;
            if (QARN_ExecSql(Engine, all.Qarn.c_str()) != 1 || !ReadSqlite(Reference, all.Sqlite, &reference, &failed)) {
                why = "the table could not be read back";
            } else {
                engine = ReadCursor(Engine);
                QARN_CloseCursor(Engine);
                if (SameAnswer(all, engine, reference, &why)) return;
                why = "after the change " + why + ":\n  engine:\n" + RowsText(engine) + "  SQLite:\n" + RowsText(reference);
            }
        }
        ++Disagreed;
        std::printf("=== disagreement %ld: %s\n%s  SQLite: %s\n", Disagreed, why.c_str(), Setup().c_str(),
                    change.Sqlite.c_str());
    }

    void Check(const Query& query) {
        ++Queries;
        std::string why;
        std::vector<ResultRow> engine, reference;
        std::string message;
        if (!ReadSqlite(Reference, query.Sqlite, &reference, &message)) {
            why = "SQLite refused its text: " + message;
        } else if (QARN_ExecSql(Engine, query.Qarn.c_str()) != 1) {
            why = "the engine failed with error " + std::to_string(QARN_GetLastErrorNumber(Engine));
        } else {
            engine = ReadCursor(Engine);
            QARN_CloseCursor(Engine);
            if (!engine.empty()) ++WithRows;
            if (SameAnswer(query, engine, reference, &why)) {
                ++Agreed;
                return;
            }
        }
        if (++Disagreed > kDisagreementsShown) {
            std::printf("disagreement: %s\n  %s\n", why.c_str(), query.Qarn.c_str());
            return;
        }
        std::printf("=== disagreement %ld: %s\n%s  %s\n  SQLite: %s\n  engine:\n%s  SQLite:\n%s", Disagreed,
                    why.c_str(), Setup().c_str(), query.Qarn.c_str(), query.Sqlite.c_str(), RowsText(engine).c_str(),
                    RowsText(reference).c_str());
    }
};

int Main(int argc, char** argv) {
    long queries = 2000;
    uint64_t seed = 1;
    if (argc > 1) queries = std::strtol(argv[1], nullptr, 10);
    if (argc > 2) seed = std::strtoull(argv[2], nullptr, 10);
    const std::string suffix = ".df" + std::to_string(test::ProcessId());
    platform::SetObjectNameSuffix(suffix.c_str());
    Run run;
    run.Engine = QARN_Create();
    if (run.Engine == 0 || QARN_Open(run.Engine) != 1) {
        std::printf("the engine's database did not open\n");
        return 2;
    }
    QueryGenerator generator(seed);
    bool ok = true;
    while (ok && run.Queries < queries) {
        ok = run.NewRound(generator);
        for (int i = 0; ok && i < kQueriesPerRound && run.Queries < queries; ++i) {
            // Now and then the data change, by statements the queries' conditions choose rows for.
            if (i % 8 == 7) run.CheckChange(generator.NewChange());
            run.Check(generator.NewQuery());
        }
    }
    std::printf("%ld queries and %ld changes, seed %llu: %ld queries agree, %ld disagree; %ld of them gave rows\n",
                run.Queries, run.Changes, static_cast<unsigned long long>(seed), run.Agreed, run.Disagreed,
                run.WithRows);
    if (run.Reference != nullptr) sqlite3_close(run.Reference);
    QARN_Close(run.Engine);
    QARN_Destroy(run.Engine);
    return ok && run.Disagreed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qarn::differential

int main(int argc, char** argv) { return qarn::differential::Main(argc, argv); }
