// WHERE terms of a FLWOR subselect that read a variable of the enclosing statement, from the
// statement text to the rows a host reads, over XML tables of each store: the enclosing
// variable's node is the one its tuple stands on while the subselect runs, and a path below it
// is tested existentially, as a path below one of the subselect's own variables is, alone,
// against an inner path, in aggregates, and one level further in.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Item 2 costs 12, as books 2 and 4 can; item 9 costs 5, as book 1 does.
constexpr const char* kShop = "<shop><item id=\"2\"><price>12</price></item><item id=\"9\"><price>5</price></item></shop>";

class OuterVariableCompare : public XqueryHost, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        for (const char* table : {"books", "shop"}) {
            const std::string create = std::string(GetParam() ? "CREATE TABLE SHARED " : "CREATE TABLE ") + table;
            ASSERT_EQ(QARN_ExecXql(h, create.c_str()), 1) << QARN_GetLastErrorNumber(h);
        }
        ASSERT_GT(QARN_ImportFromMemoryX(h, "books", kPricedBooks), 0) << QARN_GetLastErrorNumber(h);
        ASSERT_GT(QARN_ImportFromMemoryX(h, "shop", kShop), 0) << QARN_GetLastErrorNumber(h);
    }
    void TearDown() override {
        if (GetParam()) {
            QARN_ExecXql(h, "DROP TABLE books");
            QARN_ExecXql(h, "DROP TABLE shop");
        }
        XqueryHost::TearDown();
    }

    // Per book, the ids of the items whose subselect condition holds (the items' ids run
    // together, NULL for none).
    std::string ItemsPerBook(const std::string& condition) {
        return Run("for $b in books/lib/book let $p := $b/price return $b/@id/text(), "
                   "{(for $i in shop/shop/item where " + condition + " return $i/@id/text())}");
    }
};

TEST_P(OuterVariableCompare, SubselectTermsReadTheEnclosingTuple) {
    const struct {
        const char* Condition;
        const char* Rows;
    } cases[] = {
        // An inner path against the enclosing one, either side first: some pair of nodes.
        {"$i/price = $b/price", "5,5\n1|9\n2|2\n3|NULL\n4|2"},
        {"$b/price = $i/price", "5,5\n1|9\n2|2\n3|NULL\n4|2"},
        {"$i/price/number() > $b/price/number()", "5,5\n1|2\n2|2\n3|NULL\n4|NULL"},
        // Some price differs from the item's: book 2's 7 from 12; book 4's empty one from nothing.
        {"$i/price <> $b/price", "5,5\n1|2\n2|29\n3|NULL\n4|9"},
        // The enclosing path alone holds or fails for every item of the tuple.
        {"$b/price = 12", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        {"12 = $b/price", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        {"$b/price/number() < 6", "5,5\n1|29\n2|NULL\n3|NULL\n4|NULL"},
        {"$b/title LIKE 'b%'", "5,5\n1|NULL\n2|29\n3|NULL\n4|NULL"},
        {"$b/price = NULL", "5,5\n1|NULL\n2|NULL\n3|NULL\n4|29"},
        {"$b/price/name() = NULL", "5,5\n1|NULL\n2|NULL\n3|29\n4|NULL"},
        {"$b/price/number() + 0 = 12", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        // Aggregates count and sum the enclosing node's rows, not none; a price without a
        // value counts as well.
        {"count($b/price) = 2", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        {"sum($b/price) > 10", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        // The enclosing LET variable's nodes, as in its own statement.
        {"$p = 12", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        {"$p/number() > 6", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        // Beside terms on the inner variable.
        {"$i/price = $b/price or $i/@id = 9", "5,5\n1|9\n2|29\n3|9\n4|29"},
        {"$i/price <> $b/price and $b/title = 'beta'", "5,5\n1|NULL\n2|29\n3|NULL\n4|NULL"},
        // A step predicate on the enclosing path tests the enclosing node's rows.
        {"$b/price[. > 6] = 12", "5,5\n1|NULL\n2|29\n3|NULL\n4|29"},
        {"$i/price = $b/price[. < 10]", "5,5\n1|9\n2|NULL\n3|NULL\n4|NULL"},
        {"count($b/price[. > 6]) = 1", "5,5\n1|NULL\n2|NULL\n3|NULL\n4|29"},
        // Refused when the statement is built: IN and BETWEEN on an enclosing row, and a LET
        // node sequence against a path.
        {"$b/price IN (5, 7)", "error 526"},
        {"$b/price BETWEEN 6 AND 8", "error 525"},
        {"$i/price = $p", "error 543"},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemsPerBook(c.Condition), c.Rows) << c.Condition;
}

TEST_P(OuterVariableCompare, SubselectsInWhereAndDeeper) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // A scalar subselect correlated by the compared ids: only book 2 has an item of its id.
        {"for $b in books/lib/book where $b/@id = (for $i in shop/shop/item where $i/@id = $b/@id "
         "return $i/@id/text()) return $b/title/text()",
         "5\nbeta"},
        {"for $b in books/lib/book where $b/@id IN (for $i in shop/shop/item where $i/price = $b/price "
         "return $i/@id/text()) return $b/@id/text()",
         "5\n2"},
        {"for $b in books/lib/book where exists(for $i in shop/shop/item where $i/price = $b/price return $i) "
         "return $b/@id/text()",
         "5\n1\n2\n4"},
        // Two levels in, the innermost subselect reads both enclosing variables.
        {"for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item where $i/price = $b/price "
         "return {(for $j in shop/shop/item where $j/price <> $b/price and $j/@id <> $i/@id "
         "return $j/@id/text())})}",
         "5,5\n1|2\n2|9\n3|NULL\n4|9"},
        // The innermost reads the outer variable behind a sibling subselect that does not, in
        // either order: the subselect between them runs for each book.
        {"for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item where "
         "exists(for $j in shop/shop/item where $j/price = $b/price and $j/@id = $i/@id return $j) and "
         "exists(for $k in shop/shop/item return $k) return $i/@id/text())}",
         "5,5\n1|9\n2|2\n3|NULL\n4|2"},
        {"for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item where "
         "exists(for $k in shop/shop/item return $k) and "
         "exists(for $j in shop/shop/item where $j/price = $b/price and $j/@id = $i/@id return $j) "
         "return $i/@id/text())}",
         "5,5\n1|9\n2|2\n3|NULL\n4|2"},
        {"for $b in books/lib/book return {(for $i in shop/shop/item return $b/price[. > 6]/text())}",
         "5\nNULL\n12 712 7\nNULL\n1212"},
        // The enclosing variable's own step predicate is the enclosing statement's.
        {"for $b in books/lib/book[price = 12] return $b/@id/text(), {(for $i in shop/shop/item "
         "where $i/price = $b/price return $i/@id/text())}",
         "5,5\n2|2\n4|2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

INSTANTIATE_TEST_SUITE_P(Stores, OuterVariableCompare, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
