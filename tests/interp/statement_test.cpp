// Statements through the parser, the code builder and the interpreter, over a table in the
// local or the shared store filled with InsertRow: every restriction form, each index
// kind, NULLs, integers against doubles; the cursor's rows are the expected ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "interp/interp_fixture.h"
#include "platform/object_names.h"
#include "storage/local_tables.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

using test::Row;
using Ids = std::vector<int64_t>;

// Each test gets a fresh instance with platform object names suffixed by the process id, table t
// in the store chosen by the parameter, and table u always local.
class StatementTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".st" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        std::string create = std::string("CREATE TABLE ") + (GetParam() ? "SHARED " : "") +
                             "t (id INT, k INT, s VARCHAR(20), m VARCHAR(20), d DOUBLE, b BOOLEAN, l LONGBINARY, "
                             "c COUNTER)";
        // The indexes are unique on id and s and plain on k and m. u is created without SHARED,
        // which is why it is looked up with LocalFindTable below.
        for (std::string sql : {create, std::string("CREATE UNIQUE INDEX ON t (id)"), std::string("CREATE INDEX ON t (k)"),
                                std::string("CREATE UNIQUE INDEX ON t (s)"), std::string("CREATE INDEX ON t (m)"),
                                std::string("CREATE TABLE u (id INT, k INT)")})
            ASSERT_EQ(in_->ExecSql(sql.c_str()), 1) << sql << ": " << in_->ErrorNumber;
        // The table was created as t but is looked up by its upper-case name.
        t_ = GetParam() ? SharedFindTable("T") : LocalFindTable("T");
        ASSERT_NE(t_, nullptr);
        // Row 3 gives only id, k and s, with k NULL. Row 4's d is -0.0, which the case d = 0 must
        // still match.
        for (const Row& row : {Row{1, 1, "apple", "x", 1.0, true}, Row{2, 2, "banana", "y", 2.5, false},
                               Row{3, std::nullopt, "cherry"}, Row{4, 2, "apricot", "x", -0.0, true, "blob"},
                               Row{5, 10, "b\xC3", "y", 10.0}})
            ASSERT_NE(test::InsertRow(in_, t_, row), nullptr);
        TableDescriptor* u = LocalFindTable("U");
        ASSERT_NE(u, nullptr);
        // These rows go through the storage-level InsertRow rather than test::InsertRow. k = id -
        // 5 gives u the rows (7, 2) and (8, 3).
        for (int64_t id : {7, 8}) {
            // Only the first two columns get pointers, to id and k, 8 bytes each; every other
            // column keeps nullptr.
            std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
            int64_t k = id - 5;
            values[0] = ColumnValue{&id, 8, 0};
            values[1] = ColumnValue{&k, 8, 0};
            int error = 0;
            // On failure, error holds the code that is streamed with the message.
            ASSERT_NE(InsertRow(u, in_->TransactionActive != 0, values.data(), &error), nullptr) << error;
        }
    }
    // The instance is closed and deleted before the name suffix is cleared.
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    // The first result column of every row, or the error number as the only entry, negated.
    Ids Query(const char* sql, int column = 1) { return test::QueryColumn(in_, sql, column); }

    std::string suffix_;
    Instance* in_ = nullptr;
    // Points to T as found in SetUp, in the local or the shared store according to the parameter.
    TableDescriptor* t_ = nullptr;
};

// The vectors are compared element by element, so each list also fixes the order: for k IN (1, 10)
// the row of the last listed value comes first, giving {5, 1}.
TEST_P(StatementTest, RestrictionsOfEveryFormSelectTheExpectedRows) {
    const struct {
        const char* sql;
        // Some expectations worth noting: k = NULL selects the NULL row just as IS NULL does.
        // BETWEEN 10 AND 2 still selects k from 2 to 10. k = d matches rows 1 and 5 (1 = 1.0 and
        // 10 = 10.0).
        Ids expected;
    } cases[] = {
        {"SELECT id FROM t", {1, 2, 3, 4, 5}},
        {"SELECT id FROM t WHERE k = 2", {2, 4}},
        {"SELECT id FROM t WHERE id = 3", {3}},
        {"SELECT id FROM t WHERE id = 9", {}},
        {"SELECT id FROM t WHERE k = 2.0", {2, 4}},
        {"SELECT id FROM t WHERE k = 2.5", {}},
        {"SELECT id FROM t WHERE k < 2.5", {1, 2, 4}},
        {"SELECT id FROM t WHERE d = 0", {4}},
        {"SELECT id FROM t WHERE d >= 2", {2, 5}},
        {"SELECT id FROM t WHERE k <> 2", {1, 5}},
        {"SELECT id FROM t WHERE k IS NULL", {3}},
        {"SELECT id FROM t WHERE k = NULL", {3}},
        {"SELECT id FROM t WHERE k IS NOT NULL", {1, 2, 4, 5}},
        {"SELECT id FROM t WHERE s = 'apple'", {1}},
        {"SELECT id FROM t WHERE s < 'b'", {1, 4, 5}},
        {"SELECT id FROM t WHERE m = 'x'", {1, 4}},
        {"SELECT id FROM t WHERE b = TRUE", {1, 4}},
        {"SELECT id FROM t WHERE k IN (1, 10)", {5, 1}},
        {"SELECT id FROM t WHERE id IN (1, 3)", {3, 1}},
        {"SELECT id FROM t WHERE k NOT IN (2, 10)", {1}},
        {"SELECT id FROM t WHERE s LIKE 'a%'", {1, 4}},
        {"SELECT id FROM t WHERE m NOT LIKE 'x'", {2, 5}},
        {"SELECT id FROM t WHERE k BETWEEN 10 AND 2", {2, 4, 5}},
        {"SELECT id FROM t WHERE k NOT BETWEEN 2 AND 9", {1, 5}},
        {"SELECT id FROM t WHERE d BETWEEN 0 AND 1", {1, 4}},
        {"SELECT id FROM t WHERE k = 2 AND s LIKE 'a%'", {4}},
        {"SELECT id FROM t WHERE k = 2 OR k = 10", {2, 4, 5}},
        {"SELECT id FROM t WHERE k = 2 AND s NEAR 'ban'", {2}},
        {"SELECT id FROM t WHERE k = d", {1, 5}},
        {"SELECT id FROM t WHERE NOT (k = 2)", {1, 3, 5}},
    };
    // EXPECT_EQ keeps going after a mismatch, so every case is checked, and each message carries
    // its statement.
    for (const auto& c : cases) EXPECT_EQ(Query(c.sql), c.expected) << c.sql;
}

TEST_P(StatementTest, ResultColumnsAndProductsReachTheCursor) {
    // Column 2 of SELECT * is k, and row 4 has k 2.
    EXPECT_EQ(Query("SELECT * FROM t WHERE id = 4", 2), (Ids{2}));
    // All eight columns created in SetUp come back.
    EXPECT_EQ(in_->GetColumnCount(), 8);
    EXPECT_EQ(Query("SELECT id, 7 FROM t WHERE id < 3", 2), (Ids{7, 7}));
    // t has two rows with k = 2 (ids 2 and 4), and only u.id 8 has k 3, so the product has two
    // rows, each pairing with 8.
    EXPECT_EQ(Query("SELECT t.id, u.id FROM t, u WHERE t.k = 2 AND u.k = 3", 2), (Ids{8, 8}));
    EXPECT_EQ(Query("SELECT t.id, u.id FROM t, u WHERE t.k = 2 AND u.k = 3", 1), (Ids{2, 4}));
    // A statement that fails leaves no cursor.
    EXPECT_EQ(Query("SELECT REGEXP(s, '(') FROM t"), (Ids{-890}));
    // First returns 0 because the failed statement left no cursor.
    EXPECT_EQ(in_->First(), 0u);
}

// As in the other suites, each TEST_P runs once with Local (false) and once with Shared (true).
INSTANTIATE_TEST_SUITE_P(Stores, StatementTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
