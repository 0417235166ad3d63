// Joins through QARN_ExecSql and the cursor, each statement over tables in the local and in the
// shared store, without indexes, with an index on every column and with unique indexes: WHERE
// conditions after JOIN ... ON (filters of several tables, outer-joined tables, a false
// condition), outer joins on several ON pairs after earlier joins, ON predicates over three
// tables, conditions that read two aliases of one table, and join conditions written in
// brackets, OR groups or OR branches. Results compare as multisets.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

using Rows = std::vector<std::string>;

enum Indexes { kNoIndex, kEveryColumn, kUniqueWhereDistinct };

class SqlJoins : public XqueryHost, public ::testing::WithParamInterface<std::tuple<bool, int>> {
protected:
    static std::vector<std::string> Split(const std::string& text) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
            parts.push_back(text.substr(start, comma - start));
        parts.push_back(text.substr(start));
        for (std::string& p : parts) p.erase(0, p.find_first_not_of(' '));
        return parts;
    }

    // An INT table of the named columns ("k, v") holding the rows ("1, 10"), in the store and
    // with the indexes of the test's parameter.
    void Table(const std::string& name, const std::string& columns, const Rows& rows) {
        const std::vector<std::string> names = Split(columns);
        std::string create = "CREATE TABLE " + std::string(std::get<0>(GetParam()) ? "SHARED " : "") + name + " (";
        for (size_t c = 0; c < names.size(); ++c) create += (c ? ", " : "") + names[c] + " INT";
        Exec(create + ")");
        for (const std::string& row : rows) Exec("INSERT INTO " + name + " VALUES (" + row + ")");
        for (size_t c = 0; c < names.size(); ++c) {
            std::set<std::string> values;
            for (const std::string& row : rows) values.insert(Split(row)[c]);
            if (std::get<1>(GetParam()) == kEveryColumn)
                Exec("CREATE INDEX ON " + name + " (" + names[c] + ")");
            else if (std::get<1>(GetParam()) == kUniqueWhereDistinct && values.size() == rows.size())
                Exec("CREATE UNIQUE INDEX ON " + name + " (" + names[c] + ")");
        }
    }
    void Exec(const std::string& sql) { ASSERT_EQ(QARN_ExecSql(h, sql.c_str()), 1) << sql << ": " << QARN_GetLastErrorNumber(h); }

    // Every row of the result as its integers joined by "|", sorted; or "error N".
    Rows Query(const std::string& sql) {
        if (QARN_ExecSql(h, sql.c_str()) != 1) return {"error " + std::to_string(QARN_GetLastErrorNumber(h))};
        Rows rows;
        const int32_t columns = QARN_GetColumnCount(h);
        for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h)) {
            std::string text;
            for (int32_t c = 1; c <= columns; ++c)
                text += (c > 1 ? "|" : "") + (QARN_IsNull(h, c) ? std::string("NULL") : std::to_string(QARN_GetIntVal64(h, c)));
            rows.push_back(text);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    struct Case {
        const char* Sql;
        Rows Due;
    };
    void ExpectAll(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            Rows due = c.Due;
            std::sort(due.begin(), due.end());
            EXPECT_EQ(Query(c.Sql), due) << c.Sql;
        }
    }

};

// l's row 3 and r's row 4 have no partner; r's row 4 has no w.
TEST_P(SqlJoins, WhereFiltersTheRowsThatJoinOnMade) {
    Table("l", "k, v", {"1, 10", "2, 20", "3, 30"});
    Table("r", "k, w", {"1, 5", "2, 6", "4, NULL"});
    Table("c", "k, z", {"1, 15", "4, 7"});
    ExpectAll({
        // Terms that need the joined rows: subselects, arithmetic and OR over both tables, a
        // negated conjunction, correlated IN and scalar subselects.
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE EXISTS (SELECT r.k FROM r WHERE r.k > 5)", {}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE EXISTS (SELECT r.k FROM r WHERE r.k > 3)", {"10|5", "20|6"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE l.v + r.w > 20", {"20|6"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE (l.v = 10) OR (r.w = 5)", {"10|5"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE NOT ((l.v = 10) AND (r.w = 5))", {"20|6"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE l.v IN (SELECT q.v FROM l AS q WHERE q.k = r.k AND q.v > 15)",
         {"20|6"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE r.w < (SELECT MAX(q.w) FROM r AS q WHERE q.k >= l.k)",
         {"10|5"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE 1 = 2", {}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k WHERE l.v > r.w AND r.w > 5", {"20|6"}},
        // Terms on a table whose rows an outer join fills with NULLs see those NULLs; terms on
        // the kept table may run first.
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE r.w = 5", {"10|5"}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE r.w IS NULL", {"30|NULL"}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE l.v >= 20", {"20|6", "30|NULL"}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE r.w < l.v", {"10|5", "20|6"}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE (r.w = 6) OR (l.v = 30)", {"20|6", "30|NULL"}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE EXISTS (SELECT q.k FROM r AS q WHERE q.w = r.w)",
         {"10|5", "20|6"}},
        {"SELECT l.v, r.w FROM l RIGHT JOIN r ON l.k = r.k WHERE l.v = 10", {"10|5"}},
        {"SELECT l.v, r.w FROM l RIGHT JOIN r ON l.k = r.k WHERE l.k IS NULL", {"NULL|NULL"}},
        {"SELECT l.v, r.w FROM l RIGHT JOIN r ON l.k = r.k WHERE r.k < 4", {"10|5", "20|6"}},
        {"SELECT l.v, r.w FROM l FULL JOIN r ON l.k = r.k WHERE r.w < 6", {"10|5"}},
        {"SELECT l.v, r.w FROM l FULL JOIN r ON l.k = r.k WHERE (l.v = 30) OR (r.k = 4)", {"30|NULL", "NULL|NULL"}},
        {"SELECT l.v, r.w FROM l FULL JOIN r ON l.k = r.k WHERE l.k IS NOT NULL AND r.k IS NOT NULL",
         {"10|5", "20|6"}},
        {"SELECT l.v, r.w FROM l FULL JOIN r ON l.k = r.k WHERE 1 = 2", {}},
        // Every table of a joined group, every table before a RIGHT JOIN, may be NULL.
        {"SELECT l.v, r.w, c.z FROM l LEFT JOIN (r JOIN c ON r.k = c.k) ON l.k = r.k WHERE c.z IS NULL",
         {"20|NULL|NULL", "30|NULL|NULL"}},
        {"SELECT l.v, r.w, c.z FROM l LEFT JOIN (r JOIN c ON r.k = c.k) ON l.k = r.k WHERE r.w IS NULL",
         {"20|NULL|NULL", "30|NULL|NULL"}},
        {"SELECT l.v, r.w, c.z FROM l JOIN r ON l.k = r.k RIGHT JOIN c ON c.k = r.k WHERE l.v IS NULL",
         {"NULL|NULL|7"}},
        {"SELECT l.v, r.w, c.z FROM l JOIN r ON l.k = r.k RIGHT JOIN c ON c.k = r.k WHERE c.z > 10", {"10|5|15"}},
        {"SELECT l.v, r.w, c.z FROM l LEFT JOIN r ON l.k = r.k LEFT JOIN c ON c.k = r.k "
         "WHERE c.z IS NULL AND r.w IS NOT NULL",
         {"20|6|NULL"}},
    });
}

// A row an outer join keeps has a partner only where all pairs of its ON hold, however the
// pairs name the tables and whatever joined before; without one it stands once with NULLs.
TEST_P(SqlJoins, OuterJoinsOnSeveralPairsKeepEachRowOnce) {
    Table("e", "c0, c1", {});
    Table("t", "c0, c1", {"6, 3", "45, 1", "7, 2"});
    Table("u", "c0, c3", {"1, 0", "2, 0"});
    Table("f", "a, b", {"3, 5", "3, 6"});
    Table("g", "a, b", {"3, 5", "3, 2"});
    Table("s", "c0, c1", {"8, -2", "-2, 1"});
    ExpectAll({
        {"SELECT a0.c0, a1.c0, a2.c0 FROM t AS a0 LEFT JOIN e AS a1 ON a1.c1 = a0.c1 "
         "LEFT JOIN t AS a2 ON a1.c0 = a2.c0 AND a1.c1 = a2.c1",
         {"45|NULL|NULL", "6|NULL|NULL", "7|NULL|NULL"}},
        {"SELECT a0.c0, a1.c0, a2.c0 FROM u AS a0 JOIN u AS a1 ON a0.c3 = a1.c3 "
         "LEFT JOIN e AS a2 ON (a2.c1 = a0.c0) AND (a1.c0 = a2.c0)",
         {"1|1|NULL", "1|2|NULL", "2|1|NULL", "2|2|NULL"}},
        {"SELECT a0.c0, a1.c0, a2.c0 FROM u AS a0 JOIN u AS a1 ON a0.c3 = a1.c3 "
         "LEFT JOIN u AS a2 ON (a2.c0 = a0.c0) AND (a1.c0 = a2.c0)",
         {"1|1|1", "1|2|NULL", "2|1|NULL", "2|2|2"}},
        {"SELECT a0.c0, a1.c0, a2.c0 FROM u AS a0 JOIN u AS a1 ON a0.c3 = a1.c3 "
         "RIGHT JOIN u AS a2 ON (a2.c0 = a0.c0) AND (a1.c0 = a2.c0)",
         {"1|1|1", "2|2|2"}},
        {"SELECT a0.c0, a1.c0, a2.c0 FROM u AS a0 JOIN u AS a1 ON a0.c3 = a1.c3 "
         "FULL JOIN t AS a2 ON (a2.c1 = a0.c0) AND (a1.c0 = a2.c1)",
         {"1|1|45", "1|2|NULL", "2|1|NULL", "2|2|7", "NULL|NULL|6"}},
        // Pairs that name the right table first, or the tables crosswise.
        {"SELECT f.a, f.b, g.a, g.b FROM f FULL JOIN g ON g.b = f.a AND f.a = g.a",
         {"3|5|NULL|NULL", "3|6|NULL|NULL", "NULL|NULL|3|2", "NULL|NULL|3|5"}},
        {"SELECT f.a, f.b, g.a, g.b FROM f FULL JOIN g ON g.a = f.a AND f.b = g.b",
         {"3|5|3|5", "3|6|NULL|NULL", "NULL|NULL|3|2"}},
        {"SELECT f.a, f.b, g.a, g.b FROM f LEFT JOIN g ON g.a = f.a AND g.b = f.b", {"3|5|3|5", "3|6|NULL|NULL"}},
        {"SELECT f.a, f.b, g.a, g.b FROM f RIGHT JOIN g ON g.a = f.a AND f.b = g.b", {"3|5|3|5", "NULL|NULL|3|2"}},
        // The starred form: its second pair meets the rows the first one made.
        {"SELECT f.a, f.b, g.a, g.b FROM f, g WHERE f.a *=* g.a AND g.b *=* f.b",
         {"3|5|3|5", "3|6|NULL|NULL", "NULL|NULL|3|2"}},
        // A WHERE join of other tables runs before the outer join.
        {"SELECT a0.c0, a1.c0, a2.c0 FROM s AS a0 RIGHT JOIN s AS a1 ON a0.c1 = a1.c0 AND a0.c1 = a1.c0 "
         "JOIN s AS a2 ON a2.c0 = a1.c0 WHERE a1.c1 <= a2.c0",
         {"NULL|8|8"}},
        {"SELECT a0.c0, a1.c0, a2.c0 FROM s AS a0 LEFT JOIN s AS a1 ON a1.c1 = a0.c0 AND a1.c0 = a0.c1 "
         "JOIN s AS a2 ON a2.c0 = a0.c0 WHERE a0.c1 < a2.c0",
         {"8|NULL|8"}},
        // Nothing to keep: the joined table's columns are NULL, not crossed in later.
        {"SELECT a0.c0, a2.c0, a3.c0 FROM e AS a0 LEFT JOIN t AS a1 ON a1.c1 = a0.c1 "
         "LEFT JOIN t AS a2 ON a0.c0 = a2.c1 AND a2.c1 = a0.c0 FULL JOIN t AS a3 ON a3.c1 = a0.c1 AND a1.c1 = a3.c1",
         {"NULL|NULL|6", "NULL|NULL|45", "NULL|NULL|7"}},
    });
}

// A CROSS JOIN binds like any JOIN: its product is one operand of the JOIN after it, kept whole
// or filled with NULLs whole, and a predicate over it reads the product's rows. A comma binds
// as CROSS JOIN does.
TEST_P(SqlJoins, CrossJoinedTablesStandAsOneOperand) {
    Table("a", "k", {"1", "3"});
    Table("b", "y", {"1", "2"});
    Table("c", "k, y", {"1, 1", "5, 2"});
    Table("e", "y", {});
    Table("d", "y", {"2", "7"});
    ExpectAll({
        {"SELECT a.k, b.y, c.k, c.y FROM a CROSS JOIN b FULL JOIN c ON c.k = a.k",
         {"1|1|1|1", "1|2|1|1", "3|1|NULL|NULL", "3|2|NULL|NULL", "NULL|NULL|5|2"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a CROSS JOIN b RIGHT JOIN c ON c.k = a.k",
         {"1|1|1|1", "1|2|1|1", "NULL|NULL|5|2"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a CROSS JOIN b FULL JOIN c ON c.k = b.y",
         {"1|1|1|1", "3|1|1|1", "1|2|NULL|NULL", "3|2|NULL|NULL", "NULL|NULL|5|2"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a CROSS JOIN b LEFT JOIN c ON a.k = c.k AND b.y = c.y",
         {"1|1|1|1", "1|2|NULL|NULL", "3|1|NULL|NULL", "3|2|NULL|NULL"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a CROSS JOIN b INNER JOIN c ON a.k = c.k AND b.y <= c.y", {"1|1|1|1"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a CROSS JOIN b FULL JOIN c ON c.k = a.k WHERE b.y IS NULL",
         {"NULL|NULL|5|2"}},
        // A product with an empty table is empty: every row of c is unmatched.
        {"SELECT a.k, e.y, c.k, c.y FROM a CROSS JOIN e FULL JOIN c ON c.k = a.k", {"NULL|NULL|1|1", "NULL|NULL|5|2"}},
        // The product as the right operand.
        {"SELECT a.k, b.y, c.k, c.y FROM a LEFT JOIN (b CROSS JOIN c) ON a.k = c.k",
         {"1|1|1|1", "1|2|1|1", "3|NULL|NULL|NULL"}},
        {"SELECT c.k, c.y, a.k, b.y FROM c FULL JOIN (a CROSS JOIN b) ON a.k = c.k",
         {"1|1|1|1", "1|1|1|2", "NULL|NULL|3|1", "NULL|NULL|3|2", "5|2|NULL|NULL"}},
        // A comma joins as CROSS JOIN does, whether the ON names the table before it or not:
        // a RIGHT or FULL JOIN's unmatched rows hold NULL for it.
        {"SELECT a.k, b.y, c.k, c.y FROM a, b FULL JOIN c ON c.k = a.k",
         {"1|1|1|1", "1|2|1|1", "3|1|NULL|NULL", "3|2|NULL|NULL", "NULL|NULL|5|2"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a, b LEFT JOIN c ON a.k = c.k AND b.y = c.y",
         {"1|1|1|1", "1|2|NULL|NULL", "3|1|NULL|NULL", "3|2|NULL|NULL"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a, b FULL JOIN c ON c.k = b.y",
         {"1|1|1|1", "3|1|1|1", "1|2|NULL|NULL", "3|2|NULL|NULL", "NULL|NULL|5|2"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a, b RIGHT JOIN c ON c.k = b.y", {"1|1|1|1", "3|1|1|1", "NULL|NULL|5|2"}},
        {"SELECT a.k, b.y, c.k, c.y FROM a, b LEFT JOIN c ON c.k = b.y",
         {"1|1|1|1", "3|1|1|1", "1|2|NULL|NULL", "3|2|NULL|NULL"}},
        {"SELECT a.k, e.y, c.k, c.y FROM a, e FULL JOIN c ON c.k = e.y", {"NULL|NULL|1|1", "NULL|NULL|5|2"}},
        // Joined tables and several commas before the outer join make its left operand too.
        {"SELECT a.k, b.y, c.k, d.y FROM a LEFT JOIN b ON b.y = a.k, c RIGHT JOIN d ON d.y = c.y",
         {"1|1|5|2", "3|NULL|5|2", "NULL|NULL|NULL|7"}},
        {"SELECT a.k, b.y, c.k, d.y FROM a, b JOIN c ON c.y = b.y FULL JOIN d ON d.y = c.y",
         {"1|1|1|NULL", "1|2|5|2", "3|1|1|NULL", "3|2|5|2", "NULL|NULL|NULL|7"}},
        {"SELECT a.k, b.y, c.k, d.y FROM a, b, c RIGHT JOIN d ON d.y = c.y",
         {"1|1|5|2", "1|2|5|2", "3|1|5|2", "3|2|5|2", "NULL|NULL|NULL|7"}},
        // An outer join's NULL rows cross with an empty product to nothing.
        {"SELECT a.k, c.k, b.y, e.y FROM a LEFT JOIN c ON a.k = c.k, b JOIN e ON b.y = e.y", {}},
    });
}

// An ON predicate over three tables joins the table its JOIN brings in, whichever columns it
// names first.
TEST_P(SqlJoins, OnPredicatesOverThreeTablesJoinTheNewTable) {
    Table("l", "k, v", {"1, 10", "2, 20"});
    Table("r", "k, w", {"1, 5", "2, 6"});
    Table("c", "k, z", {"1, 15", "2, 7"});
    ExpectAll({
        {"SELECT l.v, r.w, c.z FROM l JOIN r ON l.k = r.k JOIN c ON l.v > r.w AND r.k = c.k", {"10|5|15", "20|6|7"}},
        {"SELECT l.v, r.w, c.z FROM l JOIN r ON l.k = r.k LEFT JOIN c ON l.v > r.w AND r.k = c.k", {"10|5|15", "20|6|7"}},
        {"SELECT l.v, r.w, c.z FROM l JOIN r ON l.k = r.k LEFT JOIN c ON l.v < r.w AND r.k = c.k",
         {"10|5|NULL", "20|6|NULL"}},
        {"SELECT l.v, r.w, c.z FROM l LEFT JOIN (r JOIN c ON r.k = c.k) ON l.k = r.k AND l.v < c.z",
         {"10|5|15", "20|NULL|NULL"}},
        {"SELECT l.v, r.w, c.z FROM l RIGHT JOIN (r JOIN c ON r.k = c.k) ON l.k = r.k AND l.v > c.z",
         {"20|6|7", "NULL|5|15"}},
    });
}

// Two aliases of one table are two tables: an OR over both reads each alias's own row, and
// HAVING names only the alias that is grouped.
TEST_P(SqlJoins, ConditionsReadEachAliasOfOneTable) {
    Table("t", "x, y", {"4, 1", "2, 9", "1, 0"});
    ExpectAll({
        {"SELECT a0.x, a1.x FROM t AS a0, t AS a1 WHERE a1.y > 5 OR a0.x >= 4", {"1|2", "2|2", "4|1", "4|2", "4|4"}},
        {"SELECT a0.x, a1.x FROM t AS a0, t AS a1 WHERE (a1.y > 5 OR a0.x >= 4) AND a1.x < 4",
         {"1|2", "2|2", "4|1", "4|2"}},
        {"SELECT a0.x, a1.x FROM t AS a0, t AS a1 WHERE a0.y > 5 OR a0.x >= 4",
         {"2|1", "2|2", "2|4", "4|1", "4|2", "4|4"}},
        {"SELECT a0.x FROM t AS a0, t AS a1 GROUP BY a0.x HAVING a1.x > 1", {"error 185"}},
        {"SELECT a0.x FROM t AS a0, t AS a1 GROUP BY a0.x HAVING a0.x > 1", {"2", "4"}},
    });
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<bool, int>>& p) {
    static const char* const kIndexes[] = {"NoIndex", "EveryColumn", "Unique"};
    return std::string(std::get<0>(p.param) ? "Shared" : "Local") + kIndexes[std::get<1>(p.param)];
}

// A join term inside brackets, beside an OR group written first, or repeated in every branch of
// an OR joins the rows the flat condition would; a column equal to two values passes no row.
TEST_P(SqlJoins, ConditionsWrittenAnotherWayJoinTheSameRows) {
    Table("l", "k, v", {"1, 10", "2, 20", "3, 30"});
    Table("r", "k, w", {"1, 5", "2, 6", "4, NULL"});
    Table("c", "k, z", {"1, 15", "4, 7"});
    ExpectAll({
        {"SELECT l.v, r.w FROM l, r WHERE l.v > 5 AND (l.k = r.k AND r.w > 5)", {"20|6"}},
        {"SELECT l.v, r.w FROM l, r WHERE (l.v = 10 OR l.v = 20) AND l.k = r.k", {"10|5", "20|6"}},
        {"SELECT l.v, r.w, c.z FROM l, r, c WHERE (c.z = 15 OR c.z = 7) AND l.k = r.k AND r.k = c.k", {"10|5|15"}},
        {"SELECT l.v, r.w FROM l, r WHERE (l.k = r.k AND l.v = 10) OR (r.w = 6 AND l.k = r.k)", {"10|5", "20|6"}},
        {"SELECT l.v, r.w FROM l, r WHERE (l.k = r.k AND r.w IS NULL) OR (l.k = r.k AND r.w > 5)", {"20|6"}},
        {"SELECT l.v, r.w FROM l, r WHERE (l.k = r.k AND l.v = 10) OR l.k = r.k", {"10|5", "20|6"}},
        {"SELECT l.v, r.w FROM l, r WHERE (l.v > 10 AND r.w = 5) OR (r.w = 6 AND l.v > 10)",
         {"20|5", "20|6", "30|5", "30|6"}},
        {"SELECT l.v, r.w FROM l, r WHERE l.k = r.k AND (r.w = 5 OR (l.v = 20 AND r.w <> 5))", {"10|5", "20|6"}},
        // Contradictions, alone, beside a join, after an outer join and inside a subselect.
        {"SELECT l.v, r.w FROM l, r WHERE l.k = r.k AND r.w = 5 AND r.w = 6", {}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE r.w = 5 AND r.w = 6", {}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k WHERE l.v = 10 AND l.v = 20", {}},
        {"SELECT COUNT(*) FROM l WHERE l.k = 1 AND l.k = 2", {}},
        {"SELECT l.v FROM l WHERE EXISTS (SELECT r.k FROM r WHERE r.k = l.k AND r.w = 5 AND r.w = 6)", {}},
        {"SELECT l.v FROM l WHERE NOT EXISTS (SELECT r.k FROM r WHERE r.k = l.k AND r.w = 5 AND r.w = 6)",
         {"10", "20", "30"}},
    });
}

INSTANTIATE_TEST_SUITE_P(StoresAndIndexes, SqlJoins,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(kNoIndex, kEveryColumn, kUniqueWhereDistinct)),
                         ParamName);

}  // namespace
}  // namespace qarn::test
