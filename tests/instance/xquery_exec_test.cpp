// FLWOR statements through ExecXql: builder errors, a table another instance has locked for
// writing (refused at once), and finished runs read through the cursor; after each statement
// another instance locks every table for writing and the same statement goes alike, so no
// lock, table or name of the statement is left behind. Update statements: the forms the
// builder refuses, each leaving the documents as they were, and the forms that build, which
// leave nothing behind however their run ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "parser/query_parser.h"
#include "platform/object_names.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

class XqueryExecTest : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".xq" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = test::NewInstance();
        b_ = test::NewInstance();
        ASSERT_EQ(a_->Open(), 1);
        ASSERT_EQ(a_->ExecXql("CREATE TABLE books"), 1) << a_->ErrorNumber;
        ASSERT_EQ(a_->ExecXql("CREATE TABLE shelf"), 1) << a_->ErrorNumber;
    }
    void TearDown() override {
        a_->Close();
        test::DeleteInstance(b_);
        test::DeleteInstance(a_);
        platform::SetObjectNameSuffix(nullptr);
    }

    int32_t Error(Instance* in, const std::string& xql) {
        int32_t ok = in->ExecXql(xql.c_str());
        return ok ? 0 : in->ErrorNumber;
    }

    // Another instance takes each table for writing and gives it back.
    void ExpectEveryTableFree() {
        for (const char* sql : {"SELECT * FROM books FOR UPDATE", "SELECT * FROM shelf FOR UPDATE"}) {
            EXPECT_EQ(b_->ExecSql(sql), 1) << sql << " " << b_->ErrorNumber;
            b_->CloseCursor();
        }
    }

    std::string suffix_;
    Instance* a_ = nullptr;
    Instance* b_ = nullptr;
};

TEST_F(XqueryExecTest, BuilderErrorsLeaveNothingBehind) {
    std::string alternatives = "for $b in books/lib/(n1";
    for (int i = 2; i <= 17; ++i) alternatives += "|n" + std::to_string(i);
    alternatives += ") return $b";
    std::string items = "for $b in books/lib/book return 1";
    for (int i = 1; i < 256; ++i) items += ", 1";
    const struct {
        std::string Xql;
        int32_t Error;
    } cases[] = {
        {alternatives, 544},
        {"for $b in books/lib/book[@id = 1 or @id = 2] return $b", 540},
        {items, 550},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Error(a_, c.Xql), c.Error) << c.Xql;
        ExpectEveryTableFree();
        EXPECT_EQ(Error(a_, c.Xql), c.Error) << c.Xql;
        // The names the statement gave its persistent table went with it.
        TableDescriptor* books = FindTableByName("BOOKS", 5);
        ASSERT_NE(books, nullptr);
        EXPECT_EQ(LookupNodeName(books, "lib"), 0u) << c.Xql;
    }
}

TEST_F(XqueryExecTest, AWriteLockedTableIsRefusedAtOnce) {
    ASSERT_EQ(b_->ExecSql("SELECT * FROM shelf FOR UPDATE"), 1) << b_->ErrorNumber;
    const char* xql = "for $b in books/lib/book, $s in shelf/row return $b/title";
    EXPECT_EQ(Error(a_, xql), 31);
    b_->CloseCursor();
    // Books was not left locked by the refused statement.
    ExpectEveryTableFree();
    ASSERT_EQ(b_->ExecSql("SELECT * FROM shelf FOR UPDATE"), 1);
    EXPECT_EQ(Error(a_, xql), 31);
    b_->CloseCursor();
}

TEST_F(XqueryExecTest, FinishedRunsGiveRowsAndLeaveNoLockOrNameBehind) {
    ASSERT_GT(a_->ImportFromMemoryX("books", "<lib><book><title>A</title><price>5</price></book>"
                                             "<book><title>B</title><price>12</price></book></lib>"),
              0)
        << a_->ErrorNumber;
    const struct {
        const char* Xql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"for $b in books/lib/book return $b/title", {"<title>A</title>", "<title>B</title>"}},
        {"for $b in books/lib/book where $b/price > 10 return $b/title", {"<title>B</title>"}},
        // A name no stored node has is the statement's own and goes with it.
        {"for $b in books/lib/book where $b/isbn = 3 return $b/title", {}},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(a_->ExecXql(c.Xql), 1) << c.Xql << " " << a_->ErrorNumber;
            EXPECT_EQ(test::CursorTexts(a_), c.Rows) << c.Xql;
            ExpectEveryTableFree();
            TableDescriptor* books = FindTableByName("BOOKS", 5);
            ASSERT_NE(books, nullptr);
            EXPECT_EQ(LookupNodeName(books, "isbn"), 0u) << c.Xql;
            EXPECT_NE(LookupNodeName(books, "price"), 0u) << c.Xql;
        }
    }
}

// The SQL table a FLWOR statement reads as XML is locked and listed for its cursor; the XML
// tables the statement made of it go at its end, so none of them is ever listed.
TEST_F(XqueryExecTest, TheLockListHoldsTheSqlTablesItReadsNotTheStatementsOwn) {
    ASSERT_EQ(a_->ExecSql("CREATE TABLE t (x INT)"), 1);
    ASSERT_EQ(a_->ExecSql("INSERT INTO t VALUES (1)"), 1);
    TableDescriptor* t = FindTableByName("T", 1);
    ASSERT_NE(t, nullptr);
    for (const char* xql : {"for $x in t return $x/x/text()", "for $x in (SELECT * FROM t) return $x/x/text()"}) {
        ASSERT_EQ(a_->ExecXql(xql), 1) << xql << " " << a_->ErrorNumber;
        std::vector<TableDescriptor*> listed;
        for (const LockEntry& entry : a_->Locks.LockList)
            if (entry.Table != nullptr) listed.push_back(entry.Table);
        EXPECT_EQ(listed, std::vector<TableDescriptor*>{t}) << xql;
        EXPECT_EQ(t->ReaderCount, 1u) << xql;
        ASSERT_EQ(a_->CloseCursor(), 1);
        EXPECT_EQ(t->ReaderCount, 0u) << xql;
    }
}

// The tables a statement makes for itself go when its run ends, while its cursor keeps the
// locks of the tables it read until the next statement: a dropped table leaves that list, or
// the next statement would give a lock back to freed memory.
TEST_F(XqueryExecTest, TablesTheRunDropsLeaveTheLocksTheCursorKeeps) {
    ASSERT_GT(a_->ImportFromMemoryX("books", "<lib><book><title>A</title></book><book><title>B</title></book></lib>"), 0)
        << a_->ErrorNumber;
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("xqlocks" + suffix_);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "lib.xml").string();
    std::ofstream(file, std::ios::binary) << "<lib><book><title>C</title></book></lib>";
    const struct {
        std::string Xql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"for $t in (for $b in books/lib/book return $b/title) return $t/text()", {"A", "B"}},
        {"for $b in document('" + file + "')/lib/book return $b/title/text()", {"C"}},
    };
    TableDescriptor* books = FindTableByName("BOOKS", 5);
    TableDescriptor* shelf = FindTableByName("SHELF", 5);
    for (const auto& c : cases) {
        ASSERT_EQ(a_->ExecXql(c.Xql.c_str()), 1) << c.Xql << " " << a_->ErrorNumber;
        for (const LockEntry& entry : a_->Locks.LockList)
            EXPECT_TRUE(entry.Table == nullptr || entry.Table == books || entry.Table == shelf) << c.Xql;
        EXPECT_EQ(test::CursorTexts(a_), c.Rows) << c.Xql;
    }
    std::filesystem::remove_all(dir);
}

constexpr const char* kBooks =
    "<lib><book id=\"1\"><title>A</title><price>10</price></book>"
    "<book id=\"2\"><title>B</title><price>20</price></book></lib>";

// The update statements run over two documents and an SQL table.
class XqueryUpdateExecTest : public XqueryExecTest {
protected:
    void SetUp() override {
        XqueryExecTest::SetUp();
        ASSERT_GT(a_->ImportFromMemoryX("books", kBooks), 0) << a_->ErrorNumber;
        ASSERT_GT(a_->ImportFromMemoryX("shelf", "<row><label>x</label></row>"), 0);
        ASSERT_EQ(a_->ExecSql("CREATE TABLE t (a INT, s VARCHAR(10))"), 1) << a_->ErrorNumber;
        books_ = Export("books");
    }

    std::string Export(const char* table) {
        uint32_t length = 0;
        const char* text = a_->ExportToMemoryX(table, &length);
        return text != nullptr ? std::string(text, length) : std::string("no export");
    }

    int32_t Error(const std::string& xql) { return XqueryExecTest::Error(a_, xql); }

    // The SQL table too, beside the documents.
    void ExpectEveryTableFree(const std::string& xql) {
        ExpectEveryTableFree();
        EXPECT_EQ(b_->ExecSql("SELECT * FROM t FOR UPDATE"), 1) << xql << " " << b_->ErrorNumber;
        b_->CloseCursor();
    }
    using XqueryExecTest::ExpectEveryTableFree;

    // The statement's own tables are named by a counter: none of the names after the one taken
    // before the statement may name a table once it has ended.
    static uint32_t NextTableNumber() {
        char name[kStatementTableName];
        QueryParser::NextStatementTableName(name);
        return static_cast<uint32_t>(std::stoul(std::string(name + 1, 8), nullptr, 16));
    }
    void ExpectNoStatementTableAfter(uint32_t number, const std::string& xql) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (uint32_t n = number + 1; n <= number + 16; ++n) {
            char name[10] = "#";
            for (int i = 8, v = static_cast<int>(n); i >= 1; --i, v >>= 4) name[i] = kHex[v & 15];
            EXPECT_EQ(FindTableByName(name, 9), nullptr) << xql << ": " << name;
        }
    }

    // A failed statement leaves the documents, the locks, the tables and the names as they were,
    // and fails alike when it runs again.
    void ExpectRefusedCleanly(const std::string& xql, int32_t error) {
        const uint32_t before = NextTableNumber();
        EXPECT_EQ(Error(xql), error) << xql;
        ExpectNoStatementTableAfter(before, xql);
        ExpectEveryTableFree(xql);
        EXPECT_EQ(Error(xql), error) << xql;
        EXPECT_EQ(Export("books"), books_) << xql;
        TableDescriptor* books = FindTableByName("BOOKS", 5);
        ASSERT_NE(books, nullptr);
        EXPECT_EQ(LookupNodeName(books, "nosuchname"), 0u) << xql;
    }

    std::string books_;
};

TEST_F(XqueryUpdateExecTest, RefusedFormsLeaveNothingBehind) {
    const struct {
        const char* Xql;
        int32_t Error;
    } cases[] = {
        // Targets.
        {"for $b in books/lib/book let $l := books/lib/book delete $l", 560},
        {"for $b in books/lib/book let $l := books/lib/book rename $l to 'x'", 561},
        {"for $b in books/lib/book let $l := books/lib/book replace $l with '<x/>'", 562},
        {"for $b in books/lib/book let $l := books/lib/book replace $l/nosuchname/text() with 'x'", 562},
        {"for $b in books/lib/book let $l := books/lib/book insert '<x/>' into $l", 564},
        {"for $b in books/lib/book insert attribute('a', 'x') into $b/@id", 565},
        // REPLACE values.
        {"for $b in books/lib/book replace $b/title/position() with 1", 554},
        {"for $b in books/lib/book replace $b/title/node() with 1", 555},
        {"for $b in books/lib/book replace $b/title/text() with $b/nosuchname/text() * 2", 529},
        // REPLACE and INSERT sources.
        {"for $b in books/lib/book replace $b/title with 5", 556},
        {"for $b in books/lib/book replace $b/title with attribute('id', 'x')", 557},
        {"for $b in books/lib/book replace $b/@id with '<x/>'", 558},
        {"for $b in books/lib/book replace $b/@id with (select * from t)", 558},
        {"for $b in books/lib/book, $s in shelf/row replace $b/@id with $s/label", 558},
        {"for $b in books/lib/book, $c in books/lib/book replace $b/title with $c/title", 559},
        {"for $b in books/lib/book let $n := count(shelf/row) replace $b/title with $n", 563},
        {"for $b in books/lib/book let $l := shelf/row replace $b/title with $l/label", 250},
        {"for $b in books/lib/book, $c in books/lib/book insert $c/title into $b", 566},
        {"for $b in books/lib/book let $n := count(shelf/row) insert $n into $b", 567},
        {"for $b in books/lib/book insert 5 into $b", 568},
        // The node table is made, then the target's node filter fails: the table goes with
        // the statement.
        {"for $b in books/lib/book replace $b/title[@id = 1 or @nosuchname = 2] with (select * from t)", 540},
    };
    for (const auto& c : cases) ExpectRefusedCleanly(c.Xql, c.Error);
    // A DELETE takes at most 32 targets.
    std::string targets = "for $b in books/lib/book delete $b";
    for (int k = 0; k < 32; ++k) targets += ", $b/title";
    ExpectRefusedCleanly(targets, 930);
}

// Each form that builds runs as far as the handlers in this build go; however it ends, its node
// table, its locks and its names go with it.
TEST_F(XqueryUpdateExecTest, BuiltUpdatesLeaveNothingBehindWhateverTheirRunGives) {
    for (const char* xql : {
             "insert '<lib><book id=\"3\"/></lib>' into books",
             "insert (select a, s from t) into books",
             "for $b in books/lib/book where $b/@nosuchname = 1 delete $b",
             "for $b in books/lib/book rename $b/nosuchname to 'heading'",
             "for $b in books/lib/book replace $b/price/number() with $b/price/number() * 2",
             "for $b in books/lib/book replace $b/nosuchname/text() with NULL",
             "for $b in books/lib/book replace $b/@id with attribute('id', 7)",
             "for $b in books/lib/book replace $b/nosuchname/children() with '<i>x</i>'",
             "for $b in books/lib/book replace $b with (select * from t)",
             "for $b in books/lib/book, $s in shelf/row replace $b/title with $s/label",
             "for $b in books/lib/book insert (select a from t) after $b/title",
             "for $b in books/lib/book let $l := shelf/row/label insert $l into $b",
             "for $b in books/lib/book insert attribute('lang', 'en') into $b/nosuchname",
         }) {
        const uint32_t before = NextTableNumber();
        const int32_t error = Error(xql);
        EXPECT_TRUE(error == 0 || error == 99) << xql << ": " << error;
        ExpectNoStatementTableAfter(before, xql);
        ExpectEveryTableFree(xql);
        TableDescriptor* books = FindTableByName("BOOKS", 5);
        ASSERT_NE(books, nullptr);
        EXPECT_EQ(LookupNodeName(books, "nosuchname"), 0u) << xql;
    }
}

TEST_F(XqueryUpdateExecTest, NodeTablesAreNotMadeInsideATransaction) {
    ASSERT_EQ(a_->BeginTransaction(), 1) << a_->ErrorNumber;
    const uint32_t before = NextTableNumber();
    EXPECT_EQ(Error("for $b in books/lib/book replace $b with (select * from t)"), 25);
    ExpectNoStatementTableAfter(before, "replace in a transaction");
    EXPECT_EQ(Export("books"), books_);
}

}  // namespace
}  // namespace qarn
