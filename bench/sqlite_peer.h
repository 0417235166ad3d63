// SQLite's in-memory database as the benchmarks that run the engine beside it use it: plain
// statements, and queries whose rows are walked to the end, reading their first column.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>

namespace qarn::bench {

class SqlitePeer {
public:
    SqlitePeer() { sqlite3_open(":memory:", &db_); }
    ~SqlitePeer() { sqlite3_close(db_); }
    SqlitePeer(const SqlitePeer&) = delete;
    SqlitePeer& operator=(const SqlitePeer&) = delete;

    sqlite3* Get() const { return db_; }
    void Sql(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s: %s\n", sql, message);
            sqlite3_free(message);
        }
    }
    // Steps a statement to its end; the row count.
    int64_t Step(sqlite3_stmt* query) {
        int64_t rows = 0, sum = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            sum += sqlite3_column_int64(query, 0);
            ++rows;
        }
        sink_ += sum;
        return rows;
    }
    // The row count of a query, or -1.
    int64_t Rows(const char* sql) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &query, nullptr) != SQLITE_OK) return -1;
        int64_t rows = Step(query);
        sqlite3_finalize(query);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
    int64_t sink_ = 0;
};

}  // namespace qarn::bench
