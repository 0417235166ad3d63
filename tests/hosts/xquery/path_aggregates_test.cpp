// Path aggregates and path values from the statement text to the rows a host reads: count,
// sum, avg, max and min of the nodes below a FOR variable's node and of a LET variable's nodes,
// in RETURN, WHERE and LET, with DISTINCT and text(); an aggregate IN a list, IN a subselect of
// 255, 256 or no rows, and BETWEEN two bounds; values past the 64-bit range summed.
#include <string>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Item 3 has no price and no tag; item 4's prices sum past the range of a 64-bit integer.
constexpr const char* kShop =
    "<shop>"
    "<item id=\"1\"><price>1.5</price><price>2.75</price><tag>x</tag><tag>x</tag><tag/></item>"
    "<item id=\"2\"><price>4</price><tag>y</tag></item>"
    "<item id=\"3\"/>"
    "<item id=\"4\"><price>1e300</price><price>1e300</price></item>"
    "</shop>";

class PathAggregates : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("shop", kShop);
        // SQL tables for IN subselects: k = 1..255 in "most", 1..256 in "many".
        for (const char* sql : {"CREATE TABLE most (k INT)", "CREATE TABLE many (k INT)"})
            ASSERT_EQ(QARN_ExecSql(h, sql), 1) << sql << " " << QARN_GetLastErrorNumber(h);
        for (int k = 1; k <= 256; ++k) {
            const std::string row = " VALUES (" + std::to_string(k) + ")";
            if (k < 256) {
                ASSERT_EQ(QARN_ExecSql(h, ("INSERT INTO most" + row).c_str()), 1);
            }
            ASSERT_EQ(QARN_ExecSql(h, ("INSERT INTO many" + row).c_str()), 1);
        }
    }
};

TEST_F(PathAggregates, StatementsGiveTheirRows) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {"for $i in shop/shop/item return $i/@id/text(), {count($i/price)}, {sum($i/price)}, {avg($i/price)}",
         "5,3,4,4\n1|2|4.25|2.125\n2|1|4|4\n3|0|0|0\n4|2|2e+300|1e+300"},
        // max and min start from -1e257 and 1e257: an item without prices keeps them, and so
        // does a min over values all above the start.
        {"for $i in shop/shop/item return {max($i/price)}, {min($i/price)}",
         "4,4\n2.75|1.5\n4|4\n-1e+257|1e+257\n1e+300|1e+257"},
        // Every tag counts; with text() only those with a value, with DISTINCT each text once.
        {"for $i in shop/shop/item return {count($i/tag)}, {count($i/tag/text())}, {count(distinct $i/tag/text())}",
         "3,3,3\n3|2|1\n1|1|1\n0|0|0\n0|0|0"},
        {"for $i in shop/shop/item return {count(distinct $i/*)}", "3\n2\n2\n0\n1"},
        {"for $i in shop/shop/item where count($i/price) > 0 return {$i/price/number()}", "4\n1.5\n4\n1e+300"},
        // In WHERE, the comparison's number types the sum: 4.25 is not above 4 as an integer.
        {"for $i in shop/shop/item where count($i/price) > 1 return $i/@id/text()", "5\n1\n4"},
        {"for $i in shop/shop/item where sum($i/price) > 4 return $i/@id/text()", "5\n4"},
        {"for $i in shop/shop/item where sum($i/price) > 4.1 return $i/@id/text()", "5\n1\n4"},
        {"for $i in shop/shop/item where avg($i/price) >= 2 return $i/@id/text()", "5\n1\n2\n4"},
        {"for $i in shop/shop/item where max($i/price) < 3 return $i/@id/text()", "5\n1\n3"},
        {"for $i in shop/shop/item where count($i/price) in (1, 2) return $i/@id/text()", "5\n1\n2\n4"},
        {"for $i in shop/shop/item where count($i/price) not in (1, 2) return $i/@id/text()", "5\n3"},
        {"for $i in shop/shop/item where count($i/price) between 1 and 1 return $i/@id/text()", "5\n2"},
        {"for $i in shop/shop/item where count($i/price) not between 2 and 1 return $i/@id/text()", "5\n3"},
        {"for $i in shop/shop/item where $i/price/number() = 4 return $i/@id/text()", "5\n2"},
        // IN subselects: 255 rows are read, 256 are too many, none makes NOT IN hold.
        {"for $i in shop/shop/item where count($i/price) in (select k from most) return $i/@id/text()",
         "5\n1\n2\n4"},
        {"for $i in shop/shop/item where count($i/price) in (select k from many) return $i/@id/text()", "error 802"},
        {"for $i in shop/shop/item where count($i/price) in (select k from most where k > 300) return $i/@id/text()",
         ""},
        {"for $i in shop/shop/item where count($i/price) not in (select k from most where k > 300) "
         "return $i/@id/text()",
         "5\n1\n2\n3\n4"},
        // LET: the aggregates of a variable's nodes, and LET values bound by an aggregate.
        {"for $i in shop/shop/item let $p := $i/price return {count($p)}, {sum($p)}", "3,4\n2|4.25\n1|4\n0|0\n2|2e+300"},
        {"for $i in shop/shop/item let $p := $i/price where count($p) > 1 return $i/@id/text()", "5\n1\n4"},
        {"for $i in shop/shop/item let $p := $i/price where count($p) in (0, 1) return $i/@id/text()", "5\n2\n3"},
        {"for $i in shop/shop/item let $p := $i/price where sum($p) between 4 and 5 return $i/@id/text()", "5\n1\n2"},
        {"let $p := shop/shop/item/price return {count($p)}, {max($p)}", "3,4\n5|1e+300"},
        {"for $i in shop/shop/item let $n := count($i/price) return $n", "3\n2\n1\n0\n2"},
        // A LET variable bound to a value compares as a value, on either side; one bound to
        // nodes compares each of its nodes.
        {"for $i in shop/shop/item let $n := count($i/price) where $n > 1 return $i/@id/text()", "5\n1\n4"},
        {"for $i in shop/shop/item let $n := count($i/price) where 1 = $n return $i/@id/text()", "5\n2"},
        {"for $i in shop/shop/item let $s := sum($i/price) where $s < 4.1 return $i/@id/text()", "5\n2\n3"},
        {"for $i in shop/shop/item let $p := $i/price where $p = 4 return $i/@id/text()", "5\n2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

}  // namespace
}  // namespace qarn::test
