// Joins through the statement function, over tables in the local or the shared store: comma
// joins, INNER, CROSS and outer JOIN ... ON whichever way the operands stand, the starred
// WHERE forms, NULL keys, duplicates, restricted sides, each index kind, integers against
// doubles, rows inserted in an open transaction, the hash against the nested loop, and a
// multi-column join whose program runs a second time alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "interp/interp_fixture.h"
#include "interp/interpreter.h"
#include "parser/opcode_table.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_tables.h"
#include "instance/statement_context.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

using Value = std::variant<std::monostate, int64_t, double, std::string>;
using Rows = std::vector<std::string>;

class JoinTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".jn" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        // a and b share keys 1 and 2 (b twice), each has a NULL key and a key of its own.
        Create("a", "");
        Create("b", "");
        Create("bu", "CREATE UNIQUE INDEX ON bu (k)");
        Create("bm", "CREATE INDEX ON bm (k)");
        for (const auto& row : std::vector<std::vector<Value>>{{int64_t{1}, int64_t{1}, 1.0, std::string("x")},
                                                                {int64_t{2}, int64_t{2}, 2.0, std::string("y")},
                                                                {int64_t{3}, {}, {}, std::string("z")},
                                                                {int64_t{4}, int64_t{4}, 4.5, std::string("w")}})
            Insert("a", row);
        for (const char* name : {"b", "bm"})
            for (const auto& row : std::vector<std::vector<Value>>{{int64_t{10}, int64_t{1}, 1.0, std::string("x")},
                                                                    {int64_t{11}, int64_t{2}, 2.0, std::string("y")},
                                                                    {int64_t{12}, int64_t{2}, 2.0, std::string("q")},
                                                                    {int64_t{13}, {}, {}, std::string("z")},
                                                                    {int64_t{14}, int64_t{9}, 9.5, std::string("v")}})
                Insert(name, row);
        for (const auto& row : std::vector<std::vector<Value>>{{int64_t{20}, int64_t{1}, 1.0, std::string("x")},
                                                                {int64_t{21}, int64_t{2}, 2.0, std::string("y")},
                                                                {int64_t{23}, {}, {}, std::string("z")},
                                                                {int64_t{24}, int64_t{9}, 9.5, std::string("v")}})
            Insert("bu", row);
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    TableDescriptor* Find(const char* name) {
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return GetParam() ? SharedFindTable(upper.c_str()) : LocalFindTable(upper.c_str());
    }
    void Create(const char* name, const char* index) {
        std::string sql = std::string("CREATE TABLE ") + (GetParam() ? "SHARED " : "") + name +
                          " (id INT, k INT, d DOUBLE, s VARCHAR(20))";
        ASSERT_EQ(in_->ExecSql(sql.c_str()), 1) << sql << ": " << in_->ErrorNumber;
        if (*index != 0) {
            ASSERT_EQ(in_->ExecSql(index), 1) << index << ": " << in_->ErrorNumber;
        }
    }
    void Insert(const char* name, const std::vector<Value>& row) {
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 1, 1});
        std::vector<int64_t> ints(row.size());
        std::vector<double> doubles(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            if (const auto* v = std::get_if<int64_t>(&row[i])) {
                ints[i] = *v;
                values[i] = ColumnValue{&ints[i], 8, 0};
                continue;
            }
            if (const auto* d = std::get_if<double>(&row[i])) {
                doubles[i] = *d;
                values[i] = ColumnValue{&doubles[i], 8, 0};
            } else if (const auto* s = std::get_if<std::string>(&row[i])) {
                values[i] = ColumnValue{s->data(), static_cast<uint32_t>(s->size()), 0};
            }
        }
        int error = 0;
        ASSERT_NE(qarn::InsertRow(Find(name), in_->TransactionActive != 0, values.data(), &error), nullptr) << name << ": " << error;
    }
    // Every row of the cursor as its two first columns' integers ("-" for NULL), sorted; or
    // the error number as the only entry.
    Rows Read() {
        Rows rows;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            std::string text;
            for (int column = 1; column <= 2; ++column) {
                if (column > 1) text += ":";
                text += in_->IsNull(column) ? "-" : std::to_string(in_->GetIntVal64(column));
            }
            rows.push_back(text);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    Rows Query(const char* sql) {
        if (in_->ExecSql(sql) != 1) return Rows{"error " + std::to_string(in_->ErrorNumber)};
        return Read();
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_P(JoinTest, JoinsOfEveryFormReturnTheirRows) {
    const Rows inner = {"1:10", "2:11", "2:12"};
    const Rows left = {"1:10", "2:11", "2:12", "3:-", "4:-"};
    const Rows right = {"-:13", "-:14", "1:10", "2:11", "2:12"};
    const Rows full = {"-:13", "-:14", "1:10", "2:11", "2:12", "3:-", "4:-"};
    const struct {
        const char* sql;
        Rows expected;
    } cases[] = {
        {"SELECT a.id, b.id FROM a, b WHERE a.k = b.k", inner},
        {"SELECT a.id, b.id FROM a, b WHERE b.k = a.k", inner},
        {"SELECT a.id, b.id FROM a JOIN b ON a.k = b.k", inner},
        {"SELECT a.id, b.id FROM a INNER JOIN b ON b.k = a.k", inner},
        {"SELECT a.id, b.id FROM a CROSS JOIN b WHERE a.id = 4", {"4:10", "4:11", "4:12", "4:13", "4:14"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.id = 4 AND b.id > 12", {"4:13", "4:14"}},
        // Outer joins keep the rows of the tables the keyword names, whatever the operand order.
        {"SELECT a.id, b.id FROM a LEFT JOIN b ON a.k = b.k", left},
        {"SELECT a.id, b.id FROM a LEFT OUTER JOIN b ON b.k = a.k", left},
        {"SELECT a.id, b.id FROM a RIGHT JOIN b ON a.k = b.k", right},
        {"SELECT a.id, b.id FROM a RIGHT OUTER JOIN b ON b.k = a.k", right},
        {"SELECT a.id, b.id FROM a FULL JOIN b ON a.k = b.k", full},
        {"SELECT a.id, b.id FROM a FULL OUTER JOIN b ON b.k = a.k", full},
        {"SELECT b.id, a.id FROM b LEFT JOIN a ON a.k = b.k", {"10:1", "11:2", "12:2", "13:-", "14:-"}},
        // In WHERE the star stands beside the operand whose rows stay.
        {"SELECT a.id, b.id FROM a, b WHERE a.k *= b.k", left},
        {"SELECT a.id, b.id FROM a, b WHERE b.k =* a.k", left},
        {"SELECT a.id, b.id FROM a, b WHERE a.k =* b.k", right},
        {"SELECT a.id, b.id FROM a, b WHERE a.k *=* b.k", full},
        // Predicate joins: every pair is tested, NULL meets nothing.
        {"SELECT a.id, b.id FROM a JOIN b ON a.k > b.k", {"2:10", "4:10", "4:11", "4:12"}},
        {"SELECT a.id, b.id FROM a LEFT JOIN b ON a.k > b.k", {"1:-", "2:10", "3:-", "4:10", "4:11", "4:12"}},
        {"SELECT a.id, b.id FROM a RIGHT JOIN b ON b.k < a.k", {"-:13", "-:14", "2:10", "4:10", "4:11", "4:12"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.k > b.k", {"2:10", "4:10", "4:11", "4:12"}},
        // Integers and doubles meet as numbers.
        {"SELECT a.id, b.id FROM a, b WHERE a.k = b.d", inner},
        {"SELECT a.id, b.id FROM a JOIN b ON a.d = b.k", inner},
        // Strings, and several pairs between two tables.
        {"SELECT a.id, b.id FROM a, b WHERE a.s = b.s", {"1:10", "2:11", "3:13"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND a.s = b.s", {"1:10", "2:11"}},
        {"SELECT a.id, b.id FROM a JOIN b ON a.k = b.k AND a.s = b.s", {"1:10", "2:11"}},
        {"SELECT a.id, b.id FROM a LEFT JOIN b ON a.k = b.k AND a.s = b.s", {"1:10", "2:11", "3:-", "4:-"}},
        {"SELECT a.id, b.id FROM a RIGHT JOIN b ON a.k = b.k AND a.s = b.s", {"-:12", "-:13", "-:14", "1:10", "2:11"}},
        {"SELECT a.id, b.id FROM a FULL JOIN b ON a.k = b.k AND a.s = b.s",
         {"-:12", "-:13", "-:14", "1:10", "2:11", "3:-", "4:-"}},
        {"SELECT a.id, b.id FROM a FULL JOIN b ON a.s = b.s AND a.k = b.k",
         {"-:12", "-:13", "-:14", "1:10", "2:11", "3:-", "4:-"}},
        {"SELECT a.id, b.id FROM a FULL JOIN b ON a.k = b.k AND a.s <> b.s",
         {"-:10", "-:11", "-:13", "-:14", "1:-", "2:12", "3:-", "4:-"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.k *=* b.k AND a.s *=* b.s",
         {"-:12", "-:13", "-:14", "1:10", "2:11", "3:-", "4:-"}},
        // Restricted sides; a join that matches nothing is empty, not a product.
        {"SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND a.id = 2", {"2:11", "2:12"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND b.id = 14", {}},
        {"SELECT a.id, b.id FROM a JOIN b ON a.k = b.k WHERE b.id = 14", {}},
        // WHERE filters the joined rows: B's unmatched row 13 passes, 14 does not, and the
        // rows of A without a partner have no b.id below 14.
        {"SELECT a.id, b.id FROM a FULL JOIN b ON a.k = b.k WHERE b.id < 14", {"-:13", "1:10", "2:11", "2:12"}},
        // Each index kind on B's column gives what the scan gives.
        {"SELECT a.id, bu.id FROM a, bu WHERE a.k = bu.k", {"1:20", "2:21"}},
        {"SELECT a.id, bu.id FROM a LEFT JOIN bu ON a.k = bu.k", {"1:20", "2:21", "3:-", "4:-"}},
        {"SELECT a.id, bm.id FROM a, bm WHERE a.k = bm.k", {"1:10", "2:11", "2:12"}},
        {"SELECT a.id, bm.id FROM a JOIN bm ON a.d = bm.k", {"1:10", "2:11", "2:12"}},
        // Three tables in a chain, and a self-join.
        {"SELECT a.id, bm.id FROM a JOIN b ON a.k = b.k JOIN bm ON b.id = bm.id", {"1:10", "2:11", "2:12"}},
        {"SELECT a.id, bu.id FROM a, b, bu WHERE a.k = b.k AND b.k = bu.k", {"1:20", "2:21", "2:21"}},
        {"SELECT p.id, q.id FROM a p, a q WHERE p.k = q.k", {"1:1", "2:2", "4:4"}},
        // Two separate pairs are crossed.
        {"SELECT a.id, bu.id FROM a, b, bu, bm WHERE a.k = b.k AND bu.id = bm.id AND a.id = 1", {}},
        {"SELECT a.id, bu.id FROM a, b, bu, bm WHERE a.k = b.k AND bu.k = bm.k AND a.id = 1 AND bu.id = 20",
         {"1:20"}},
        // A computed side: the equality finds B's partners by restricting B to each A row's
        // value, through B's index when it has one; a NULL column added to 1 gives 1.
        {"SELECT a.id, bm.id FROM a, bm WHERE a.k + 1 = bm.k", {"1:11", "1:12", "3:10"}},
        {"SELECT a.id, bu.id FROM a, bu WHERE a.k + 1 = bu.k", {"1:21", "3:20"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.k + 1 = b.k", {"1:11", "1:12", "3:10"}},
        {"SELECT a.id, b.id FROM a, b WHERE b.k = a.k + 1", {"1:11", "1:12", "3:10"}},
        {"SELECT a.id, bm.id FROM a, bm WHERE a.k + 1 = bm.k AND a.id < 3", {"1:11", "1:12"}},
        {"SELECT a.id, bm.id FROM a, bm WHERE a.k - 1 = bm.k", {"2:10"}},
        {"SELECT a.id, bm.id FROM a, bm WHERE a.d * 2 = bm.d", {"1:11", "1:12"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.k + 1 < b.k", {"1:14", "2:14", "3:11", "3:12", "3:14", "4:14"}},
        {"SELECT a.id, b.id FROM a, b WHERE a.k + 1 *= b.k", {"1:11", "1:12", "2:-", "3:10", "4:-"}},
        // A term on one table only cannot join.
        {"SELECT a.id, b.id FROM a JOIN b ON b.k > b.id", {"error 304"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(c.sql), c.expected) << c.sql;
}

TEST_P(JoinTest, OuterJoinsReadNullInEveryColumnOfTheMissingPartner) {
    ASSERT_EQ(in_->ExecSql("SELECT a.id, b.id, b.k, b.d, b.s FROM a LEFT JOIN b ON a.k = b.k WHERE a.id = 4"), 1);
    ASSERT_NE(in_->First(), 0u);
    EXPECT_EQ(in_->GetIntVal64(1), 4);
    for (int column = 2; column <= 5; ++column) EXPECT_EQ(in_->IsNull(column), 1) << column;
    EXPECT_EQ(in_->Next(), 0u);
}

TEST_P(JoinTest, RowsInsertedInAnOpenTransactionJoin) {
    ASSERT_EQ(in_->BeginTransaction(), 1);
    Insert("b", {int64_t{15}, int64_t{4}, 4.5, std::string("w")});
    Insert("bu", {int64_t{25}, int64_t{4}, 4.5, std::string("w")});
    ASSERT_EQ(Find("b")->PendingInsert.Count, 1u);
    EXPECT_EQ(Query("SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND a.id = 4"), (Rows{"4:15"}));
    EXPECT_EQ(Query("SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND a.d = b.d AND a.id > 2"), (Rows{"4:15"}));
    EXPECT_EQ(Query("SELECT a.id, bu.id FROM a JOIN bu ON a.k = bu.k WHERE a.id = 4"), (Rows{"4:25"}));
    EXPECT_EQ(Query("SELECT a.id, b.id FROM a RIGHT JOIN b ON a.k = b.k WHERE b.id > 13"), (Rows{"-:14", "4:15"}));
    // A pending row of the side whose rows look up B's index.
    Insert("a", {int64_t{5}, int64_t{9}, 9.5, std::string("v")});
    EXPECT_EQ(Query("SELECT a.id, bu.id FROM a, bu WHERE a.k = bu.k"), (Rows{"1:20", "2:21", "4:25", "5:24"}));
    EXPECT_EQ(Query("SELECT a.id, bm.id FROM a, bm WHERE a.k = bm.k"), (Rows{"1:10", "2:11", "2:12", "5:14"}));
    EXPECT_EQ(in_->Commit(), 1);
}

TEST_P(JoinTest, AMultiColumnProgramRunsAgainAlike) {
    const char* sql = "SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND a.d = b.d";
    ASSERT_EQ(in_->ExecSql(sql), 1);
    const Rows first = Read();
    EXPECT_EQ(first, (Rows{"1:10", "2:11", "2:12"}));
    for (int run = 0; run < 2; ++run) {
        RowSet* again = nullptr;
        uint32_t error = 0;
        ASSERT_EQ(in_->Work.Interp->RunProgram(in_->Work.StatementProgram, &error, &again, nullptr, ContextOf(in_)), 1)
            << error;
        FreeCursor(in_);
        in_->Results.Set = again;
        in_->Results.Row = nullptr;
        EXPECT_EQ(Read(), first) << run;
    }
}

// Each engine on an exhausted local heap: the statement's program fails with 7, hands out no
// result, leaves nothing taken, and runs alike once memory is back.
TEST_P(JoinTest, AnExhaustedHeapFailsEveryEngineWith7) {
    Create("h", "");
    for (int64_t i = 0; i < 120; ++i) Insert("h", {i, i % 7, 1.0, std::string("h")});
    const char* statements[] = {
        "SELECT a.id, b.id FROM a, b WHERE a.k = b.k",
        "SELECT h.id, b.id FROM h, b WHERE h.k = b.k AND h.id >= 0 AND b.id > 0",
        "SELECT a.id, bu.id FROM a, bu WHERE a.k = bu.k",
        "SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND a.d = b.d",
        "SELECT a.id, b.id FROM a FULL JOIN b ON a.k = b.k AND a.s = b.s",
        "SELECT a.id, bm.id FROM a, bm WHERE a.k + 1 = bm.k",
        "SELECT a.id, b.id FROM a, b WHERE a.k > b.k",
    };
    // The heap is taken once, whole; each statement gets two megabytes of the break back to
    // run in (mapped blocks, once freed, are no room for small requests).
    std::vector<void*> held[3];
    auto takeAll = [](std::vector<void*>* blocks) {
        const size_t sizes[3] = {size_t{1} << 20, size_t{1} << 12, size_t{64}};
        for (int i = 0; i < 3; ++i)
            while (void* block = LocalStoreAlloc(sizes[i])) blocks[i].push_back(block);
    };
    takeAll(held);
    for (const char* sql : statements) {
        for (int i = 0; i < 512 && !held[1].empty(); ++i) {
            LocalStoreFree(held[1].back());
            held[1].pop_back();
        }
        ASSERT_EQ(in_->ExecSql(sql), 1) << sql << ": " << in_->ErrorNumber;
        const Rows expected = Read();
        FreeCursor(in_);
        in_->Results.Set = nullptr;
        uint32_t peak, inHeap, before, after;
        GetLocalStoreUsage(&peak, &inHeap, &before);
        std::vector<void*> rest[3];
        takeAll(rest);
        RowSet* result = nullptr;
        uint32_t error = 0;
        EXPECT_EQ(in_->Work.Interp->RunProgram(in_->Work.StatementProgram, &error, &result, nullptr, ContextOf(in_)), 0)
            << sql;
        EXPECT_EQ(error, 7u) << sql;
        EXPECT_EQ(result, nullptr) << sql;
        for (auto& blocks : rest)
            for (void* block : blocks) LocalStoreFree(block);
        GetLocalStoreUsage(&peak, &inHeap, &after);
        EXPECT_EQ(after, before) << sql;
        ASSERT_EQ(in_->Work.Interp->RunProgram(in_->Work.StatementProgram, &error, &result, nullptr, ContextOf(in_)), 1)
            << sql << ": " << error;
        in_->Results.Set = result;
        in_->Results.Row = nullptr;
        EXPECT_EQ(Read(), expected) << sql;
    }
    for (auto& blocks : held)
        for (void* block : blocks) LocalStoreFree(block);
}

TEST_P(JoinTest, AFailingPredicateStopsTheStatement) {
    // The subselect's value fails the ON predicate: more than one row, or no subselects yet.
    EXPECT_EQ(in_->ExecSql("SELECT a.id, b.id FROM a JOIN b ON a.k = b.k AND b.id > (SELECT id FROM bu)"), 0);
    EXPECT_NE(in_->ErrorNumber, 0);
    EXPECT_EQ(in_->First(), 0u);
}

// The hash (from 5000 pairs) and the nested loop give the same tuples, on one and on two key
// columns, and so does the index lookup of a whole table.
TEST_P(JoinTest, TheHashAndTheNestedLoopGiveTheSameTuples) {
    Create("h", "");
    Create("g", "CREATE INDEX ON g (k)");
    for (int64_t i = 0; i < 120; ++i) Insert("h", {i, i % 7, static_cast<double>(i % 3), std::string("h")});
    for (int64_t i = 0; i < 50; ++i) Insert("g", {1000 + i, i % 5, static_cast<double>(i % 3), std::string("g")});
    auto expected = [&](int64_t hCount, bool twoKeys) {
        Rows rows;
        for (int64_t i = 0; i < hCount; ++i)
            for (int64_t j = 0; j < 50; ++j)
                if (i % 7 == j % 5 && (!twoKeys || i % 3 == j % 3)) rows.push_back(std::to_string(i) + ":" + std::to_string(1000 + j));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    for (int64_t hCount : {99, 100}) {
        std::string restricted = " AND h.id < " + std::to_string(hCount) + " AND g.id >= 1000";
        EXPECT_EQ(Query(("SELECT h.id, g.id FROM h, g WHERE h.k = g.k" + restricted).c_str()), expected(hCount, false))
            << hCount;
        EXPECT_EQ(Query(("SELECT h.id, g.id FROM h, g WHERE h.k = g.k AND h.d = g.d" + restricted).c_str()),
                  expected(hCount, true))
            << hCount;
        EXPECT_EQ(Query(("SELECT h.id, g.id FROM h JOIN g ON h.k = g.k WHERE h.id < " + std::to_string(hCount)).c_str()),
                  expected(hCount, false))
            << hCount;
    }
}

// Whole tables join through the hash once the pairs pass 5000, however the sides stand, and
// meet what a comparison of every pair meets: NULL keys nothing, an integer the double equal to
// it, every outer row once; a table indexed on its column serves its lookups when the other
// side is small, wherever "=" names it; a computed side meets the rows equal to its value;
// rows inserted in an open transaction join too.
TEST_P(JoinTest, WholeTablesJoinAsEveryPairCompares) {
    struct Row {
        int64_t Id;
        std::optional<int64_t> K;
        std::optional<double> D;
        std::string S;
    };
    std::vector<Row> hRows, gRows;
    for (int64_t i = 0; i < 150; ++i)
        hRows.push_back({i, i % 11 == 0 ? std::nullopt : std::optional<int64_t>(i % 7),
                         i % 9 == 0 ? std::nullopt : std::optional<double>(static_cast<double>(i % 5)),
                         "s" + std::to_string(i % 4)});
    for (int64_t j = 0; j < 60; ++j)
        gRows.push_back({1000 + j, j % 13 == 0 ? std::nullopt : std::optional<int64_t>(j % 9 + 2), std::nullopt,
                         "s" + std::to_string(j % 6)});
    Create("h", "");
    Create("g", "");
    Create("gi", "CREATE INDEX ON gi (k)");
    auto value = [](const auto& v) -> Value { return v ? Value(*v) : Value(); };
    for (const Row& r : hRows) Insert("h", {r.Id, value(r.K), value(r.D), r.S});
    for (const char* name : {"g", "gi"})
        for (const Row& r : gRows) Insert(name, {r.Id, value(r.K), value(r.D), r.S});

    // The pairs for which meets holds, and with keepH and keepG the unmatched rows of each side.
    auto pairs = [&](auto meets, bool keepH, bool keepG, int64_t below = 1 << 30) {
        Rows rows;
        std::vector<bool> gMet(gRows.size());
        for (const Row& h : hRows) {
            if (h.Id >= below) continue;
            bool met = false;
            for (size_t j = 0; j < gRows.size(); ++j) {
                if (!meets(h, gRows[j])) continue;
                rows.push_back(std::to_string(h.Id) + ":" + std::to_string(gRows[j].Id));
                met = true;
                gMet[j] = true;
            }
            if (!met && keepH) rows.push_back(std::to_string(h.Id) + ":-");
        }
        for (size_t j = 0; j < gRows.size(); ++j)
            if (!gMet[j] && keepG) rows.push_back("-:" + std::to_string(gRows[j].Id));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    auto byK = [](const Row& h, const Row& g) { return h.K && g.K && *h.K == *g.K; };
    auto byD = [](const Row& h, const Row& g) { return h.D && g.K && *h.D == static_cast<double>(*g.K); };
    auto byS = [](const Row& h, const Row& g) { return h.S == g.S; };
    auto plusTwo = [](const Row& h, const Row& g) { return g.K && (h.K ? *h.K : 0) + 2 == *g.K; };
    auto countOfK = [&](const Row& h, const Row& g) {
        int64_t n = 0;
        for (const Row& r : gRows) n += h.K && r.K && *r.K == *h.K ? 1 : 0;
        return g.K && *g.K == n;
    };
    const struct {
        const char* sql;
        Rows expected;
    } cases[] = {
        {"SELECT h.id, g.id FROM h, g WHERE h.k = g.k", pairs(byK, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE g.k = h.k", pairs(byK, false, false)},
        {"SELECT h.id, g.id FROM h JOIN g ON g.k = h.k", pairs(byK, false, false)},
        {"SELECT h.id, g.id FROM h LEFT JOIN g ON h.k = g.k", pairs(byK, true, false)},
        {"SELECT h.id, g.id FROM h RIGHT JOIN g ON g.k = h.k", pairs(byK, false, true)},
        {"SELECT h.id, g.id FROM h FULL JOIN g ON h.k = g.k", pairs(byK, true, true)},
        {"SELECT h.id, g.id FROM h, g WHERE h.d = g.k", pairs(byD, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE h.s = g.s", pairs(byS, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE h.k = g.k AND h.s = g.s",
         pairs([&](const Row& h, const Row& g) { return byK(h, g) && byS(h, g); }, false, false)},
        // A tuple set against a whole table, gi's rows being g's.
        {"SELECT h.id, gi.id FROM h, g, gi WHERE h.k = g.k AND g.id = gi.id", pairs(byK, false, false)},
        {"SELECT h.id, gi.id FROM h JOIN g ON h.k = g.k RIGHT JOIN gi ON gi.id = g.id", pairs(byK, false, true)},
        {"SELECT h.id, gi.id FROM h LEFT JOIN g ON h.k = g.k FULL JOIN gi ON gi.id = g.id", pairs(byK, true, true)},
        // The indexed table named first: lookups for a few rows of the other side, the hash for many.
        {"SELECT h.id, gi.id FROM h, gi WHERE gi.k = h.k AND h.id < 12", pairs(byK, false, false, 12)},
        {"SELECT h.id, gi.id FROM h, gi WHERE gi.k = h.k", pairs(byK, false, false)},
        {"SELECT h.id, gi.id FROM h LEFT JOIN gi ON gi.k = h.k WHERE h.id < 12", pairs(byK, true, false, 12)},
        // A computed side finds its partners by its value, whichever side "=" names first and
        // wherever B's rows stand; NULL + 2 is 2.
        {"SELECT h.id, g.id FROM h, g WHERE h.k + 2 = g.k", pairs(plusTwo, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE g.k = h.k + 2", pairs(plusTwo, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE g.k - 2 = h.k",
         pairs([](const Row& h, const Row& g) { return h.K && *h.K == (g.K ? *g.K : 0) - 2; }, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE h.d + 2 = g.k",
         pairs([](const Row& h, const Row& g) { return g.K && (h.D ? *h.D : 0) + 2 == static_cast<double>(*g.K); }, false,
               false)},
        {"SELECT h.id, g.id FROM h, g WHERE LOWER(h.s) = g.s", pairs(byS, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE h.k + 2 = g.k AND g.id < 1050",
         pairs([&](const Row& h, const Row& g) { return g.Id < 1050 && plusTwo(h, g); }, false, false)},
        {"SELECT h.id, gi.id FROM h, gi WHERE h.k + 2 = gi.k AND h.id < 12", pairs(plusTwo, false, false, 12)},
        {"SELECT h.id, gi.id FROM h, gi WHERE h.k + 2 = gi.k", pairs(plusTwo, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE g.k = (SELECT COUNT(*) FROM gi WHERE gi.k - 0 = h.k)", pairs(countOfK, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE (SELECT COUNT(*) FROM gi WHERE gi.k = h.k + 0) = g.k", pairs(countOfK, false, false)},
        {"SELECT h.id, g.id FROM h, g WHERE g.k + 0 = (SELECT COUNT(*) FROM gi WHERE gi.k = h.k)", pairs(countOfK, false, false)},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(c.sql), c.expected) << c.sql;

    ASSERT_EQ(in_->BeginTransaction(), 1);
    gRows.push_back({2000, 1, std::nullopt, "p"});
    Insert("g", {int64_t{2000}, int64_t{1}, {}, std::string("p")});
    EXPECT_EQ(Query("SELECT h.id, g.id FROM h, g WHERE h.k = g.k"), pairs(byK, false, false));
    EXPECT_EQ(Query("SELECT h.id, g.id FROM h FULL JOIN g ON h.k = g.k"), pairs(byK, true, true));
    EXPECT_EQ(in_->Rollback(), 1);
}

// A join runs one plan however its equality is written: the same rows in the same order,
// whether the tables are alike in size or one is larger, indexed or not, on one key or two.
TEST_P(JoinTest, AJoinRunsAlikeWhicheverWayItsEqualityIsWritten) {
    Create("h", "");
    Create("g", "");
    Create("w", "");
    Create("gi", "CREATE INDEX ON gi (k)");
    for (int64_t i = 0; i < 120; ++i) Insert("h", {i, i % 37, static_cast<double>(i % 3), std::string("s")});
    for (int64_t j = 0; j < 120; ++j) {
        const int64_t id = 1000 + (j * 53) % 120;
        for (const char* name : {"g", "gi"}) Insert(name, {id, id % 41, static_cast<double>(id % 2), std::string("s")});
    }
    for (int64_t j = 0; j < 400; ++j) Insert("w", {2000 + j, j % 43, 0.0, std::string("s")});
    auto ordered = [&](const std::string& sql) {
        if (in_->ExecSql(sql.c_str()) != 1) return Rows{"error " + std::to_string(in_->ErrorNumber)};
        Rows rows;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next())
            rows.push_back(std::to_string(in_->GetIntVal64(1)) + ":" + std::to_string(in_->GetIntVal64(2)));
        return rows;
    };
    const struct {
        const char* other;
        const char* written;
        const char* reversed;
    } cases[] = {
        {"g", "h.k = g.k", "g.k = h.k"},
        {"gi", "h.k = gi.k", "gi.k = h.k"},
        {"w", "h.k = w.k", "w.k = h.k"},
        {"g", "h.k = g.k AND h.d = g.d", "g.k = h.k AND g.d = h.d"},
    };
    for (const auto& c : cases) {
        const std::string select = std::string("SELECT h.id, ") + c.other + ".id FROM h, " + c.other + " WHERE ";
        const Rows rows = ordered(select + c.written);
        EXPECT_GT(rows.size(), 100u) << c.written;
        EXPECT_EQ(ordered(select + c.reversed), rows) << c.written;
    }
}

// A hash over integer keys that all fit 32 bits holds them narrowed: a key of the other side
// beyond 32 bits, whose low half equals one of them, meets nothing, the ends of the 32-bit range
// meet their equals, and each row's partners come in the order they came before, with NULL keys
// and duplicates; once one key is wider, met after the others or before them, both sides' keys
// are kept whole.
TEST_P(JoinTest, TheHashMeetsKeysBeyond32BitsOnlyByTheirWholeValue) {
    constexpr int64_t kWide = int64_t{1} << 32;
    const int64_t narrowEnds[] = {2147483647, -2147483647 - 1};
    std::vector<std::optional<int64_t>> hKeys, gKeys;
    for (int64_t i = 0; i < 90; ++i) hKeys.push_back(i % 13 == 0 ? std::nullopt : std::optional<int64_t>(i % 9));
    // Enough wide keys that some probe meets a slot of a key with their low half.
    for (int64_t high = 1; high <= 20; ++high)
        for (int64_t low = 0; low < 9; ++low) {
            hKeys.push_back(high * kWide + low);
            hKeys.push_back(low - high * kWide);
        }
    for (int64_t end : narrowEnds) {
        hKeys.push_back(end);
        hKeys.push_back(end + (end > 0 ? -kWide : kWide));  // the same low half
    }
    for (int64_t j = 0; j < 70; ++j) gKeys.push_back(j % 11 == 0 ? std::nullopt : std::optional<int64_t>((j * 5) % 9));
    for (int64_t end : narrowEnds) gKeys.push_back(end);
    Create("h", "");
    Create("g", "");
    Create("gw", "");
    Create("wg", "");
    auto value = [](const std::optional<int64_t>& k) -> Value { return k ? Value(*k) : Value(); };
    for (size_t i = 0; i < hKeys.size(); ++i) Insert("h", {static_cast<int64_t>(i), value(hKeys[i]), 0.0, std::string("h")});
    for (size_t j = 0; j < gKeys.size(); ++j) Insert("g", {static_cast<int64_t>(1000 + j), value(gKeys[j]), 0.0, std::string("g")});
    // gw holds g's keys and one wider key, which no row of h has, after them; wg before them.
    Insert("wg", {int64_t{1999}, 3 * kWide + 100, 0.0, std::string("g")});
    for (size_t j = 0; j < gKeys.size(); ++j) {
        Insert("gw", {static_cast<int64_t>(1000 + j), value(gKeys[j]), 0.0, std::string("g")});
        Insert("wg", {static_cast<int64_t>(1000 + j), value(gKeys[j]), 0.0, std::string("g")});
    }
    Insert("gw", {int64_t{1999}, 3 * kWide + 100, 0.0, std::string("g")});

    // The rows of an outer join of h with g in h's order, each row's partners in g's order.
    Rows due;
    for (size_t i = 0; i < hKeys.size(); ++i) {
        bool met = false;
        for (size_t j = 0; j < gKeys.size(); ++j) {
            if (!hKeys[i] || !gKeys[j] || *hKeys[i] != *gKeys[j]) continue;
            due.push_back(std::to_string(i) + ":" + std::to_string(1000 + j));
            met = true;
        }
        if (!met) due.push_back(std::to_string(i) + ":-");
    }
    auto ordered = [&](const std::string& sql) {
        if (in_->ExecSql(sql.c_str()) != 1) return Rows{"error " + std::to_string(in_->ErrorNumber)};
        Rows rows;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next())
            rows.push_back(std::to_string(in_->GetIntVal64(1)) + ":" +
                           (in_->IsNull(2) ? std::string("-") : std::to_string(in_->GetIntVal64(2))));
        return rows;
    };
    Rows inner;
    for (const std::string& row : due)
        if (row.back() != '-') inner.push_back(row);
    std::sort(inner.begin(), inner.end());
    for (const char* other : {"g", "gw", "wg"}) {
        const std::string o = other;
        EXPECT_EQ(ordered("SELECT h.id, " + o + ".id FROM h LEFT JOIN " + o + " ON h.k = " + o + ".k"), due) << o;
        for (const std::string& where : {"h.k = " + o + ".k", o + ".k = h.k"}) {
            Rows rows = ordered("SELECT h.id, " + o + ".id FROM h, " + o + " WHERE " + where);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, inner) << where;
        }
    }
}

// The hash meets an integer key and a double key of equal value, -0.0 with 0, in one bucket,
// on one key column and on two.
TEST_P(JoinTest, TheHashMeetsIntegersAndDoublesAsNumbers) {
    Create("h", "");
    Create("g", "");
    for (int64_t i = 0; i < 120; ++i) Insert("h", {i, i % 7, static_cast<double>(i % 3), std::string("h")});
    for (int64_t j = 0; j < 50; ++j)
        Insert("g", {1000 + j, j % 3, j % 5 == 0 ? -0.0 : static_cast<double>(j % 5), std::string("g")});
    auto expected = [](bool twoKeys) {
        Rows rows;
        for (int64_t i = 0; i < 100; ++i)
            for (int64_t j = 0; j < 50; ++j)
                if (i % 7 == j % 5 && (!twoKeys || i % 3 == j % 3)) rows.push_back(std::to_string(i) + ":" + std::to_string(1000 + j));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::string restricted = " AND h.id < 100 AND g.id >= 1000";
    EXPECT_EQ(Query(("SELECT h.id, g.id FROM h, g WHERE h.k = g.d" + restricted).c_str()), expected(false));
    EXPECT_EQ(Query(("SELECT h.id, g.id FROM h, g WHERE h.k = g.d AND h.d = g.k" + restricted).c_str()), expected(true));
}

// An unindexed join scans B's whole table per row of A, comparing whole keys only where B's key
// filter lets it, and once B holds enough rows for 5000 pairs it hashes B. B holds enough rows
// that the filter's wide steps and its tail both run, with keys that are equal across classes
// (an integer and the double equal to it, 0 and -0.0, both ends of the 64-bit range) beside
// keys that differ only beyond a double's precision or lie just outside the range.
TEST_P(JoinTest, TheNestedLoopMeetsEveryEqualKeyAcrossClasses) {
    Create("p", "");
    Create("q", "");
    const int64_t big = int64_t{1} << 53, low = std::numeric_limits<int64_t>::min();
    const double two53 = 9007199254740992.0, two63 = 9223372036854775808.0;
    for (const auto& row : std::vector<std::vector<Value>>{{int64_t{1}, big, two53, std::string("x")},
                                                            {int64_t{2}, int64_t{0}, -0.0, std::string("x")},
                                                            {int64_t{3}, low, -two63, std::string("x")},
                                                            {int64_t{4}, std::numeric_limits<int64_t>::max(), two63, std::string("x")},
                                                            {int64_t{5}, int64_t{7}, 7.5, std::string("x")},
                                                            {int64_t{6}, {}, {}, {}},
                                                            {int64_t{7}, int64_t{1003}, 1003.5, std::string("f3")},
                                                            {int64_t{8}, int64_t{9210000000000000000}, 9.21e18, std::string("x")}})
        Insert("p", row);
    auto filler = [&](int64_t i) {
        Insert("q", {100 + i, 1000 + i % 10, 1000.5 + static_cast<double>(i % 10), "f" + std::to_string(i % 10)});
    };
    int64_t i = 0;
    for (; i < 31; ++i) filler(i);
    // At the end of the first wide step and the start of the second.
    Insert("q", {int64_t{200}, big + 1, two53, std::string("y")});
    Insert("q", {int64_t{201}, big, 0.25, std::string("y")});
    Insert("q", {int64_t{202}, int64_t{0}, 0.0, std::string("y")});
    for (; i < 61; ++i) filler(i);
    // In the tail.
    Insert("q", {int64_t{203}, low, 0.25, std::string("y")});
    Insert("q", {int64_t{204}, std::numeric_limits<int64_t>::max(), two63, std::string("y")});
    Insert("q", {int64_t{205}, int64_t{7}, 7.5, std::string("y")});
    Insert("q", {int64_t{206}, {}, {}, {}});
    Insert("q", {int64_t{207}, int64_t{9210000000000000000}, 0.25, std::string("y")});
    for (int64_t fillers : {70, 700}) {
        for (; i < fillers; ++i) filler(i);
        Rows sevens;
        for (int64_t f = 3; f < fillers; f += 10) sevens.push_back("7:" + std::to_string(100 + f));
        std::sort(sevens.begin(), sevens.end());
        auto with = [&](Rows rows) {
            rows.insert(rows.end(), sevens.begin(), sevens.end());
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        const struct {
            const char* sql;
            Rows expected;
        } cases[] = {
            {"SELECT p.id, q.id FROM p, q WHERE p.k = q.k", with({"1:201", "2:202", "3:203", "4:204", "5:205", "8:207"})},
            {"SELECT p.id, q.id FROM p, q WHERE p.d = q.k", {"1:201", "2:202", "3:203", "8:207"}},
            {"SELECT p.id, q.id FROM p, q WHERE p.k = q.d", {"1:200", "2:202"}},
            {"SELECT p.id, q.id FROM p, q WHERE p.d = q.d", with({"1:200", "2:202", "4:204", "5:205"})},
            {"SELECT p.id, q.id FROM p, q WHERE p.s = q.s", sevens},
            {"SELECT q.id, p.id FROM q, p WHERE q.k = p.d", {"201:1", "202:2", "203:3", "207:8"}},
            {"SELECT p.id, q.id FROM p LEFT JOIN q ON p.d = q.k", {"1:201", "2:202", "3:203", "4:-", "5:-", "6:-", "7:-", "8:207"}},
        };
        for (const auto& c : cases) EXPECT_EQ(Query(c.sql), c.expected) << c.sql << ", " << fillers;
    }
}

using JoinRoundTest = test::StoreTest;

// No candidate after OP_RUN_JOINS: the run goes on at the OP_END that ends the statement, and
// a candidate between two OP_ENDs is not mistaken for the statement's end.
TEST_P(JoinRoundTest, RunJoinsWithoutCandidatesLeavesTheProgramWhereItWas) {
    TableDescriptor* t = MakeTable("T");
    InsertAll(t, {{1}, {2}});
    test::Program p(1);
    p.From({t}).Op(OP_RUN_JOINS).Op(OP_END);
    uint32_t error = 1;
    EXPECT_EQ(Run(p, &error), nullptr);
    EXPECT_EQ(error, 0u);
    TableDescriptor* u = MakeTable("U");
    InsertAll(u, {{2}, {3}});
    test::Program q(2);
    q.From({t, u}).Op(OP_RUN_JOINS).Op(OP_END);
    q.Push(test::ColumnRef(t, test::kId, 0)).Push(test::ColumnRef(u, test::kId, 1)).Op(OP_EQ).Op(OP_END);
    q.Op(OP_MATERIALIZE_JOIN).Op(OP_END);
    EXPECT_EQ(RunIds(q, &error, 1), (std::vector<int64_t>{2}));
    EXPECT_EQ(error, 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, JoinRoundTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

INSTANTIATE_TEST_SUITE_P(Stores, JoinTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
