// Alternatives in a path, "(a|b)": every alternative continues the path as written before the
// group, "//" included, and a wildcard among them stands for one element step; each alternative
// keeps its own kind, so a wildcard alternative takes no attributes whatever stands beside it.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 1: a title, and a sec holding a price and a sec with a title; book 2: a sec with a title.
constexpr const char* kSections =
    "<lib>"
    "<book id=\"1\"><title>x</title><sec><price>2</price><sec><title>y</title></sec></sec></book>"
    "<book id=\"2\"><sec><title>z</title></sec></book>"
    "</lib>";

class PathAlternatives : public XqueryStoreHost {};

TEST_P(PathAlternatives, EveryAlternativeContinuesThePath) {
    LoadInStore("sections", kSections);
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // After "//" both alternatives reach every level below the sec.
        {"for $b in sections/lib/book return {count($b/sec//(sec|price))}, {count($b/sec//(price|title))}",
         "3,3\n2|2\n0|1"},
        {"for $b in sections/lib/book return $b/sec//(title|price)/text()", "5\n2 y\nz"},
        {"for $x in sections/lib/book/sec//(title|price) return $x/text()", "5\n2\ny\nz"},
        {"for $b in sections/lib/book where $b/sec//(price|title) = 'y' return $b/@id/text()", "5\n1"},
        // A wildcard alternative is one element step, first or last in the group.
        {"for $b in sections/lib/book return {count($b/(title|*))}, {count($b/(*|title))}", "3,3\n2|2\n1|1"},
        {"for $b in sections/lib/book return $b/(title|*)/name()", "5\ntitle\nsec"},
        {"for $b in sections/lib/book return {count($b/(*|title)/title)}, {count($b/sec/(*|price))}",
         "3,3\n0|2\n1|1"},
        {"for $x in sections/lib/book/(title|*) return $x/name()", "5\ntitle\nsec\nsec"},
        // An attribute alternative beside an element's takes the attribute.
        {"for $b in sections/lib/book return {count($b/(title|@id))}, {count($b/(*|@id))}", "3,3\n2|3\n1|2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

INSTANTIATE_TEST_SUITE_P(Stores, PathAlternatives, ::testing::Bool(), StoreName);

}  // namespace
}  // namespace qarn::test
