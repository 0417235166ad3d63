// XML tables end to end, in the local and in the shared store: a document built through the
// node-row operations reads through QARN_ExecSql and the cursor in table order, the catalog
// describes the table, and the interpreter's token arrays show its names for one run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "instance/catalog.h"
#include "instance/instance_fixture.h"
#include "interp/interpreter.h"
#include "parser/opcode_table.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "util/error_list.h"
#include "xml/token_array.h"
#include "xml/xml_table.h"
#include "xml_example.h"
#include "instance/statement_context.h"

namespace qarn {
namespace {

using test::BuildXmlExample;
using test::kXmlExampleRows;

class XmlTableTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The suffix carries this process's id, so the platform objects this instance creates are
        // named apart from those of other processes running the tests.
        suffix_ = ".xt" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
    }
    void TearDown() override {
        // The instance is closed and deleted before the suffix is cleared, so its objects are
        // still named with the same suffix while they are taken down.
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    bool Shared() const { return GetParam(); }
    // An XML table as XQuery CREATE TABLE makes it: persistent, with its catalog rows.
    TableDescriptor* Create(const char* name, int persistent = 1) {
        int error = 0;
        TableDescriptor* table = CreateXmlTableByName(Shared(), name, 0, persistent, &error);
        EXPECT_NE(table, nullptr) << error;
        if (table != nullptr) {
            EXPECT_EQ(AddCatalogRows(in_, table), 1);
        }
        return table;
    }
    std::vector<test::CursorRow> Select(const char* sql) { return test::SelectXmlRows(in_, sql); }

    std::string suffix_;
    Instance* in_ = nullptr;
};

TEST_P(XmlTableTest, NodeRowsReadThroughTheSqlRoadInTableOrder) {
    // Each store is checked with both a temporary table and a persistent one, and each must read
    // back the same four example rows.
    for (int persistent : {0, 1}) {
        const char* name = persistent ? "DOC" : "TEMPDOC";
        TableDescriptor* table = Create(name, persistent);
        ASSERT_NE(table, nullptr);
        BuildXmlExample(in_, table);
        std::string sql = std::string("SELECT * FROM ") + name;
        EXPECT_EQ(Select(sql.c_str()), kXmlExampleRows) << name;
        ASSERT_EQ(in_->ExecSql(sql.c_str()), 1);
        const char* columns[] = {"LEVEL", "TOKEN", "POSITION", "PATH", "VALUE", "ATTRIB", "NODEID"};
        ASSERT_EQ(in_->GetColumnCount(), 7);
        // Column names are read from 1, so column c of the list is GetColumnName(c + 1).
        for (int c = 0; c < 7; ++c) EXPECT_STREQ(in_->GetColumnName(c + 1), columns[c]);
        in_->CloseCursor();
    }
    // Selections and orders work on node rows as on any rows.
    EXPECT_EQ(test::QueryColumn(in_, "SELECT NODEID FROM doc WHERE LEVEL = 1 ORDER BY NODEID"),
              (std::vector<int64_t>{1, 2}));
}

TEST_P(XmlTableTest, TheCatalogDescribesTheSevenColumns) {
    TableDescriptor* table = Create("DOC");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(in_->ExecSql("SELECT CCOUNT, XML, TSHARED FROM QSYS_TABLE_INFO WHERE TNAME = 'DOC'"), 1);
    ASSERT_NE(in_->First(), 0);
    EXPECT_EQ(in_->GetIntVal64(1), 7);
    EXPECT_EQ(in_->GetBoolVal(2), 1);
    EXPECT_EQ(in_->GetBoolVal(3), Shared() ? 1 : 0);
    in_->CloseCursor();
    std::string sql = "SELECT CTYPE, CINDEX FROM QSYS_COLUMN_INFO WHERE REFTID = " +
                      std::to_string(TableIdentity(table)) + " ORDER BY CID";
    // CTYPE and CINDEX are read per column in CID order; CINDEX is nonzero only at the second and
    // fourth columns, TOKEN and PATH.
    EXPECT_EQ(test::QueryColumn(in_, sql.c_str(), 1), (std::vector<int64_t>{3, 3, 3, 5, 5, 1, 3}));
    EXPECT_EQ(test::QueryColumn(in_, sql.c_str(), 2), (std::vector<int64_t>{0, 2, 0, 2, 0, 0, 0}));
}

// Takes blocks from the local heap until none of 64 KiB is left, the large ones first.
std::vector<void*> ExhaustLocalHeap() {
    std::vector<void*> blocks;
    for (size_t size : {size_t{1} << 20, size_t{1} << 16})
        while (void* block = LocalStoreAlloc(size)) blocks.push_back(block);
    return blocks;
}

TEST_P(XmlTableTest, TokenArraysShowEveryNameForOneRunAndCheckEachNameId) {
    Interpreter* interp = Interpreter::Create(ContextOf(in_));
    ASSERT_NE(interp, nullptr);
    TableDescriptor* empty = Create("EMPTY");
    TableDescriptor* doc = Create("DOC");
    ASSERT_NE(doc, nullptr);
    TokenArraySet& set = interp->Xml.TokenArrays;
    uint32_t failure = 0;
    // A table with no names gives no array, only ERR_TOKEN_ARRAY_EMPTY_TABLE.
    EXPECT_EQ(set.Get(empty, &failure), nullptr);
    EXPECT_EQ(failure, ERR_TOKEN_ARRAY_EMPTY_TABLE);
    BuildXmlExample(in_, doc);

    failure = 0;
    const TokenArray* names = set.Get(doc, &failure);
    ASSERT_NE(names, nullptr);
    // A second Get returns the same array, so the set keeps one array per table.
    EXPECT_EQ(set.Get(doc, &failure), names);
    ASSERT_EQ(names->Count, 2u);
    EXPECT_EQ(std::string(NodeName(names, 1, &failure)->Text), "a");
    EXPECT_EQ(NodeName(names, 2, &failure)->Length, 1u);
    EXPECT_EQ(failure, 0u);
    // NameIds start at 1 and stop at Count: 0, one past Count (3) and a value beyond 32 bits are
    // all refused.
    for (uint64_t missing : {uint64_t{0}, uint64_t{3}, uint64_t{1} << 32}) {
        failure = 0;
        EXPECT_EQ(NodeName(names, missing, &failure), nullptr) << missing;
        EXPECT_EQ(failure, ERR_NODE_NAME_MISSING);
    }
    failure = 0;
    EXPECT_EQ(NodeName(nullptr, 1, &failure), nullptr);
    EXPECT_EQ(failure, ERR_NODE_NAME_MISSING);

    // A statement's names grow the array; once they are dropped, their NameIds are holes.
    failure = 0;
    int error = 0;
    // The third name interned gets NameId 3, and the next Get returns an array that holds it,
    // while the array fetched before still reads its old names.
    ASSERT_EQ(InternNodeName(doc, "s", in_->Settings.XmlNodesIgnoreCase != 0, &error), 3u);
    const TokenArray* grown = set.Get(doc, &failure);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(NodeName(grown, 3, &failure)->Text), "s");
    EXPECT_EQ(std::string(NodeName(names, 2, &failure)->Text), "x");
    interp->Xml.TokenArrays.Forget(doc);
    DropNodeNameRows(doc);
    const TokenArray* holes = set.Get(doc, &failure);
    ASSERT_NE(holes, nullptr);
    // After the name rows are dropped and the cached array is forgotten, a fresh array still has
    // Count 3, but slot 3 is empty.
    EXPECT_EQ(holes->Count, 3u);
    EXPECT_EQ(NodeName(holes, 3, &failure), nullptr);
    EXPECT_EQ(failure, ERR_NODE_NAME_MISSING);

    // 32 tables' arrays at the most in one run; then the run clears them.
    uint32_t peak, held, before, after;
    std::vector<TableDescriptor*> tables;
    for (int i = 0; i < 32; ++i) {
        std::string name = "T" + std::to_string(i);
        int e = 0;
        TableDescriptor* t = CreateXmlTableByName(Shared(), name.c_str(), 0, 0, &e);
        ASSERT_NE(t, nullptr) << e;
        ASSERT_EQ(InternNodeName(t, "n", in_->Settings.XmlNodesIgnoreCase != 0, &e), 1u);
        tables.push_back(t);
    }
    failure = 0;
    // doc's array already holds one of the 32 places, so only tables 0 to 30 fit and table 31 gets
    // ERR_TOKEN_ARRAY_CACHE_FULL.
    for (int i = 0; i < 31; ++i) EXPECT_NE(set.Get(tables[i], &failure), nullptr) << i;
    EXPECT_EQ(set.Get(tables[31], &failure), nullptr);
    EXPECT_EQ(failure, ERR_TOKEN_ARRAY_CACHE_FULL);
    GetLocalStoreUsage(&peak, &held, &before);
    // A program that only ends is enough: after any run every cached array is gone and local usage
    // falls below what it was.
    const uintptr_t program[] = {0, HandlerWord(OP_END), 0};
    uint32_t runError = 0;
    RowSet* cursor = nullptr;
    EXPECT_EQ(interp->RunProgram(program, &runError, &cursor, nullptr, ContextOf(in_)), 1);
    for (TokenArray* entry : interp->Xml.TokenArrays.Arrays) EXPECT_EQ(entry, nullptr);
    GetLocalStoreUsage(&peak, &held, &after);
    EXPECT_LT(after, before);

    // Out of local memory: 7, and the cache as it was.
    doc->NameCounter = 100000;
    std::vector<void*> blocks = ExhaustLocalHeap();
    failure = 0;
    EXPECT_EQ(set.Get(doc, &failure), nullptr);
    EXPECT_EQ(failure, 7u);
    for (void* block : blocks) LocalStoreFree(block);
    // The failed Get leaves no entry in the cache, which the run had already emptied.
    for (TokenArray* entry : interp->Xml.TokenArrays.Arrays) EXPECT_EQ(entry, nullptr);
    doc->NameCounter = 3;
    Interpreter::Free(interp);
}

// The two instantiations run every test in the local store (false) and in the shared store (true),
// named Local and Shared.
INSTANTIATE_TEST_SUITE_P(Stores, XmlTableTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shared" : "Local";
                         });

}  // namespace
}  // namespace qarn
