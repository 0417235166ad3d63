// FLWOR clauses from the statement text to the rows a host reads, over XML tables of each
// store: count() in conditions and step predicates counting nodes without text, a binding's
// predicate that joins an earlier variable under AND with further bindings after it, the kind
// of number() and real() items and of sums whichever rows find a node, ORDER BY paths that are
// or are not RETURN items, and DELETE of several targets, read back from the documents.
#include <string>
#include <utility>

#include "hosts/xquery/priced_books.h"
#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// The elements i have no text: rows a and b hold three and one of them.
constexpr const char* kRows = "<d><r n=\"a\"><i/><i/><i/></r><r n=\"b\"><i/></r></d>";
constexpr const char* kIds = "<lib><book id=\"1\"/><book id=\"2\"/><book id=\"3\"/></lib>";
// Book 1's prices sum to 4.25; book 2 has none.
constexpr const char* kPrices =
    "<lib><book id=\"1\"><price>1.5</price><price>2.75</price></book><book id=\"2\"/></lib>";
// Two titles A, one book without a price.
constexpr const char* kTitles =
    "<lib>"
    "<book id=\"2\"><title>B</title><price>7</price><note>n2</note></book>"
    "<book id=\"1\"><title>A</title><price>12</price><note>n1</note></book>"
    "<book id=\"3\"><title>C</title><price>3</price></book>"
    "<book id=\"4\"><title>A</title></book>"
    "</lib>";
constexpr const char* kShelf = "<shelf><row><label>x</label></row><row><label>y</label></row></shelf>";

class FlworClauses : public XqueryHost, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        for (const auto& [table, xml] : kTables) Make(table, xml);
    }
    void TearDown() override {
        if (GetParam())
            for (const auto& [table, xml] : kTables) QARN_ExecXql(h, (std::string("DROP TABLE ") + table).c_str());
        XqueryHost::TearDown();
    }

    // The table made anew in the store under test and filled from the text.
    void Make(const char* table, const char* xml) {
        QARN_ExecXql(h, (std::string("DROP TABLE ") + table).c_str());
        const std::string create = std::string(GetParam() ? "CREATE TABLE SHARED " : "CREATE TABLE ") + table;
        ASSERT_EQ(QARN_ExecXql(h, create.c_str()), 1) << QARN_GetLastErrorNumber(h);
        ASSERT_GT(QARN_ImportFromMemoryX(h, table, xml), 0) << QARN_GetLastErrorNumber(h);
    }
    std::string Export(const char* table) {
        uint32_t length = 0;
        const char* xml = QARN_ExportToMemoryX(h, table, &length);
        return xml != nullptr ? std::string(xml, length) : "error " + std::to_string(QARN_GetLastErrorNumber(h));
    }

    // Each statement gives its rows.
    struct Case {
        const char* Xql;
        const char* Rows;
    };
    void ExpectRows(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
    }

    static constexpr std::pair<const char*, const char*> kTables[] = {
        {"rows", kRows}, {"ids", kIds}, {"prices", kPrices}, {"titles", kTitles}, {"shelf", kShelf}};
};

TEST_P(FlworClauses, CountsTakeNodesWithoutText) {
    ExpectRows({
        {"for $x in rows/d/r where count($x/i) > 1 return $x/@n/text()", "5\na"},
        {"for $x in rows/d/r where count($x/i) = 0 return $x/@n/text()", ""},
        {"for $x in rows/d/r where count($x/i) = 1 return $x/@n/text()", "5\nb"},
        {"for $x in rows/d/r where count($x/i) in (3, 4) return $x/@n/text()", "5\na"},
        {"for $x in rows/d/r where count($x/i) between 1 and 2 return $x/@n/text()", "5\nb"},
        {"for $x in rows/d/r[count(i) > 1] return $x/@n/text()", "5\na"},
        {"for $x in rows/d/r[count(i) = 0] return $x/@n/text()", ""},
        // text() is the count's own function: only nodes with a value count then.
        {"for $x in rows/d/r where count($x/i/text()) = 0 return $x/@n/text()", "5\na\nb"},
        {"for $x in rows/d/r return $x/@n/text(), {count($x/i)}", "5,3\na|3\nb|1"},
    });
}

TEST_P(FlworClauses, BindingPredicatesJoinUnderAndWhateverIsBoundAfter) {
    ExpectRows({
        {"for $b in ids/lib/book for $c in ids/lib/book[@id = $b/@id and @id > 1] "
         "return $b/@id/text(), $c/@id/text()",
         "5,5\n2|2\n3|3"},
        {"for $b in ids/lib/book for $c in ids/lib/book[@id = $b/@id and @id > 1] let $n := $b/@id "
         "return $b/@id/text(), $c/@id/text()",
         "5,5\n2|2\n3|3"},
        {"for $b in ids/lib/book let $n := $b/@id for $c in ids/lib/book[@id = $b/@id and @id > 1] "
         "return $b/@id/text(), $c/@id/text()",
         "5,5\n2|2\n3|3"},
        {"for $b in ids/lib/book for $c in ids/lib/book[@id > $b/@id and @id < 3] let $n := $c/@id "
         "let $m := $b/@id return $b/@id/text(), $c/@id/text()",
         "5,5\n1|2"},
        // Three variables: the predicate reads both earlier ones.
        {"for $a in ids/lib/book for $b in ids/lib/book for $c in ids/lib/book[@id > $a/@id and @id < $b/@id] "
         "let $n := $b/@id return $a/@id/text(), $b/@id/text(), $c/@id/text()",
         "5,5,5\n1|3|2"},
    });
}

// A column has the kind its item reads, whether some row, every row or no row finds a node.
TEST_P(FlworClauses, ValueItemsKeepTheirKindWithoutNodes) {
    ExpectRows({
        {"for $b in ids/lib/book return $b/price/number()", "4\n0\n0\n0"},
        {"for $b in ids/lib/book return $b/price/real()", "4\n0\n0\n0"},
        {"for $b in ids/lib/book return $b/@id/text(), $b/price/number()", "5,4\n1|0\n2|0\n3|0"},
        {"for $b in prices/lib/book return $b/price/number()", "4\n1.5\n0"},
        {"for $b in prices/lib/book return $b/price/real()", "4\n1.5\n0"},
        {"for $b in prices/lib/book where $b/@id = 2 return $b/price/number()", "4\n0"},
    });
}

// A sum or average is of the kind its path's final function reads, in RETURN and WHERE alike:
// number() sums as an integer (4 for 1.5 and 2.75), real() as a double; a path without one
// takes the kind of what it is compared with, and a double in RETURN.
TEST_P(FlworClauses, SumsTakeTheKindOfTheirFunction) {
    ExpectRows({
        {"for $b in prices/lib/book return {sum($b/price/number())}", "3\n4\n0"},
        {"for $b in prices/lib/book return {avg($b/price/number())}", "3\n2\n0"},
        {"for $b in prices/lib/book return {sum($b/price/real())}", "4\n4.25\n0"},
        {"for $b in prices/lib/book return {sum($b/price)}", "4\n4.25\n0"},
        {"for $b in prices/lib/book where sum($b/price/number()) = 4 return $b/@id/text()", "5\n1"},
        {"for $b in prices/lib/book where sum($b/price/number()) > 4.1 return $b/@id/text()", ""},
        {"for $b in prices/lib/book where sum($b/price/real()) > 4 return $b/@id/text()", "5\n1"},
        {"for $b in prices/lib/book where sum($b/price) > 4 return $b/@id/text()", ""},
        {"for $b in prices/lib/book where sum($b/price) > 4.1 return $b/@id/text()", "5\n1"},
    });
}

// A key that is a RETURN item sorts by that column; any other path sorts by a column of its own
// that the host does not see. A book without a price sorts as 0.
TEST_P(FlworClauses, OrderByPaths) {
    ExpectRows({
        {"for $b in titles/lib/book return $b/title/text() order by $b/title/text()", "5\nA\nA\nB\nC"},
        {"for $b in titles/lib/book return $b/title/text() order by $b/title/text() desc", "5\nC\nB\nA\nA"},
        {"for $b in titles/lib/book return $b/title/text(), $b/@id/text() "
         "order by $b/title/text(), $b/@id/number() desc",
         "5,5\nA|4\nA|1\nB|2\nC|3"},
        {"for $b in titles/lib/book return $b/title/text() order by $b/price/number()", "5\nA\nC\nB\nA"},
        {"for $b in titles/lib/book return $b/@id/text() order by $b/price/number() desc", "5\n1\n2\n3\n4"},
        {"for $b in titles/lib/book return $b/@id/text() order by $b/title/text() desc, $b/price/number()",
         "5\n3\n2\n4\n1"},
        {"for $b in titles/lib/book return $b/@id/text() order by $b/title/text(), $b/price/number() desc",
         "5\n1\n4\n2\n3"},
        // One path twice, with a step predicate, the bound node itself, a LET variable.
        {"for $b in titles/lib/book return $b/@id/text() order by $b/title/text(), $b/title/text() desc",
         "5\n1\n4\n2\n3"},
        {"for $b in titles/lib/book return $b/@id/text() order by $b/price[. > 5]/number()", "5\n3\n4\n2\n1"},
        {"for $b in titles/lib/book return $b/title order by $b/title", "5\n<title>A</title>\n<title>A</title>\n"
                                                                       "<title>B</title>\n<title>C</title>"},
        {"for $b in titles/lib/book let $n := $b/@id return $b/title/text() order by $n", "5\nA\nB\nC\nA"},
        // Beside group functions, positions and a WHERE that keeps no book.
        {"for $b in titles/lib/book return $b/title/text(), {count($b/price)} order by $b/@id/number()",
         "5,3\nA|1\nB|1\nC|1\nA|0"},
        {"for $b in titles/lib/book return $b/title/text(), $b/@id/text() order by 2 desc", "5,5\nA|4\nC|3\nB|2\nA|1"},
        {"for $b in titles/lib/book where $b/price > 100 return $b/title/text() order by $b/price/number()", ""},
        {"for $b in titles/lib/book return $b/title/text() order by 2", "error 187"},
    });
    // The column made for the sort is not one of the cursor's.
    ASSERT_EQ(QARN_ExecXql(h, "for $b in titles/lib/book return $b/title/text() order by $b/price/number()"), 1);
    EXPECT_EQ(QARN_GetColumnCount(h), 1);
    ASSERT_NE(QARN_First(h), 0u);
    EXPECT_EQ(QARN_GetColumnName(h, 2), nullptr);
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 33);
}

// Every target of a DELETE goes, of one variable or several, of one table or two; a target
// inside another's subtree goes with it.
TEST_P(FlworClauses, DeleteOfSeveralTargets) {
    const std::string lib = "<lib><book id=\"1\"><title>A</title><note>n1</note><price>5</price></book>"
                            "<book id=\"2\"><title>B</title><note>n2</note></book></lib>";
    const struct {
        const char* Xql;
        int32_t Affected;
        const char* Lib;
        const char* Shelf;
    } cases[] = {
        {"for $b in titles/lib/book delete $b/title, $b/note", 4,
         "<lib><book id=\"1\"><price>5</price></book><book id=\"2\"></book></lib>", kShelf},
        {"for $b in titles/lib/book, $t in $b/title delete $t, $b/note", 4,
         "<lib><book id=\"1\"><price>5</price></book><book id=\"2\"></book></lib>", kShelf},
        {"for $b in titles/lib/book where $b/@id = 1 delete $b/price, $b/@id, $b/title", 3,
         "<lib><book><note>n1</note></book><book id=\"2\"><title>B</title><note>n2</note></book></lib>", kShelf},
        {"for $b in titles/lib/book, $r in shelf/shelf/row delete $b/price, $r/label", 3,
         "<lib><book id=\"1\"><title>A</title><note>n1</note></book>"
         "<book id=\"2\"><title>B</title><note>n2</note></book></lib>",
         "<shelf><row></row><row></row></shelf>"},
        {"for $b in titles/lib/book, $t in $b/title delete $b, $t", 4, "<lib></lib>", kShelf},
        {"for $b in titles/lib/book delete $b/title, $b/title", 2,
         "<lib><book id=\"1\"><note>n1</note><price>5</price></book><book id=\"2\"><note>n2</note></book></lib>",
         kShelf},
    };
    for (const auto& c : cases) {
        Make("titles", lib.c_str());
        Make("shelf", kShelf);
        ASSERT_EQ(QARN_ExecXql(h, c.Xql), 1) << c.Xql << " " << QARN_GetLastErrorNumber(h);
        EXPECT_EQ(QARN_AffectedRows(h), c.Affected) << c.Xql;
        EXPECT_EQ(Export("titles"), c.Lib) << c.Xql;
        EXPECT_EQ(Export("shelf"), c.Shelf) << c.Xql;
    }
    // As many targets as one DELETE takes.
    Make("titles", lib.c_str());
    std::string most = "for $b in titles/lib/book delete $b/title";
    for (int k = 1; k < 32; ++k) most += ", $b/note";
    ASSERT_EQ(QARN_ExecXql(h, most.c_str()), 1) << QARN_GetLastErrorNumber(h);
    EXPECT_EQ(Export("titles"), "<lib><book id=\"1\"><price>5</price></book><book id=\"2\"></book></lib>");
}

INSTANTIATE_TEST_SUITE_P(Stores, FlworClauses, ::testing::Values(false, true), StoreName);

}  // namespace
}  // namespace qarn::test
