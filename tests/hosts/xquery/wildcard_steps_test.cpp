// "*" steps from the statement text to the rows a host reads, over XML tables of each store: a
// "*" step is one element step and "@*" one attribute wherever a path is read (bindings,
// WHERE, RETURN, LET, aggregates, step predicates, node updates), while "//" before a step,
// "*" included, still reaches any depth.
#include <string>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Elements at three depths below each sec: a p under a book, and a p one step deeper in
// book b, which a "*" step must not reach; a p straight under lib.
constexpr const char* kShelves =
    "<lib><sec id=\"1\"><book id=\"a\"><t>A</t><p>3</p></book><book id=\"b\"><t>B</t><sub><p>9</p></sub></book></sec>"
    "<sec id=\"2\"><mag id=\"c\"><t>C</t><p>5</p></mag></sec><p>1</p></lib>";

class WildcardSteps : public XqueryStoreHost {
protected:
    void SetUp() override {
        XqueryStoreHost::SetUp();
        LoadInStore("w", kShelves);
    }
};

TEST_P(WildcardSteps, AStarStepIsOneElementStep) {
    const StatementRows cases[] = {
        // Bindings.
        {"for $x in w/* return $x/name()", "5\nlib"},
        {"for $x in w/lib/* return $x/name()", "5\nsec\nsec\np"},
        {"for $x in w/lib/*/* return $x/@id/text()", "5\na\nb\nc"},
        {"for $x in w/lib/sec/*/@* return $x/text()", "5\na\nb\nc"},
        {"for $b in w/lib/sec for $c in $b/*/p return $c/text()", "5\n3\n5"},
        {"for $x in w/lib//*/p return $x/text()", "5\n3\n9\n5"},
        // WHERE.
        {"for $x in w/lib/* where $x//p > 8 return $x/@id/text()", "5\n1"},
        {"for $x in w/lib/* where $x/*/p > 4 return $x/@id/text()", "5\n2"},
        {"for $x in w/lib/sec where count($x/*/*) > 3 return $x/@id/text()", "5\n1"},
        {"for $x in w/lib/sec where $x/*/@id = 'c' return $x/@id/text()", "5\n2"},
        // RETURN, LET and aggregates; "//" before "*" reaches every depth.
        {"for $x in w/lib/sec return {count($x/*)}, {count($x/*/*)}, {count($x/*//*)}, {count($x//*)}",
         "3,3,3,3\n2|4|5|7\n1|2|2|3"},
        {"for $x in w/lib/sec return {sum($x/*/p/number())}", "3\n3\n5"},
        {"for $x in w/lib/sec let $c := count($x/*/*) return $c", "3\n4\n2"},
        {"for $x in w/lib/sec return $x/*/t/text()", "5\nA B\nC"},
        {"for $x in w/lib return {count($x/*/@*)}", "3\n2"},
        // Step predicates on and after a "*" step.
        {"for $x in w/lib/sec/*[p] return $x/@id/text()", "5\na\nc"},
        {"for $x in w/lib/sec/*[last()] return $x/@id/text()", "5\nb\nc"},
        {"for $x in w/lib/*/*[1] return $x/@id/text()", "5\na\nc"},
        {"for $x in w/lib/sec return $x/*[1]/@id/text()", "5\na\nc"},
        {"for $x in w/lib/sec where $x/*[t = 'C'] return $x/@id/text()", "5\n2"},
        {"for $x in w/lib/*[book/*/p = 9] return $x/@id/text()", "5\n1"},
        {"for $x in w/lib/sec/book[sub/*] return $x/@id/text()", "5\nb"},
    };
    ExpectRows(cases);
}

TEST_P(WildcardSteps, NodeUpdatesReachOneStepBelowTheNode) {
    // Each update, then what it left; book b's p lies one step deeper and stays.
    const struct {
        const char* Update;
        const char* Check;
        const char* Rows;
    } steps[] = {
        {"for $x in w/lib/sec replace $x/*/p/text() with 'z'", "for $x in w//p return $x/text()", "5\nz\n9\nz\n1"},
        {"for $x in w/lib/sec insert '<q/>' into $x/*", "for $x in w/lib/sec return {count($x//q)}", "3\n2\n1"},
        {"for $x in w/lib/sec rename $x/*/t to 'n'", "for $x in w//n return $x/text()", "5\nA\nB\nC"},
        {"for $x in w/lib/sec delete $x/*/p", "for $x in w//p return $x/text()", "5\n9\n1"},
        {"for $x in w/lib/sec delete $x/*/@*", "for $x in w//@* return $x/text()", "5\n1\n2"},
        {"for $x in w/lib/sec/* where $x/n = 'B' delete $x/*", "for $x in w/lib/sec/* return {count($x/*)}",
         "3\n2\n0\n2"},
        {"for $x in w/lib/sec delete $x/*[1]", "for $x in w/lib/sec return {count($x/*)}", "3\n1\n0"},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(QARN_ExecXql(h, s.Update), 1) << s.Update << ": " << QARN_GetLastErrorNumber(h);
        EXPECT_EQ(Run(s.Check), s.Rows) << s.Update;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, WildcardSteps, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
