// not(...) in WHERE conditions and in step predicates, from the statement text to the rows a
// host reads, over an XML table of each store. A comparison with a path holds when some node
// meets it, so its negation holds when no node does, a book without the path included; book 4
// has two prices, so a test of its first price alone answers differently.
#include <initializer_list>
#include <string>
#include <utility>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kNegationBooks =
    "<lib>"
    "<book id=\"1\"><title lang=\"en\">A</title><price>3</price></book>"
    "<book id=\"2\"><title>B</title><price>7</price></book>"
    "<book id=\"3\"><title lang=\"de\">C</title></book>"
    "<book id=\"4\"><title>D</title><price>3</price><price>9</price></book>"
    "</lib>";

struct Case {
    const char* Text;
    const char* Rows;
};

class NegatedConditions : public XqueryStoreHost {
protected:
    void SetUp() override {
        XqueryStoreHost::SetUp();
        LoadInStore("books", kNegationBooks);
    }

    // Each case's text, set between the head and the tail of every form, gives the case's rows.
    template <size_t N>
    void ExpectInEveryForm(const Case (&cases)[N], std::initializer_list<std::pair<const char*, const char*>> forms) {
        for (const auto& [head, tail] : forms)
            for (const Case& c : cases)
                EXPECT_EQ(Run(std::string(head) + c.Text + tail), c.Rows) << head << c.Text << tail;
    }
};

TEST_P(NegatedConditions, WhereConditions) {
    const Case cases[] = {
        {"not($b/price > 5)", "5\n1\n3"},
        {"not(5 < $b/price)", "5\n1\n3"},
        {"not($b/price = 3)", "5\n2\n3"},
        {"not($b/price)", "5\n3"},
        {"not($b/title/@lang)", "5\n2\n4"},
        {"not(not($b/price > 5))", "5\n2\n4"},
        {"NOT $b/price > 5", "5\n1\n3"},
        {"not(count($b/price) > 1)", "5\n1\n2\n3"},
        {"not(count($b/price) = 0)", "5\n1\n2\n4"},
        {"not($b/title LIKE 'A%')", "5\n2\n3\n4"},
        {"not($b/price IN (3, 7))", "5\n3"},
        {"not($b/price NOT IN (3))", "5\n1\n4"},
        {"not($b/price BETWEEN 4 AND 8)", "5\n1\n3\n4"},
        // Around and and or, and beside them.
        {"not($b/price > 5 or $b/title = 'A')", "5\n3"},
        {"not($b/price > 5 and $b/title = 'B')", "5\n1\n3\n4"},
        {"not($b/price > 5) and $b/title/@lang", "5\n1\n3"},
        {"$b/price = 3 and not($b/price > 5)", "5\n1"},
        {"not($b/price > 5) and not($b/price)", "5\n3"},
        {"$b/title = 'C' or not($b/price < 5)", "5\n2\n3"},
        {"not($b/price = 3) or $b/title = 'A'", "5\n1\n2\n3"},
        {"($b/title = 'A' or not($b/price)) and not($b/title = 'B')", "5\n1\n3"},
    };
    // Beside a LET the variable's nodes of the tuple are tested the same way.
    ExpectInEveryForm(cases, {{"for $b in books/lib/book where ", " return $b/@id/text()"},
                              {"for $b in books/lib/book let $l := $b where ", " return $b/@id/text()"}});
}

TEST_P(NegatedConditions, WhereConditionsOverTuplesAndNestedStatements) {
    const Case cases[] = {
        {"for $b in books/lib/book let $p := $b/price where not($p > 5) return $b/@id/text()", "5\n1\n3"},
        // Across two variables: tested tuple by tuple.
        {"for $a in books/lib/book[title = 'A'] for $b in books/lib/book where not($a/price = $b/price) "
         "return $b/@id/text()",
         "5\n2\n3"},
        {"for $a in books/lib/book[title = 'B'] for $b in books/lib/book where not($a/price > $b/price) "
         "return $b/@id/text()",
         "5\n2\n3"},
        {"for $a in books/lib/book[title = 'B'] for $b in books/lib/book where not($b/price > 5) or "
         "$a/title = 'Z' return $b/@id/text()",
         "5\n1\n3"},
        // In a subselect, against the enclosing statement's variable.
        {"for $b in books/lib/book return $b/@id/text(), {(for $c in books/lib/book where "
         "not($c/price > $b/price) return $c/@id/text())}",
         "5,5\n1|13\n2|123\n3|1234\n4|13"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

TEST_P(NegatedConditions, StepPredicatesOfBindings) {
    const Case cases[] = {
        {"not(price > 5)", "5\n1\n3"},
        {"not(5 < price)", "5\n1\n3"},
        {"not(price)", "5\n3"},
        {"not(title/@lang)", "5\n2\n4"},
        {"not(not(price > 5))", "5\n2\n4"},
        {"not(count(price) > 1)", "5\n1\n2\n3"},
        {"not(title LIKE 'A%')", "5\n2\n3\n4"},
        {"not(price IN (3, 7))", "5\n3"},
        {"not(price BETWEEN 4 AND 8)", "5\n1\n3\n4"},
        {"not(position() = 2)", "5\n1\n3\n4"},
        {"not(price = 3 or title = 'C')", "5\n2"},
        {"not(price > 5 and title = 'B')", "5\n1\n3\n4"},
        {"not(price > 5) and title/@lang", "5\n1\n3"},
        {"title/@lang and not(price > 5)", "5\n1\n3"},
        {"not(price = 3)][not(price > 8)", "5\n2\n3"},
    };
    // The same predicates on a variable bound below another variable's node.
    ExpectInEveryForm(cases, {{"for $b in books/lib/book[", "] return $b/@id/text()"},
                              {"for $l in books/lib for $b in $l/book[", "] return $b/@id/text()"}});
}

// A predicate that reads an earlier variable is tested where its own variable is bound, whether
// or not variables are bound after it.
TEST_P(NegatedConditions, StepPredicatesReadingAnEarlierVariable) {
    const Case cases[] = {
        {"not(price = $a/price)", "5\n2\n3"},
        {"title = 'B' and not(price = $a/price)", "5\n2"},
        {"not(price = $a/price and title = 'D')", "5\n1\n2\n3"},
        {"price = $a/price and title = 'D'", "5\n4"},
    };
    const char* head = "for $a in books/lib/book[title = 'A'] for $b in books/lib/book[";
    ExpectInEveryForm(cases, {{head, "] return $b/@id/text()"},
                              {head, "] for $c in books/lib/book[title = 'C'] return $b/@id/text()"},
                              {head, "] let $n := $b/title return $b/@id/text()"}});
}

TEST_P(NegatedConditions, StepPredicatesOfWhereAndReturnPaths) {
    const Case cases[] = {
        {"for $b in books/lib/book where $b/price[not(. > 5)] return $b/@id/text()", "5\n1\n4"},
        {"for $b in books/lib/book where $b/title[not(@lang)] return $b/@id/text()", "5\n2\n4"},
        {"for $b in books/lib/book where $b/price[not(. = 3 or . = 9)] return $b/@id/text()", "5\n2"},
        {"for $b in books/lib/book return $b/@id/text(), $b/price[not(. > 5)]/text()", "5,5\n1|3\n2|NULL\n3|NULL\n4|3"},
        {"for $b in books/lib/book for $p in $b/price[not(. > 5)] return $b/@id/text(), $p/text()", "5,5\n1|3\n4|3"},
        {"for $b in books/lib/book let $p := $b/price[not(. > 5)] return $b/@id/text(), {count($p)}",
         "5,3\n1|1\n2|0\n3|0\n4|1"},
        // A binding's negated predicate and a negated WHERE condition together.
        {"for $b in books/lib/book[not(price > 5)] for $c in books/lib/book[not(price < 5)] "
         "where not($b/title = $c/title) return $b/@id/text(), $c/@id/text()",
         "5,5\n1|2\n1|3\n3|2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// Node updates delete what their negated conditions select, and nothing else.
TEST_P(NegatedConditions, NodeUpdatesTakeNegatedConditions) {
    ASSERT_EQ(QARN_ExecXql(h, "for $b in books/lib/book delete $b/price[not(. > 5)]"), 1) << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Run("for $b in books/lib/book return $b/@id/text(), {count($b/price)}"), "5,3\n1|0\n2|1\n3|0\n4|1");
    ASSERT_EQ(QARN_ExecXql(h, "for $b in books/lib/book where not($b/price) delete $b"), 1)
        << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Run("for $b in books/lib/book return $b/@id/text()"), "5\n2\n4");
}

INSTANTIATE_TEST_SUITE_P(Stores, NegatedConditions, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
