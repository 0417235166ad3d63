// Predicates on the last step of a FOR variable's path, from the statement text to the rows a
// host reads: one that tests each node alone gives the rows of the same comparison in the
// WHERE clause (existentially over several values below the node, none for a node without
// the value), alone, several, beside predicates of an inner step and WHERE terms, in a
// subselect; one that counts positions keeps its own meaning.
#include <string>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 2 has two prices, book 3 none, book 4 a price without a value beside one of 12; book 5
// sits in the second lib and has a title of the same text as book 1's.
constexpr const char* kShelves =
    "<d><lib n=\"1\">"
    "<book id=\"1\"><title>Alpha</title><price>5</price></book>"
    "<book id=\"2\"><title>beta</title><price>12</price><price>7</price></book>"
    "<book id=\"3\"><title>Gamma</title></book>"
    "<book id=\"4\" n=\"x\"><title>delta</title><price>12</price><price></price></book>"
    "</lib><lib n=\"2\"><book id=\"5\"><title>Alpha</title><price>7.0</price></book></lib></d>";

class LastStepPredicates : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("x", kShelves);
    }
};

TEST_F(LastStepPredicates, TestsOfTheNodeAloneGiveTheRowsOfTheWhereClause) {
    const struct {
        const char* Step;
        const char* Where;
        const char* Rows;
    } cases[] = {
        {"[@id = 2]", "$b/@id = 2", "5\nid=\"2\""},
        {"[2 = @id]", "2 = $b/@id", "5\nid=\"2\""},
        {"[@id/number() >= 4]", "$b/@id/number() >= 4", "5\nid=\"4\"\nid=\"5\""},
        {"[title = 'Alpha']", "$b/title = 'Alpha'", "5\nid=\"1\"\nid=\"5\""},
        {"[title LIKE '%a']", "$b/title LIKE '%a'", "5\nid=\"1\"\nid=\"2\"\nid=\"3\"\nid=\"4\"\nid=\"5\""},
        // Some price equals 7, as a number or as a text; some price differs from 12.
        {"[price = 7]", "$b/price = 7", "5\nid=\"2\"\nid=\"5\""},
        {"[price/text() = '7']", "$b/price/text() = '7'", "5\nid=\"2\""},
        {"[price <> 12]", "$b/price <> 12", "5\nid=\"1\"\nid=\"2\"\nid=\"5\""},
        {"[price IN (5, 12)]", "$b/price IN (5, 12)", "5\nid=\"1\"\nid=\"2\"\nid=\"4\""},
        {"[@n = 'x']", "$b/@n = 'x'", "5\nid=\"4\""},
        {"[@nosuch = 1]", "$b/@nosuch = 1", ""},
        // Several predicates, and the tests without a node form: each node is tested alone.
        {"[price = 12][title = 'delta']", "$b/price = 12 and $b/title = 'delta'", "5\nid=\"4\""},
        {"[price = 12 and not(title = 'delta')]", "$b/price = 12 and not($b/title = 'delta')", "5\nid=\"2\""},
        {"[not(price = 12)]", "not($b/price = 12)", "5\nid=\"1\"\nid=\"3\"\nid=\"5\""},
        {"[price]", "$b/price", "5\nid=\"1\"\nid=\"2\"\nid=\"4\"\nid=\"5\""},
        {"[count(price) = 2]", "count($b/price) = 2", "5\nid=\"2\"\nid=\"4\""},
    };
    for (const auto& c : cases) {
        const std::string step = std::string("for $b in x/d/lib/book") + c.Step + " return $b/@id";
        EXPECT_EQ(Run(step), c.Rows) << step;
        EXPECT_EQ(Run(std::string("for $b in x/d/lib/book where ") + c.Where + " return $b/@id"), c.Rows) << c.Where;
    }
}

TEST_F(LastStepPredicates, InnerStepsPositionsAndOtherClausesKeepTheirMeaning) {
    const StatementRows cases[] = {
        // A predicate of an inner step still picks the lib; a WHERE term still narrows.
        {"for $b in x/d/lib[@n = 2]/book[title = 'Alpha'] return $b/@id", "5\nid=\"5\""},
        {"for $b in x/d/lib[@n = 1]/book[price = 12] where $b/title = 'beta' return $b/@id", "5\nid=\"2\""},
        {"for $b in x/d/lib/book[price = 12] where $b/price = 7 or $b/title = 'delta' return $b/@id",
         "5\nid=\"2\"\nid=\"4\""},
        // Positions among the siblings, before, after and beside a value test.
        {"for $b in x/d/lib/book[2] return $b/@id", "5\nid=\"2\""},
        {"for $b in x/d/lib/book[price = 12][1] return $b/@id", ""},
        {"for $b in x/d/lib/book[1][title = 'Alpha'] return $b/@id", "5\nid=\"1\"\nid=\"5\""},
        {"for $b in x/d/lib/book[last()][price = 12] return $b/@id", "5\nid=\"4\""},
        {"for $b in x/d/lib/book[position() > 1 and price = 12] return $b/@id", "5\nid=\"2\"\nid=\"4\""},
        // Over an earlier variable's tuples, and in a subselect per outer node.
        {"for $l in x/d/lib, $b in x/d/lib/book[title = 'Alpha'] return $l/@n, $b/@id",
         "5,5\nn=\"1\"|id=\"1\"\nn=\"1\"|id=\"5\"\nn=\"2\"|id=\"1\"\nn=\"2\"|id=\"5\""},
        {"for $l in x/d/lib let $c := count((for $b in x/d/lib/book[price = 12] return $b)) return $l/@n, $c",
         "5,3\nn=\"1\"|2\nn=\"2\"|2"},
        // Attributes bound themselves, and the node's own value.
        {"for $a in x/d/lib/book/@id[. = 3] return $a", "5\nid=\"3\""},
        {"for $t in x/d/lib/book/title[. = 'Alpha'] return $t/text()", "5\nAlpha\nAlpha"},
    };
    ExpectRows(cases);
}

}  // namespace
}  // namespace qarn::test
