// A wildcard step "*" of a path stands for one element step, as a named step does, wherever it
// stands in the path: at its end, between named steps, right after the table, and inside a
// step predicate; after "//" the two together still reach every level.
#include <string>

#include "xquery/priced_books.h"
#include "xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 1 holds a sec with a title and a sec of its own; book 2 only a price.
constexpr const char* kNested =
    "<lib>"
    "<book id=\"1\"><title>A</title><sec><title>S</title><sec><price>3</price></sec></sec></book>"
    "<book id=\"2\"><price>5</price></book>"
    "</lib>";

class WildcardSteps : public XqueryStoreHost {};

TEST_P(WildcardSteps, StepsOfOneLevel) {
    LoadInStore("nested", kNested);
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $b in nested/lib/book return {count($b/*)}, $b/*/name()", "3,5\n2|title\n1|price"},
        {"for $b in nested/lib/book[@id = 2] return $b/*", "5\n<price>5</price>"},
        {"for $b in nested/lib/book return {count($b/sec/*)}, {count($b/*/*)}", "3,3\n2|2\n0|0"},
        // The price of book 1 lies three levels down: below no child's child.
        {"for $b in nested/lib/book return $b/*/price/text()", "5\nNULL\nNULL"},
        {"for $b in nested/lib/book where $b/*/price = 3 return $b/@id/text()", ""},
        {"for $b in nested/lib/book where $b/*/*/price = 3 return $b/@id/text()", "5\n1"},
        {"for $x in nested/lib/* return $x/@id/text()", "5\n1\n2"},
        {"for $x in nested/* return $x/name()", "5\nlib"},
        {"for $s in nested/lib/book/*/sec return $s/price/text()", "5\n3"},
        {"for $b in nested/lib/book for $c in $b/* return $b/@id/text(), $c/name()",
         "5,5\n1|title\n1|sec\n2|price"},
        {"for $b in nested/lib/book[sec/*/price] return $b/@id/text()", "5\n1"},
        {"for $b in nested/lib/book[sec/*/*/*] return $b/@id/text()", ""},
        // After "//" a wildcard reaches every level, and "//" after one finds the deep price.
        {"for $b in nested/lib/book return {count($b//*)}, {count($b/*//price)}", "3,3\n5|1\n1|0"},
        {"for $x in nested//* return $x/name()", "5\nlib\nbook\ntitle\nsec\ntitle\nsec\nprice\nbook\nprice"},
        {"for $b in nested/lib/book return $b/@*", "5\nid=\"1\"\nid=\"2\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

INSTANTIATE_TEST_SUITE_P(Stores, WildcardSteps, ::testing::Bool(), StoreName);

}  // namespace
}  // namespace qarn::test
