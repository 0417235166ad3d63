// The shape a WHERE condition is planned in: a column equal to two values it cannot both be
// makes the condition false only where no value of the column's type passes both; terms leave
// the branches of an OR only when they run no subselect, bind no prepared value and compute
// nothing, and the prepared values keep the order of their text.
#include <gtest/gtest.h>

#include <string>

#include "builder/builder_fixture.h"

namespace qarn::test {
namespace {

using ConditionShapeTest = BuilderTest;

TEST_F(ConditionShapeTest, OnlyValuesNoRowCanEqualAtOnceMakeTheConditionFalse) {
    const struct {
        const char* Condition;
        bool False;
    } cases[] = {
        {"n = 4 AND n = 1", true},
        {"n = 4 AND (x = 2 AND n = 1)", true},
        {"name = 'a' AND name = 'ab'", true},
        {"code = 'ab' AND code = 'AB'", true},
        {"price = 1.5 AND price = 2", true},
        {"d = '12/31/2005' AND d = '12/30/2005'", true},
        {"flag = TRUE AND flag = FALSE", true},
        // One value, written two ways: the rows that have it pass.
        {"n = 4 AND n = 4", false},
        {"n = 4 AND n = 4.0", false},
        {"price = 0.0 AND price = -0.0", false},
        {"price = 2 AND price = 2.0", false},
        {"flag = TRUE AND flag = 1", false},
        {"d = '01/02/2005' AND d = '1/2/2005'", false},
        // A fraction no integer equals is compared row by row, as the condition is written.
        {"n = 4 AND n = 4.5", false},
        // Values known only when the statement runs, or other tests of the column.
        {"n = ? AND n = 1", false},
        {"n = 4 AND n > 4", false},
        {"n = 4 AND n IN (1, 2)", false},
        {"n = 4 OR n = 1", false},
        {"(n = 4 OR x = 1) AND n = 1", false},
        {"n = 4 AND x = 1", false},
    };
    for (const auto& c : cases) {
        const std::string listing = Build(std::string("SELECT name FROM t WHERE ") + c.Condition);
        EXPECT_EQ(listing.find("OP_NEW_ROW_SET") != std::string::npos, c.False) << c.Condition << "\n" << listing;
        EXPECT_EQ(listing.rfind("error", 0), std::string::npos) << c.Condition << "\n" << listing;
    }
}

// A term shared by every branch of an OR joins or restricts on its own; what may not move keeps
// the whole OR a filter over the rows of both tables.
TEST_F(ConditionShapeTest, OnlyPlainTermsLeaveTheBranchesOfAnOr) {
    const struct {
        const char* Condition;
        bool Joined;
    } cases[] = {
        {"(t.id = u.tid AND t.n = 1) OR (t.id = u.tid AND u.w = 2)", true},
        {"(t.n = 1 AND t.id = u.tid) OR (u.w = 2 AND t.id = u.tid) OR (t.id = u.tid AND t.x = 3)", true},
        {"(t.id = u.tid AND t.n = ?) OR (t.id = u.tid AND u.w = ?)", true},
        {"(t.id + 0 = u.tid AND t.n = 1) OR (t.id + 0 = u.tid AND u.w = 2)", false},
        {"(t.id = u.tid AND t.n = 1) OR (t.id = u.tid AND u.w = (SELECT MAX(w) FROM u))", true},
        {"(t.n = (SELECT MAX(n) FROM t) AND t.id = u.tid) OR (t.n = (SELECT MAX(n) FROM t) AND u.w = 2)", false},
        {"(t.id = u.tid AND t.n = 1) OR (t.id = u.id AND u.w = 2)", false},
        {"(t.id *= u.tid AND t.n = 1) OR (t.id *= u.tid AND u.w = 2)", false},
    };
    for (const auto& c : cases) {
        const std::string listing = Build(std::string("SELECT t.name FROM t, u WHERE ") + c.Condition);
        EXPECT_EQ(listing.find("OP_RUN_JOINS") != std::string::npos, c.Joined) << c.Condition << "\n" << listing;
        EXPECT_EQ(listing.find("OP_SCAN_WITH_PREDICATE") == std::string::npos, c.Joined)
            << c.Condition << "\n" << listing;
    }
    // A computed term as long as a plain one is no copy of it, and is refused as it is alone.
    EXPECT_EQ(Build("SELECT t.name FROM t, u WHERE (t.id = u.tid AND t.n IN (1, 2, 3, 4)) OR "
                    "(t.id = u.tid AND t.n + 1 + t.y IN (1))"),
              "error 200");
    // A starred comparison in brackets stays where it is written, a filter and no outer join.
    const std::string starred = Build("SELECT t.name FROM t, u WHERE t.n = 1 AND (t.id *= u.tid AND u.w > 1)");
    EXPECT_EQ(starred.find("OP_RUN_JOINS"), std::string::npos) << starred;
}

// Flattened, factored or grouped, a condition binds its prepared values in the order they are
// written.
TEST_F(ConditionShapeTest, PreparedValuesBindInTheOrderOfTheText) {
    for (const char* condition : {
             "t.n = ? AND (t.id = u.tid AND u.w > ?)",
             "(t.n = ? OR t.x = ?) AND t.id = u.tid AND u.v = ?",
             "(u.w > ? AND t.id = u.tid AND t.n = ?) OR (t.id = u.tid AND t.x = ?)",
             "t.y = ? AND ((t.id = u.tid AND t.n = ?) OR (t.n = ? AND t.id = u.tid))",
         }) {
        ASSERT_TRUE(Parse(std::string("SELECT t.name FROM t, u WHERE ") + condition)) << condition;
        const std::vector<TokenRecord*> written = PlaceholderTokens();
        ASSERT_EQ(BuildParsed().rfind("error", 0), std::string::npos) << condition;
        ASSERT_EQ(builder_->PlaceholderCount, static_cast<int32_t>(written.size())) << condition;
        for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(builder_->Placeholders[i], written[i]) << condition;
    }
}

}  // namespace
}  // namespace qarn::test
