// Step predicates that compare constants only: one that holds keeps every node of its step, as
// the path without it does, and one that fails keeps none, on the paths of FOR bindings, of
// RETURN items and aggregates, and of WHERE conditions.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {

namespace {

class ConstantPredicates : public XqueryStoreHost {};

TEST_P(ConstantPredicates, KeepEveryNodeOrNone) {
    LoadInStore("books", kPricedBooks);
    const StatementRows cases[] = {
        // RETURN paths and aggregates of them.
        {"for $b in books/lib/book return $b/price[0 <> 1]/text()", "5\n5\n12 7\nNULL\n12"},
        {"for $b in books/lib/book return $b/price[1 = 1]/text()", "5\n5\n12 7\nNULL\n12"},
        {"for $b in books/lib/book return $b/price[1 = 2]/text()", "5\nNULL\nNULL\nNULL\nNULL"},
        {"for $b in books/lib/book return {count($b/price[1 < 2])}", "3\n1\n2\n0\n2"},
        {"for $b in books/lib/book return {count($b/price[2 < 1])}", "3\n0\n0\n0\n0"},
        // Beside a term that reads the node, the constant leaves that term to decide.
        {"for $b in books/lib/book return $b/price[1 = 1 and position() = 2]/text()", "5\nNULL\n7\nNULL\nNULL"},
        // WHERE paths: existence, comparison, count.
        {"for $b in books/lib/book where $b/price[0 <> 1] return $b/@id/text()", "5\n1\n2\n4"},
        {"for $b in books/lib/book where $b/price[1 = 1] = 7 return $b/@id/text()", "5\n2"},
        {"for $b in books/lib/book where count($b/price[0 <> 1]) = 2 return $b/@id/text()", "5\n2\n4"},
        {"for $b in books/lib/book where $b/price[1 = 2] return $b/@id/text()", ""},
        // FOR bindings, over a table and below an earlier variable.
        {"for $b in books/lib/book[1 < 2] return $b/@id/text()", "5\n1\n2\n3\n4"},
        {"for $b in books/lib/book[2 < 1] return $b/@id/text()", ""},
        {"for $b in books/lib/book for $p in $b/price[1 = 1] return $b/@id/text(), $p/text()",
         "5,5\n1|5\n2|12\n2|7\n4|12\n4|NULL"},
        {"for $b in books/lib/book for $p in $b/price[1 = 2] return $b/@id/text(), $p/text()", ""},
    };
    ExpectRows(cases);
}

INSTANTIATE_TEST_SUITE_P(Stores, ConstantPredicates, ::testing::Bool(), StoreName);

}  // namespace
}  // namespace qarn::test
