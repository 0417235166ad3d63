// XML tables in transactions, in the local and the shared store: the node-row changes that
// the update statements make (a delete, rows linked after a given row, a row replaced in
// place, the keys cleared and rebuilt, the whole table emptied) are undone by a rollback
// with the document in its order, its names and its keys, and kept by a commit; an SQL
// statement that changes an XML table in a transaction, and the XQuery update statements,
// roll back in order too.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "instance/transactions.h"
#include "platform/object_names.h"
#include "storage/chain_links.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "xml/node_rows_text.h"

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
    const uint32_t fresh = InternNodeName(table_, "fresh", in_->Settings.XmlNodesIgnoreCase != 0, &error);
    ASSERT_NE(fresh, 0u);
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Export(), original_);
    EXPECT_EQ(LookupNodeName(table_, "book"), book);
    EXPECT_EQ(LookupNodeName(table_, "fresh"), 0u);
    EXPECT_GT(InternNodeName(table_, "fresh", in_->Settings.XmlNodesIgnoreCase != 0, &error), fresh);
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
    for (const char* xql : updates) {
        ASSERT_EQ(in_->ExecXql(xql), 1) << xql << " " << in_->ErrorNumber;
        EXPECT_EQ(test::NodeKeysBreak(table_), "") << xql;
    }
    const std::string edited = Export();
    EXPECT_NE(edited, original_);
    ASSERT_EQ(in_->Rollback(), 1);
    EXPECT_EQ(Export(), original_);
    EXPECT_EQ(Titles(), titles_);
    EXPECT_EQ(test::NodeKeysBreak(table_), "");

    // Committed, the same statements leave what they left inside the transaction.
    ASSERT_EQ(in_->BeginTransaction(), 1);
    for (const char* xql : updates) ASSERT_EQ(in_->ExecXql(xql), 1) << xql << " " << in_->ErrorNumber;
    ASSERT_EQ(in_->Commit(), 1);
    EXPECT_EQ(Export(), edited);
}

// One update statement over many books leaves what the same update leaves made one book a
// statement, from the last book to the first: the same rows in the same order, the same reads
// through the PATH keys (and through an index of VALUE the table was given), in the transaction
// and after its end. Every book's price, title or book itself is one node of a long TOKEN and
// PATH chain, and the books are children of one parent. The document has every name the edits
// bring; the node ids of new nodes differ where each statement reads the XML text anew.
TEST_P(XmlRollbackTest, ManyNodesEditedInOneStatementAsOneAtATime) {
    constexpr int kBooks = 300;
    constexpr int kFirstEdited = 261;
    std::string document = "<lib><shelf><name/><note/></shelf>";
    for (int id = 1; id <= kBooks; ++id)
        document += "<book id=\"" + std::to_string(id) + "\"><title>T" + std::to_string(id) + "</title><price>" +
                    std::to_string(10 + id % 50) + "</price></book>";
    document += "</lib>";
    const auto fill = [&](const std::string& table, bool valueIndex) {
        in_->ExecXql(("DROP TABLE " + table).c_str());
        ASSERT_EQ(in_->ExecXql(((GetParam() ? "CREATE TABLE SHARED " : "CREATE TABLE ") + table).c_str()), 1)
            << in_->ErrorNumber;
        ASSERT_GT(in_->ImportFromMemoryX(table.c_str(), document.c_str()), 0) << in_->ErrorNumber;
        if (valueIndex) {
            ASSERT_EQ(in_->ExecSql(("CREATE INDEX ON " + table + " (value)").c_str()), 1) << in_->ErrorNumber;
        }
    };
    const auto view = [&](const std::string& table, bool nodeIds) {
        Rows all;
        EXPECT_EQ(in_->ExecSql(("SELECT level, token, position, path, value, nodeid FROM " + table).c_str()), 1)
            << in_->ErrorNumber;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
            uint32_t pathLength = 0, valueLength = 0;
            const char* path = in_->GetCharVal(4, &pathLength);
            const char* value = in_->GetCharVal(5, &valueLength);
            all.push_back(std::to_string(in_->GetIntVal64(1)) + " " + std::to_string(in_->GetIntVal64(2)) + " " +
                          std::to_string(in_->GetIntVal64(3)) + " " + std::string(path, pathLength) + " " +
                          (value != nullptr ? std::string(value, valueLength) : "~") +
                          (nodeIds ? " " + std::to_string(in_->GetIntVal64(6)) : ""));
        }
        in_->CloseCursor();
        for (const char* step : {"price", "title", "name", "note"}) {
            all.push_back(step);
            EXPECT_EQ(in_->ExecXql(("for $b in " + table + "/lib/book return $b/" + step).c_str()), 1) << in_->ErrorNumber;
            for (const std::string& text : test::CursorTexts(in_)) all.push_back(text);
        }
        // From the table's root the steps go through the PATH and TOKEN keys, whose chains hold
        // a node of every book: a node left reaching a replaced row shows here.
        for (const char* steps : {"/lib/book/price/text()", "/lib/book/title", "//price/text()", "//title", "//name", "//note"}) {
            all.push_back(steps);
            EXPECT_EQ(in_->ExecXql(("for $n in " + table + steps + " return $n").c_str()), 1) << in_->ErrorNumber;
            for (const std::string& text : test::CursorTexts(in_)) all.push_back(text);
        }
        // And the keys are what a rebuild from the rows gives.
        std::string upper = table;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        all.push_back("keys " + test::NodeKeysBreak(FindTableByName(upper.c_str(), static_cast<uint32_t>(upper.size()))));
        all.push_back("value 7");
        for (int64_t id : test::QueryColumn(in_, ("SELECT nodeid FROM " + table + " WHERE value = '7'").c_str(), 1))
            all.push_back(std::to_string(id));
        in_->CloseCursor();
        return all;
    };
    enum End { kNone, kCommit, kRollback };
    const struct {
        const char* update;  // after "for $b in <table>/lib/book where <which>"
        bool valueIndex;
        bool nodeIds;
    } cases[] = {
        {"replace $b/price/text() with 7", false, true},
        {"replace $b/price/text() with 7", true, true},
        {"replace $b/title with '<name>N</name>'", false, false},
        {"replace $b with '<book><title>R</title></book>'", false, false},
        {"insert '<note>x</note>' before $b", false, false},
    };
    const auto statement = [](const std::string& table, const std::string& which, const char* update) {
        return "for $b in " + table + "/lib/book where " + which + " " + update;
    };
    for (const auto& c : cases) {
        for (End end : {kNone, kCommit, kRollback}) {
            SCOPED_TRACE(std::string(c.update) + (c.valueIndex ? ", VALUE indexed" : "") +
                         (end == kCommit ? ", committed" : end == kRollback ? ", rolled back" : ""));
            fill("w1", c.valueIndex);
            fill("w2", c.valueIndex);
            const Rows original = view("w1", c.nodeIds);
            if (end != kNone) {
                ASSERT_EQ(in_->BeginTransaction(), 1);
            }
            const uint64_t outOfStep = ChainLinksOutOfStep();
            ASSERT_EQ(in_->ExecXql(statement("w1", "$b/@id >= " + std::to_string(kFirstEdited), c.update).c_str()), 1)
                << in_->ErrorNumber;
            EXPECT_EQ(in_->AffectedRows(), kBooks - kFirstEdited + 1);
            EXPECT_EQ(ChainLinksOutOfStep(), outOfStep);
            // The index of VALUE finds the new values (and the id of book 7), whichever way the
            // edits were made.
            const auto sevens = [&](const char* table) {
                const size_t found =
                    test::QueryColumn(in_, ("SELECT nodeid FROM " + std::string(table) + " WHERE value = '7'").c_str()).size();
                in_->CloseCursor();
                return found;
            };
            const size_t editedSevens = kBooks - kFirstEdited + 2;
            if (c.valueIndex) {
                EXPECT_EQ(sevens("w1"), editedSevens);
            }
            for (int id = kBooks; id >= kFirstEdited; --id)
                ASSERT_EQ(in_->ExecXql(statement("w2", "$b/@id = " + std::to_string(id), c.update).c_str()), 1)
                    << in_->ErrorNumber;
            const Rows edited = view("w1", c.nodeIds);
            EXPECT_NE(edited, original);
            EXPECT_EQ(edited, view("w2", c.nodeIds));
            if (end != kNone) {
                ASSERT_EQ(end == kCommit ? in_->Commit() : in_->Rollback(), 1);
            }
            EXPECT_EQ(view("w1", c.nodeIds), end == kRollback ? original : edited);
            EXPECT_EQ(view("w2", c.nodeIds), end == kRollback ? original : edited);
            if (c.valueIndex) {
                EXPECT_EQ(sevens("w2"), end == kRollback ? 1u : editedSevens);
            }
        }
    }
    in_->ExecXql("DROP TABLE w1");
    in_->ExecXql("DROP TABLE w2");
}

INSTANTIATE_TEST_SUITE_P(Stores, XmlRollbackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
