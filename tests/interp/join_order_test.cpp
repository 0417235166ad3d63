// The order in which the joins of a statement run: the same rows and the same joins, in the
// same order and with the same sides, however the terms are written, in WHERE and in a chain
// of JOIN ... ON; a join on a unique key before a many-to-many one, and a join with a small
// side before one that makes the product of two large ones. Read through the join trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "interp/join_candidate.h"
#include "platform/object_names.h"

namespace qarn {
namespace {

// A join as the trace has it, its sides named by table alias, the lower alias first.
struct Step {
    std::string A, B;
    uint32_t ColumnA, ColumnB;
    bool operator==(const Step&) const = default;
};
using Plan = std::vector<Step>;

std::ostream& operator<<(std::ostream& out, const Step& s) {
    return out << s.A << "." << s.ColumnA << "=" << s.B << "." << s.ColumnB;
}

class JoinOrderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".jo" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
    }
    void TearDown() override {
        SetJoinTrace(nullptr);
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    // A table of two integer columns, row i holding value(i, 0) and value(i, 1).
    template <class Value>
    void Table(const char* name, const char* columns, int rows, Value value) {
        std::string create = std::string("CREATE TABLE ") + (GetParam() ? "SHARED " : "") + name + " " + columns;
        ASSERT_EQ(in_->ExecSql(create.c_str()), 1) << create << ": " << in_->ErrorNumber;
        std::string text;
        for (int i = 0; i < rows; ++i) text += std::to_string(value(i, 0)) + "\t" + std::to_string(value(i, 1)) + "\r\n";
        ASSERT_EQ(in_->ImportFromMemory(name, text.c_str(), 0, 0), rows) << name << ": " << in_->ErrorNumber;
    }
    void Sql(const char* sql) { ASSERT_EQ(in_->ExecSql(sql), 1) << sql << ": " << in_->ErrorNumber; }
    // The statement's count, and the joins it ran; aliases in FROM order (the first written
    // has the highest slot).
    int64_t Run(const std::string& sql, const std::vector<std::string>& aliases, Plan* plan) {
        JoinTrace trace{};
        SetJoinTrace(&trace);
        const std::vector<int64_t> count = test::QueryColumn(in_, sql.c_str());
        SetJoinTrace(nullptr);
        plan->clear();
        auto alias = [&](int32_t slot) {
            const int32_t at = static_cast<int32_t>(aliases.size()) - 1 - slot;
            return at >= 0 && at < static_cast<int32_t>(aliases.size()) ? aliases[at] : std::string("?");
        };
        for (uint32_t i = 0; i < trace.Count; ++i) {
            const JoinTraceStep& t = trace.Steps[i];
            Step step{alias(t.SlotA), alias(t.SlotB), t.ColumnA, t.ColumnB};
            plan->push_back(step);
        }
        // An aggregate over no rows gives no row.
        return count.empty() ? 0 : count[0];
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

// l(ok, sk) of n rows (ok = i, sk = i % 100), s(sk, nk) of 100 (nk = sk % 5), o(ok, ck) of n
// (ck = i % 1000), c(ck, nk) of 1000 (nk = ck % 5), unique indexes on o.ok, s.sk, c.ck: each l
// row meets one row of every table, and c.nk = s.nk holds for each, so the count is n. A plan
// that followed the text joined the pairs (l, s) and (o, c) on the many-to-many nk first
// (n^2 / 5 tuples) in some orders.
TEST_P(JoinOrderTest, EveryOrderOfTheTermsRunsTheSameJoins) {
    const int n = 2000;
    Table("l", "(ok INT, sk INT)", n, [](int i, int c) { return c == 0 ? i : i % 100; });
    Table("s", "(sk INT, nk INT)", 100, [](int i, int c) { return c == 0 ? i : i % 5; });
    Table("o", "(ok INT, ck INT)", n, [](int i, int c) { return c == 0 ? i : i % 1000; });
    Table("c", "(ck INT, nk INT)", 1000, [](int i, int c) { return c == 0 ? i : i % 5; });
    Sql("CREATE UNIQUE INDEX ON o (ok)");
    Sql("CREATE UNIQUE INDEX ON s (sk)");
    Sql("CREATE UNIQUE INDEX ON c (ck)");
    const char* terms[4][2] = {{"l.sk", "s.sk"}, {"o.ck", "c.ck"}, {"l.ok", "o.ok"}, {"c.nk", "s.nk"}};
    int order[] = {0, 1, 2, 3};
    Plan first, plan;
    int variant = 0;
    do {
        // Each order with another choice of the sides of "=" in its terms.
        std::string sql = "SELECT COUNT(*) FROM l, s, o, c WHERE ";
        for (int k = 0; k < 4; ++k) {
            const bool flip = ((variant >> k) & 1) != 0;
            sql += std::string(k > 0 ? " AND " : "") + terms[order[k]][flip ? 1 : 0] + " = " + terms[order[k]][flip ? 0 : 1];
        }
        ++variant;
        EXPECT_EQ(Run(sql, {"l", "s", "o", "c"}, &plan), n) << sql;
        if (first.empty()) {
            first = plan;
            ASSERT_EQ(first.size(), 4u) << sql;
            // The many-to-many term runs last, when it only drops tuples.
            const Step& last = first.back();
            EXPECT_TRUE((last.A == "c" && last.B == "s") || (last.A == "s" && last.B == "c")) << last;
        }
        ASSERT_EQ(plan, first) << sql;
    } while (std::next_permutation(order, order + 4));
}

// p holds 60 rows of two values in c1, q 10 rows of which one has c1 = 0: an a0, a1 pair of
// p on c1 is 1800 tuples, while a1 with q keeps 30 rows. The chain joins a1 and a2 first,
// whichever way it is written; a LEFT JOIN after it stays after it.
TEST_P(JoinOrderTest, AChainOfJoinOnJoinsItsSmallPairFirstWrittenEitherWay) {
    Table("p", "(c1 INT, c2 INT)", 60, [](int i, int c) { return c == 0 ? i % 2 : i; });
    Table("q", "(c1 INT, c2 INT)", 10, [](int i, int c) { return c == 0 ? (i == 0 ? 0 : 100 + i) : i; });
    const struct {
        const char* sql;
        std::vector<std::string> aliases;
    } forms[] = {
        {"SELECT COUNT(*) FROM p AS a0 JOIN p AS a1 ON a0.c1 = a1.c1 JOIN q AS a2 ON a1.c1 = a2.c1", {"a0", "a1", "a2"}},
        {"SELECT COUNT(*) FROM p AS a0 JOIN p AS a1 ON a1.c1 = a0.c1 JOIN q AS a2 ON a2.c1 = a1.c1", {"a0", "a1", "a2"}},
        {"SELECT COUNT(*) FROM q AS a2 JOIN p AS a1 ON a2.c1 = a1.c1 JOIN p AS a0 ON a1.c1 = a0.c1", {"a2", "a1", "a0"}},
        {"SELECT COUNT(*) FROM q AS a2 INNER JOIN p AS a1 ON a1.c1 = a2.c1 INNER JOIN p AS a0 ON a0.c1 = a1.c1",
         {"a2", "a1", "a0"}},
    };
    Plan plan;
    for (const auto& form : forms) {
        EXPECT_EQ(Run(form.sql, form.aliases, &plan), 900) << form.sql;
        ASSERT_EQ(plan.size(), 2u) << form.sql;
        const Step& step = plan[0];
        EXPECT_TRUE((step.A == "a1" && step.B == "a2") || (step.A == "a2" && step.B == "a1")) << form.sql << ": " << step;
    }
    // The LEFT JOIN keeps its place after the inner ones: a0 rows of c1 = 0 (30 of them) meet
    // 30 a1 rows and one a2; each of the 900 keeps its one a3 partner or a NULL one.
    EXPECT_EQ(Run("SELECT COUNT(*) FROM p AS a0 JOIN p AS a1 ON a0.c1 = a1.c1 JOIN q AS a2 ON a1.c1 = a2.c1 "
                  "LEFT JOIN q AS a3 ON a0.c2 = a3.c2",
                  {"a0", "a1", "a2", "a3"}, &plan),
              900);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_TRUE(plan[2].A == "a3" || plan[2].B == "a3") << plan[2];
}

// f(id, k) of 2000 rows, k = id % 100 under a non-unique index; d(id, v) its 2000 ids under a
// unique one; x(k, y) of 200 rows, restricted to the one of y = 7. The index on f.k tells that
// about 20 rows of f share a k, so joining x keeps some 20 tuples, fewer than the unique key
// join to d keeps: x joins first.
TEST_P(JoinOrderTest, AJoinThatAnIndexShowsToKeepFewRowsRunsBeforeAUniqueKeyJoin) {
    Table("f", "(id INT, k INT)", 2000, [](int i, int c) { return c == 0 ? i : i % 100; });
    Table("d", "(id INT, v INT)", 2000, [](int i, int c) { return c == 0 ? i : i * 2; });
    Table("x", "(k INT, y INT)", 200, [](int i, int c) { return c == 0 ? i % 100 : i; });
    Sql("CREATE INDEX ON f (k)");
    Sql("CREATE UNIQUE INDEX ON d (id)");
    Plan plan;
    for (const char* sql : {"SELECT COUNT(*) FROM f, d, x WHERE f.id = d.id AND f.k = x.k AND x.y = 7",
                            "SELECT COUNT(*) FROM f, d, x WHERE x.y = 7 AND x.k = f.k AND d.id = f.id"}) {
        EXPECT_EQ(Run(sql, {"f", "d", "x"}, &plan), 20) << sql;
        ASSERT_EQ(plan.size(), 2u) << sql;
        EXPECT_TRUE(plan[0].A == "x" || plan[0].B == "x") << sql << ": " << plan[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, JoinOrderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
