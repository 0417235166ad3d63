// Predicates inside FOR and LET bindings and bindings over other variables, from the statement
// text to the rows a host reads: step predicates on attributes (whose rows sit at their element's
// level), predicates that read only an earlier variable and so hold or fail per tuple, and
// variables bound over a LET variable, alone and followed by further bindings.
#include <string>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kBooks =
    "<lib>"
    "<book id=\"1\"><title>A</title><price>5</price><author><name>x</name></author></book>"
    "<book id=\"2\"><title>B</title><price>7</price><author><name>y</name></author></book>"
    "</lib>";

class BindingPredicates : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("books", kBooks);
    }
};

TEST_F(BindingPredicates, StatementsGiveTheirRows) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // Step predicates on an attribute of the bound element, under each final function and
        // beside an element predicate; the plain element predicate and the WHERE form as controls.
        {"for $a in books/lib/book[@id = 1] return $a/title/text()", "5\nA"},
        {"for $a in books/lib/book[@id = 2] return $a/title/text()", "5\nB"},
        {"for $a in books/lib/book[@id = 3] return $a/title/text()", ""},
        {"for $a in books/lib/book[@id/text() = '1'] return $a/title/text()", "5\nA"},
        {"for $a in books/lib/book[@id/number() = 1] return $a/title/text()", "5\nA"},
        {"for $a in books/lib/book[@id <> 1] return $a/title/text()", "5\nB"},
        {"for $a in books/lib/book[title = 'A'][@id = 1] return $a/title/text()", "5\nA"},
        {"for $a in books/lib/book[title = 'B'][@id = 1] return $a/title/text()", ""},
        {"for $a in books/lib/book[price = 5] return $a/title/text()", "5\nA"},
        {"for $a in books/lib/book where $a/@id = 1 return $a/title/text()", "5\nA"},
        // The bindings after an attribute predicate see its node.
        {"for $a in books/lib/book[@id = 2] for $b in $a/author return $b/name/text()", "5\ny"},
        {"for $a in books/lib/book[@id = 1] let $p := $a/price where $p = 5 return $a/title/text()", "5\nA"},
        // A predicate on the bound variable's own nodes, and one on an earlier variable alone,
        // which keeps or drops the whole tuple.
        {"for $l in books/lib for $b in $l/book[price = 7] return $b/title/text()", "5\nB"},
        {"for $l in books/lib for $b in $l/book[@id = 1] return $b/title/text()", "5\nA"},
        {"for $a in books/lib/book for $b in $a/author[$a/price = 5] return $b/name/text()", "5\nx"},
        {"for $a in books/lib/book for $b in $a/author[$a/price = 9] return $b/name/text()", ""},
        {"for $a in books/lib/book for $b in $a/author[$a/@id = 2] return $b/name/text()", "5\ny"},
        {"for $a in books/lib/book let $p := $a/price for $b in $a/author[$p = 5] return $b/name/text()",
         "5\nx"},
        {"for $a in books/lib/book let $p := $a/price for $b in $a/author[$p = 7] "
         "return $a/title/text()",
         "5\nB"},
        // Bindings over a LET variable: another LET, a FOR, each followed by a WHERE on it.
        {"for $a in books/lib/book let $p := $a/price let $q := $p where $q = 5 return $a/title/text()",
         "5\nA"},
        {"for $b in books/lib/book let $p := $b/price for $q in $p where $q = 7 return $b/title/text()",
         "5\nB"},
        {"for $b in books/lib/book let $p := $b/price for $q in $p return $q/text()", "5\n5\n7"},
        // A LET over a LET keeps values of its own kind beside the other's nodes.
        {"for $b in books/lib/book let $p := $b/price let $c := count($p) return $c", "3\n1\n1"},
        {"for $b in books/lib/book let $p := $b/price let $s := sum($p) where $s > 6 return $s", "4\n7"},
        {"for $b in books/lib/book let $p := $b/price let $q := $p let $r := $q where $r = 7 "
         "return $b/title/text()",
         "5\nB"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

// Attribute predicates inside the paths of RETURN, WHERE and node updates find their
// attributes as binding predicates do.
TEST_F(BindingPredicates, AttributePredicatesInsidePaths) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $l in books/lib return $l/book[@id = 2]/title/text()", "5\nB"},
        {"for $l in books/lib where $l/book[@id = 2]/price = 7 return $l/book[@id = 1]/price/text()", "5\n5"},
        {"for $l in books/lib where $l/book[@id = 2]/price = 5 return $l/book/title/text()", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
    ASSERT_EQ(QARN_ExecXql(h, "for $l in books/lib delete $l/book[@id = 1]"), 1) << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Run("for $b in books/lib/book return $b/title/text()"), "5\nB");
}

// An average over a LET variable's nodes is a real number even where those nodes' own value
// table holds node addresses.
TEST_F(BindingPredicates, AggregateOverALetVariableKeepsItsKind) {
    Load("marks", "<m><v>1</v><v>2</v></m>");
    EXPECT_EQ(Run("for $x in marks/m let $v := $x/v let $a := avg($v) return $a"), "4\n1.5");
    EXPECT_EQ(Run("for $x in marks/m let $v := $x/v let $a := max($v) return $a"), "4\n2");
}

}  // namespace
}  // namespace qarn::test
