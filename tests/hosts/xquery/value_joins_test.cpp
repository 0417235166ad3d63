// Equality joins of two variables' paths, from the statement text to the rows a host reads:
// the two variables of one FOR, and a subselect run once per node of the enclosing variable
// (in a LET, in a RETURN item, one level further in). A pair of nodes joins when some value
// below the one equals some value below the other, as the comparison types them: texts byte
// for byte, numbers by value, a node without a value meets none; the rows come in the order
// of the tuples, as many as there are pairs.
#include <string>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Ids repeat (two p of id 2, two c naming 2), a p's n and a c's k repeat below one node, and
// "1", "1.0" and "01" are one number but three texts. The p without an id, the empty id and
// the empty b join nothing.
constexpr const char* kJoinDocument =
    "<s><p id=\"1\"><n>a</n></p><p id=\"2\"><n>b</n><n>a</n></p><p id=\"2\"><n>c</n></p><p id=\"x\"/><p/>"
    "<p id=\"1.0\"><n>1</n></p><p id=\"\"/>"
    "<c b=\"2\"><k>1</k></c><c b=\"1\"><k>b</k><k>a</k></c><c b=\"2\"/><c b=\"z\"><k>c</k></c><c/><c b=\"x\"/>"
    "<c b=\"\"><k></k></c><c b=\"01\"/></s>";

class ValueJoins : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("x", kJoinDocument);
    }
};

TEST_F(ValueJoins, TwoVariablesOfOneFor) {
    const StatementRows cases[] = {
        // Attributes as texts, either side first: the p of id 2 meet both c naming 2, in the
        // order of the tuples.
        {"for $p in x/s/p, $t in x/s/c where $t/@b = $p/@id return $p/@id, $t/@b",
         "5,5\nid=\"1\"|b=\"1\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"x\"|b=\"x\""},
        {"for $p in x/s/p, $t in x/s/c where $p/@id = $t/@b return $p/@id, $t/@b",
         "5,5\nid=\"1\"|b=\"1\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"x\"|b=\"x\""},
        {"for $t in x/s/c, $p in x/s/p where $t/@b = $p/@id return $p/@id, $t/@b",
         "5,5\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"1\"|b=\"1\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"x\"|b=\"x\""},
        // As numbers 1, 1.0 and 01 are one, and texts that are no number are 0.
        {"for $p in x/s/p, $t in x/s/c where $t/@b/number() = $p/@id/number() return $p/@id, $t/@b",
         "5,5\nid=\"1\"|b=\"1\"\nid=\"1\"|b=\"01\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\n"
         "id=\"x\"|b=\"z\"\nid=\"x\"|b=\"x\"\nid=\"1.0\"|b=\"1\"\nid=\"1.0\"|b=\"01\""},
        // Child texts, several below a node on either side: a pair joins once however many
        // of its values meet.
        {"for $p in x/s/p, $t in x/s/c where $t/k = $p/n return $p/@id, $t/@b, $t/k",
         "5,5,5\nid=\"1\"|b=\"1\"|<k>b</k><k>a</k>\nid=\"2\"|b=\"1\"|<k>b</k><k>a</k>\nid=\"2\"|b=\"z\"|<k>c</k>\n"
         "id=\"1.0\"|b=\"2\"|<k>1</k>"},
        // The c of k b and a meets the p of n b first, then the one of n a before it: the
        // rows keep the order of the p.
        {"for $t in x/s/c, $p in x/s/p where $p/n = $t/k return $t/@b, $p/@id",
         "5,5\nb=\"2\"|id=\"1.0\"\nb=\"1\"|id=\"1\"\nb=\"1\"|id=\"2\"\nb=\"z\"|id=\"2\""},
        // A child's text against an attribute.
        {"for $p in x/s/p, $t in x/s/c where $t/k = $p/@id return $p/@id, $t/@b", "5,5\nid=\"1\"|b=\"2\""},
        // Beside another term, and under OR, where the join cannot lead.
        {"for $p in x/s/p, $t in x/s/c where $t/@b = $p/@id and $t/k = '1' return $p/@id", "5\nid=\"2\"\nid=\"2\""},
        {"for $p in x/s/p, $t in x/s/c where $t/@b = $p/@id or $t/k = 'c' return $p/@id, $t/@b",
         "5,5\nid=\"1\"|b=\"1\"\nid=\"1\"|b=\"z\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"2\"\nid=\"2\"|b=\"z\"\nid=\"2\"|b=\"2\"\n"
         "id=\"2\"|b=\"2\"\nid=\"2\"|b=\"z\"\nid=\"x\"|b=\"z\"\nid=\"x\"|b=\"x\"\nNULL|b=\"z\"\nid=\"1.0\"|b=\"z\"\n"
         "id=\"\"|b=\"z\""},
        // Three variables, two joins on the first.
        {"for $p in x/s/p, $t in x/s/c, $u in x/s/c where $t/@b = $p/@id and $u/k = $p/n return $p/@id, $t/@b, $u/@b",
         "5,5,5\nid=\"1\"|b=\"1\"|b=\"1\"\nid=\"2\"|b=\"2\"|b=\"1\"\nid=\"2\"|b=\"2\"|b=\"1\"\nid=\"2\"|b=\"2\"|b=\"z\"\n"
         "id=\"2\"|b=\"2\"|b=\"z\""},
        // No node on one side, or no value below any node of it.
        {"for $p in x/s/p, $t in x/s/q where $t/@b = $p/@id return $p/@id", ""},
        {"for $p in x/s/q, $t in x/s/c where $t/@b = $p/@id return $p/@id", ""},
        {"for $p in x/s/p, $t in x/s/c where $t/@e = $p/@id return $p/@id", ""},
    };
    ExpectRows(cases);
}

TEST_F(ValueJoins, SubselectPerEnclosingNode) {
    const StatementRows cases[] = {
        {"for $p in x/s/p let $a := count((for $t in x/s/c where $t/@b = $p/@id return $t)) return $p/@id, $a",
         "5,3\nid=\"1\"|1\nid=\"2\"|2\nid=\"2\"|2\nid=\"x\"|1\nNULL|0\nid=\"1.0\"|0\nid=\"\"|0"},
        {"for $p in x/s/p let $a := count((for $t in x/s/c where $t/k = $p/n return $t)) return $p/@id, $a",
         "5,3\nid=\"1\"|1\nid=\"2\"|1\nid=\"2\"|1\nid=\"x\"|0\nNULL|0\nid=\"1.0\"|1\nid=\"\"|0"},
        {"for $p in x/s/p return $p/@id, {(for $t in x/s/c where $p/@id = $t/@b return $t)}",
         "5,5\nid=\"1\"|<c b=\"1\"><k>b</k><k>a</k></c>\nid=\"2\"|<c b=\"2\"><k>1</k></c><c b=\"2\"></c>\n"
         "id=\"2\"|<c b=\"2\"><k>1</k></c><c b=\"2\"></c>\nid=\"x\"|<c b=\"x\"></c>\nNULL|NULL\nid=\"1.0\"|NULL\nid=\"\"|NULL"},
        // Two subselects of one item list, each joining on its own paths.
        {"for $p in x/s/p return $p/@id, {(for $t in x/s/c where $t/@b = $p/@id return $t/k)}, "
         "{(for $t in x/s/c where $t/k = $p/n return $t/@b)}",
         "5,5,5\nid=\"1\"|<k>b</k><k>a</k>|b=\"1\"\nid=\"2\"|<k>1</k>|b=\"1\"\nid=\"2\"|<k>1</k>|b=\"z\"\n"
         "id=\"x\"|NULL|NULL\nNULL|NULL|NULL\nid=\"1.0\"|NULL|b=\"2\"\nid=\"\"|NULL|NULL"},
        // The subselect's own two variables joined, and one of them tied to the enclosing node.
        {"for $o in x/s/c return $o/@b, {(for $p in x/s/p, $t in x/s/c where $t/@b = $p/@id and $t/@b = $o/@b "
         "return $p/n/text())}",
         "5,5\nb=\"2\"|b ab acc\nb=\"1\"|a\nb=\"2\"|b ab acc\nb=\"z\"|NULL\nNULL|NULL\nb=\"x\"|NULL\nb=\"\"|NULL\nb=\"01\"|NULL"},
        {"for $o in x/s/c let $a := count((for $p in x/s/p where $p/n = $o/k return $p)) return $o/@b, $a",
         "5,3\nb=\"2\"|1\nb=\"1\"|2\nb=\"2\"|0\nb=\"z\"|1\nNULL|0\nb=\"x\"|0\nb=\"\"|0\nb=\"01\"|0"},
        // Only some enclosing nodes run the subselect.
        {"for $p in x/s/p where $p/@id = 2 return {(for $t in x/s/c where $t/@b = $p/@id return $t/@b)}",
         "5\nb=\"2\"b=\"2\"\nb=\"2\"b=\"2\""},
    };
    ExpectRows(cases);
}

// A statement that deletes the nodes it joins, or nodes of the table its subselect reads.
TEST_F(ValueJoins, StatementsThatDelete) {
    EXPECT_EQ(Run("for $p in x/s/p, $t in x/s/c where $t/@b = $p/@id delete $t"), "");
    EXPECT_EQ(Run("for $t in x/s/c return $t/@b"), "5\nb=\"z\"\nNULL\nb=\"\"\nb=\"01\"");
    EXPECT_EQ(Run("for $p in x/s/p let $a := count((for $t in x/s/p where $t/n = $p/n return $t)) "
                  "where $a > 1 delete $p"),
              "");
    EXPECT_EQ(Run("for $p in x/s/p return $p/@id"), "5\nid=\"2\"\nid=\"x\"\nNULL\nid=\"1.0\"\nid=\"\"");
}

}  // namespace
}  // namespace qarn::test
