// XQuery update statements end to end: a document imported into an XML table, one statement
// through ExecXql, the table exported again. Each form (children, node, into, before, after)
// and source (text, SQL and XML subselect, path, LET), the DELETE and REPLACE edge cases,
// SQL values of each kind, document inserts and DELETE FROM, with the POSITIONs the rows carry, the affected rows, the rules of node rows,
// and refusals that leave the export as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xml/xml_fixture.h"

namespace qarn::test {
namespace {

const char kLibrary[] =
    "<lib><book id=\"1\"><title>A</title><price>10</price></book>"
    "<book id=\"2\"><title>B</title><price>2.5</price></book>"
    "<book><title>C</title><price></price></book></lib>";
// A node bound in several tuples is edited by the last of them (the walk goes from the last
// tuple), so the second s carries what the path sources take.
const char kShelf[] = "<shelf><s><label>L1</label></s><s><label>L2</label><x n=\"1\">X1</x></s></shelf>";

// The elements in document order with their POSITIONs ("lib1 book1 title1 ...").
std::string Positions(const TableDescriptor* table) {
    std::string text;
    for (const std::string& line : NodeLines(table)) {
        const size_t name = line.find(' ') + 1;
        if (line[name] == '@') continue;
        const size_t open = line.find('[');
        if (!text.empty()) text += " ";
        text += line.substr(name, open - name) + line.substr(open + 1, line.find(']') - open - 1);
    }
    return text;
}

class XqueryUpdate : public XmlFixture {
protected:
    void SetUp() override {
        XmlFixture::SetUp();
        ASSERT_EQ(in_->ExecXql("CREATE TABLE shelf"), 1) << in_->ErrorNumber;
        ASSERT_GT(in_->ImportFromMemoryX("shelf", kShelf), 0) << in_->ErrorNumber;
        // SQL values of each kind, and a row of NULLs but one.
        in_->Settings.InputDateOrder = 2;
        std::strcpy(in_->Settings.OutputDateFormat, "YYYY-MM-DD");
        ASSERT_EQ(in_->ExecSql("CREATE TABLE t (a INT, s VARCHAR(10), d DOUBLE, b BOOLEAN, w DATE)"), 1)
            << in_->ErrorNumber;
        ASSERT_EQ(in_->ExecSql("INSERT INTO t VALUES (1, 'x', 2.5, TRUE, '2024-01-02')"), 1) << in_->ErrorNumber;
        ASSERT_EQ(in_->ExecSql("INSERT INTO t (a) VALUES (2)"), 1) << in_->ErrorNumber;
    }
    // A fresh books table holding the document.
    void Reload(const char* xml = kLibrary) {
        if (FindTableByName("BOOKS", 0) != nullptr) {
            ASSERT_EQ(in_->ExecXql("DROP TABLE books"), 1) << in_->ErrorNumber;
        }
        ASSERT_EQ(in_->ExecXql("CREATE TABLE books"), 1) << in_->ErrorNumber;
        ASSERT_GT(in_->ImportFromMemoryX("books", xml), 0) << in_->ErrorNumber;
    }
    std::string Export(const char* table = "books") {
        uint32_t length = 0;
        const char* text = in_->ExportToMemoryX(table, &length);
        return text != nullptr ? std::string(text, length) : "(none: " + std::to_string(in_->ErrorNumber) + ")";
    }
    // "ok" or the error number.
    std::string Exec(const std::string& xql) {
        const std::string result = in_->ExecXql(xql.c_str()) == 1 ? "ok" : "error " + std::to_string(in_->ErrorNumber);
        // Whatever the statement did, the keys are as the rows would give them.
        for (const char* name : {"BOOKS", "SHELF"}) {
            if (const TableDescriptor* table = FindTableByName(name, 0)) {
                EXPECT_EQ(NodeKeysBreak(table), "") << name;
            }
        }
        return result;
    }
    const TableDescriptor* Books() { return FindTableByName("BOOKS", 0); }
};

struct UpdateCase {
    const char* Xql;
    const char* Exported;
    const char* Positions;
    int32_t Affected;
    // RENAME keeps POSITIONs, and a document inserted numbers its top element from 1: both
    // leave numbers that are no ranks among the new siblings.
    bool RanksKept = true;
};

TEST_F(XqueryUpdate, UpdatesToExportedTextAndPositions) {
    const UpdateCase cases[] = {
        // DELETE.
        {"for $b in books/lib/book delete $b/price",
         "<lib><book id=\"1\"><title>A</title></book><book id=\"2\"><title>B</title></book><book><title>C</title></book></lib>",
         "lib1 book1 title1 book2 title1 book3 title1", 3},
        {"for $b in books/lib/book where $b/@id = 2 delete $b",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1", 1},
        {"for $b in books/lib/book delete $b/@id",
         "<lib><book><title>A</title><price>10</price></book><book><title>B</title><price>2.5</price></book>"
         "<book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 2},
        // RENAME: the subtree's PATHs follow, POSITIONs stay.
        {"for $b in books/lib/book where $b/@id = 2 rename $b to item",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><item id=\"2\"><title>B</title><price>2.5</price>"
         "</item><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 item2 title1 price1 book3 title1 price1", 1, false},
        {"for $b in books/lib/book rename $b/@id to 'key'",
         "<lib><book key=\"1\"><title>A</title><price>10</price></book><book key=\"2\"><title>B</title><price>2.5</price>"
         "</book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 2},
        // REPLACE of values: by the value's own kind; NULL from the statement empties.
        {"for $b in books/lib/book replace $b/price/text() with 7",
         "<lib><book id=\"1\"><title>A</title><price>7</price></book><book id=\"2\"><title>B</title><price>7</price>"
         "</book><book><title>C</title><price>7</price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 3},
        {"for $b in books/lib/book where $b/@id = 1 replace $b/price/text() with 2.5",
         "<lib><book id=\"1\"><title>A</title><price>2.500000</price></book><book id=\"2\"><title>B</title>"
         "<price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book replace $b/title/text() with NULL",
         "<lib><book id=\"1\"><title></title><price>10</price></book><book id=\"2\"><title></title><price>2.5</price></book>"
         "<book><title></title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 3},
        {"for $b in books/lib/book replace $b/title/name() with 'heading'",
         "<lib><book id=\"1\"><heading>A</heading><price>10</price></book><book id=\"2\"><heading>B</heading>"
         "<price>2.5</price></book><book><heading>C</heading><price></price></book></lib>",
         "lib1 book1 heading1 price1 book2 heading1 price1 book3 heading1 price1", 3},
        {"for $b in books/lib/book, $s in shelf/shelf/s replace $b/title/text() with $s/label/text()",
         "<lib><book id=\"1\"><title>L2</title><price>10</price></book><book id=\"2\"><title>L2</title>"
         "<price>2.5</price></book><book><title>L2</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 3},
        // Attributes.
        {"for $b in books/lib/book replace $b/@id with attribute('ref', 7)",
         "<lib><book ref=\"7\"><title>A</title><price>10</price></book><book ref=\"7\"><title>B</title><price>2.5</price>"
         "</book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 2},
        {"for $b in books/lib/book insert attribute('lang', 'en') into $b/title",
         "<lib><book id=\"1\"><title lang=\"en\">A</title><price>10</price></book><book id=\"2\"><title lang=\"en\">B"
         "</title><price>2.5</price></book><book><title lang=\"en\">C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1", 3},
        // Nodes of an XML text in each form; the last of two top elements is the source.
        {"for $b in books/lib/book where $b/@id = 1 replace $b/title with '<name>N</name>'",
         "<lib><book id=\"1\"><name>N</name><price>10</price></book><book id=\"2\"><title>B</title><price>2.5</price>"
         "</book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 name1 price1 book2 title1 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 2 replace $b/children() with '<x/><y>Y</y>'",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book id=\"2\"><y>Y</y></book>"
         "<book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 y1 book3 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 1 insert '<price>1</price>' into $b",
         "<lib><book id=\"1\"><title>A</title><price>10</price><price>1</price></book><book id=\"2\"><title>B</title>"
         "<price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 price2 book2 title1 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 2 insert '<book/>' before $b",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book></book><book id=\"2\"><title>B</title>"
         "<price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 book3 title1 price1 book4 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 1 insert '<title>T</title>' after $b/title",
         "<lib><book id=\"1\"><title>A</title><title>T</title><price>10</price></book><book id=\"2\"><title>B</title>"
         "<price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 title2 price1 book2 title1 price1 book3 title1 price1", 1},
        // Nodes of another table, at a path and in a LET variable.
        {"for $b in books/lib/book, $s in shelf/shelf/s where $b/@id = 1 insert $s/x into $b",
         "<lib><book id=\"1\"><title>A</title><price>10</price><x n=\"1\">X1</x></book><book id=\"2\"><title>B</title>"
         "<price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 x1 book2 title1 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book, $s in shelf/shelf/s where $b/@id = 2 replace $b/title with $s/label",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book id=\"2\"><label>L2</label><price>2.5</price>"
         "</book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 label1 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book let $l := shelf/shelf/s/label where $b/@id = 1 insert $l after $b/price",
         "<lib><book id=\"1\"><title>A</title><price>10</price><label>L1</label><label>L2</label></book>"
         "<book id=\"2\"><title>B</title><price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 label1 label2 book2 title1 price1 book3 title1 price1", 1},
        // A name the statement's own path brought in first, then given to a stored node by the
        // edit: it stays when the statement's names go.
        {"for $b in books/lib/book let $n := $b/note where $b/@id = 1 insert '<note>1</note>' into $b",
         "<lib><book id=\"1\"><title>A</title><price>10</price><note>1</note></book><book id=\"2\"><title>B</title>"
         "<price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 note1 book2 title1 price1 book3 title1 price1", 1},
        // Nodes of subselects: SQL rows as row elements (a column per child, NULLs left out),
        // the XML texts of an XQuery subselect; none from an empty result.
        {"for $b in books/lib/book where $b/@id = 1 replace $b with (select * from t)",
         "<lib><T><a>1</a><s>x</s><d>2.500000</d><b>true</b><w>2024-01-02</w></T><T><a>2</a></T><book id=\"2\">"
         "<title>B</title><price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 T1 a1 s1 d1 b1 w1 T2 a1 book1 title1 price1 book2 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 1 insert (select a from t) after $b/title",
         "<lib><book id=\"1\"><title>A</title><T><a>1</a></T><T><a>2</a></T><price>10</price></book><book id=\"2\">"
         "<title>B</title><price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 T1 a1 T2 a1 price1 book2 title1 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 1 replace $b/children() with (select * from t where a = 7)",
         "<lib><book id=\"1\"></book><book id=\"2\"><title>B</title><price>2.5</price></book><book><title>C</title>"
         "<price></price></book></lib>",
         "lib1 book1 book2 title1 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 2 replace $b/title with (for $s in shelf/shelf/s return $s/label)",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book id=\"2\"><label>L1</label><label>L2</label>"
         "<price>2.5</price></book><book><title>C</title><price></price></book></lib>",
         "lib1 book1 title1 price1 book2 label1 label2 price1 book3 title1 price1", 1},
        {"for $b in books/lib/book where $b/@id = 1 insert (for $s in shelf/shelf/s return $s) into $b",
         "<lib><book id=\"1\"><title>A</title><price>10</price><s><label>L1</label></s><s><label>L2</label>"
         "<x n=\"1\">X1</x></s></book><book id=\"2\"><title>B</title><price>2.5</price></book><book><title>C</title>"
         "<price></price></book></lib>",
         "lib1 book1 title1 price1 s1 label1 s2 label1 x1 book2 title1 price1 book3 title1 price1", 1},
        // Documents into a table, and DELETE FROM.
        {"insert (select a, s from t) into books",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book id=\"2\"><title>B</title><price>2.5</price>"
         "</book><book><title>C</title><price></price></book></lib><T><a>1</a><s>x</s></T><T><a>2</a></T>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1 T1 a1 s1 T2 a1", 0},
        {"insert (for $s in shelf/shelf/s return $s) into books",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book id=\"2\"><title>B</title><price>2.5</price>"
         "</book><book><title>C</title><price></price></book></lib><s><label>L1</label></s><s><label>L2</label>"
         "<x n=\"1\">X1</x></s>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1 s1 label1 s2 label1 x1", 0},
        {"insert '<lib><book/></lib>' into books",
         "<lib><book id=\"1\"><title>A</title><price>10</price></book><book id=\"2\"><title>B</title><price>2.5</price>"
         "</book><book><title>C</title><price></price></book></lib><lib><book></book></lib>",
         "lib1 book1 title1 price1 book2 title1 price1 book3 title1 price1 lib1 book1", 0, false},
        {"DELETE FROM books", "(none: 1028)", "", 17},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.Xql);
        Reload();
        EXPECT_EQ(Exec(c.Xql), "ok");
        EXPECT_EQ(Export(), c.Exported);
        EXPECT_EQ(Positions(Books()), c.Positions);
        EXPECT_EQ(in_->AffectedRows(), c.Affected);
        if (c.RanksKept) {
            EXPECT_EQ(NodeRuleBreak(Books()), "");
        }
        // The other table is the same as before, no table of the statement is left, and the
        // table has its flag back.
        EXPECT_EQ(Export("shelf"), kShelf);
        EXPECT_EQ(in_->Work.TempTableList[0], nullptr);
        if (Books() != nullptr) {
            EXPECT_NE(Books()->KindFlags & TABLE_KIND_PERSISTENT_XML, 0u);
        }
    }
}

// Deletions of many nodes number the siblings left once per parent and name; the deleted
// siblings of one parent may be apart, the parents may follow one another, and a target may
// hold others (they go first).
TEST_F(XqueryUpdate, ManyDeletionsNumberTheSiblingsLeft) {
    const char doc[] =
        "<r><lib><book id=\"1\"><t>A</t></book><cd/><book id=\"2\"/><book id=\"3\"><t>B</t><t>C</t><t>D</t></book>"
        "<cd/><book id=\"4\"/></lib><lib><book id=\"5\"/><book id=\"6\"/></lib></r>";
    const UpdateCase cases[] = {
        {"for $b in books/r/lib/book where $b/@id = 1 or $b/@id = 3 or $b/@id = 5 delete $b", "",
         "r1 lib1 cd1 book1 cd2 book2 lib2 book1", 3},
        {"for $b in books/r/lib/book where $b/@id >= 3 delete $b/t, $b", "", "r1 lib1 book1 t1 cd1 book2 cd2 lib2", 7},
        {"for $b in books/r/lib/book delete $b/t[2]", "", "r1 lib1 book1 t1 cd1 book2 book3 t1 t2 cd2 book4 lib2 book1 book2",
         1},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.Xql);
        Reload(doc);
        EXPECT_EQ(Exec(c.Xql), "ok");
        EXPECT_EQ(Positions(Books()), c.Positions);
        EXPECT_EQ(in_->AffectedRows(), c.Affected);
        EXPECT_EQ(NodeRuleBreak(Books()), "");
    }
}

TEST_F(XqueryUpdate, RefusalsLeaveTheExportAsItWas) {
    const struct {
        const char* Xql;
        const char* Result;
    } cases[] = {
        {"for $b in books/lib/book insert attribute('id', 5) into $b", "error 942"},
        {"for $b in books/lib/book rename $b/@id to 'k'", "ok"},
        {"for $b in books/lib/book replace $b/title with '<title>x'", "error 284"},
        {"for $b in books/lib/book insert '' into $b", "error 284"},
        {"for $b in books/lib/book insert '<note/>' into $b/@id", "error 565"},
        {"for $b in books/lib/book replace $b/@id with attribute('id', '<x')", "ok"},
        {"insert '<lib><book></lib>' into books", "error 1011"},
        {"insert (for $s in shelf/shelf/s return '<b>') into books", "error 814"},
        {"for $b in books/lib/book replace $b/title with (for $s in shelf/shelf/s return '<b>')", "error 814"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xql);
        Reload();
        const std::string before = Export();
        const std::string result = Exec(c.Xql);
        EXPECT_EQ(result, c.Result);
        if (result != "ok") {
            EXPECT_EQ(Export(), before);
        }
        EXPECT_EQ(NodeRuleBreak(Books()), "");
        // No node table of a subselect outlives the statement, and the table has its flag back.
        EXPECT_EQ(in_->Work.TempTableList[0], nullptr);
        EXPECT_NE(Books()->KindFlags & TABLE_KIND_PERSISTENT_XML, 0u);
    }
}

TEST_F(XqueryUpdate, ARollbackGivesTheDocumentBack) {
    for (const char* xql : {"for $s in shelf/shelf/s, $b in books/lib/book delete $b/title",
                            "for $b in books/lib/book replace $b with '<book><x/></book>'",
                            "for $b in books/lib/book insert attribute('k', 1) into $b",
                            "for $b in books/lib/book rename $b/@id to 'ref'",
                            "for $b in books/lib/book replace $b/price/text() with 'p'"}) {
        SCOPED_TRACE(xql);
        Reload();
        ASSERT_EQ(in_->BeginTransaction(), 1) << in_->ErrorNumber;
        EXPECT_EQ(Exec(xql), "ok");
        EXPECT_NE(Export(), kLibrary);
        ASSERT_EQ(in_->Rollback(), 1) << in_->ErrorNumber;
        EXPECT_EQ(Export(), kLibrary);
        EXPECT_EQ(NodeRuleBreak(Books()), "");
    }
}

TEST_F(XqueryUpdate, CrossProductsEditEachNodeOnce) {
    // Each book is bound in as many tuples as the shelf has s, never two in a row.
    Reload();
    EXPECT_EQ(Exec("for $s in shelf/shelf/s, $b in books/lib/book delete $b"), "ok");
    EXPECT_EQ(Export(), "<lib></lib>");
    EXPECT_EQ(in_->AffectedRows(), 3);
    Reload();
    EXPECT_EQ(Exec("for $s in shelf/shelf/s, $b in books/lib/book replace $b/title/text() with $s/label/text()"), "ok");
    EXPECT_EQ(in_->AffectedRows(), 3);
    EXPECT_EQ(NodeRuleBreak(Books()), "");
    Reload();
    EXPECT_EQ(Exec("for $s in shelf/shelf/s, $b in books/lib/book replace $b with '<book/>'"), "ok");
    EXPECT_EQ(Export(), "<lib><book></book><book></book><book></book></lib>");
    EXPECT_EQ(Positions(Books()), "lib1 book1 book2 book3");
    Reload();
    // Repeated renames to names of longer NameIds lengthen every PATH below the books, until
    // the rows must be rebuilt; the way back gives the document again.
    std::string name = "book";
    for (int i = 1; i <= 40; ++i) {
        const std::string next = "n" + std::to_string(i);
        EXPECT_EQ(Exec("for $s in shelf/shelf/s, $b in books/lib/" + name + " rename $b to '" + next + "'"), "ok");
        EXPECT_EQ(in_->AffectedRows(), 3);
        name = next;
    }
    EXPECT_EQ(Exec("for $b in books/lib/" + name + " rename $b to 'book'"), "ok");
    EXPECT_EQ(Export(), kLibrary);
    EXPECT_EQ(NodeRuleBreak(Books()), "");
}

}  // namespace
}  // namespace qarn::test
