// FLWOR statements from their text to the rows a host reads: documents imported from memory,
// statements run by QARN_ExecXql, and every row walked through the cursor with its typed
// getters; the XML text of a result joined by QARN_Serialize; and statements that fail in
// their run or at their locks, which give back every byte of local memory they took.
#include <string>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 3 has a date that does not parse, books 4 and 5 neither price nor author.
constexpr const char* kLibrary =
    "<lib>"
    "<book id=\"1\"><title>Alpha</title><price>10</price><author>Ann</author><author>Bob</author>"
    "<pub>2001-02-03</pub></book>"
    "<book id=\"2\"><title>Beta &amp; &lt;Co&gt;</title><price>25</price><author>Cy</author>"
    "<pub>1999-12-31</pub></book>"
    "<book id=\"3\"><title>Gamma</title><price>5</price><pub>someday</pub></book>"
    "<book id=\"4\"><title>Alpha</title></book>"
    "<book id=\"5\"><title>Delta</title></book>"
    "</lib>";

constexpr const char* kShelf = "<s><row n=\"x\"/><row n=\"y &amp; z\"/></s>";

class FlworResults : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("books", kLibrary);
        Load("shelf", kShelf);
    }
};

// Each statement's column types (3 integer, 4 double, 5 text) and rows, fields joined by "|".
TEST_F(FlworResults, StatementsGiveTheirRowsInOrder) {
    const struct {
        const char* Xql;
        const char* Rows;
    } cases[] = {
        // XML text of elements and attributes, string values, names.
        {"for $b in books/lib/book return $b/title",
         "5\n<title>Alpha</title>\n<title>Beta &amp; &lt;Co&gt;</title>\n<title>Gamma</title>\n"
         "<title>Alpha</title>\n<title>Delta</title>"},
        {"for $b in books/lib/book return $b/title/text()", "5\nAlpha\nBeta & <Co>\nGamma\nAlpha\nDelta"},
        {"for $b in books/lib/book return $b/@id", "5\nid=\"1\"\nid=\"2\"\nid=\"3\"\nid=\"4\"\nid=\"5\""},
        {"for $b in books/lib/book return $b/title/name()", "5\ntitle\ntitle\ntitle\ntitle\ntitle"},
        // Several nodes: values joined by one blank, XML texts one after another; none is NULL.
        {"for $b in books/lib/book return $b/author/text()", "5\nAnn Bob\nCy\nNULL\nNULL\nNULL"},
        {"for $b in books/lib/book return $b/author",
         "5\n<author>Ann</author><author>Bob</author>\n<author>Cy</author>\nNULL\nNULL\nNULL"},
        {"for $b in books/lib/book return <r>{$b/@id/text()}-{$b/title}</r>",
         "5\n<r>1-<title>Alpha</title></r>\n<r>2-<title>Beta &amp; &lt;Co&gt;</title></r>\n"
         "<r>3-<title>Gamma</title></r>\n<r>4-<title>Alpha</title></r>\n<r>5-<title>Delta</title></r>"},
        // Cross products in the order of the FOR list; a variable over another's nodes drops the
        // tuples where it finds none.
        {"for $b in books/lib/book, $r in shelf/s/row return $b/@id/text(), $r/@n/text()",
         "5,5\n1|x\n1|y & z\n2|x\n2|y & z\n3|x\n3|y & z\n4|x\n4|y & z\n5|x\n5|y & z"},
        {"for $r in shelf/s/row, $b in books/lib/book return $r/@n/text(), $b/@id/text()",
         "5,5\nx|1\nx|2\nx|3\nx|4\nx|5\ny & z|1\ny & z|2\ny & z|3\ny & z|4\ny & z|5"},
        {"for $b in books/lib/book for $a in $b/author return $b/@id/text(), $a/text()",
         "5,5\n1|Ann\n1|Bob\n2|Cy"},
        {"for $b in books/lib/none return $b/title", ""},
        {"for $b in books/lib/book for $n in $b/none return $b/title", ""},
        // LET values and node sequences, empty ones included.
        {"for $b in books/lib/book let $c := count($b/author) return $b/@id/text(), $c",
         "5,3\n1|2\n2|1\n3|0\n4|0\n5|0"},
        {"for $b in books/lib/book let $c := avg($b/price/number()) return $c", "3\n10\n25\n5\n0\n0"},
        {"for $b in books/lib/book let $a := $b/author return $b/@id/text(), $a",
         "5,5\n1|<author>Ann</author><author>Bob</author>\n2|<author>Cy</author>\n3|\n4|\n5|"},
        // Group functions in the first row, in one- and two-item returns.
        {"for $b in books/lib/book return {sqlcount($b/title)}",
         "5\n5\n<title>Beta &amp; &lt;Co&gt;</title>\n<title>Gamma</title>\n<title>Alpha</title>\n"
         "<title>Delta</title>"},
        {"for $b in books/lib/book return {sqlcount(*)}", "3\n5\n0\n0\n0\n0"},
        {"for $b in books/lib/book return $b/@id/text(), {sqlcount($b/price/text())}",
         "5,5\n1|5\n2|25\n3|5\n4|NULL\n5|NULL"},
        {"for $b in books/lib/book let $c := count($b/author) return {sqlsum($c)}, $b/@id/text()",
         "3,5\n3|1\n1|2\n0|3\n0|4\n0|5"},
        {"for $b in books/lib/book let $c := count($b/author) return $b/@id/text(), {sqlmax($c)}",
         "5,3\n1|2\n2|1\n3|0\n4|0\n5|0"},
        {"for $b in books/lib/book let $c := avg($b/price/real()) return $b/@id/text(), {sqlsum($c)}",
         "5,4\n1|40\n2|25\n3|5\n4|0\n5|0"},
        // distinct keeps one row per value, one NULL among them, in the order of its buckets;
        // a count after it counts the rows it kept.
        {"for $b in books/lib/book return {sqldistinct($b/price/text())}", "5\nNULL\n10\n25\n5"},
        {"for $b in books/lib/book return $b/@id/text(), {sqldistinct($b/title/text())}",
         "5,5\n2|Beta & <Co>\n5|Delta\n1|Alpha\n3|Gamma"},
        {"for $b in books/lib/book return {sqlcount($b/title)}, {sqldistinct($b/title/text())}",
         "5,5\n4|Beta & <Co>\n<title>Delta</title>|Delta\n<title>Alpha</title>|Alpha\n"
         "<title>Gamma</title>|Gamma"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
}

// The XML format escapes element texts and attribute values of XML text, never string values.
TEST_F(FlworResults, XmlFormatDecidesTheEscapes) {
    const struct {
        int32_t Format;
        const char* Xql;
        const char* Rows;
    } cases[] = {
        {2, "for $b in books/lib/book where $b/@id/text() = '2' return $b/title", "5\n<title>Beta &amp; &lt;Co&gt;</title>"},
        {0, "for $b in books/lib/book where $b/@id/text() = '2' return $b/title", "5\n<title>Beta & <Co></title>"},
        {0, "for $b in books/lib/book where $b/@id/text() = '2' return $b/title/text()", "5\nBeta & <Co>"},
        {2, "for $r in shelf/s/row where $r/@n/text() <> 'x' return $r/@n", "5\nn=\"y &amp; z\""},
        {0, "for $r in shelf/s/row where $r/@n/text() <> 'x' return $r/@n", "5\nn=\"y & z\""},
        {2, "for $r in shelf/s/row where $r/@n/text() <> 'x' return $r/@n/text()", "5\ny & z"},
    };
    for (const auto& c : cases) {
        QARN_SetXmlFormat(h, c.Format);
        EXPECT_EQ(Run(c.Xql), c.Rows) << c.Format << " " << c.Xql;
    }
}

TEST_F(FlworResults, SerializeJoinsTheXmlTextOfTheResult) {
    ASSERT_EQ(QARN_ExecXql(h, "for $b in books/lib/book for $a in $b/author return $a, $b/@id"), 1)
        << QARN_GetLastErrorNumber(h);
    uint32_t length = 0;
    std::string all = QARN_Serialize(h, &length, 0, "authors");
    EXPECT_EQ(all, "<authors><author>Ann</author>id=\"1\"<author>Bob</author>id=\"1\"<author>Cy</author>id=\"2\"</authors>");
    EXPECT_EQ(length, all.size());
    std::string first = QARN_Serialize(h, &length, 1, nullptr);
    EXPECT_EQ(first, "<author>Ann</author><author>Bob</author><author>Cy</author>");
    EXPECT_EQ(length, first.size());
    EXPECT_STREQ(QARN_Serialize(h, &length, 3, nullptr), "");
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 77);
    // A count is no XML text.
    ASSERT_EQ(QARN_ExecXql(h, "for $b in books/lib/book return {sqlcount(*)}"), 1);
    EXPECT_STREQ(QARN_Serialize(h, &length, 0, "r"), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 78);
}

// SQL subselects of a RETURN read the FOR variable's current node through its paths, in their
// conditions, HAVING, assignments and values, while the columns of their own tables, of the
// variable's XML table too, stay the stored columns.
TEST_F(FlworResults, SqlSubselectsReadTheCurrentNodeOfTheVariable) {
    ASSERT_EQ(QARN_ExecSql(h, "CREATE TABLE names (s VARCHAR(20), n INT)"), 1);
    for (const char* row : {"('Alpha', 1)", "('Beta & <Co>', 2)", "('Beta & <Co>', 3)"})
        ASSERT_EQ(QARN_ExecSql(h, (std::string("INSERT INTO names (s, n) VALUES ") + row).c_str()), 1);
    const char* two = "for $b in books/lib/book where $b/@id/number() < 3 return $b/@id/text(), ";
    const struct {
        const char* Item;
        const char* Rows;
    } cases[] = {
        {"{(select count(*) from names where s = $b/title/text())}", "5,3\n1|1\n2|2"},
        {"{(select s from names group by s having s = $b/title/text())}", "5,5\n1|Alpha\n2|Beta & <Co>"},
        {"{(select VALUE from books where LEVEL = 3 and VALUE = 'Gamma')}", "5,5\n1|Gamma\n2|Gamma"},
        {"{(select count(*) from books where VALUE = 'Alpha')}", "5,3\n1|2\n2|2"},
        // Each tuple inserts its title, then the last one's title replaces the first name.
        {"{(insert into names (s, n) values ($b/title/text(), 7))}", "5,3\n1|0\n2|0"},
        {"{(update names set s = $b/title/text() where n = 1)}", "5,3\n1|0\n2|0"},
        {"{(select count(*) from names where n = 7)}", "5,3\n1|2\n2|2"},
        {"{(select count(*) from names where s = 'Alpha')}", "5,3\n1|1\n2|1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(std::string(two) + c.Item), c.Rows) << c.Item;
}

// Statements with a LET table that fail in their run (a date that does not parse) or at their
// locks (another instance writes the table) leave the local heap as they found it.
TEST_F(FlworResults, FailedStatementsGiveBackTheirMemory) {
    const char* inRun = "for $b in books/lib/book let $c := count($b/author) let $d := sum($b/pub/date()) return $c, $d";
    const char* atLock = "for $b in books/lib/book let $c := count($b/author) return $c";
    EXPECT_EQ(Run(inRun), "error 170");
    const uint32_t before = QARN_GetLMemoryUsed(h);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(QARN_ExecXql(h, inRun), 0) << i;
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 170);
    EXPECT_EQ(QARN_GetLMemoryUsed(h), before);

    QARN_HANDLE other = QARN_Create();
    ASSERT_EQ(QARN_ExecSql(other, "SELECT * FROM books FOR UPDATE"), 1) << QARN_GetLastErrorNumber(other);
    EXPECT_EQ(Run(atLock), "error 31");
    const uint32_t locked = QARN_GetLMemoryUsed(h);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(QARN_ExecXql(h, atLock), 0) << i;
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 31);
    EXPECT_EQ(QARN_GetLMemoryUsed(h), locked);
    QARN_Destroy(other);
    // Nothing of the failed runs is left: the statement runs.
    EXPECT_EQ(Run(atLock), "3\n2\n1\n0\n0\n0");
}

}  // namespace
}  // namespace qarn::test
