// Comparisons whose shape the node-set forms cannot take, and NULL path values in RETURN,
// from the statement text to the rows a host reads. A constant written before a path with a
// step predicate is tested node by node; each WHERE term runs alone and beside a term that
// never holds under OR, and both plans keep the same books. A RETURN item that has no value
// reads as NULL in a number column as in a text column, also through DISTINCT, ORDER BY and
// the group functions over the result.
#include <string>

#include "xquery/xquery_host_fixture.h"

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

TEST_F(PathShapes, NullPathValuesReadAsNullInNumberColumns) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // The column takes its kind from its first value, NULL or not.
        {"for $b in books/lib/book return $b/@id/text(), {$b/price/number()}", "5,4\n1|5\n2|12\n3|NULL\n4|12\n5|1"},
        {"for $b in books/lib/book return {$b/cost/number()}", "4\nNULL\n3\n9\nNULL\n0"},
        {"for $b in books/lib/book return {$b/age/real()}", "4\nNULL\nNULL\nNULL\nNULL\nNULL"},
        {"for $b in books/lib/book return {$b/cost/position()}", "3\nNULL\n1\n1\nNULL\n1"},
        // NULL and 0 are two values to DISTINCT; NULL sorts last either way.
        {"for $b in books/lib/book return {sqldistinct($b/cost/number())}", "4\nNULL\n0\n3\n9"},
        {"for $b in books/lib/book return $b/@id/text(), {$b/cost/number()} order by 2",
         "5,4\n5|0\n2|3\n3|9\n4|NULL\n1|NULL"},
        {"for $b in books/lib/book return $b/@id/text(), {$b/cost/number()} order by 2 desc",
         "5,4\n3|9\n2|3\n5|0\n4|NULL\n1|NULL"},
        // A group function's value in the first row is a value, whatever that row held.
        {"for $b in books/lib/book return {sqlsum($b/cost/number())}", "4\n12\n3\n9\nNULL\n0"},
        {"for $b in books/lib/book return {sqlcount($b/cost/number())}", "4\n5\n3\n9\nNULL\n0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;

    // The getters read a NULL number as 0, as they read a NULL column.
    ASSERT_EQ(QARN_ExecXql(h, "for $b in books/lib/book return {$b/cost/number()}"), 1);
    ASSERT_NE(QARN_First(h), 0u);
    EXPECT_EQ(QARN_IsNull(h, 1), 1);
    EXPECT_EQ(QARN_GetIntVal(h, 1), 0);
    EXPECT_EQ(QARN_GetDblVal(h, 1), 0.0);
    ASSERT_NE(QARN_Next(h), 0u);
    EXPECT_EQ(QARN_IsNull(h, 1), 0);
    EXPECT_EQ(QARN_GetIntVal(h, 1), 3);
    QARN_CloseCursor(h);

    // Past the first 64 columns the marks go on in a word of their own.
    std::string wide = "for $b in books/lib/book return ";
    for (int i = 0; i < 64; ++i) wide += "{$b/price/number()}, ";
    wide += "{$b/cost/number()}";
    ASSERT_EQ(QARN_ExecXql(h, wide.c_str()), 1) << QARN_GetLastErrorNumber(h);
    ASSERT_EQ(QARN_GetColumnCount(h), 65);
    std::string nulls;
    for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h))
        nulls += std::to_string(QARN_IsNull(h, 1)) + std::to_string(QARN_IsNull(h, 64)) +
                 std::to_string(QARN_IsNull(h, 65)) + " ";
    EXPECT_EQ(nulls, "001 000 110 001 000 ");
    QARN_CloseCursor(h);
}

}  // namespace
}  // namespace qarn::test
