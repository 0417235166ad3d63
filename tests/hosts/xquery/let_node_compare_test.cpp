// WHERE terms and step predicates on a LET variable bound to nodes, from the statement text to
// the rows a host reads, over an XML table of each store: each test is existential over the
// nodes the variable holds in the tuple (several, one, none, one without a value), with the
// constant on either side, IN, LIKE, BETWEEN, the NULL tests, subselects, and under AND and OR.
// Comparisons the statement cannot make stop with their error number.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

class LetNodeCompare : public XqueryStoreHost {
protected:
    void SetUp() override {
        XqueryStoreHost::SetUp();
        LoadInStore("books", kPricedBooks);
        for (const char* sql : {"CREATE TABLE t (k INT)", "INSERT INTO t VALUES (6)", "INSERT INTO t VALUES (12)"})
            ASSERT_EQ(QARN_ExecSql(h, sql), 1) << sql << " " << QARN_GetLastErrorNumber(h);
    }

    // The ids of the books whose prices, bound by LET, meet the condition.
    std::string Ids(const std::string& condition) {
        return Run("for $b in books/lib/book let $p := $b/price where " + condition + " return $b/@id/text()");
    }
};

TEST_P(LetNodeCompare, WhereTermsTestEveryNodeOfTheTuple) {
    const struct {
        const char* Condition;
        const char* Rows;
    } cases[] = {
        // Some node of the tuple's run holds; the second node as well as the first.
        {"$p = 12", "5\n2\n4"},
        {"$p = 7", "5\n2"},
        {"$p = 99", ""},
        {"$p/number() < 6", "5\n1"},
        // A node without a value differs from nothing.
        {"$p <> 12", "5\n1\n2"},
        {"$p = 12 and $p = 7", "5\n2"},
        {"$p = 7 or $p = 5", "5\n1\n2"},
        // The constant written first.
        {"12 = $p", "5\n2\n4"},
        {"6 < $p/number()", "5\n2\n4"},
        {"7 >= $p/number()", "5\n1\n2"},
        // Final functions on the nodes themselves.
        {"$p/text() = '7'", "5\n2"},
        {"$p/name() = 'price'", "5\n1\n2\n4"},
        // NULL: a node without a value; name() IS NULL: no node at all.
        {"$p = NULL", "5\n4"},
        {"$p/name() = NULL", "5\n3"},
        {"$p IS NULL", "5\n4"},
        {"$p IS NOT NULL", "5\n1\n2\n4"},
        {"$p/position() = 2", "5\n2\n4"},
        {"$p IN (7, 5)", "5\n1\n2"},
        // No node of the run is in the list, which holds for a run of no node.
        {"$p NOT IN (7, 5)", "5\n3\n4"},
        {"$p LIKE '1%'", "5\n2\n4"},
        {"$p NOT LIKE '1%'", "5\n1\n2"},
        {"$p BETWEEN 8 AND 6", "5\n2"},
        {"$p NOT BETWEEN 6 AND 8", "5\n1\n2\n4"},
        {"$p/number() > ALL (SELECT k FROM t WHERE k < 10)", "5\n2\n4"},
        {"$p/number() < ANY (SELECT k FROM t)", "5\n1\n2"},
        {"$p/number() = (SELECT k FROM t WHERE k = 12)", "5\n2\n4"},
        // As one value the variable is its first node's, as a path is.
        {"$p/number() + 1 = 13", "5\n2\n4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ids(c.Condition), c.Rows) << c.Condition;
        // Beside a term on another variable the tuples are tested one by one: the same rows.
        EXPECT_EQ(Ids(std::string(c.Condition) + " or $b/title = 'none'"), c.Rows) << c.Condition;
    }
}

TEST_P(LetNodeCompare, StatementsAroundTheVariable) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // Bound first, the variable holds every price for every book.
        {"let $p := books/lib/book/price for $b in books/lib/book where $p = 5 return $b/@id/text()",
         "5\n1\n2\n3\n4"},
        {"let $p := books/lib/book/price for $b in books/lib/book where $p = 99 return $b/@id/text()", ""},
        {"for $b in books/lib/book let $i := $b/@id where $i = 3 return $b/title/text()", "5\nGamma"},
        // A step predicate that reads only an earlier variable holds or fails per tuple.
        {"let $p := books/lib/book/price for $b in books/lib/book[$p = 5] return $b/@id/text()", "5\n1\n2\n3\n4"},
        {"let $p := books/lib/book/price for $b in books/lib/book[$p = 99] return $b/@id/text()", ""},
        {"for $a in books/lib/book let $p := $a/price for $b in books/lib/book[price = 12][$p = 7] "
         "return $a/@id/text(), $b/@id/text()",
         "5,5\n2|2\n2|4"},
        {"for $a in books/lib/book for $b in books/lib/book[$a/price = 5][title = 'beta'] "
         "return $a/@id/text(), $b/@id/text()",
         "5,5\n1|2"},
        // Another variable's path in a second predicate is read as a path, not run as code.
        {"for $a in books/lib/book for $b in books/lib/book[price = 12][$a/title = title] return $b/@id/text()",
         "5\n2\n4"},
        // Two node sequences are not compared, nor a path below the variable read.
        {"for $b in books/lib/book let $p := $b/price where $p = $b/price return $b/@id/text()", "error 543"},
        {"for $b in books/lib/book let $p := $b/price let $q := $b/title where $p < $q return $b/@id/text()",
         "error 543"},
        {"for $b in books/lib/book let $p := $b/price where $p/x = 1 return $b/@id/text()", "error 250"},
        // A negated condition holds where no node of the tuple meets it, a tuple of no node included.
        {"for $b in books/lib/book let $p := $b/price where not($p = 12) return $b/@id/text()", "5\n1\n3"},
        {"for $b in books/lib/book where not($b/price = 12) return $b/@id/text()", "5\n1\n3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

INSTANTIATE_TEST_SUITE_P(Stores, LetNodeCompare, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
