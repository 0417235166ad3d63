// Reading and comparing the answers of the differential test.
#include "differential/result_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qarn::differential {
namespace {

// Texts are quoted, so the text NULL does not read as the NULL value, and the text 1 does not read
// as the number 1.
std::string ValueText(const Value& v) {
    if (v.Type == Value::NULL_VALUE) return "NULL";
    if (v.Type == Value::TEXT) return "'" + v.Text + "'";
    char text[40];
    // Ten digits, and what is left of a sum that cancels out is 0: the engines add the same
    // values, but not always in the same order.
    std::snprintf(text, sizeof text, "%.10g", std::fabs(v.Number) < 1e-9 ? 0.0 : v.Number);
    return text;
}

std::string RowText(const ResultRow& row) {
    std::string s;
    // Values are joined with " | ", so a row of NULL and 'a' reads "NULL | 'a'".
    for (size_t i = 0; i < row.size(); ++i) s += (i ? " | " : "") + ValueText(row[i]);
    return s;
}

// Rows become sorted texts, so two results compare as multisets with == or std::includes. Numbers
// alike to ten digits count as one value.
std::vector<std::string> Sorted(const std::vector<ResultRow>& rows) {
    std::vector<std::string> texts;
    for (const ResultRow& r : rows) texts.push_back(RowText(r));
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The dialect's order of two values: NULL after every value, in both directions; numbers by
// value, texts by their bytes. -1, 0 or 1, ascending.
int Order(const Value& a, const Value& b) {
    // Two NULLs are equal. A NULL on the left gives 1, after the other value; on the right it
    // gives -1.
    if (a.Type == Value::NULL_VALUE || b.Type == Value::NULL_VALUE)
        return a.Type == b.Type ? 0 : a.Type == Value::NULL_VALUE ? 1 : -1;
    if (a.Type == Value::NUMBER && b.Type == Value::NUMBER) return a.Number < b.Number ? -1 : a.Number > b.Number;
    int c = a.Text.compare(b.Text);
    return c < 0 ? -1 : c > 0;
}

// The rows' order by the keys, NULL last whichever the direction: < 0 when a comes first.
int KeyOrder(const std::vector<int>& keys, const ResultRow& a, const ResultRow& b) {
    for (int key : keys) {
        // Keys are 1-based, so key -2 reads column index 1, descending.
        const size_t column = static_cast<size_t>(std::abs(key) - 1);
        const Value &x = a[column], &y = b[column];
        int c = Order(x, y);
        // Only a comparison of two values is flipped, so NULL stays last. With key -1, NULL
        // against 5 stays 1, while 3 against 5 turns from -1 to 1.
        if (c != 0 && key < 0 && x.Type != Value::NULL_VALUE && y.Type != Value::NULL_VALUE) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

}  // namespace

// Rows are read from QARN_First until QARN_Next gives 0, with columns counted from 1. Integers
// become doubles, so an engine integer and a SQLite float of equal value print alike.
std::vector<ResultRow> ReadCursor(QARN_HANDLE h) {
    std::vector<ResultRow> rows;
    const int32_t columns = QARN_GetColumnCount(h);
    for (QARN_ROW r = QARN_First(h); r != 0; r = QARN_Next(h)) {
        ResultRow row;
        for (int32_t c = 1; c <= columns; ++c) {
            Value v;
            const int32_t type = QARN_GetSqlColumnType(h, c);
            if (type == 0 || QARN_IsNull(h, c)) {
                v.Type = Value::NULL_VALUE;
            } else if (type == 3) {
                v.Type = Value::NUMBER;
                v.Number = static_cast<double>(QARN_GetIntVal64(h, c));
            } else if (type == 4) {
                v.Type = Value::NUMBER;
                v.Number = QARN_GetDblVal(h, c);
            } else {
                // The text is taken by its length, not up to a terminating byte.
                uint32_t length = 0;
                const char* text = QARN_GetCharVal(h, c, &length);
                v.Type = Value::TEXT;
                v.Text.assign(text, length);
            }
            row.push_back(v);
        }
        rows.push_back(row);
    }
    return rows;
}

// rows is cleared first. If a step fails after some rows, those rows stay in it, but the result is
// false.
bool ReadSqlite(sqlite3* db, const std::string& sql, std::vector<ResultRow>* rows, std::string* message) {
    rows->clear();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        *message = sqlite3_errmsg(db);
        return false;
    }
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        ResultRow row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            Value v;
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_NULL: v.Type = Value::NULL_VALUE; break;
                case SQLITE_INTEGER:
                    v.Type = Value::NUMBER;
                    v.Number = static_cast<double>(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    v.Type = Value::NUMBER;
                    v.Number = sqlite3_column_double(statement, c);
                    break;
                default:
                    v.Type = Value::TEXT;
                    v.Text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    break;
            }
            row.push_back(v);
        }
        rows->push_back(row);
    }
    // Any step code other than SQLITE_DONE ends the loop as a failure, and the message is taken
    // before the statement is finalized.
    bool ok = step == SQLITE_DONE;
    if (!ok) *message = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return ok;
}

// The steps run in this order: SQLite's computed columns are read as the engine reads them,
// duplicates are dropped for DISTINCT, the engine's order is checked, TOP is cut, and the two are
// compared as multisets. reference is taken by value, so the caller's rows are untouched.
bool SameAnswer(const Query& query, const std::vector<ResultRow>& engine, std::vector<ResultRow> reference,
                std::string* why) {
    // A computed number column reads as 0 where it is NULL once a row has a number in it.
    for (size_t c = 0; c < query.Columns.size(); ++c) {
        // Take a computed number column holding NULL and 2: it becomes 0 and 2. An all-NULL column
        // stays NULL, and text columns are left as they are.
        if (!query.Columns[c].Computed || query.Columns[c].Type == K_TEXT) continue;
        bool number = false;
        for (const ResultRow& r : reference) number = number || r[c].Type == Value::NUMBER;
        if (!number) continue;
        for (ResultRow& r : reference)
            if (r[c].Type == Value::NULL_VALUE) r[c] = Value{Value::NUMBER, 0, ""};
    }
    if (query.DistinctRows) {
        // Rows are alike when every value is: the same number exactly, the same text, or NULL.
        std::vector<int> all;
        for (size_t c = 0; c < query.Columns.size(); ++c) all.push_back(static_cast<int>(c) + 1);
        // Rows are sorted, then std::unique drops neighbours equal in every column. A NULL equals
        // a NULL, and numbers must be equal exactly.
        std::sort(reference.begin(), reference.end(),
                  [&](const ResultRow& a, const ResultRow& b) { return KeyOrder(all, a, b) < 0; });
        reference.erase(std::unique(reference.begin(), reference.end(),
                                    [&](const ResultRow& a, const ResultRow& b) { return KeyOrder(all, a, b) == 0; }),
                        reference.end());
    }
    // Only adjacent engine rows are checked. With no OrderKeys, KeyOrder is always 0, so any order
    // passes.
    for (size_t i = 1; i < engine.size(); ++i) {
        if (KeyOrder(query.OrderKeys, engine[i - 1], engine[i]) > 0) {
            *why = "rows " + std::to_string(i) + " and " + std::to_string(i + 1) + " are out of order";
            return false;
        }
    }
    if (query.Limit >= 0 || query.Percent > 0) {
        const size_t all = reference.size();
        // With 7 rows at 30 percent, 7 / (100 / 30) is 2.1, so 2 rows are kept. A Limit of 5 over
        // 3 rows keeps 3.
        size_t kept = query.Limit >= 0
                          ? std::min(all, static_cast<size_t>(query.Limit))
                          : static_cast<size_t>(std::trunc(static_cast<double>(all) / (100.0 / query.Percent)));
        if (query.LimitAnyRows) {
            // Any of the rows will do, so many of them.
            std::vector<std::string> pool = Sorted(reference), taken = Sorted(engine);
            // std::includes on sorted texts respects counts, so an engine row repeated more often
            // than SQLite has it fails.
            bool inside = std::includes(pool.begin(), pool.end(), taken.begin(), taken.end());
            if (engine.size() != kept || !inside) {
                *why = "TOP " + std::to_string(query.Limit) + " of " + std::to_string(all) + " rows gave " +
                       std::to_string(engine.size()) + (inside ? "" : " not all of them rows of the result");
                return false;
            }
            return true;
        }
        // The ordered reference is cut to the first kept rows, and those must match the engine's
        // rows as a multiset.
        std::stable_sort(reference.begin(), reference.end(), [&](const ResultRow& a, const ResultRow& b) {
            return KeyOrder(query.OrderKeys, a, b) < 0;
        });
        reference.resize(std::min(kept, all));
    }
    // Both sides go through Sorted, so row order plays no part here.
    if (Sorted(engine) != Sorted(reference)) {
        *why = "the rows differ";
        return false;
    }
    return true;
}

// Each row is indented four spaces. An empty result prints a "(no rows)" line, so a report never
// shows an empty block.
std::string RowsText(const std::vector<ResultRow>& rows) {
    std::string s;
    for (const ResultRow& r : rows) s += "    " + RowText(r) + "\n";
    return s.empty() ? "    (no rows)\n" : s;
}

}  // namespace qarn::differential
