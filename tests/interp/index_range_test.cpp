// Ranges through a column's index, in the local and the shared store: the index's walk finds
// exactly the rows whose values lie in a range of integers, counters and texts (doubles: those
// and the few whose six decimals touch it), across signs, digit counts and signed bytes, with
// NULL keys and values of their own keys (infinities, -0.0); and the restrictions <, <=, >, >=
// and BETWEEN that it serves give the rows a scan of the same rows without an index gives,
// by literals and by prepared values, alone and as a pair of bounds, inside a transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "interp/row_access.h"
#include "interp/sql_table_fixture.h"
#include "storage/table_access.h"
#include "util/strings.h"

namespace qarn {
namespace {

using test::Row;
using Ids = std::vector<int64_t>;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values around the places where the keys' texts stop sorting as the values do: signs, digit
// counts, the point of a double, the top bit of a byte; each value in one or two rows. Many
// rows lie far from them, so that the ranges below keep a small share of the table.
class IndexRangeTest : public test::SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        std::vector<int64_t> ints = {kMin, kMin + 1, kMax, kMax - 1, -1, 0, 1};
        for (int64_t around : {9, 99, 999, 9999})
            for (int64_t v = around - 3; v <= around + 4; ++v) ints.insert(ints.end(), {v, -v});
        const std::vector<double> reals = {-0.0, 0.0, 1e-9, -1e-9, 4e-7, 0.4999999, 0.5, 0.5000004, 9.9999999,
                                           10.0, 99.5, 100.25, -99.5, -100.25, 2.5, -2.5, 1e20, -1e20, kInf,
                                           -kInf, std::nan("")};
        // (A text of no bytes goes in as NULL here; the UPDATE below stores one that is not.)
        const std::vector<std::string> texts = {"a", "ab", "abc", "ab\xC3", "b", "B", "\x01", "\x7F",
                                                "\xC3\xA9", "k9", "k10", "k100", "a b", "a\xC3\xA9"};
        std::vector<Row> rows;
        int64_t id = 1;
        for (size_t i = 0; i < ints.size() || i < reals.size() || i < texts.size() || i < 12; ++i) {
            for (int copy = 0; copy < (i % 3 == 0 ? 2 : 1); ++copy) {
                Row row{id++};
                if (i < ints.size()) row.K = ints[i];
                if (i < reals.size()) row.D = reals[i];
                if (i < texts.size()) row.M = texts[i];
                rows.push_back(row);   // the other rows hold NULL
            }
        }
        for (int64_t i = 0; i < 1200; ++i) {
            Row row{id++, 1000000000000 + i};
            row.D = 5e6 + static_cast<double>(i);
            row.M = "zz" + std::to_string(100000 + i);
            rows.push_back(row);
        }
        rowCount_ = id - 1;
        rows_ = rows;
        // Filling the tables is no statement's step: the journal's check starts after it.
        SetJournalCheck(false);
        MakeTable("t", rows);
        MakeTable("p", rows);
        SetJournalCheck(GetParam());
        // An INSERT of '' stores NULL; an UPDATE stores the empty text.
        for (const char* table : {"t", "p"}) {
            for (const std::string& change : {std::string("INSERT INTO ") + table + " (id) VALUES (9500)",
                                              std::string("UPDATE ") + table + " SET m = '' WHERE id = 9500"})
                ASSERT_EQ(in_->ExecSql(change.c_str()), 1) << change << ": " << in_->ErrorNumber;
        }
        Row empty{9500};
        empty.M = "";
        rows_.push_back(empty);
        for (const char* index : {"CREATE UNIQUE INDEX ON t (id)", "CREATE INDEX ON t (k)", "CREATE INDEX ON t (d)",
                                  "CREATE INDEX ON t (m)", "CREATE INDEX ON t (c)", "CREATE INDEX ON t (s, id)"})
            ASSERT_EQ(in_->ExecSql(index), 1) << index << ": " << in_->ErrorNumber;
        t_ = GetParam() ? SharedFindTable("T") : LocalFindTable("T");
        ASSERT_NE(t_, nullptr);
    }

    // The ids of the index walk's rows, sorted.
    Ids Walk(uint32_t column, const KeyRange& range) {
        void** rows = nullptr;
        uint32_t count = 0;
        int error = 0;
        EXPECT_EQ(ScanIndexRange(t_, column, range, UINT32_MAX, &rows, &count, &error), RANGE_FOUND);
        Ids ids;
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(RowGetInt64(static_cast<StoredRow*>(rows[i]), t_->FieldOffsets[test::kId]));
        if (rows != nullptr) LocalStoreFree(rows);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The ids the scan of the copy without indexes keeps.
    Ids Scan(const std::string& condition) { return Query("SELECT id FROM p WHERE " + condition); }

    // The ids of the rows whose value of a column passes a test, sorted.
    template <class Test>
    Ids Where(Test test) const {
        Ids ids;
        for (const Row& row : rows_)
            if (test(row)) ids.push_back(row.Id);
        return ids;
    }

    TableDescriptor* t_ = nullptr;
    int64_t rowCount_ = 0;
    std::vector<Row> rows_;
};

KeyRange Ints(int64_t low, int64_t high) { return KeyRange{low, high, 0, 0, nullptr, 0, true, nullptr, 0, true}; }
KeyRange Reals(double low, double high) { return KeyRange{0, 0, low, high, nullptr, 0, true, nullptr, 0, true}; }
KeyRange Texts(const char* low, bool lowIn, const char* high, bool highIn) {
    auto length = [](const char* t) { return t != nullptr ? static_cast<uint32_t>(std::strlen(t)) : 0u; };
    return KeyRange{0, 0, 0, 0, low, length(low), lowIn, high, length(high), highIn};
}

TEST_P(IndexRangeTest, TheWalkFindsTheRowsOfEveryIntegerRange) {
    const std::pair<int64_t, int64_t> ranges[] = {
        {5, 9},      {9, 10},       {10, 10},     {8, 12},      {95, 105},   {99, 100},    {-100, -99},
        {-105, -95}, {-12, 12},     {-1, 0},      {0, 0},       {1, 1000},   {-1000, -1},  {-10000, 10000},
        {13, 94},    {106, 994},    {kMin, kMin}, {kMin, -9996}, {9996, kMax}, {kMax, kMax}, {kMin, kMax},
        {1000, 1002}, {1000000000000, 1000000001199}, {-9, -9}, {kMin + 1, -1},
    };
    for (const auto& range : ranges) {
        const int64_t low = range.first, high = range.second;
        const Ids due = Where([&](const Row& r) { return r.K && *r.K >= low && *r.K <= high; });
        EXPECT_EQ(Walk(test::kK, Ints(low, high)), due) << low << " to " << high;
    }
    // Counters take the store's next values, from 1 in the order the rows went in.
    EXPECT_EQ(Walk(test::kC, Ints(5, 12)), Scan("c BETWEEN 5 AND 12"));
    EXPECT_EQ(Walk(test::kC, Ints(kMin, 9)), Scan("c <= 9"));
    // The unique index of id: a range of it, and none past its rows.
    EXPECT_EQ(Walk(test::kId, Ints(9, 101)), Scan("id BETWEEN 9 AND 101"));
    EXPECT_EQ(Walk(test::kId, Ints(rowCount_, kMax)), (Ids{rowCount_, 9500}));
}

TEST_P(IndexRangeTest, TheWalkFindsTheRowsOfEveryDoubleRangeAndOnlyNeighbours) {
    const std::pair<double, double> ranges[] = {
        {0.0, 0.0},  {-0.0, 0.0},   {1e-9, 1.0},  {-1.0, -1e-9}, {0.5, 0.5},   {0.4999999, 0.5000001},
        {9.0, 10.0}, {99.5, 100.25}, {-100.25, -99.5}, {-kInf, -1e19}, {1e19, kInf}, {-kInf, kInf},
        {kInf, kInf}, {-kInf, -kInf}, {3.0, 9.5}, {-1e300, 1e300}, {5e6, 5e6 + 2},
    };
    for (const auto& range : ranges) {
        const double low = range.first, high = range.second;
        const Ids found = Walk(test::kD, Reals(low, high));
        const Ids due = Where([&](const Row& r) { return r.D && *r.D >= low && *r.D <= high; });
        // Every row in the range, and besides them only rows within the six decimals of a bound.
        const Ids nearBounds = Where([&](const Row& r) {
            return r.D && (*r.D >= low - 1e-6 || *r.D == low) && (*r.D <= high + 1e-6 || *r.D == high);
        });
        EXPECT_TRUE(std::includes(found.begin(), found.end(), due.begin(), due.end())) << low << " to " << high;
        EXPECT_TRUE(std::includes(nearBounds.begin(), nearBounds.end(), found.begin(), found.end()))
            << low << " to " << high;
    }
}

TEST_P(IndexRangeTest, TheWalkFindsTheRowsOfEveryTextRange) {
    const struct {
        const char *Low, *High;
        bool LowIn, HighIn;
    } cases[] = {
        {"a", "b", true, true},       {"a", "b", false, false},  {"ab", "ab", true, true},   {"ab", "ab", true, false},
        {"ab", nullptr, false, true}, {nullptr, "ab", true, false}, {nullptr, "a", true, true},
        // Bytes of 128 and more sort below every other byte, and below a text's end.
        {"\xC3", "a", true, true},   {"a", "a\xC3", true, true}, {"k1", "k9", true, true},  {"", "", true, true},
        {"", nullptr, false, true},   {"zz101000", nullptr, true, true}, {"\x01", "\x01", true, true},
        {"b", "a", true, true},
    };
    for (const auto& c : cases) {
        const Ids found = Walk(test::kM, Texts(c.Low, c.LowIn, c.High, c.HighIn));
        // The key of a NULL is the text "\x01": the walk gives its rows where that text lies in
        // the range, and the restriction's test of each row leaves them out.
        auto inside = [&](const char* text) {
            const int32_t low = c.Low == nullptr ? 1 : StrCompare(text, c.Low);
            const int32_t high = c.High == nullptr ? -1 : StrCompare(text, c.High);
            return (low > 0 || (low == 0 && c.LowIn)) && (high < 0 || (high == 0 && c.HighIn));
        };
        const Ids due = Where([&](const Row& r) { return inside(r.M ? r.M->c_str() : "\x01"); });
        EXPECT_EQ(found, due) << (c.Low ? c.Low : "-") << " to " << (c.High ? c.High : "-");
    }
}

// The restrictions through the index against the scan: each operator, each class, bounds
// reversed and equal, empty ranges, NULL values and a pair of bounds on one column. A column
// that only leads a composite index, and ranges too wide for the index, are scanned.
TEST_P(IndexRangeTest, RestrictionsGiveTheScansRows) {
    const char* conditions[] = {
        "k < -9995", "k <= -9995", "k > 9995", "k >= 9995", "k BETWEEN 95 AND 105", "k BETWEEN 105 AND 95",
        "k BETWEEN -12 AND 12", "k BETWEEN 9 AND 9", "k BETWEEN 13 AND 94", "k < -9223372036854775807",
        "k > 9223372036854775806", "k >= 9 AND k < 100", "k > -100 AND k <= -6", "k < 1000 AND k > 994",
        "k > 5 AND k < 3", "k BETWEEN 1 AND 1000 AND k < 10", "k > 999999999999", "k < 100", "k < NULL",
        "k BETWEEN NULL AND 5", "d < -99", "d <= -99.5", "d > 99.5", "d >= 100000000000000000000.0",
        "d BETWEEN 0 AND 0", "d BETWEEN 0.5 AND 0.4999999", "d > 0.5 AND d < 10", "d < -1000000.5", "m < 'ab'",
        "m <= 'ab'",
        "m > 'k1' AND m < 'k9'", "m >= 'zz101190'", "m BETWEEN 'b' AND 'a'", "m < ''", "m <= ''",
        "c BETWEEN 3 AND 7", "c > 1290", "id BETWEEN 40 AND 60", "id < 5", "s BETWEEN 's1' AND 's2'",
        "k NOT BETWEEN -10000000 AND 999999999999",
    };
    for (const char* condition : conditions) {
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE ") + condition), Scan(condition)) << condition;
    }
}

TEST_P(IndexRangeTest, PreparedRangesAndRangesInATransaction) {
    ASSERT_EQ(in_->Prepare("SELECT id FROM t WHERE k BETWEEN ? AND ?"), 1) << in_->ErrorNumber;
    auto prepared = [&](const char* values) {
        if (in_->ExecPrepared(values) != 1) return Ids{-in_->ErrorNumber};
        Ids ids;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) ids.push_back(in_->GetIntVal64(1));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Bound as the builder registers them: the upper bound first; reversed bounds are one range.
    EXPECT_EQ(prepared("105, 95"), Scan("k BETWEEN 95 AND 105"));
    EXPECT_EQ(prepared("-95, -105"), Scan("k BETWEEN -105 AND -95"));
    EXPECT_EQ(prepared("10, 1000"), Scan("k BETWEEN 10 AND 1000"));
    EXPECT_EQ(prepared("NULL, 5"), Ids{});
    ASSERT_EQ(in_->Prepare("SELECT id FROM t WHERE m >= ? AND m < ?"), 1) << in_->ErrorNumber;
    EXPECT_EQ(prepared("'k1', 'k9'"), Scan("m >= 'k1' AND m < 'k9'"));

    // Rows inserted and deleted in the open transaction are seen as the scan sees them.
    ASSERT_EQ(in_->BeginTransaction(), 1) << in_->ErrorNumber;
    for (const char* change : {"INSERT INTO t (id, k, m) VALUES (9001, 100, 'k5')",
                               "INSERT INTO p (id, k, m) VALUES (9001, 100, 'k5')",
                               "DELETE FROM t WHERE k = 99", "DELETE FROM p WHERE k = 99",
                               "UPDATE t SET k = 101 WHERE k = -101", "UPDATE p SET k = 101 WHERE k = -101"})
        ASSERT_EQ(in_->ExecSql(change), 1) << change << ": " << in_->ErrorNumber;
    for (const char* condition : {"k BETWEEN 95 AND 105", "k < -100", "m > 'k1' AND m < 'k9'"})
        EXPECT_EQ(Query(std::string("SELECT id FROM t WHERE ") + condition), Scan(condition)) << condition;
    ASSERT_EQ(in_->Rollback(), 1) << in_->ErrorNumber;
    EXPECT_EQ(Query("SELECT id FROM t WHERE k BETWEEN 95 AND 105"), Scan("k BETWEEN 95 AND 105"));
}

// A narrow range goes through the index: its rows come in the keys' order, not in the table's.
TEST_P(IndexRangeTest, ANarrowRangeTakesTheKeysOrder) {
    auto unsorted = [&](const char* sql) {
        Ids ids;
        if (in_->ExecSql(sql) != 1) return Ids{-in_->ErrorNumber};
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) ids.push_back(in_->GetIntVal64(1));
        return ids;
    };
    // The rows of 9996 to 10003 went in as 9996, -9996, 9997, ...: the index gives 10000 to
    // 10003 before 9996 to 9999, as their texts sort.
    const Ids keys = unsorted("SELECT k FROM t WHERE k BETWEEN 9996 AND 10003");
    ASSERT_EQ(keys.size(), 8u + 3u);   // the copies of every third value
    EXPECT_EQ(keys.front(), 10000);
    EXPECT_EQ(unsorted("SELECT k FROM p WHERE k BETWEEN 9996 AND 10003").front(), 9996);
}

INSTANTIATE_TEST_SUITE_P(Stores, IndexRangeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
