// Step predicates that name variables, from the statement text to the rows a host reads (or the
// document a node update leaves), over XML tables of each store: the join form
// ($i/title[. = $b/title]) in WHERE and RETURN paths, bindings and node updates, a variable's
// own path inside the predicate of another of its paths ($b/price[. = $b/discount]), and the
// predicates of an enclosing statement's paths inside FLWOR subselects. A variable in the
// predicate reads its node of the tuple, whatever node the predicate is testing.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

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
    // The shop document after a statement over a fresh copy of it, or "error N".
    std::string Updated(const std::string& xql) {
        QARN_ExecXql(h, "DROP TABLE shop");
        const std::string create = std::string(GetParam() ? "CREATE TABLE SHARED " : "CREATE TABLE ") + "shop";
        if (QARN_ExecXql(h, create.c_str()) != 1 || QARN_ImportFromMemoryX(h, "shop", kShop) <= 0 ||
            QARN_ExecXql(h, xql.c_str()) != 1)
            return "error " + std::to_string(QARN_GetLastErrorNumber(h));
        uint32_t length = 0;
        const char* xml = QARN_ExportToMemoryX(h, "shop", &length);
        return xml != nullptr ? std::string(xml, length) : "error " + std::to_string(QARN_GetLastErrorNumber(h));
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

// Node updates whose step predicates read variables find their targets and new nodes per
// tuple, each target once; the shop document afterwards is what XQuery Update makes of the
// same statement ("delete node", "replace value of node" and so on), over a fresh copy each.
TEST_P(PredicateVariables, NodeUpdatesReadVariablesInTheirStepPredicates) {
    const std::string each = "for $b in books/lib/book for $i in shop/shop/item ";
    const struct {
        std::string Xql;
        const char* Shop;
    } cases[] = {
        // Every price some book has goes, whichever variable is bound first.
        {each + "delete $i/price[. = $b/price]",
         "<shop><item id=\"2\"><title>beta</title></item><item id=\"9\"><title>Alpha</title></item></shop>"},
        {"for $i in shop/shop/item for $b in books/lib/book delete $i/price[. = $b/price]",
         "<shop><item id=\"2\"><title>beta</title></item><item id=\"9\"><title>Alpha</title></item></shop>"},
        {each + "delete $i/price[. = $b/discount]",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>8</price></item></shop>"},
        {each + "delete $i/price[. = $b/price and . > 6]",
         "<shop><item id=\"2\"><title>beta</title></item><item id=\"9\"><title>Alpha</title><price>5</price>"
         "</item></shop>"},
        {each + "where $i/price[. = $b/discount] delete $i/price",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "</item></shop>"},
        {each + "where $b/@id > 1 delete $i/price[. = $b/price]",
         "<shop><item id=\"2\"><title>beta</title></item><item id=\"9\"><title>Alpha</title><price>5</price>"
         "</item></shop>"},
        {each + "delete $i/price[. = $b/price], $i/title[. = $b/title]",
         "<shop><item id=\"2\"></item><item id=\"9\"></item></shop>"},
        {each + "rename $i/title[. = $b/title] to 'sold'",
         "<shop><item id=\"2\"><sold>beta</sold><price>12</price></item><item id=\"9\"><sold>Alpha</sold>"
         "<price>5</price><price>8</price></item></shop>"},
        // Values: of the tuple whose node the target's predicate finds, and of the one tuple
        // whose value's predicate holds (the others give NULL, which changes nothing).
        {each + "replace $i/price[. = $b/discount]/text() with $b/title/text()",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>Alpha</price><price>8</price></item></shop>"},
        {each + "replace $i/title/text() with $b/@id[$b/title = $i/title]/text()",
         "<shop><item id=\"2\"><title>2</title><price>12</price></item><item id=\"9\"><title>1</title>"
         "<price>5</price><price>8</price></item></shop>"},
        {each + "replace $i/price[. = $b/discount] with '<sale/>'",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<sale></sale><price>8</price></item></shop>"},
        {each + "replace $i/price[. = $b/discount] with $b/title",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<title>Alpha</title><price>8</price></item></shop>"},
        {each + "replace $i/@id[. = $b/@id] with ATTRIBUTE('book', 'yes')",
         "<shop><item book=\"yes\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>5</price><price>8</price></item></shop>"},
        {each + "insert '<hit/>' into $i/price[. = $b/discount]",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>5<hit></hit></price><price>8</price></item></shop>"},
        {each + "insert '<hit/>' before $i/price[. = $b/discount]",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<hit></hit><price>5</price><price>8</price></item></shop>"},
        {each + "insert ATTRIBUTE('sale', 1) into $i/price[. = $b/discount]",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price sale=\"1\">5</price><price>8</price></item></shop>"},
        {each + "insert $b/title into $i/price[. = $b/discount]",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>5<title>Alpha</title></price><price>8</price></item></shop>"},
        {each + "let $d := $b/title insert $d into $i/price[. = $b/discount]",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>5<title>Alpha</title></price><price>8</price></item></shop>"},
        // New nodes whose predicate reads the target's variable: every tuple reaches the item,
        // and the one whose discount is one of its prices brings it, in either binding order.
        {each + "insert $b/discount[. = $i/price] into $i",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>5</price><price>8</price><discount>5</discount></item></shop>"},
        {"for $i in shop/shop/item for $b in books/lib/book insert $b/discount[. = $i/price] into $i",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<price>5</price><price>8</price><discount>5</discount></item></shop>"},
        {each + "insert $b/discount[. = $i/price] after $i/title",
         "<shop><item id=\"2\"><title>beta</title><price>12</price></item><item id=\"9\"><title>Alpha</title>"
         "<discount>5</discount><price>5</price><price>8</price></item></shop>"},
        // Item 2's title meets no such discount: it is replaced with no node, as by an empty
        // sequence.
        {each + "replace $i/title with $b/discount[. = $i/price]",
         "<shop><item id=\"2\"><price>12</price></item><item id=\"9\"><discount>5</discount><price>5</price>"
         "<price>8</price></item></shop>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Updated(c.Xql), c.Shop) << c.Xql;
    // A price that several tuples reach is one target: item 9's 5 is no more than three of the
    // books' prices.
    EXPECT_EQ(Updated(each + "delete $i/price[. <= $b/price]"),
              "<shop><item id=\"2\"><title>beta</title></item><item id=\"9\"><title>Alpha</title></item></shop>");
    EXPECT_EQ(QARN_AffectedRows(h), 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, PredicateVariables, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
