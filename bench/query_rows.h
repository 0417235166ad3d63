// A query's rows walked to the end on the engine and on SQLite, one column of each row read
// into a sum, so that both sides do the reading a host does; the count of rows, or -1 when the
// query fails.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "instance/instance.h"

namespace qarn::bench {

// column counts from 1 on both sides.
inline int64_t EngineRows(Instance* in, const char* sql, int column, int64_t* sum) {
    if (in->ExecSql(sql) != 1) return -1;
    int64_t rows = 0;
    for (QARN_ROW row = in->First(); row != 0; row = in->Next()) {
        *sum += in->GetIntVal64(column);
        ++rows;
    }
    in->CloseCursor();
    return rows;
}

inline int64_t SqliteRows(sqlite3* db, const char* sql, int column, int64_t* sum) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) != SQLITE_OK) return -1;
    int64_t rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        *sum += sqlite3_column_int64(query, column - 1);
        ++rows;
    }
    sqlite3_finalize(query);
    return rows;
}

}  // namespace qarn::bench
