// not(...) inside step predicates, and step predicates that read another variable, from the
// statement text to the rows a host reads: a negated existence test holds for the nodes without
// a matching row, a negated condition for the nodes where the condition does not hold, a
// variable in a predicate reads its node of the tuple, and every form the engine cannot apply is
// refused when the statement is built instead of answering rows as if it were absent.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {

class StepPredicateNegation : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("books", kPricedBooks);
    }
    // The ids of the books the binding's step predicate keeps.
    std::string Books(const std::string& predicate) {
        return Run("for $b in books/lib/book[" + predicate + "] return $b/@id/text()");
    }
};

TEST_F(StepPredicateNegation, BindingPredicates) {
    const struct {
        const char* Predicate;
        const char* Rows;
    } cases[] = {
        // Existence and its negation split the books; the empty price of book 4 still exists.
        {"price", "5\n1\n2\n4"},
        {"not(price)", "5\n3"},
        // No book is without a title: no rows, so not even the column types.
        {"not(title/text())", ""},
        {"not(price) and title = 'Gamma'", "5\n3"},
        {"title and not(price)", "5\n3"},
        // Two negations cancel.
        {"not(not(price))", "5\n1\n2\n4"},
        // not() around a comparison or several operands negates all of it: the books where no
        // price is 12, that of no price included; an or inside the brackets is one term.
        {"not(price = 12)", "5\n1\n3"},
        {"not(12 = price)", "5\n1\n3"},
        {"not(title LIKE 'b%')", "5\n1\n3\n4"},
        {"not(price and title)", "5\n3"},
        {"not(price or title)", ""},
        {"title = 'beta' and not(price = 7)", ""},
        {"title = 'beta' and not(price = 5)", "5\n2"},
        // The word forms of the negated tests stay as they are.
        {"price NOT IN (5, 7)", "5\n3\n4"},
        {"title NOT LIKE 'b%'", "5\n1\n3\n4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Books(c.Predicate), c.Rows) << c.Predicate;
}

TEST_F(StepPredicateNegation, PredicatesOnWherePathsAndReturnItems) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $b in books/lib/book where $b/title[not(@lang)] = 'beta' return $b/@id/text()", "5\n2"},
        {"for $b in books/lib/book where $b/title[not(not(@lang))] = 'beta' return $b/@id/text()", ""},
        {"for $b in books/lib/book where $b/price[. = 12] return $b/@id/text()", "5\n2\n4"},
        // A price without a value equals nothing, so it is not 12.
        {"for $b in books/lib/book where $b/price[not(. = 12)] return $b/@id/text()", "5\n1\n2\n4"},
        {"for $b in books/lib/book return $b/price[not(. = 12)]/text()", "5\n5\n7\nNULL\nNULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

TEST_F(StepPredicateNegation, PredicatesReadingAnotherVariable) {
    Load("shop", "<shop><item id=\"2\"><price>12</price></item><item id=\"9\"><price>5</price></item></shop>");
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // A WHERE or RETURN path's predicate reads the other variable's node of the tuple.
        {"for $i in shop/shop/item for $b in books/lib/book where $i/price[. = $b/price] = 12 "
         "return $i/@id/text(), $b/@id/text()",
         "5,5\n2|2\n2|4"},
        {"for $b in books/lib/book for $i in shop/shop/item where $i/price[. = $b/price] = 12 "
         "return $i/@id/text(), $b/@id/text()",
         "5,5\n2|2\n2|4"},
        {"for $b in books/lib/book for $i in shop/shop/item return $i/@id/text(), $i/price[. = $b/price]/text()",
         "5,5\n2|NULL\n9|5\n2|12\n9|NULL\n2|NULL\n9|NULL\n2|12\n9|NULL"},
        {"for $b in books/lib/book where $b/price[. = $b/title] return $b/@id/text()", ""},
        // A binding's predicate reads the variables bound before it.
        {"for $i in shop/shop/item for $b in books/lib/book[price = $i/price] return $b/@id/text()",
         "5\n2\n4\n1"},
        // The predicate's own variable, and a variable compared outside the brackets, still run.
        {"for $i in shop/shop/item for $b in books/lib/book where $b/price[. > 6] = $i/price "
         "return $i/@id/text(), $b/@id/text()",
         "5,5\n2|2\n2|4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

// After RETURN the text up to "{" or "$" is literal XML, so a subselect item needs its braces:
// without them its "(" is part of the literal and the brackets no longer pair.
TEST_F(StepPredicateNegation, SubselectReturnItemsNeedBraces) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $b in books/lib/book[title = 'Alpha'] return {(for $c in books/lib/book where $c/price = 12 "
         "return $c/@id/text())}",
         "5\n24"},
        {"for $b in books/lib/book[title = 'Alpha'] return (for $c in books/lib/book where $c/price = 12 "
         "return $c/@id/text())",
         "error 106"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

}  // namespace qarn::test
