// XML tables in transactions, in the local and the shared store: the node-row changes that
// the update statements make (a delete, rows linked after a given row, a row replaced in
// place, the keys cleared and rebuilt, the whole table emptied) are undone by a rollback
// with the document in its order, its names and its keys, and kept by a commit; an SQL
// statement that changes an XML table in a transaction, and the XQuery update statements,
// roll back in order too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "instance/transactions.h"
#include "platform/object_names.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

using Rows = std::vector<std::string>;

const char kDocument[] = "<lib><book id=\"1\"><title>A</title><price>5</price></book>"
                         "<book id=\"2\"><title>B</title></book><book><title>C</title></book></lib>";

const Rows kEdited = {"", "<title>B1</title><title>B2</title>", "<title>C</title>"};

class XmlRollbackTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".xr" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        ASSERT_EQ(in_->ExecXql(GetParam() ? "CREATE TABLE SHARED books" : "CREATE TABLE books"), 1) << in_->ErrorNumber;
        ASSERT_GT(in_->ImportFromMemoryX("books", kDocument), 0) << in_->ErrorNumber;
        table_ = FindTableByName("BOOKS", 5);
        ASSERT_NE(table_, nullptr);
        original_ = Export();
        ASSERT_FALSE(original_.empty());
        titles_ = Titles();
        ASSERT_EQ(titles_, (Rows{"<title>A</title>", "<title>B</title>", "<title>C</title>"}));
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    std::string Export() {
        uint32_t length = 0;
        const char* text = in_->ExportToMemoryX("books", &length);
        return text != nullptr ? std::string(text, length) : "error " + std::to_string(in_->ErrorNumber);
    }
    // Through the PATH keys of the table.
    Rows Titles() {
        if (in_->ExecXql("for $b in books/lib/book return $b/title") != 1) return {"error " + std::to_string(in_->ErrorNumber)};
        return test::CursorTexts(in_);
    }
    // Opens a transaction that holds the table for writing, and keeps its copy as a changing
    // statement does before it runs.
    void BeginChange(const Rows& titles) {
        ASSERT_EQ(in_->BeginTransaction(), 1);
        ASSERT_EQ(Titles(), titles);
        ASSERT_TRUE(KeepDocumentImages(in_)) << in_->ErrorNumber;
    }
    // The node row with this VALUE, or null.
    StoredRow* NodeWithValue(const char* value) {
        for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) {
            uint32_t length = 0;
            const char* text = NodeValue(row, &length);
            if (NodeLevel(row) != 0 && text != nullptr && std::string(text, length) == value) return row;
        }
        return nullptr;
    }
    StoredRow* CopyWithValue(const StoredRow* row, const char* value) {
        NodeRecord record{};
        uint32_t pathLength = 0;
        const char* path = NodePath(row, &pathLength);
        record.SetLevel(NodeLevel(row));
        record.SetToken(NodeToken(row));
        record.SetPosition(NodePosition(row));
        record.SetPath(path, pathLength);
        record.SetValue(value, static_cast<uint32_t>(std::strlen(value)));
        record.SetAttribute(NodeIsAttribute(row));
        record.SetNodeId(NodeId(row));
        int error = 0;
        StoredRow* copy = BuildNodeRow(table_, record, &error);
        EXPECT_NE(copy, nullptr) << error;
        return copy;
    }
    // What an update statement does: keys off, rows deleted, linked and replaced where they
    // stand, keys back.
    void EditNodes() {
        ClearIndexKeys(table_);
        StoredRow* a = NodeWithValue("A");
        StoredRow* b = NodeWithValue("B");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        DeleteRow(table_, in_->TransactionActive != 0, a);
        InsertRowAfter(table_, b, CopyWithValue(b, "B2"));
        ReplaceRow(table_, b, CopyWithValue(b, "B1"));
        int error = 0;
        ASSERT_TRUE(ReindexNodeRows(table_, &error)) << error;
        ASSERT_EQ(Titles(), kEdited);
    }

    std::string suffix_;
    Instance* in_ = nullptr;
    TableDescriptor* table_ = nullptr;
    std::string original_;
    Rows titles_;
};

TEST_P(XmlRollbackTest, ARollbackLeavesTheDocumentAsItWasInItsOrder) {
    BeginChange(titles_);
    EditNodes();
    const std::string edited = Export();
    EXPECT_NE(edited, original_);
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Export(), original_);
    EXPECT_EQ(Titles(), titles_);

    // A commit keeps the changes, and a later rollback goes back to them.
    BeginChange(titles_);
    EditNodes();
    ASSERT_EQ(in_->Commit(), 1);
    EXPECT_EQ(Export(), edited);
    BeginChange(kEdited);
    DeleteRow(table_, in_->TransactionActive != 0, NodeWithValue("C"));
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Export(), edited);
    EXPECT_EQ(Titles(), kEdited);
}

TEST_P(XmlRollbackTest, AnEmptiedTableComesBackWithItsNames) {
    const uint32_t book = LookupNodeName(table_, "book");
    ASSERT_NE(book, 0u);
    BeginChange(titles_);
    DeleteAllRows(table_, in_->TransactionActive != 0);
    EXPECT_EQ(FirstRow(table_), nullptr);
    EXPECT_EQ(LookupNodeName(table_, "book"), 0u);
    // Names given out meanwhile are never given out again.
    int error = 0;
    const uint32_t fresh = InternNodeName(table_, "fresh", in_->XmlNodesIgnoreCase != 0, &error);
    ASSERT_NE(fresh, 0u);
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Export(), original_);
    EXPECT_EQ(LookupNodeName(table_, "book"), book);
    EXPECT_EQ(LookupNodeName(table_, "fresh"), 0u);
    EXPECT_GT(InternNodeName(table_, "fresh", in_->XmlNodesIgnoreCase != 0, &error), fresh);
    EXPECT_EQ(Titles(), titles_);
}

TEST_P(XmlRollbackTest, AnSqlChangeOfAnXmlTableRollsBackInOrder) {
    ASSERT_EQ(in_->BeginTransaction(), 1);
    ASSERT_EQ(in_->ExecSql("DELETE FROM books WHERE level = 3"), 1) << in_->ErrorNumber;
    EXPECT_EQ(Titles(), (Rows{"", "", ""}));
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Export(), original_);
    EXPECT_EQ(Titles(), titles_);
}

TEST_P(XmlRollbackTest, UpdateStatementsInATransactionRollBackInOrder) {
    const char* updates[] = {
        "for $b in books/lib/book where $b/@id = 1 delete $b",
        "for $b in books/lib/book rename $b/title to heading",
        "for $b in books/lib/book replace $b/heading/text() with 7",
        "for $b in books/lib/book where $b/@id = 2 insert '<book><title>N</title></book>' before $b",
        "for $b in books/lib/book insert '<price>1</price>' into $b",
    };
    ASSERT_EQ(in_->BeginTransaction(), 1);
    for (const char* xql : updates) ASSERT_EQ(in_->ExecXql(xql), 1) << xql << " " << in_->ErrorNumber;
    const std::string edited = Export();
    EXPECT_NE(edited, original_);
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Export(), original_);
    EXPECT_EQ(Titles(), titles_);

    // Committed, the same statements leave what they left inside the transaction.
    ASSERT_EQ(in_->BeginTransaction(), 1);
    for (const char* xql : updates) ASSERT_EQ(in_->ExecXql(xql), 1) << xql << " " << in_->ErrorNumber;
    ASSERT_EQ(in_->Commit(), 1);
    EXPECT_EQ(Export(), edited);
}

INSTANTIATE_TEST_SUITE_P(Stores, XmlRollbackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
