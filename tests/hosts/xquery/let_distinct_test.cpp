// distinct() in a LET over another variable's path: the nodes are made distinct by their texts
// before the LET binds them, so a count, a sum or the node sequence sees each text once (and one
// node of those without text), in the statement's own bindings and in a subselect's.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 1 repeats a tag and a price, book 2 has two tags without text, book 3 none.
constexpr const char* kTagged =
    "<lib>"
    "<book id=\"1\"><tag>a</tag><tag>a</tag><tag>b</tag><price>3</price><price>3</price><price>4</price></book>"
    "<book id=\"2\"><tag/><tag/><price>5</price><price>1</price></book>"
    "<book id=\"3\"/>"
    "</lib>";

class LetDistinct : public XqueryStoreHost {};

TEST_P(LetDistinct, NodesAreDistinctBeforeTheLetBindsThem) {
    LoadInStore("tagged", kTagged);
    const std::string each = "for $b in tagged/lib/book ";
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"let $t := distinct($b/tag) return $t", "5\n<tag>a</tag><tag>b</tag>\n<tag></tag>\n"},
        {"let $t := count(distinct($b/tag)) return $t", "3\n2\n1\n0"},
        {"let $t := count(distinct($b/tag/text())) return $t", "3\n2\n0\n0"},
        {"let $t := sum(distinct($b/price/number())) return $t", "3\n7\n6\n0"},
        {"let $t := distinct($b/tag) where $t = 'b' return $b/@id/text()", "5\n1"},
        {"for $g in $b/tag let $t := count(distinct($b/tag)) return $g/text(), $t",
         "5,3\na|2\na|2\nb|2\nNULL|1\nNULL|1"},
        {"return {(let $t := count(distinct($b/tag)) return $t)}", "3\n2\n1\n0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(each + c.Xql), c.Rows) << c.Xql;
}

INSTANTIATE_TEST_SUITE_P(Stores, LetDistinct, ::testing::Bool(), StoreName);

}  // namespace
}  // namespace qarn::test
