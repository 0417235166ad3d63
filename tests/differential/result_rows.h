// The answers of the differential test: the engine's cursor and SQLite's rows read into one
// form, the dialect's reading of computed columns applied to SQLite's, and the two compared as
// the query's shape asks: as multisets, in the engine's order, and cut as TOP cuts.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "differential/query_generator.h"
#include "qarn.h"

namespace qarn::differential {

struct Value {
    enum Kind { NULL_VALUE, NUMBER, TEXT } Type = NULL_VALUE;
    double Number = 0;
    std::string Text;
};
using ResultRow = std::vector<Value>;

// The engine's cursor, read by each column's SQL type.
std::vector<ResultRow> ReadCursor(QARN_HANDLE h);
// SQLite's rows of the statement; false with the message when it fails.
bool ReadSqlite(sqlite3* db, const std::string& sql, std::vector<ResultRow>* rows, std::string* message);

// Whether the engine's rows answer the query as SQLite's do; when not, *why says how.
bool SameAnswer(const Query& query, const std::vector<ResultRow>& engine, std::vector<ResultRow> reference,
                std::string* why);

std::string RowsText(const std::vector<ResultRow>& rows);

}  // namespace qarn::differential
