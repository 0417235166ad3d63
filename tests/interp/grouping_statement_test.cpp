// Aggregates, GROUP BY with HAVING, DISTINCT and TOP through statement text, over a table in
// the local or the shared store: the rows the cursor reads, in order, with the types and names
// the cursor reports. The rows are chosen so that the hash buckets' order is known: six rows
// make six buckets; an integer key 1, 2 or 3 falls in bucket 1, 2 or 5, a text "a", "b" or
// "c" in bucket 1, 2 or 3, and a NULL key in bucket 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "interp/interp_fixture.h"
#include "platform/object_names.h"
#include "storage/local_tables.h"
#include "storage/shared_tables.h"

namespace qarn {
namespace {

using test::Row;
using Rows = std::vector<std::string>;

class GroupingStatementTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".gs" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        const std::string columns = kColumns;
        for (std::string sql : {std::string("CREATE TABLE ") + (GetParam() ? "SHARED " : "") + "g" + columns,
                                std::string("CREATE INDEX ON g (k)"), "CREATE TABLE e" + columns,
                                std::string("CREATE INDEX ON e (k)"), "CREATE TABLE u" + columns})
            ASSERT_EQ(in_->ExecSql(sql.c_str()), 1) << sql << ": " << in_->ErrorNumber;
        TableDescriptor* g = GetParam() ? SharedFindTable("G") : LocalFindTable("G");
        ASSERT_NE(g, nullptr);
        for (const Row& row : {Row{1, 2, {}, "b", 1.5}, Row{2, 1, {}, "a", 2.0}, Row{3},
                               Row{4, 2, {}, "b", 4.0}, Row{5, 3, {}, "a"}, Row{6, 1, {}, "c", 2.5}})
            ASSERT_NE(test::InsertRow(in_, g, row), nullptr);
        TableDescriptor* u = LocalFindTable("U");
        ASSERT_NE(u, nullptr);
        for (int64_t id : {7, 8}) ASSERT_NE(test::InsertRow(in_, u, Row{id}), nullptr);
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // Every row as its columns' values joined by "|" (NULL for a NULL), or "error N".
    Rows Query(const char* sql) {
        if (in_->ExecSql(sql) != 1) return Rows{"error " + std::to_string(in_->ErrorNumber)};
        Rows rows;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            std::string text;
            for (int32_t c = 1; c <= in_->GetColumnCount(); ++c) {
                if (c > 1) text += "|";
                char number[32];
                if (in_->IsNull(c)) {
                    text += "NULL";
                } else if (in_->GetSqlColumnType(c) == 5) {
                    uint32_t length = 0;
                    const char* value = in_->GetCharVal(c, &length);
                    text.append(value, length);
                } else if (in_->GetSqlColumnType(c) == 4) {
                    std::snprintf(number, sizeof number, "%g", in_->GetDblVal(c));
                    text += number;
                } else {
                    text += std::to_string(in_->GetIntVal64(c));
                }
            }
            rows.push_back(text);
        }
        return rows;
    }

    // The column types the cursor reports, joined by ",".
    std::string Types() {
        std::string types;
        for (int32_t c = 1; c <= in_->GetColumnCount(); ++c)
            types += (c > 1 ? "," : "") + std::to_string(in_->GetSqlColumnType(c));
        return types;
    }

    static constexpr const char* kColumns =
        " (id INT, k INT, s VARCHAR(20), m VARCHAR(20), d DOUBLE, b BOOLEAN, l LONGBINARY, c COUNTER)";
    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_P(GroupingStatementTest, AggregatesAndGroupsGiveTheirRowsInBucketOrKeyOrder) {
    const struct {
        const char* sql;
        Rows expected;
    } cases[] = {
        // The whole result; an empty input projects no row at all.
        {"SELECT COUNT(*), COUNT(d), SUM(k), AVG(d), MIN(id), MAX(d) FROM g", {"6|4|9|2.5|1|4"}},
        {"SELECT COUNT(*) FROM e", {}},
        {"SELECT COUNT(*) FROM g WHERE id > 9", {}},
        // AVG over NULLs only divides by nothing: 0; MIN without a value keeps its start.
        {"SELECT AVG(d), SUM(d), COUNT(d), MIN(d), MAX(k) FROM g WHERE id = 3",
         {"0|0|0|1e+257|-9223372036854775808"}},
        // Hash grouping: one group of NULL keys, groups in bucket order.
        {"SELECT m, COUNT(*), COUNT(d), SUM(d), AVG(d), MIN(id), MAX(id) FROM g GROUP BY m",
         {"NULL|1|0|0|0|3|3", "a|2|1|2|2|2|5", "b|2|2|5.5|2.75|1|4", "c|1|1|2.5|2.5|6|6"}},
        {"SELECT m FROM g GROUP BY m", {"NULL", "a", "b", "c"}},
        {"SELECT m, COUNT(*) FROM e GROUP BY m", {}},
        // HAVING keeps or drops each group; the last one dropped, the columns stay.
        {"SELECT m, COUNT(*) FROM g GROUP BY m HAVING COUNT(*) > 1", {"a|2", "b|2"}},
        {"SELECT m FROM g GROUP BY m HAVING m > 'a'", {"b", "c"}},
        {"SELECT m, COUNT(*) FROM e GROUP BY m HAVING COUNT(*) > 0", {}},
        // Index grouping: the index's key order, its NULL key first.
        {"SELECT k, COUNT(*), MAX(id) FROM g GROUP BY k", {"NULL|1|3", "1|2|6", "2|2|4", "3|1|5"}},
        {"SELECT k, COUNT(*) FROM g GROUP BY k HAVING COUNT(*) > 1", {"1|2", "2|2"}},
        {"SELECT k FROM g GROUP BY k HAVING k > 1", {"2", "3"}},
        {"SELECT k, COUNT(*) FROM e GROUP BY k", {}},
        // Aggregates over expressions, per group and over the whole result, and an aggregate
        // inside an expression.
        {"SELECT m, SUM(id * 2), MAX(id + 1) FROM g GROUP BY m",
         {"NULL|6|4", "a|14|6", "b|10|5", "c|12|7"}},
        {"SELECT SUM(k * 10) + 1, AVG(id + 0.5) FROM g", {"91|4"}},
        {"SELECT k, SUM(id - k) FROM g GROUP BY k HAVING SUM(k * 2) > 3", {"1|6", "2|1", "3|2"}},
        // A product is grouped over its tuples, twelve of them in twelve buckets.
        {"SELECT g.k, COUNT(*) FROM g, u GROUP BY g.k", {"NULL|2", "2|4", "3|2", "1|4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(c.sql), c.expected) << c.sql;
}

// Every form of grouping leaves the local heap as it found it once its cursor is closed:
// groups kept and dropped, select lists of columns only and of aggregates, a product, and a
// statement that fails in its select list.
TEST_P(GroupingStatementTest, GroupingLeavesNoMemoryBehind) {
    const char* statements[] = {
        "SELECT m, COUNT(*), SUM(d) FROM g GROUP BY m",
        "SELECT m FROM g GROUP BY m",
        "SELECT m, COUNT(*) FROM g GROUP BY m HAVING COUNT(*) > 1",
        "SELECT m FROM g GROUP BY m HAVING m > 'a'",
        "SELECT k, COUNT(*) FROM g WHERE id > 0 GROUP BY k HAVING COUNT(*) > 1",
        "SELECT g.k, COUNT(*) FROM g, u GROUP BY g.k",
        "SELECT m, (SELECT k FROM u) FROM g GROUP BY m",
    };
    ASSERT_EQ(Query("SELECT id FROM g WHERE id = 1").size(), 1u);
    in_->CloseCursor();
    const uint32_t before = in_->GetLMemoryUsed();
    for (const char* sql : statements) {
        for (int round = 0; round < 2; ++round) {
            Query(sql);
            in_->CloseCursor();
            EXPECT_EQ(in_->GetLMemoryUsed(), before) << sql;
        }
    }
}

// Integer keys whose hashes meet (1 and 7936 hash alike, 2 and 15872) share a bucket and still
// make groups of their own, as do NULL and 0: hash grouping gives the groups index grouping gives.
TEST_P(GroupingStatementTest, HashGroupingKeepsTheKeysOfOneBucketApart) {
    TableDescriptor* g = GetParam() ? SharedFindTable("G") : LocalFindTable("G");
    int64_t id = 100;
    for (int64_t k : {1, 7936, 2, 15872, 0, -1, -7937, 7936, 1, 15872})
        ASSERT_NE(test::InsertRow(in_, g, Row{id++, k}), nullptr);
    ASSERT_NE(test::InsertRow(in_, g, Row{id++}), nullptr);
    Rows byIndex = Query("SELECT k, COUNT(*), SUM(id) FROM g GROUP BY k");
    Rows byHash = Query("SELECT k, COUNT(*), SUM(id) FROM g WHERE id > 0 GROUP BY k");
    std::sort(byIndex.begin(), byIndex.end());
    std::sort(byHash.begin(), byHash.end());
    EXPECT_EQ(byHash, byIndex);
    EXPECT_EQ(byHash, (Rows{"-1|1|105", "-7937|1|106", "0|1|104", "15872|2|212", "1|4|216", "2|3|107",
                            "3|1|5", "7936|2|208", "NULL|2|113"}));
}

// The index holds a NULL key like any other (its key is the byte 0x01), so index grouping
// gives the NULL rows one group, as hash grouping does; both see the rows an open transaction
// added and not those it deleted. A WHERE makes the same statement group by hashing.
TEST_P(GroupingStatementTest, IndexAndHashGroupingGiveTheSameGroups) {
    TableDescriptor* g = GetParam() ? SharedFindTable("G") : LocalFindTable("G");
    auto both = [&](const char* when) {
        Rows byIndex = Query("SELECT k, COUNT(*), SUM(id) FROM g GROUP BY k");
        Rows byHash = Query("SELECT k, COUNT(*), SUM(id) FROM g WHERE id > 0 GROUP BY k");
        std::sort(byIndex.begin(), byIndex.end());
        std::sort(byHash.begin(), byHash.end());
        EXPECT_EQ(byIndex, byHash) << when;
        return byIndex;
    };
    EXPECT_EQ(both("committed"), (Rows{"1|2|8", "2|2|5", "3|1|5", "NULL|1|3"}));
    ASSERT_EQ(in_->BeginTransaction(), 1);
    ASSERT_NE(test::InsertRow(in_, g, Row{9}), nullptr);
    ASSERT_NE(test::InsertRow(in_, g, Row{10, 3}), nullptr);
    ASSERT_EQ(in_->ExecSql("DELETE FROM g WHERE id = 6"), 1) << in_->ErrorNumber;
    EXPECT_EQ(both("in a transaction"), (Rows{"1|1|2", "2|2|5", "3|2|15", "NULL|2|12"}));
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(both("rolled back"), (Rows{"1|2|8", "2|2|5", "3|1|5", "NULL|1|3"}));
}

TEST_P(GroupingStatementTest, ResultColumnsOfAggregatesHaveTheirTypesAndNames) {
    ASSERT_EQ(Query("SELECT m, COUNT(*), SUM(k), MIN(k), MIN(d) FROM g GROUP BY m HAVING COUNT(*) > 1").size(), 2u);
    ASSERT_EQ(in_->GetColumnCount(), 5);
    const char* names[] = {"m", "col2", "col3", "col4", "col5"};
    const int32_t types[] = {5, 3, 4, 3, 4};
    for (int32_t c = 1; c <= 5; ++c) {
        EXPECT_STREQ(in_->GetColumnName(c), names[c - 1]) << c;
        EXPECT_EQ(in_->GetSqlColumnType(c), types[c - 1]) << c;
    }
}

// The first group a select list keeps gives a computed column its kind and later groups fit
// it, as the rows of one group do where no aggregate makes one row of them: a text column of
// NULLs so far takes the texts after it, a double column turns a later integer to its double,
// and an integer column turns to doubles, the rows before too, when a double comes ("NULL + x"
// is x, so d + k is an integer where d is NULL). The types are the cursor's: 3 integer, 4
// double, 5 text.
TEST_P(GroupingStatementTest, ComputedColumnsOfGroupsFitTheKindsOfTheFirst) {
    const struct {
        const char* sql;
        const char* types;
        Rows expected;
    } cases[] = {
        {"SELECT m, UPPER(m), COUNT(*) FROM g GROUP BY m", "5,5,3", {"NULL|NULL|1", "a|A|2", "b|B|2", "c|C|1"}},
        {"SELECT k, UPPER(m), k + 1 FROM g GROUP BY k", "3,5,3", {"NULL|NULL|1", "1|C|2", "2|B|3", "3|A|4"}},
        // Group 3's integer after the doubles of groups 1 and 2, by index and by hashing.
        {"SELECT k, d + k FROM g GROUP BY k HAVING k > 0", "3,4", {"1|3.5", "2|6", "3|3"}},
        {"SELECT k, d + k FROM g WHERE id > 0 GROUP BY k HAVING k > 0", "3,4", {"1|3.5", "2|6", "3|3"}},
        // Group a's integer, of its first row, turns double with its second row's 3.0.
        {"SELECT m, d + k FROM g GROUP BY m HAVING m > 'a'", "5,4", {"b|6", "c|3.5"}},
        {"SELECT m, d + k FROM g GROUP BY m HAVING COUNT(*) > 1", "5,4", {"a|3", "b|6"}},
        // Without id 2, group a gives an integer, which group b's double turns to 3.0.
        {"SELECT m, d + k, COUNT(*) FROM g WHERE id <> 2 GROUP BY m HAVING m > ''", "5,4,3", {"a|3|1", "b|6|2", "c|3.5|1"}},
        {"SELECT m, COUNT(*), m FROM g GROUP BY m HAVING COUNT(*) < 2", "5,3,5", {"NULL|1|NULL", "c|1|c"}},
        {"SELECT *, COUNT(*) FROM g GROUP BY k HAVING k > 2", "3,3,5,5,4,1,6,3,3", {"5|3|s5|a|NULL|NULL|NULL|5|1"}},
        {"SELECT g.k, g.d + u.id, COUNT(*) FROM g, u GROUP BY g.k", "3,4,3", {"NULL|8|2", "2|11|4", "3|8|2", "1|9|4"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Query(c.sql), c.expected) << c.sql;
        EXPECT_EQ(Types(), c.types) << c.sql;
    }
}

// Groups of one to four rows, 97 of them (k = id mod 97 over ids 0 to 299; m is "x" where k is
// odd, else NULL): HAVING keeps a few, ORDER BY and TOP pick from all of them, DISTINCT drops
// most of their rows, and the heap is as it was once each cursor is closed.
TEST_P(GroupingStatementTest, ManyGroupsKeepTheirRowsAndLeaveNoMemoryBehind) {
    ASSERT_EQ(in_->ExecSql((std::string("CREATE TABLE ") + (GetParam() ? "SHARED " : "") + "w" + kColumns).c_str()), 1);
    TableDescriptor* w = GetParam() ? SharedFindTable("W") : LocalFindTable("W");
    ASSERT_NE(w, nullptr);
    for (int64_t id = 0; id < 300; ++id) {
        const int64_t k = id % 97;
        ASSERT_NE(test::InsertRow(in_, w, Row{id, k, {}, k % 2 ? std::optional<std::string>("x") : std::nullopt}),
                  nullptr);
    }
    const auto sorted = [](Rows rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    Rows fours;
    for (int64_t k = 0; k <= 8; ++k) fours.push_back(std::to_string(k) + "|4|" + std::to_string(4 * k + 582));
    const struct {
        const char* sql;
        Rows expected;  // sorted where the statement leaves the groups in bucket order
        bool sort;
    } cases[] = {
        {"SELECT k, COUNT(*), SUM(id) FROM w GROUP BY k HAVING COUNT(*) > 3", sorted(fours), true},
        {"SELECT k, COUNT(*), SUM(id) FROM w WHERE id >= 0 GROUP BY k HAVING COUNT(*) > 3", sorted(fours), true},
        {"SELECT TOP 5 k, COUNT(*), SUM(id) FROM w GROUP BY k ORDER BY 3 DESC",
         {"8|4|614", "7|4|610", "6|4|606", "5|4|602", "4|4|598"}, false},
        {"SELECT TOP 4 k, UPPER(m), COUNT(*) FROM w GROUP BY k ORDER BY k DESC",
         {"96|NULL|3", "95|X|3", "94|NULL|3", "93|X|3"}, false},
        {"SELECT DISTINCT COUNT(*) FROM w GROUP BY k", {"3", "4"}, true},
        {"SELECT DISTINCT UPPER(m), COUNT(*) FROM w GROUP BY k", {"NULL|3", "NULL|4", "X|3", "X|4"}, true},
    };
    ASSERT_EQ(Query("SELECT id FROM w WHERE id = 1").size(), 1u);
    in_->CloseCursor();
    const uint32_t before = in_->GetLMemoryUsed();
    for (const auto& c : cases) {
        Rows rows = Query(c.sql);
        EXPECT_EQ(c.sort ? sorted(rows) : rows, c.expected) << c.sql;
        in_->CloseCursor();
        EXPECT_EQ(in_->GetLMemoryUsed(), before) << c.sql;
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM w GROUP BY k").size(), 97u);
}

TEST_P(GroupingStatementTest, DistinctAndTopKeepTheirRows) {
    const struct {
        const char* sql;
        Rows expected;
    } cases[] = {
        {"SELECT DISTINCT m FROM g", {"NULL", "a", "b", "c"}},
        {"SELECT DISTINCT k FROM g", {"NULL", "1", "2", "3"}},
        {"SELECT DISTINCT m FROM g WHERE id = 4", {"b"}},
        // Projected rows hash both columns: "a", "b", "c" and NULL with 7 fall in buckets 0, 1,
        // 4 and 5.
        {"SELECT DISTINCT m, 7 FROM g", {"a|7", "b|7", "c|7", "NULL|7"}},
        {"SELECT TOP 0 id FROM g", {}},
        {"SELECT TOP 5 id FROM g WHERE id < 4", {"1", "2", "3"}},
        {"SELECT TOP 50 PERCENT id FROM g WHERE id < 6", {"1", "2"}},
        {"SELECT TOP 33 PERCENT id FROM g WHERE id < 4", {}},
        {"SELECT TOP 2 id, 7 FROM g", {"1|7", "2|7"}},
        {"SELECT TOP 50 PERCENT id, 7 FROM g", {"1|7", "2|7", "3|7"}},
        // Over groups they work on the groups' rows: four counts, two of them distinct.
        {"SELECT TOP 1 m FROM g GROUP BY m", {"NULL"}},
        {"SELECT TOP 2 m, COUNT(*) FROM g GROUP BY m", {"NULL|1", "a|2"}},
        {"SELECT DISTINCT COUNT(*) FROM g GROUP BY m", {"2", "1"}},
        {"SELECT DISTINCT m FROM g GROUP BY m HAVING COUNT(*) > 1", {"b", "a"}},  // two buckets
    };
    for (const auto& c : cases) EXPECT_EQ(Query(c.sql), c.expected) << c.sql;
}

TEST_P(GroupingStatementTest, TopWithOrderByKeepsTheFirstSortedRows) {
    EXPECT_EQ(Query("SELECT TOP 2 id FROM g ORDER BY id DESC"), (Rows{"6", "5"}));
    EXPECT_EQ(Query("SELECT TOP 2 id, 7 FROM g ORDER BY 1 DESC"), (Rows{"6|7", "5|7"}));
    // Over groups the sort comes after them, and TOP after the sort; NULL keys sort last.
    EXPECT_EQ(Query("SELECT TOP 2 k FROM g GROUP BY k ORDER BY k DESC"), (Rows{"3", "2"}));
    EXPECT_EQ(Query("SELECT TOP 3 m, COUNT(*) FROM g GROUP BY m ORDER BY m"), (Rows{"a|2", "b|2", "c|1"}));
    EXPECT_EQ(Query("SELECT DISTINCT m FROM g GROUP BY m ORDER BY m"), (Rows{"a", "b", "c", "NULL"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, GroupingStatementTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
