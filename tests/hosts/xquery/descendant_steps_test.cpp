// Steps after "//" and position predicates, from the statement text to the rows a host reads,
// over XML tables of each store: a name after "//" is a whole step wherever a path is read
// (bindings, WHERE, RETURN, LET, aggregates, predicates, updates), a step predicate after
// "//" tests each node against its own enclosing node when nodes of one name nest, last()
// alone in a predicate is the last position, and last() and position() are numbers under not()
// and in comparisons.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// b is the second name of the table and k the twelfth: k's NameId ends in the digits of b's.
constexpr const char* kTwelveNames =
    "<r><b id=\"1\"/><c/><d/><e/><f/><g/><h/><i/><j/><k id=\"2\"><b id=\"3\"/><x><b id=\"4\"/></x></k></r>";
// Elements a in one another, each with a b of its own; a 9 comes before the b of a 1.
constexpr const char* kNested =
    "<lib><a id=\"1\"><x><a id=\"9\"/></x><b>p</b></a>"
    "<a id=\"2\"><b>q</b><a id=\"3\"><b>r</b></a></a></lib>";
constexpr const char* kPrices =
    "<lib><book id=\"1\"/><book id=\"2\"><price>5</price><price>7</price></book></lib>";

class DescendantSteps : public XqueryHost, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        for (auto [table, xml] : {std::pair{"d", kTwelveNames}, std::pair{"n", kNested}, std::pair{"p", kPrices}}) {
            const std::string create = std::string(GetParam() ? "CREATE TABLE SHARED " : "CREATE TABLE ") + table;
            ASSERT_EQ(QARN_ExecXql(h, create.c_str()), 1) << QARN_GetLastErrorNumber(h);
            ASSERT_GT(QARN_ImportFromMemoryX(h, table, xml), 0) << QARN_GetLastErrorNumber(h);
        }
    }
    void TearDown() override {
        if (GetParam())
            for (const char* drop : {"DROP TABLE d", "DROP TABLE n", "DROP TABLE p"}) QARN_ExecXql(h, drop);
        XqueryHost::TearDown();
    }
};

TEST_P(DescendantSteps, ANameAfterTwoSlashesIsAWholeStep) {
    const StatementRows cases[] = {
        {"for $x in d//b where $x/@id > 0 return $x/@id/text()", "5\n1\n3\n4"},
        {"for $x in d//b return $x/@id/text()", "5\n1\n3\n4"},
        {"for $x in d/r//b[@id > 1] return $x/@id/text()", "5\n3\n4"},
        {"for $x in d//k//b return $x/@id/text()", "5\n3\n4"},
        {"for $x in d/r return {count($x//b)}", "3\n3"},
        {"for $x in d/r/k return {count($x//b)}", "3\n2"},
        {"for $x in d/r let $n := count($x//b) return $n", "3\n3"},
        {"for $x in d/r where sum($x//b/@id/number()) = 8 return $x/name()", "5\nr"},
        {"for $x in d/r/k return $x//b/@id/text()", "5\n3 4"},
        {"for $x in d/r/k where $x//b/@id = 4 return $x/name()", "5\nk"},
        {"for $x in d/r where $x/k//b[@id = 3] return $x/name()", "5\nr"},
        // Only k has the id 2.
        {"for $x in d/r where $x//b[@id = 2] return $x/name()", ""},
    };
    ExpectRows(cases);
    // A delete of the b nodes keeps k, whose name number ends in b's.
    ASSERT_EQ(QARN_ExecXql(h, "for $x in d/r delete $x//b"), 1) << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Run("for $x in d/r return {count($x//b)}, {count($x//k)}"), "3,3\n0|1");
}

TEST_P(DescendantSteps, PredicatesAfterTwoSlashesTestEachNodesOwnEnclosingNode) {
    const StatementRows cases[] = {
        // The first a of each parent: 3 is the first a inside 2.
        {"for $x in n//a[1] return $x/@id/text()", "5\n1\n9\n3"},
        {"for $x in n//a[@id = 3] return $x/@id/text()", "5\n3"},
        {"for $x in n//a[a] return $x/@id/text()", "5\n2"},
        {"for $x in n//a[@id = 2]//a return $x/@id/text()", "5\n3"},
        {"for $x in n//a[@id > 1]//@id return $x/text()", "5\n9\n2\n3"},
        // A predicate before the last step: the b of an a is tested on that a.
        {"for $x in n//a[@id = 3]/b return $x/text()", "5\nr"},
        {"for $x in n//a[@id = 1]/b return $x/text()", "5\np"},
        {"for $x in n//a[@id = 2]//b return $x/text()", "5\nq\nr"},
        {"for $x in n//a[1]/b return $x/text()", "5\np\nr"},
        // Below another variable, and in the paths of WHERE and RETURN.
        {"for $l in n/lib for $y in $l//a[@id = 3] return $y/@id/text()", "5\n3"},
        {"for $l in n/lib for $y in $l//a[@id = 1]/b return $y/text()", "5\np"},
        {"for $l in n/lib return $l//a[@id = 1]/b/text()", "5\np"},
        {"for $l in n/lib return $l//a[@id = 2]//a/@id/text()", "5\n3"},
        // r lies in 3 and in 2: the predicate holds on the farther of the two.
        {"for $l in n/lib return $l//a[@id = 2]//b/text()", "5\nq r"},
        {"for $l in n/lib return $l//a[1]/@id/text()", "5\n1 9 3"},
        {"for $l in n/lib where $l//a[@id = 1]/b = 'p' return $l/name()", "5\nlib"},
    };
    ExpectRows(cases);
}

TEST_P(DescendantSteps, LastAloneIsTheLastPosition) {
    const StatementRows cases[] = {
        {"for $b in p/lib/book[last()] return $b/@id/text()", "5\n2"},
        {"for $b in p/lib/book return $b/@id/text(), $b/price[last()]/text()", "5,5\n1|NULL\n2|7"},
        {"for $b in p/lib/book where $b/price[last()] = 7 return $b/@id/text()", "5\n2"},
        {"for $b in p/lib/book where $b/price[last()] = 5 return $b/@id/text()", ""},
        {"for $b in p/lib/book return {count($b/price[last()])}", "3\n0\n1"},
        {"for $x in p//price[last()] return $x/text()", "5\n7"},
        {"for $x in n//a[last()] return $x/@id/text()", "5\n9\n2\n3"},
        // The same as written out.
        {"for $b in p/lib/book[position() = last()] return $b/@id/text()", "5\n2"},
    };
    ExpectRows(cases);
}

TEST_P(DescendantSteps, PredicatesBeforeAnotherTwoSlashStepStandOnEnclosingNodesOnly) {
    // p lies in 1 alone, which is not the last a of lib; q lies in 2, which is; r in 3 and 2.
    // Once the enclosing nodes of a b run out, the predicate has no node to stand on.
    const StatementRows cases[] = {
        {"for $l in n/lib return $l//a[position() = last()]//b/text()", "5\nq r"},
        {"for $l in n/lib return {count($l//a[last()]//b)}", "3\n2"},
        {"for $l in n/lib where $l//a[last()]//b = 'p' return $l/name()", ""},
        {"for $l in n/lib where $l//a[last()]//b = 'q' return $l/name()", "5\nlib"},
        {"for $x in n//a[last()]//b return $x/text()", "5\nq\nr"},
        {"for $l in n/lib for $x in $l//a[last()]//b return $x/text()", "5\nq\nr"},
        // not() holds on an a without x, never on the end of the enclosing nodes: p lies in 1 alone.
        {"for $l in n/lib return $l//a[not(x)]//b/text()", "5\nq r"},
        {"for $l in n/lib return {count($l//a[not(b)]//b)}", "3\n0"},
        {"for $x in n//a[not(x)]//b return $x/text()", "5\nq\nr"},
        {"for $l in n/lib where $l//a[not(x)]//b = 'p' return $l/name()", ""},
    };
    ExpectRows(cases);
}

TEST_P(DescendantSteps, LastAndPositionAreNumbersUnderNotAndInComparisons) {
    // Both are at least 1, so not() of either is false for every node and not(not()) true.
    const StatementRows cases[] = {
        {"for $b in p/lib/book[not(last())] return $b/@id/text()", ""},
        {"for $b in p/lib/book[not(position())] return $b/@id/text()", ""},
        {"for $b in p/lib/book[not(not(last()))] return $b/@id/text()", "5\n1\n2"},
        {"for $b in p/lib/book[not(not(not(last())))] return $b/@id/text()", ""},
        {"for $b in p/lib/book[@id = 2 and not(not(last()))] return $b/@id/text()", "5\n2"},
        {"for $b in p/lib/book return {count($b/price[not(last())])}, {count($b/price[not(not(last()))])}",
         "3,3\n0|0\n0|2"},
        {"for $b in p/lib/book return $b/@id/text(), $b/price[not(not(position()))]/text()", "5,5\n1|NULL\n2|5 7"},
        {"for $b in p/lib/book where $b/price[not(last())] return $b/@id/text()", ""},
        {"for $b in p/lib/book where $b/price[not(not(last()))] = 5 return $b/@id/text()", "5\n2"},
        {"for $b in p/lib/book for $x in $b/price[not(last())] return $x/text()", ""},
        {"for $b in p/lib/book for $x in $b/price[not(not(last()))] return $x/text()", "5\n5\n7"},
        {"for $x in p//price[not(not(last()))] return $x/text()", "5\n5\n7"},
        // last() compared with a number.
        {"for $b in p/lib/book[last() = 2] return $b/@id/text()", "5\n1\n2"},
        {"for $b in p/lib/book[last() > 2] return $b/@id/text()", ""},
        {"for $b in p/lib/book return {count($b/price[last() = 2])}", "3\n0\n2"},
        {"for $b in p/lib/book where $b/price[last() = 2] = 5 return $b/@id/text()", "5\n2"},
    };
    ExpectRows(cases);
    ASSERT_EQ(QARN_ExecXql(h, "for $l in p/lib delete $l/book[not(last())]"), 1) << QARN_GetLastErrorNumber(h);
    ASSERT_EQ(QARN_ExecXql(h, "for $b in p/lib/book delete $b/price[not(position())]"), 1)
        << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Run("for $b in p/lib/book return {count($b/price)}"), "3\n0\n2");
    ASSERT_EQ(QARN_ExecXql(h, "for $b in p/lib/book delete $b/price[not(not(last()))]"), 1)
        << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Run("for $b in p/lib/book return {count($b/price)}"), "3\n0\n0");
}

INSTANTIATE_TEST_SUITE_P(Stores, DescendantSteps, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
