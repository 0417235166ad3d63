// FLWOR statements through ExecXql: builder errors, a table another instance has locked for
// writing (refused at once), and finished runs read through the cursor; after each statement
// another instance locks every table for writing and the same statement goes alike, so no
// lock, table or name of the statement is left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "instance/table_names.h"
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

}  // namespace
}  // namespace qarn
