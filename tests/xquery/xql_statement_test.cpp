// XQuery statements through the statement function: errors with their positions, CREATE and
// DROP TABLE with their catalog rows, LOAD of several files into an XML table and SAVE's bytes, locks taken
// once, and the tables a statement makes for itself gone after every end of it.
#include <gtest/gtest.h>

#include <string>

#include "instance/catalog_rows.h"
#include "parser/query_parser.h"
#include "xml/xml_fixture.h"

namespace qarn::test {
namespace {

class XqlStatement : public XmlFixture {
protected:
    // "ok", or the number and position the instance keeps for the host.
    std::string Run(const std::string& xql) {
        if (in_->ExecXql(xql.c_str()) == 1) return in_->ErrorNumber == 0 ? "ok" : "ok with an error";
        return "error " + std::to_string(in_->ErrorNumber) + " at " + std::to_string(in_->ErrorPosition);
    }

    // No table the last statement made for itself is left in either store.
    void ExpectNoStatementTables() {
        QueryParser* parser = in_->Work.Parser;
        ASSERT_NE(parser, nullptr);
        EXPECT_EQ(parser->StatementTableCount, 0u);
        for (int i = 0; i < kMaxStatementTables && parser->StatementTables[i][0] == '#'; ++i)
            EXPECT_EQ(FindTableByName(parser->StatementTables[i], 9), nullptr) << parser->StatementTables[i];
        EXPECT_EQ(in_->Work.TempTableList[0], nullptr);
    }

    static bool Listed(const std::string& name) {
        for (const std::string& listed : TableNames())
            if (listed == name) return true;
        return false;
    }
};

struct Case {
    const char* Xql;
    const char* Result;
};

TEST_F(XqlStatement, StatementsToErrors) {
    MakeTable("BOOKS");
    ASSERT_EQ(in_->ExecSql("CREATE TABLE plain (a INT)"), 1);
    const Case cases[] = {
        {"SELECT * FROM books", "error 255 at 0"},
        {"for $b in books return $b/title/", "error 276 at 7"},
        {"LOAD 'a.xml' INTO plain", "error 254 at 3"},
        {"INSERT '<a/>' INTO plain", "error 259 at 3"},
        {"CREATE TABLE books", "error 108 at 2"},
        {"CREATE TABLE 'a.b'", "error 29 at 2"},
        {"for $b in books/lib/book where $b/price > 10 return $b/title", "ok"},
        {"INSERT '<a/>' INTO books", "ok"},
        {"DELETE FROM books", "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.Xql), c.Result) << c.Xql;
        ExpectNoStatementTables();
    }
    in_->TransactionActive = 1;
    EXPECT_EQ(Run("CREATE TABLE more"), "error 25 at 0");
    EXPECT_EQ(Run("LOAD 'a.xml' INTO books"), "error 73 at 0");
    EXPECT_EQ(Run("for $b in document('x.xml')/a return $b"), "error 25 at 3");
    in_->TransactionActive = 0;
    in_->Close();
    EXPECT_EQ(in_->ExecXql("CREATE TABLE more"), 0);
    EXPECT_EQ(in_->ErrorNumber, 20);
}

TEST_F(XqlStatement, CreateAndDropWithCatalogRows) {
    ASSERT_EQ(Run("CREATE TABLE books"), "ok");
    ASSERT_EQ(Run("CREATE TABLE SHARED 'Shelf'"), "ok");
    for (const char* name : {"BOOKS", "SHELF"}) {
        const TableDescriptor* table = FindTableByName(name, 0);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_EQ(table->KindFlags, uint32_t{TABLE_KIND_XML | TABLE_KIND_PERSISTENT_XML}) << name;
        EXPECT_EQ(table->ColumnCount, 7u);
        EXPECT_EQ(table->Shared, std::string(name) == "SHELF" ? 1u : 0u);
        EXPECT_TRUE(Listed(name)) << name;
        EXPECT_EQ(ColumnRowsOf(table).size(), 7u) << name;
    }
    EXPECT_EQ(Run("CREATE TABLE books"), "error 108 at 2");
    EXPECT_EQ(Run("CREATE TABLE " + std::string(65, 'x').insert(0, "'").append("'")), "error 1000 at 2");
    EXPECT_EQ(Run("DROP TABLE books"), "ok");
    EXPECT_EQ(Run("DROP TABLE 'shelf'"), "ok");
    EXPECT_EQ(FindTableByName("BOOKS", 0), nullptr);
    EXPECT_FALSE(Listed("BOOKS"));
    EXPECT_FALSE(Listed("SHELF"));
    EXPECT_EQ(Run("DROP TABLE books"), "error 127 at 2");
}

// LOAD takes its files in one program; SAVE writes the table back as XML.
TEST_F(XqlStatement, LoadThenSave) {
    TableDescriptor* books = MakeTable("BOOKS");
    WriteWholeFile(File("a.xml"), "<a x=\"1\"><b>one</b></a>");
    WriteWholeFile(File("b.xml"), "<c>two</c>");
    ASSERT_EQ(Run("LOAD '" + File("a.xml") + "', '" + File("b.xml") + "' INTO books"), "ok");
    const std::string loaded = Rows(books);
    EXPECT_NE(loaded.find("one"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("two"), std::string::npos) << loaded;
    ASSERT_EQ(Run("SAVE books INTO '" + File("out.xml") + "'"), "ok");
    // The file named last loads first (the handler takes its operands from the top of the
    // stack), and its top element comes first.
    EXPECT_EQ(ReadWholeFile(File("out.xml")),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<c>two</c>\r\n<a x=\"1\">\r\n\t<b>one</b>\r\n</a>\r\n");
    EXPECT_EQ(Run("LOAD '" + File("none.xml") + "' INTO books"), "error 1001 at 0");
    EXPECT_EQ(Rows(books), loaded);
}

// A document's temporary table goes whether the statement fails in its parse, its build, its
// locks or its run (no such file), so the same statement runs again; names come from a counter, not from the token.
TEST_F(XqlStatement, DocumentStatementTwiceAndAfterAFailure) {
    const std::string document = "for $b in document('x.xml')/lib/book return $b";
    EXPECT_EQ(Run(document), "error 1001 at 0");
    ExpectNoStatementTables();
    EXPECT_EQ(Run(document), "error 1001 at 0");
    ExpectNoStatementTables();
    EXPECT_EQ(Run("for $b in document('x.xml')/lib/book where zz = 1 return $b"), "error 252 at 5");
    ExpectNoStatementTables();
    EXPECT_EQ(Run("for $b in document('x.xml')/lib/book let $n := count($b/a) return $n"), "error 1001 at 0");
    ExpectNoStatementTables();
    EXPECT_EQ(Run(document), "error 1001 at 0");
    ExpectNoStatementTables();
}

// Locks are taken once: another instance's update cursor refuses at once with 31, and the
// statement leaves no lock of its own behind.
TEST_F(XqlStatement, LockedTableRefusesAtOnce) {
    TableDescriptor* books = MakeTable("BOOKS");
    WriteWholeFile(File("a.xml"), "<a/>");
    Instance* other = NewInstance();
    ASSERT_EQ(other->ExecSql("SELECT * FROM books FOR UPDATE"), 1);
    in_->Settings.QueryTimeOut = 100000;
    EXPECT_EQ(Run("LOAD '" + File("a.xml") + "' INTO books"), "error 31 at 0");
    EXPECT_EQ(in_->Locks.LockList[0].Table, nullptr);
    other->CloseCursor();
    DeleteInstance(other);
    EXPECT_EQ(Run("LOAD '" + File("a.xml") + "' INTO books"), "ok");
    EXPECT_EQ(books->WriterOwner, 0u);
    EXPECT_EQ(books->ReaderCount, 0u);
    EXPECT_EQ(in_->Locks.LockList[0].Table, nullptr);
}

}  // namespace
}  // namespace qarn::test
