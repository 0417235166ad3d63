// ORDER BY through the statement functions, over tables in the local or the shared store:
// each key kind in both directions, NULL keys in the first and in later keys, positions, keys
// the result does not show, projected results and the errors of keys no result can sort by;
// larger results are checked as sorted, since equal keys may leave their order there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "platform/object_names.h"
#include "storage/local_tables.h"
#include "storage/shared_tables.h"
#include "util/strings.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

using Ids = std::vector<int64_t>;

// A row of T: id INT, k INT, s VARCHAR, d DOUBLE, b BOOLEAN, dt DATE, c COUNTER, l LONGBINARY;
// absent fields are NULL.
struct TRow {
    int64_t Id;
    std::optional<int64_t> K;
    std::optional<std::string> S;
    std::optional<double> D;
    std::optional<bool> B;
    std::optional<int64_t> Dt;
    std::optional<uint64_t> C;
};

class OrderByTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".ob" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        std::string wide = "CREATE TABLE wide (";
        for (int c = 0; c < 63; ++c) wide += "c" + std::to_string(c) + " INT, ";
        wide += "flag BOOLEAN)";
        for (std::string sql : {std::string("CREATE TABLE t (id INT, k INT, s VARCHAR(20), d DOUBLE, b BOOLEAN, dt DATE, "
                                "c COUNTER, l LONGBINARY)"),
                                std::string("CREATE TABLE u (id INT, k INT)"), wide})
            ASSERT_EQ(in_->ExecSql(Shared(sql).c_str()), 1) << sql << ": " << in_->ErrorNumber;
        t_ = Find("T");
        ASSERT_NE(t_, nullptr);
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    std::string Shared(std::string sql) const {
        return GetParam() ? sql.insert(sizeof "CREATE TABLE" - 1, " SHARED") : sql;
    }
    TableDescriptor* Find(const char* name) const { return GetParam() ? SharedFindTable(name) : LocalFindTable(name); }

    void Insert(TableDescriptor* table, const std::vector<ColumnValue>& values) {
        int error = 0;
        ASSERT_NE(InsertRow(table, in_->TransactionActive != 0, values.data(), &error), nullptr) << error;
    }
    void InsertT(const TRow& row) {
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        const ColumnValue null{nullptr, 1, 1};
        int64_t id = row.Id, k = row.K.value_or(0), dt = row.Dt.value_or(0);
        double d = row.D.value_or(0);
        uint64_t c = row.C.value_or(0);
        values[0] = ColumnValue{&id, 8, 0};
        values[1] = row.K ? ColumnValue{&k, 8, 0} : null;
        values[2] = row.S ? ColumnValue{row.S->data(), static_cast<uint32_t>(row.S->size()), 0} : null;
        values[3] = row.D ? ColumnValue{&d, 8, 0} : null;
        values[4] = row.B ? ColumnValue{*row.B ? &id : nullptr, 4, 0} : null;
        values[5] = row.Dt ? ColumnValue{&dt, 8, 0} : null;
        values[6] = row.C ? ColumnValue{&c, 8, 0} : ColumnValue{nullptr, 0, 0};
        values[7] = ColumnValue{"\x01\x02", 2, 0};
        Insert(t_, values);
    }
    // Rows small enough that every sort is by insertion, which keeps equal keys in order.
    void InsertFixture() {
        for (const TRow& row : {TRow{1, 2, "banana", 2.5, true, 300, 5},
                                TRow{2, std::nullopt, "apple", -1.0, false, 100, 0x8000000000000001u},
                                TRow{3, 1, "\xC3\xA9" "clair", std::nullopt, true, 200, 3},
                                TRow{4, 2, "Apple", 10.0, std::nullopt, std::nullopt, 7},
                                TRow{5, std::nullopt, std::nullopt, 0.5, false, 50, 1},
                                TRow{6, 1, "cherry", 2.5, true, 400, 2}})
            InsertT(row);
    }

    Ids Query(const char* sql, int column = 1) { return test::QueryColumn(in_, sql, column); }

    std::string suffix_;
    Instance* in_ = nullptr;
    TableDescriptor* t_ = nullptr;
};

TEST_P(OrderByTest, EachKeyKindSortsBothWaysWithNullsLast) {
    InsertFixture();
    const struct {
        const char* Sql;
        Ids Expected;
        int Column = 1;   // the result column holding the id
    } cases[] = {
        {"SELECT id FROM t ORDER BY k", {3, 6, 1, 4, 5, 2}},
        {"SELECT id FROM t ORDER BY k ASC", {3, 6, 1, 4, 5, 2}},
        {"SELECT id FROM t ORDER BY k DESC", {1, 4, 3, 6, 5, 2}},
        // Signed bytes: a text starting above 127 comes before "A", and "A" before "a".
        {"SELECT id FROM t ORDER BY s", {3, 4, 2, 1, 6, 5}},
        {"SELECT id FROM t ORDER BY s DESC", {6, 1, 2, 4, 3, 5}},
        {"SELECT id FROM t ORDER BY d", {2, 5, 1, 6, 4, 3}},
        {"SELECT id FROM t ORDER BY d DESC", {4, 1, 6, 5, 2, 3}},
        {"SELECT id FROM t ORDER BY b", {2, 5, 1, 3, 6, 4}},
        {"SELECT id FROM t ORDER BY b DESC", {1, 3, 6, 2, 5, 4}},
        {"SELECT id FROM t ORDER BY dt", {5, 2, 3, 1, 6, 4}},
        {"SELECT id FROM t ORDER BY dt DESC", {6, 1, 3, 2, 5, 4}},
        // Counters compare unsigned: the value with the top bit set is the largest.
        {"SELECT id FROM t ORDER BY c", {5, 6, 3, 1, 4, 2}},
        {"SELECT id FROM t ORDER BY c DESC", {2, 4, 1, 3, 6, 5}},
        // Later keys sort only the runs equal on the earlier ones, the NULL run included.
        {"SELECT id FROM t ORDER BY k, s", {3, 6, 4, 1, 2, 5}},
        {"SELECT id FROM t ORDER BY k DESC, s DESC", {1, 4, 6, 3, 2, 5}},
        {"SELECT id FROM t ORDER BY d, k DESC", {2, 5, 1, 6, 4, 3}},
        {"SELECT id FROM t ORDER BY b, d DESC, id", {5, 2, 1, 6, 3, 4}},
        // Positions, and keys that name a result column.
        {"SELECT id, s FROM t ORDER BY 2", {3, 4, 2, 1, 6, 5}},
        {"SELECT id, k FROM t ORDER BY k DESC, 1 DESC", {4, 1, 6, 3, 5, 2}},
        {"SELECT * FROM t ORDER BY 6", {5, 2, 3, 1, 6, 4}},
        // Projected results: a table column, and computed columns whose values are all equal.
        {"SELECT id, 'x' FROM t ORDER BY 1 DESC", {6, 5, 4, 3, 2, 1}},
        {"SELECT 7, id FROM t ORDER BY 1, id DESC", {6, 5, 4, 3, 2, 1}, 2},
        {"SELECT 'x', 2.5, id, s FROM t ORDER BY 1, 2, s", {3, 4, 2, 1, 6, 5}, 3},
        // Keys no result can sort by.
        {"SELECT id FROM t ORDER BY 0", {-187}},
        {"SELECT id, k FROM t ORDER BY 3", {-187}},
        {"SELECT id FROM t ORDER BY k, 2", {-187}},
        {"SELECT id FROM t ORDER BY l", {-188}},
        {"SELECT id, l FROM t ORDER BY 2", {-188}},
        {"SELECT id, 'x' FROM t ORDER BY l", {-188}},
        {"SELECT id, 'x' FROM t ORDER BY k", {-189}},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(c.Sql, c.Column), c.Expected) << c.Sql;
}

// TOP cuts the sorted result, and computed integers that hold NULL sort as 0. These need TOP
// and arithmetic, which a build may not have yet: such a build skips them.
TEST_P(OrderByTest, TopKeepsTheFirstRowsOfTheSortedResult) {
    InsertFixture();
    const struct {
        const char* Sql;
        Ids Expected;
        int Column = 1;
    } cases[] = {
        {"SELECT TOP 3 id FROM t ORDER BY s", {3, 4, 2}},
        {"SELECT TOP 3 id FROM t ORDER BY k DESC", {1, 4, 3}},
        {"SELECT TOP 3 id + 0 FROM t ORDER BY 1 DESC", {6, 5, 4}},
        {"SELECT TOP 3 k + 1 FROM t ORDER BY 1 DESC", {3, 3, 2}},
        // k * 1 is NULL where k is: held as 0 in an integer column, it sorts first.
        {"SELECT TOP 3 k * 1 FROM t ORDER BY 1", {0, 0, 1}},
        {"SELECT id, k * 1 FROM t ORDER BY 2, 1 DESC", {5, 2, 6, 3, 4, 1}},
    };
    for (const auto& c : cases) {
        Ids got = Query(c.Sql, c.Column);
        if (got == Ids{-99}) GTEST_SKIP() << "not in this build: " << c.Sql;
        EXPECT_EQ(got, c.Expected) << c.Sql;
    }
}

TEST_P(OrderByTest, KeysOfEverySlotOfAProduct) {
    InsertFixture();
    TableDescriptor* u = Find("U");
    ASSERT_NE(u, nullptr);
    for (int64_t id : {7, 8, 9}) {
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        int64_t k = id % 2;
        values[0] = ColumnValue{&id, 8, 0};
        values[1] = ColumnValue{&k, 8, 0};
        Insert(u, values);
    }
    const char* sql = "SELECT t.id, u.id FROM t, u WHERE t.id < 3 ORDER BY u.k DESC, t.id DESC, u.id";
    EXPECT_EQ(Query(sql, 1), (Ids{2, 2, 1, 1, 2, 1}));
    EXPECT_EQ(Query(sql, 2), (Ids{7, 9, 7, 9, 8, 8}));
    // By a column of the second table that the result does not show.
    EXPECT_EQ(Query("SELECT u.id FROM t, u WHERE t.id = 1 ORDER BY u.k, u.id DESC"), (Ids{8, 9, 7}));
}

TEST_P(OrderByTest, BooleanInTheTopBitOfItsWordSortsTrueFirst) {
    TableDescriptor* wide = Find("WIDE");
    ASSERT_NE(wide, nullptr);
    for (int64_t id : {1, 2, 3}) {
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        values[0] = ColumnValue{&id, 8, 0};
        values[63] = ColumnValue{id == 2 ? nullptr : &id, 4, 0};
        Insert(wide, values);
    }
    EXPECT_EQ(Query("SELECT c0 FROM wide ORDER BY flag"), (Ids{1, 3, 2}));
    EXPECT_EQ(Query("SELECT c0 FROM wide ORDER BY flag DESC"), (Ids{2, 1, 3}));
}

TEST_P(OrderByTest, ResultsOfTwoRowsOrFewer) {
    EXPECT_EQ(Query("SELECT id FROM t ORDER BY k"), Ids{});
    InsertT(TRow{1, 5});
    // A single row is left as it is, whatever its keys.
    EXPECT_EQ(Query("SELECT id FROM t ORDER BY k DESC"), (Ids{1}));
    InsertT(TRow{2, 9});
    EXPECT_EQ(Query("SELECT id FROM t ORDER BY k DESC"), (Ids{2, 1}));
    EXPECT_EQ(Query("SELECT id, 'x' FROM t ORDER BY 1 DESC"), (Ids{2, 1}));
}

// Larger results go through the partition, which does not keep equal keys in order: the rows
// are checked to be the table's, each once, and sorted on the keys with NULLs last.
TEST_P(OrderByTest, LargeResultsAreSortedOnEveryKey) {
    std::mt19937 random(7);
    const int64_t rows = 2000;
    for (int64_t id = 1; id <= rows; ++id) {
        TRow row{id};
        if (random() % 10 != 0) row.K = static_cast<int64_t>(random() % 20) - 5;
        if (random() % 8 != 0) {
            std::string s;
            for (uint32_t n = random() % 3; n-- > 0;) s += "aAz\xC3\x80"[random() % 5];
            row.S = s;
        }
        InsertT(row);
    }
    for (bool kAscending : {true, false}) {
        for (bool sAscending : {true, false}) {
            std::string sql = std::string("SELECT id, k, s FROM t ORDER BY k") + (kAscending ? "" : " DESC") +
                              ", 3" + (sAscending ? " ASC" : " DESC");
            ASSERT_EQ(in_->ExecSql(sql.c_str()), 1) << sql << ": " << in_->ErrorNumber;
            std::vector<bool> seen(rows + 1, false);
            int64_t count = 0;
            std::optional<int64_t> lastK;
            std::optional<std::string> lastS;
            bool kNullSeen = false, sNullSeen = false, first = true;
            for (QARN_ROW row = in_->First(); row != 0; row = in_->Next(), first = false) {
                int64_t id = in_->GetIntVal64(1);
                ASSERT_TRUE(id >= 1 && id <= rows && !seen[id]) << sql << " id " << id;
                seen[id] = true;
                ++count;
                std::optional<int64_t> k;
                if (!in_->IsNull(2)) k = in_->GetIntVal64(2);
                std::optional<std::string> s;
                uint32_t length = 0;
                if (!in_->IsNull(3)) s = std::string(in_->GetCharVal(3, &length), length);
                bool sameK = !first && k == lastK;
                if (!first && !sameK) {
                    // A new run of k: after the NULL run there is none, and keys move one way.
                    ASSERT_FALSE(kNullSeen) << sql << " id " << id;
                    if (k) {
                        ASSERT_TRUE(kAscending ? *k > *lastK : *k < *lastK) << sql << " id " << id;
                    }
                    sNullSeen = false;
                } else if (!first) {
                    if (s) {
                        ASSERT_FALSE(sNullSeen) << sql << " id " << id;
                        int32_t order = StrCompare(lastS->c_str(), s->c_str());
                        ASSERT_TRUE(sAscending ? order <= 0 : order >= 0) << sql << " id " << id;
                    }
                }
                if (!k) kNullSeen = true;
                if (!s) sNullSeen = true;
                lastK = k;
                lastS = s;
            }
            EXPECT_EQ(count, rows) << sql;
        }
    }
}

// Every row of the cursor, each column as NULL or as its text and its integer,
// then the cursor closed; the error number negated as the only row when the statement fails.
std::vector<std::string> ResultRows(Instance* in, const std::string& sql) {
    if (in->ExecSql(sql.c_str()) != 1) return {std::to_string(-static_cast<int64_t>(in->ErrorNumber))};
    std::vector<std::string> rows;
    for (QARN_ROW row = in->First(); row != 0; row = in->Next()) {
        const int32_t columns = in->GetColumnCount();
        std::string line;
        for (int32_t c = 1; c <= columns; ++c) {
            uint32_t length = 0;
            const char* text = in->IsNull(c) ? nullptr : in->GetCharVal(c, &length);
            if (text == nullptr) line += "NULL";
            else line += "'" + std::string(text, length) + "' " + std::to_string(in->GetIntVal64(c));
            line += "|";
        }
        rows.push_back(line);
    }
    in->CloseCursor();
    return rows;
}

// TOP over a sorted result sorts only as far as the rows it keeps, yet gives exactly the first
// rows of the whole sort: equal keys in the same order (the partition does not keep their
// input order, so any other way of finding the first rows would differ), NULLs last in both
// directions, later keys over long runs of equal earlier keys, texts, doubles, counters and
// booleans, positions, computed columns, DISTINCT, GROUP BY, products of two and four tables,
// counts around the insertion span and the table's size, and percentages.
TEST_P(OrderByTest, TopGivesTheWholeSortsFirstRowsTiesIncluded) {
    std::mt19937 random(31);
    const int64_t rows = 3000;
    static const double reals[] = {-2.5, -0.0, 0.0, 0.5, 1e10, 3.25};
    for (int64_t id = 1; id <= rows; ++id) {
        TRow row{id};
        if (random() % 9 != 0) row.K = static_cast<int64_t>(random() % 20) - 5;
        if (random() % 7 != 0) {
            std::string text;
            for (uint32_t n = random() % 3; n-- > 0;) text += "aAz\xC3\x80"[random() % 5];
            row.S = text;
        }
        if (random() % 6 != 0) row.D = reals[random() % 6];
        if (random() % 5 != 0) row.B = random() % 2 == 0;
        row.C = random() % 4 == 0 ? 0x8000000000000000u + random() % 3 : random() % 5;
        InsertT(row);
    }
    TableDescriptor* u = Find("U");
    ASSERT_NE(u, nullptr);
    for (int64_t id = 1; id <= 5; ++id) {
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        int64_t k = id % 3;
        values[0] = ColumnValue{&id, 8, 0};
        values[1] = ColumnValue{&k, 8, 0};
        Insert(u, values);
    }
    // {select list, the rest}: TOP n goes before the list.
    const std::pair<const char*, const char*> shapes[] = {
        {"id, k FROM t", "ORDER BY k"},
        {"id, k FROM t", "ORDER BY k DESC"},
        {"id, s FROM t", "ORDER BY s"},
        {"id, s FROM t", "ORDER BY s DESC"},
        {"id, d FROM t", "ORDER BY d"},
        {"id, d FROM t", "ORDER BY d DESC"},
        {"id, c FROM t", "ORDER BY c DESC"},
        {"id, b FROM t", "ORDER BY b"},
        {"id, k, s FROM t", "ORDER BY k, s"},
        {"id, k, s, d FROM t", "ORDER BY k DESC, s DESC, d"},
        {"id, s, k FROM t", "ORDER BY s, k DESC"},
        {"id, b, d, k FROM t", "ORDER BY 2 DESC, 3, 4"},
        {"id, k FROM t", "WHERE k > 3 ORDER BY s, b"},
        {"id, k + 1 FROM t", "ORDER BY 2 DESC"},
        {"id, s, 'x' FROM t", "ORDER BY 3, 2"},
        {"k, s FROM t", "ORDER BY k, s"},
        {"k, COUNT(*) FROM t", "GROUP BY k ORDER BY 2 DESC"},
        {"t.id, u.id FROM t, u", "WHERE t.k = u.k ORDER BY u.id, t.s DESC"},
        {"t.id, u.id, v.id, w.id FROM t, u, u v, u w", "WHERE t.id <= 40 ORDER BY t.k, v.id DESC, t.s"},
    };
    const char* counts[] = {"0", "1", "5", "12", "13", "14", "150", "1499", "2999", "3000", "4000",
                            "1 PERCENT", "33 PERCENT", "50 PERCENT", "100 PERCENT"};
    for (const auto& [list, rest] : shapes) {
        for (const char* distinct : {"", "DISTINCT "}) {
            if (*distinct != 0 && std::string(list).rfind("k, s", 0) != 0) continue;
            const std::string whole = std::string("SELECT ") + distinct + list + " " + rest;
            const std::vector<std::string> all = ResultRows(in_, whole);
            ASSERT_GT(all.size(), 1u) << whole << ": " << all[0];
            for (const char* count : counts) {
                const double n = std::atof(count);
                size_t due = std::strchr(count, 'P') != nullptr
                                 ? static_cast<size_t>(std::trunc(static_cast<double>(all.size()) / (100.0 / n)))
                                 : static_cast<size_t>(n);
                due = std::min(due, all.size());
                const std::string top = std::string("SELECT ") + distinct + "TOP " + count + " " + list + " " + rest;
                EXPECT_EQ(ResultRows(in_, top), std::vector<std::string>(all.begin(), all.begin() + static_cast<ptrdiff_t>(due)))
                    << top;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, OrderByTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
