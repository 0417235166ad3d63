// WHERE terms on a FOR variable through QARN_ExecXql, each run twice: over the variable's
// nodes before they are selected, where the term builds the set from the index or selects and
// narrows it, and over nodes selected first (a path with an alternative that matches nothing),
// where the term narrows the set node by node. Both must keep the same books, in document
// order, or fail alike.
#include <string>

#include "hosts/xquery/xquery_host_fixture.h"

namespace qarn::test {
namespace {

// Book 4 has a price without a value, book 5 a "Title" and neither price nor author.
constexpr const char* kLibrary =
    "<lib>"
    "<book id=\"1\" lang=\"en\"><title>Alpha</title><price>10</price><rate>4.5</rate><ok>true</ok>"
    "<pub>2001-02-03</pub><at>10:30:00</at><stamp>2001-02-03 10:30:00</stamp>"
    "<author>Ann</author><author>Bob</author></book>"
    "<book id=\"2\" lang=\"de\"><title>Beta</title><price>25</price><rate>3.25</rate><ok>false</ok>"
    "<pub>1999-12-31</pub><at>08:00:00</at><stamp>1999-12-31 23:59:59</stamp><author>Cy</author></book>"
    "<book id=\"3\"><title>Gamma</title><price>5</price><rate>5</rate><pub>2010-06-15</pub></book>"
    "<book id=\"4\"><title>alpha</title><price></price></book>"
    "<book id=\"5\"><Title>Delta</Title></book>"
    "</lib>";

class WhereTerms : public XqueryHost {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        Load("books", kLibrary);
        QARN_SetInputDateFormat(h, 2);
        // nums holds 1 to 256.
        ASSERT_EQ(QARN_ExecSql(h, "CREATE TABLE nums (v INT)"), 1);
        for (int v = 1; v <= 256; ++v)
            ASSERT_EQ(QARN_ExecSql(h, ("INSERT INTO nums VALUES (" + std::to_string(v) + ")").c_str()), 1);
    }

    // The ids the term keeps, joined by blanks, or "error N": the same from both FOR clauses.
    std::string Kept(const std::string& source, const std::string& bound, const std::string& term,
                     const std::string& item) {
        std::string unboundRows = Run(source + " where " + term + " return " + item);
        std::string boundRows = Run(bound + " where " + term + " return " + item);
        EXPECT_EQ(unboundRows, boundRows) << term;
        std::string out;
        size_t line = unboundRows.find('\n');
        if (unboundRows.rfind("error", 0) == 0) return unboundRows;
        while (line != std::string::npos) {
            size_t next = unboundRows.find('\n', line + 1);
            out += (out.empty() ? "" : " ") + unboundRows.substr(line + 1, next - line - 1);
            line = next;
        }
        return out;
    }
    std::string Books(const std::string& term) {
        return Kept("for $b in books/lib/book", "for $b in books/lib/(book|none)", term, "$b/@id/text()");
    }
};

TEST_F(WhereTerms, EachOperatorAndValueTypeKeepsTheSameNodesBoundOrNot) {
    const struct {
        const char* Term;
        const char* Ids;
    } cases[] = {
        // Numbers, texts, reals and booleans, each comparison and its negation.
        {"$b/price/number() > 7", "1 2"},
        {"$b/price/number() >= 10", "1 2"},
        {"$b/price/number() < 10", "3"},
        {"$b/price/number() <= 10", "1 3"},
        {"$b/price/number() = 25", "2"},
        {"$b/price/number() <> 10", "2 3"},
        {"$b/price/text() = '25'", "2"},
        {"$b/title/text() = 'Alpha'", "1"},
        {"$b/title/text() <> 'Alpha'", "2 3 4"},
        {"$b/rate/real() > 4.4", "1 3"},
        {"$b/rate/real() between 3 and 4.5", "1 2"},
        {"$b/rate/real() between 4.5 and 3", "1 2"},
        {"$b/rate/real() not between 3 and 4.5", "3"},
        {"$b/ok/bool() = true", "1"},
        {"$b/ok/bool() = false", "2"},
        {"$b/@lang/text() = 'de'", "2"},
        {"$b/(price|rate)/number() > 4.9", "1 2 3"},
        // Dates, times and date-times read from the text; a date that does not parse stops.
        {"$b/pub/date() < '2005-01-01'", "1 2"},
        {"$b/pub/date() between '2000-01-01' and '2011-01-01'", "1 3"},
        {"$b/at/time() > '09:00:00'", "1"},
        {"$b/stamp/datetime() >= '2001-02-03 10:30:00'", "1"},
        {"$b/title/date() > '2001-01-01'", "error 170"},
        {"$b/pub/date() > '2001-13-45'", "error 172"},
        // Positions and names.
        {"$b/author/position() = 2", "1"},
        {"$b/*/name() = 'title'", "1 2 3 4"},
        {"$b/*/name() = 'TITLE'", ""},
        {"$b/*/name() like 't%'", "1 2 3 4"},
        {"$b/*/name() between 'r' and 'u'", "1 2 3 4"},
        {"$b/*/name() in ('rate', 'ok')", "1 2 3"},
        // IN lists; NOT IN keeps the books without a price.
        {"$b/@id/number() in (1, 3, 5)", "1 3 5"},
        {"$b/@id/number() not in (1, 3)", "2 4 5"},
        {"$b/price/number() in (10, 5)", "1 3"},
        {"$b/price/number() not in (10)", "2 3 4 5"},
        // NULL values: a price without a value is NULL, a book without one has none to test.
        {"$b/price is null", "4"},
        {"$b/price/text() is null", "4"},
        {"$b/price is not null", "1 2 3"},
        {"$b/price/number() = null", "4"},
        // Subselects: a scalar constant, IN lists of 255 and 256 rows, empty ones.
        {"$b/@id/number() = (select max(v) from nums where v < 3)", "2"},
        {"$b/@id/number() = (select v from nums where v < 0)", ""},
        {"$b/@id/number() in (select v from nums where v < 3)", "1 2"},
        {"$b/@id/number() in (select v from nums where v < 256)", "1 2 3 4 5"},
        {"$b/@id/number() in (select v from nums)", "error 802"},
        {"$b/@id/number() in (select v from nums where v < 0)", ""},
        {"$b/@id/number() not in (select v from nums where v < 0)", "1 2 3 4 5"},
        {"$b/@id/number() not in (select v from nums where v < 3)", "3 4 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Books(c.Term), c.Ids) << c.Term;
}

TEST_F(WhereTerms, LikeFollowsItsCaseSetting) {
    const struct {
        int32_t IgnoreCase;
        const char* Term;
        const char* Ids;
    } cases[] = {
        {0, "$b/title/text() like 'a%'", "4"},
        {0, "$b/title/text() not like 'A%'", "2 3 4"},
        {1, "$b/title/text() like 'a%'", "1 4"},
        {1, "$b/title/text() not like 'A%'", "2 3"},
    };
    for (const auto& c : cases) {
        QARN_IgnoreCaseOnLIKESearch(h, c.IgnoreCase);
        EXPECT_EQ(Books(c.Term), c.Ids) << c.IgnoreCase << " " << c.Term;
    }
}

// A document loaded with case-blind names holds one name for "Title" and "title", and a name()
// constant is folded as they are.
TEST_F(WhereTerms, NameConstantsFoldAsTheNamesOfTheirTable) {
    QARN_IgnoreCaseOnXMLNodes(h, 1);
    Load("cased", "<lib><book id=\"1\"><Title>x</Title></book><book id=\"2\"><title>y</title></book>"
                  "<book id=\"3\"><name>z</name></book></lib>");
    for (const char* term : {"$b/*/name() = 'TITLE'", "$b/*/name() = 'title'", "$b/*/name() in ('TiTle')"})
        EXPECT_EQ(Kept("for $b in cased/lib/book", "for $b in cased/lib/(book|none)", term, "$b/@id/text()"), "1 2")
            << term;
}

// Nodes whose PATH is as long as the table's index keys can hold (about 245 bytes): the
// deepest document that loads, nested one level at a time.
TEST_F(WhereTerms, ANodeWithTheLongestPathIsFoundBothWays) {
    ASSERT_EQ(QARN_ExecXql(h, "CREATE TABLE deep"), 1);
    int depth = 130;
    for (; depth > 100; --depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<a>";
        xml += "<v>1</v><w>2</w>";
        for (int i = 0; i < depth; ++i) xml += "</a>";
        if (QARN_ImportFromMemoryX(h, "deep", xml.c_str()) > 0) break;
        EXPECT_EQ(QARN_GetLastErrorNumber(h), 1041);
    }
    ASSERT_EQ(QARN_ExecSql(h, ("SELECT PATH FROM deep WHERE LEVEL = " + std::to_string(depth + 1)).c_str()), 1);
    ASSERT_NE(QARN_First(h), 0u);
    uint32_t length = 0;
    QARN_GetCharVal(h, 1, &length);
    EXPECT_GE(length, 240u);
    // Bound, the nodes come from the parent's, one by one: an alternative that long is refused.
    std::string path = "deep";
    for (int i = 0; i < depth - 1; ++i) path += "/a";
    for (const auto& [term, kept] : {std::pair{"$b/v/number() = 1", "2"}, std::pair{"$b/v/number() in (1, 3)", "2"},
                                     std::pair{"$b/v/number() > 1", ""}, std::pair{"$b/*/name() = 'w'", "2"}})
        EXPECT_EQ(Kept("for $b in " + path + "/a", "for $p in " + path + " for $b in $p/a", term, "$b/w/text()"), kept)
            << term;
}

}  // namespace
}  // namespace qarn::test
