// Comparisons whose shape the node-set forms cannot take, from the statement text to the rows
// a host reads. A constant written before a path with a step predicate is tested node by node;
// each WHERE term runs alone and beside a term that never holds under OR, and both plans keep
// the same books.
#include <string>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 3 has no price, book 4 no cost; book 5's cost is 0, which is a value, not NULL.
constexpr const char* kLibrary =
    "<lib>"
    "<book id=\"1\"><title>Alpha</title><price>5</price><author><name>x</name><age>30</age></author></book>"
    "<book id=\"2\"><title>Beta</title><price>12</price><price>7</price><cost>3</cost>"
    "<author><name>y</name><age>40</age></author><author><name>x</name><age>50</age></author></book>"
    "<book id=\"3\"><title>Gamma</title><cost>9</cost></book>"
    "<book id=\"4\"><title>Delta</title><price>12</price><author><name>z</name></author></book>"
    "<book id=\"5\"><title>Eps</title><price>1</price><cost>0</cost></book>"
    "</lib>";

class PathShapes : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("books", kLibrary);
        ASSERT_EQ(QARN_ExecSql(h, "CREATE TABLE t (k INT)"), 1);
        for (const char* row : {"INSERT INTO t VALUES (6)", "INSERT INTO t VALUES (12)"})
            ASSERT_EQ(QARN_ExecSql(h, row), 1);
    }
    // The ids of the books a WHERE condition keeps, joined by blanks, by both plans.
    std::string Books(const std::string& condition) {
        const std::string item = " return $b/@id/text()";
        const std::string alone = Run("for $b in books/lib/book where " + condition + item);
        const std::string tested = Run("for $b in books/lib/book where " + condition + " or $b/title = 'none'" + item);
        EXPECT_EQ(alone, tested) << condition;
        if (alone.rfind("error", 0) == 0) return alone;
        std::string out;
        for (size_t line = alone.find('\n'); line != std::string::npos;) {
            const size_t next = alone.find('\n', line + 1);
            out += (out.empty() ? "" : " ") + alone.substr(line + 1, next - line - 1);
            line = next;
        }
        return out;
    }
};

TEST_F(PathShapes, ConstantsWrittenBeforePathsWithStepPredicates) {
    const struct {
        const char* Condition;
        const char* Books;
    } cases[] = {
        {"6 < $b/price[. > 6]", "2 4"},
        {"$b/price[. > 6] > 6", "2 4"},
        {"10 >= $b/price[. > 6]/number()", "2"},
        {"12 = $b/price[. > 10]", "2 4"},
        {"12 <> $b/price[. > 6]", "2"},
        // Only the second book's author older than 35 is named x.
        {"'x' = $b/author[age > 35]/name", "2"},
        {"'x' = $b/author[age > 35]/name and 7 = $b/price", "2"},
        {"(SELECT k FROM t WHERE k = 6) < $b/price[. > 0]/number()", "2 4"},
        // An alternative under the predicate: the cost of the second book.
        {"3 = $b/(price|cost)[. > 0]", "2"},
        {"$b/price/number() > ANY (SELECT k FROM t) and 12 = $b/price[. > 0]", "2 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Books(c.Condition), c.Books) << c.Condition;
}

}  // namespace
}  // namespace qarn::test
