// Numbers inside step predicates: a sign after the words that join a predicate's terms starts a
// number, as it does in a condition, while a "-" after a path or a number stays the operator.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

class PredicateNumbers : public XqueryStoreHost {};

TEST_P(PredicateNumbers, SignsAfterJoiningWords) {
    LoadInStore("books", kPricedBooks);
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $b in books/lib/book[price > 6 and -1 < price] return $b/@id/text()", "5\n2\n4"},
        {"for $b in books/lib/book[title and -7 = -7] return $b/@id/text()", "5\n1\n2\n3\n4"},
        {"for $b in books/lib/book return {count($b/price[. > 0 and -7 <> .])}", "3\n1\n2\n0\n1"},
        {"for $b in books/lib/book return {count($b/price[. = 7 AND +7 = .])}", "3\n0\n1\n0\n0"},
        {"for $b in books/lib/book where $b/price[. > 6 and -5 < .] = 7 return $b/@id/text()", "5\n2"},
        {"for $b in books/lib/book where $b/price[not(. = 12) and -7 < .] return $b/@id/text()", "5\n1\n2"},
        // After a path or a number a "-" subtracts.
        {"for $b in books/lib/book return {count($b/price[. - 1 > 6])}", "3\n0\n1\n0\n1"},
        {"for $b in books/lib/book[price - 2 = 10] return $b/@id/text()", "5\n2\n4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

INSTANTIATE_TEST_SUITE_P(Stores, PredicateNumbers, ::testing::Bool(), StoreName);

}  // namespace
}  // namespace qarn::test
