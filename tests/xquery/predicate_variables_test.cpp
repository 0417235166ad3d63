// Step predicates of WHERE and RETURN paths that name variables, from the statement text to the
// rows a host reads, over XML tables of each store: the join form ($i/title[. = $b/title]), a
// variable's own path inside the predicate of another of its paths ($b/price[. = $b/discount]),
// and the predicates of an enclosing statement's paths inside FLWOR subselects. A variable in
// the predicate reads its node of the tuple, whatever node the predicate is testing.
#include <string>

#include "xquery/priced_books.h"
#include "xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 2's second price is its discount, book 3's price is not, book 4 has no price; item 9 has
// two prices, each a price of another book.
constexpr const char* kSaleBooks =
    "<lib>"
    "<book id=\"1\"><title>Alpha</title><price>5</price><discount>5</discount></book>"
    "<book id=\"2\"><title>beta</title><price>12</price><price>7</price><discount>7</discount></book>"
    "<book id=\"3\"><title>Gamma</title><price>8</price><discount>3</discount></book>"
    "<book id=\"4\"><title>delta</title><discount>4</discount></book>"
    "</lib>";
constexpr const char* kShop =
    "<shop>"
    "<item id=\"2\"><title>beta</title><price>12</price></item>"
    "<item id=\"9\"><title>Alpha</title><price>5</price><price>8</price></item>"
    "</shop>";

class PredicateVariables : public XqueryHost, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        for (const auto& [table, xml] : {std::pair{"books", kSaleBooks}, std::pair{"shop", kShop}}) {
            const std::string create = std::string(GetParam() ? "CREATE TABLE SHARED " : "CREATE TABLE ") + table;
            ASSERT_EQ(QARN_ExecXql(h, create.c_str()), 1) << QARN_GetLastErrorNumber(h);
            ASSERT_GT(QARN_ImportFromMemoryX(h, table, xml), 0) << QARN_GetLastErrorNumber(h);
        }
    }
    void TearDown() override {
        if (GetParam()) {
            QARN_ExecXql(h, "DROP TABLE books");
            QARN_ExecXql(h, "DROP TABLE shop");
        }
        XqueryHost::TearDown();
    }

    // The pairs of book and item whose condition holds.
    std::string Pairs(const std::string& condition) {
        return Run("for $b in books/lib/book for $i in shop/shop/item where " + condition +
                   " return $b/@id/text(), $i/@id/text()");
    }
    // Per book, the ids of the items whose subselect condition holds (run together, NULL for
    // none).
    std::string ItemsPerBook(const std::string& condition) {
        return Run("for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item where " + condition +
                   " return $i/@id/text())}");
    }
};

TEST_P(PredicateVariables, WherePredicatesJoinTheTuplesVariables) {
    const struct {
        const char* Condition;
        const char* Rows;
    } cases[] = {
        {"$i/title[. = $b/title]", "5,5\n1|9\n2|2"},
        {"$b/title[. = $i/title]", "5,5\n1|9\n2|2"},
        {"$i/price[. = $b/discount]", "5,5\n1|9"},
        {"$i/price[$b/price = .]", "5,5\n1|9\n2|2\n3|9"},
        // The matched node compared again, with the constant on either side.
        {"$i/price[. = $b/price] = 8", "5,5\n3|9"},
        {"12 = $i/price[. = $b/price]", "5,5\n2|2"},
        {"$i/price[. = $b/price] > 6", "5,5\n2|2\n3|9"},
        {"$i/price[. = $b/price] = $b/discount", "5,5\n1|9"},
        // Beside constants in the same predicate, in a predicate of its own, and only the other
        // variable read.
        {"$i/price[. = $b/price and . > 6]", "5,5\n2|2\n3|9"},
        {"$i/price[. > 6][. = $b/price]", "5,5\n2|2\n3|9"},
        {"$i/price[$b/@id = 2]", "5,5\n2|2\n2|9"},
        {"$i/price[$b/title] = 8", "5,5\n1|9\n2|9\n3|9\n4|9"},
        // Under AND and OR beside terms of one variable, and counted.
        {"$i/@id = 9 and $i/price[. = $b/price]", "5,5\n1|9\n3|9"},
        {"$i/price[. = $b/price] or $i/@id = 2", "5,5\n1|2\n1|9\n2|2\n3|2\n3|9\n4|2"},
        {"count($i/price[. = $b/price]) = 1", "5,5\n1|9\n2|2\n3|9"},
        {"not($i/price[. = $b/price])", "5,5\n1|2\n2|9\n3|2\n4|2\n4|9"},
        {"$i/price[not(. = $b/price)]", "5,5\n1|2\n1|9\n2|9\n3|2\n3|9\n4|2\n4|9"},
        {"$i/price[. = $b/price]/text() = '8'", "5,5\n3|9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Pairs(c.Condition), c.Rows) << c.Condition;
    // The variable bound last has slot 0, which the predicate keeps.
    EXPECT_EQ(Run("for $i in shop/shop/item for $b in books/lib/book where $i/title[. = $b/title] "
                  "return $b/@id/text(), $i/@id/text()"),
              "5,5\n2|2\n1|9");
}

TEST_P(PredicateVariables, APredicateReadsItsOwnVariablesNode) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $b in books/lib/book where $b/price[. = $b/discount] return $b/@id/text()", "5\n1\n2"},
        {"for $b in books/lib/book where $b/price[. = $b/discount] and $b/@id > 1 return $b/@id/text()", "5\n2"},
        {"for $b in books/lib/book where $b/price[. = $b/discount] or $b/title = 'Gamma' return $b/@id/text()",
         "5\n1\n2\n3"},
        {"for $b in books/lib/book where $b/title = 'Gamma' or $b/price[. = $b/discount] return $b/@id/text()",
         "5\n1\n2\n3"},
        {"for $b in books/lib/book where 7 = $b/price[. = $b/discount] return $b/@id/text()", "5\n2"},
        {"for $b in books/lib/book return $b/@id/text(), $b/price[. = $b/discount]/text()",
         "5,5\n1|5\n2|7\n3|NULL\n4|NULL"},
        // Two texts compare as texts: "12" sorts before "7".
        {"for $b in books/lib/book return $b/@id/text(), $b/price[. > $b/discount]/text()",
         "5,5\n1|NULL\n2|NULL\n3|8\n4|NULL"},
        {"for $b in books/lib/book return $b/@id/text(), {count($b/price[. = $b/discount])}",
         "5,3\n1|1\n2|1\n3|0\n4|0"},
        // A RETURN item over two variables, per pair.
        {"for $b in books/lib/book for $i in shop/shop/item return $b/@id/text(), $i/@id/text(), "
         "$i/price[. = $b/price]/text()",
         "5,5,5\n1|2|NULL\n1|9|5\n2|2|12\n2|9|NULL\n3|2|NULL\n3|9|8\n4|2|NULL\n4|9|NULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

TEST_P(PredicateVariables, SubselectsTestTheEnclosingPathsPredicates) {
    const struct {
        const char* Condition;
        const char* Rows;
    } cases[] = {
        // The enclosing path's predicate on a constant holds or fails for every item.
        {"$b/price[. > 6]", "5,5\n1|NULL\n2|29\n3|29\n4|NULL"},
        {"$b/price[. > 6] = 12", "5,5\n1|NULL\n2|29\n3|NULL\n4|NULL"},
        {"8 = $b/price[. > 6]", "5,5\n1|NULL\n2|NULL\n3|29\n4|NULL"},
        {"count($b/price[. > 6]) = 1", "5,5\n1|NULL\n2|NULL\n3|29\n4|NULL"},
        {"$i/@id = 9 or $b/price[. > 6]", "5,5\n1|9\n2|29\n3|29\n4|9"},
        {"$i/price = $b/price[. < 10]", "5,5\n1|9\n2|NULL\n3|9\n4|NULL"},
        // Predicates that read the other statement's variable, or the enclosing one's own.
        {"$i/price[. = $b/price]", "5,5\n1|9\n2|2\n3|9\n4|NULL"},
        {"$b/price[. = $i/price]", "5,5\n1|9\n2|2\n3|9\n4|NULL"},
        {"$b/price[. = $b/discount]", "5,5\n1|29\n2|29\n3|NULL\n4|NULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemsPerBook(c.Condition), c.Rows) << c.Condition;
}

TEST_P(PredicateVariables, SubselectReturnItemsAndDeeperLevels) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item return $b/price[. > 6]/text())}",
         "5,5\n1|NULL\n2|12 712 7\n3|88\n4|NULL"},
        {"for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item return "
         "$b/price[. = $b/discount]/text())}",
         "5,5\n1|55\n2|77\n3|NULL\n4|NULL"},
        {"for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item return "
         "$i/price[. = $b/price]/text())}",
         "5,5\n1|5\n2|12\n3|8\n4|NULL"},
        // Two levels in, the enclosing path's predicate reads the innermost variable.
        {"for $b in books/lib/book return $b/@id/text(), {(for $i in shop/shop/item return "
         "{(for $j in shop/shop/item return $b/price[. = $j/price]/text())})}",
         "5,5\n1|55\n2|1212\n3|88\n4|NULL"},
        // An SQL subselect reads the enclosing path as one value, its predicate applied.
        {"for $b in books/lib/book return $b/@id/text(), {(select VALUE from books where "
         "VALUE = $b/price[. = $b/discount]/text())}",
         "5,5\n1|55\n2|77\n3|NULL\n4|NULL"},
        // Subselects of a WHERE condition.
        {"for $b in books/lib/book where exists(for $i in shop/shop/item where $i/title[. = $b/title] return $i) "
         "return $b/@id/text()",
         "5\n1\n2"},
        {"for $b in books/lib/book where $b/@id = (for $i in shop/shop/item where $i/price[. = $b/price] = 12 "
         "return $i/@id/text()) return $b/title/text()",
         "5\nbeta"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

// A binding's predicate that compares two variables bound before it holds or fails per tuple:
// of the four pairs of book and item, two have one title, and each keeps both items.
TEST_P(PredicateVariables, BindingPredicatesCompareEarlierVariables) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $a in books/lib/book for $b in shop/shop/item for $c in shop/shop/item[$a/title = $b/title] "
         "return $a/@id/text(), $b/@id/text(), $c/@id/text()",
         "5,5,5\n1|9|2\n1|9|9\n2|2|2\n2|2|9"},
        {"for $a in books/lib/book for $b in shop/shop/item for $c in shop/shop/item[$b/price = $a/discount] "
         "return $a/@id/text(), $b/@id/text(), $c/@id/text()",
         "5,5,5\n1|9|2\n1|9|9"},
        // Beside a term on the bound node, under not(), and with a LET bound after it.
        {"for $a in books/lib/book for $b in shop/shop/item for $c in shop/shop/item[$a/title = $b/title and "
         "@id = 9] return $a/@id/text(), $b/@id/text(), $c/@id/text()",
         "5,5,5\n1|9|9\n2|2|9"},
        {"for $a in books/lib/book[@id < 3] for $b in shop/shop/item for $c in shop/shop/item[not($a/title = "
         "$b/title)] return $a/@id/text(), $b/@id/text(), $c/@id/text()",
         "5,5,5\n1|2|2\n1|2|9\n2|9|2\n2|9|9"},
        {"for $a in books/lib/book for $b in shop/shop/item for $c in shop/shop/item[$a/title = $b/title] "
         "let $t := $c/title return $a/@id/text(), $b/@id/text(), $c/@id/text()",
         "5,5,5\n1|9|2\n1|9|9\n2|2|2\n2|2|9"},
        {"for $a in books/lib/book for $b in shop/shop/item let $c := shop/shop/item[$a/title = $b/title] "
         "return $a/@id/text(), $b/@id/text(), {count($c)}",
         "5,5,3\n1|2|0\n1|9|2\n2|2|2\n2|9|0\n3|2|0\n3|9|0\n4|2|0\n4|9|0"},
        // The same predicate on a WHERE path and on a RETURN path.
        {"for $a in books/lib/book for $b in shop/shop/item for $c in shop/shop/item where $c/title[$a/title = "
         "$b/title] return $a/@id/text(), $b/@id/text(), $c/@id/text()",
         "5,5,5\n1|9|2\n1|9|9\n2|2|2\n2|2|9"},
        {"for $a in books/lib/book[@id < 3] for $b in shop/shop/item for $c in shop/shop/item[@id = 2] "
         "return $a/@id/text(), $b/@id/text(), $c/title[$a/title = $b/title]/text()",
         "5,5,5\n1|2|NULL\n1|9|beta\n2|2|beta\n2|9|NULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

// A node update finds its targets once per node, not per tuple: a predicate of its paths that
// reads a variable is refused and changes nothing; its WHERE condition may read one.
TEST_P(PredicateVariables, NodeUpdatesTakeVariablesInTheirWhereOnly) {
    const std::string prices = "for $i in shop/shop/item return $i/@id/text(), $i/price/text()";
    EXPECT_EQ(Run("for $b in books/lib/book for $i in shop/shop/item delete $i/price[. = $b/price]"), "error 1171");
    EXPECT_EQ(Run("for $b in books/lib/book for $i in shop/shop/item "
                  "replace $i/title/text() with $b/title[. = $i/title]/text()"),
              "error 1171");
    EXPECT_EQ(Run(prices), "5,5\n2|12\n9|5 8");
    ASSERT_EQ(QARN_ExecXql(h, "for $b in books/lib/book for $i in shop/shop/item where $i/price[. = $b/discount] "
                              "delete $i/price"),
              1)
        << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Run(prices), "5,5\n2|12\n9|NULL");
}

INSTANTIATE_TEST_SUITE_P(Stores, PredicateVariables, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
