// Comparisons of paths in FLWOR statements through ExecXql and the cursor: two variables'
// paths against each other, quantified subselects, IN subselects at and past their bound,
// LIKE under both case settings, and step predicates. Each WHERE term runs once alone (the
// variable's node set is narrowed) and once beside a term that can never hold under OR (the
// nodes are tested one by one): both plans give the same rows.
#include <gtest/gtest.h>

#include <string>

#include "instance/instance_fixture.h"
#include "platform/object_names.h"

namespace qarn {
namespace {

class XqueryPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".xp" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = test::NewInstance();
        ASSERT_EQ(a_->Open(), 1);
        ASSERT_EQ(a_->ExecXql("CREATE TABLE books"), 1) << a_->ErrorNumber;
        ASSERT_GT(a_->ImportFromMemoryX("books", "<lib>"
                                                 "<book id=\"1\"><title>Alpha</title><price>5</price></book>"
                                                 "<book id=\"2\"><title>beta</title><price>12</price><price>7</price></book>"
                                                 "<book id=\"3\"><title>Gamma</title></book>"
                                                 "<book id=\"4\"><title>delta</title><price>12</price></book>"
                                                 "</lib>"),
                  0)
            << a_->ErrorNumber;
        // t: 6 and 12; r255: 7 and 254 more; r256: one more than that.
        ASSERT_EQ(a_->ExecSql("CREATE TABLE t (k INT)"), 1);
        ASSERT_EQ(a_->ExecSql("INSERT INTO t VALUES (6)"), 1);
        ASSERT_EQ(a_->ExecSql("INSERT INTO t VALUES (12)"), 1);
        for (const char* table : {"r255", "r256"}) {
            ASSERT_EQ(a_->ExecSql((std::string("CREATE TABLE ") + table + " (k INT)").c_str()), 1);
            const int rows = table == std::string("r255") ? 255 : 256;
            for (int i = 0; i < rows; ++i) {
                const std::string insert =
                    std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(i == 0 ? 7 : 1000 + i) + ")";
                ASSERT_EQ(a_->ExecSql(insert.c_str()), 1) << a_->ErrorNumber;
            }
        }
    }
    void TearDown() override {
        a_->Close();
        test::DeleteInstance(a_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // The first column of every row, each followed by ";", or the error number.
    std::string Rows(const std::string& xql) {
        if (a_->ExecXql(xql.c_str()) != 1) return "error " + std::to_string(a_->ErrorNumber);
        std::string out;
        for (QARN_ROW r = a_->First(); r != 0; r = a_->Next()) {
            uint32_t length = 0;
            const char* text = a_->GetCharVal(1, &length);
            out += std::string(text != nullptr ? text : "", length) + ";";
        }
        a_->CloseCursor();
        return out;
    }
    // The titles of the books a WHERE condition keeps, by both plans.
    std::string Titles(const std::string& condition) {
        const std::string alone = Rows("for $b in books/lib/book where " + condition + " return $b/title/text()");
        const std::string tested =
            Rows("for $b in books/lib/book where " + condition + " or $b/title = 'none' return $b/title/text()");
        EXPECT_EQ(alone, tested) << condition;
        return alone;
    }

    std::string suffix_;
    Instance* a_ = nullptr;
};

TEST_F(XqueryPathsTest, TwoVariablesPaths) {
    const char* pairs = "for $a in books/lib/book, $b in books/lib/book where ";
    // Some price of one book equals some price of the other: beta and delta share 12.
    EXPECT_EQ(Rows(std::string(pairs) + "$a/price = $b/price return $a/title/text()"),
              "Alpha;beta;beta;delta;delta;");
    // beta differs even from itself (12 and 7); a book without a price differs from nothing.
    EXPECT_EQ(Rows(std::string(pairs) + "$a/price <> $b/price return $a/title/text()"),
              "Alpha;Alpha;beta;beta;beta;delta;delta;");
    // As numbers, not as texts ("12" < "5").
    EXPECT_EQ(Rows(std::string(pairs) + "$a/price/number() < $b/price/number() return $a/title/text()"),
              "Alpha;Alpha;beta;beta;");
}

TEST_F(XqueryPathsTest, QuantifiedThenPlainComparisons) {
    EXPECT_EQ(Titles("$b/price/number() > ALL (SELECT k FROM t WHERE k < 10)"), "beta;delta;");
    EXPECT_EQ(Titles("$b/price/number() < ANY (SELECT k FROM t)"), "Alpha;beta;");
    // The quantifier covers its own comparison only.
    EXPECT_EQ(Rows("for $b in books/lib/book where $b/price/number() > ALL (SELECT k FROM t WHERE k < 10) "
                   "and $b/price/number() < 10 return $b/title/text()"),
              "beta;");
    EXPECT_EQ(Rows("for $b in books/lib/book where $b/price/number() > ANY (SELECT k FROM t) "
                   "and $b/price/number() = (SELECT k FROM t WHERE k = 12) return $b/title/text()"),
              "beta;delta;");
}

TEST_F(XqueryPathsTest, InSubselectsAtTheirBound) {
    EXPECT_EQ(Titles("$b/price/number() IN (SELECT k FROM r255)"), "beta;");
    EXPECT_EQ(Titles("$b/price/number() NOT IN (SELECT k FROM r255)"), "Alpha;Gamma;delta;");
    EXPECT_EQ(Titles("$b/price/number() IN (SELECT k FROM r256)"), "error 802");
    EXPECT_EQ(Titles("$b/price/number() NOT IN (SELECT k FROM r256)"), "error 802");
    // No rows: nothing is in them, and every book is not.
    EXPECT_EQ(Titles("$b/price/number() IN (SELECT k FROM t WHERE k > 100)"), "");
    EXPECT_EQ(Titles("$b/price/number() NOT IN (SELECT k FROM t WHERE k > 100)"), "Alpha;beta;Gamma;delta;");
    EXPECT_EQ(Titles("$b/price/number() IN (5, 12)"), "Alpha;beta;delta;");
}

TEST_F(XqueryPathsTest, LikeByTheCaseSetting) {
    EXPECT_EQ(Titles("$b/title LIKE 'b%'"), "beta;");
    EXPECT_EQ(Titles("$b/title LIKE 'B%'"), "");
    EXPECT_EQ(Titles("$b/title NOT LIKE '%a'"), "");
    a_->IgnoreCaseOnLIKESearch(1);
    EXPECT_EQ(Titles("$b/title LIKE 'B%'"), "beta;");
    EXPECT_EQ(Titles("$b/title LIKE '%A'"), "Alpha;beta;Gamma;delta;");
    a_->IgnoreCaseOnLIKESearch(0);
}

TEST_F(XqueryPathsTest, ConstantsFirstAndStepPredicates) {
    EXPECT_EQ(Titles("10 < $b/price/number()"), "beta;delta;");
    EXPECT_EQ(Titles("7 >= $b/price/number()"), "Alpha;beta;");
    EXPECT_EQ(Titles("$b/price/number() BETWEEN 8 AND 6"), "beta;");
    EXPECT_EQ(Rows("for $b in books/lib/book[price > 6] return $b/title/text()"), "beta;delta;");
    EXPECT_EQ(Rows("for $b in books/lib/book[price < 6] return $b/title/text()"), "Alpha;");
    EXPECT_EQ(Rows("for $b in books/lib/book[title = 'Gamma'] return $b/@id/text()"), "3;");
}

}  // namespace
}  // namespace qarn
