// The node tables the builder makes for node updates: the XmlTable schema with both XML kind
// flags in either store, no catalog rows, and the refusals (inside a transaction, a name over
// 64 bytes, a name in use) that make no table.
#include <gtest/gtest.h>

#include <string>

#include "builder/code_builder.h"
#include "builder/xquery/node_table_schema.h"
#include "child_process.h"
#include "instance/instance.h"
#include "instance/instance_fixture.h"
#include "instance/statement_context.h"
#include "instance/statement_cycle.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/node_rows.h"
#include "storage/table_model.h"

namespace qarn {
namespace {

// Each test opens a fresh instance whose object names carry a per-process suffix, and builds node
// tables through the code builder InstanceCodeBuilder returns for that instance.
class NodeTableSchema : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the suffix gives test processes running at the same time different
        // object names.
        suffix_ = ".nts" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        builder_ = InstanceCodeBuilder(in_);
        ASSERT_NE(builder_, nullptr);
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        // The suffix is cleared only after the instance is deleted, so later tests get unsuffixed
        // names.
        platform::SetObjectNameSuffix(nullptr);
    }
    // Counts QSYS_TABLE_INFO rows by walking the cursor to its end, then closes it before the next
    // statement; the counts before and after show that node tables add no catalog rows.
    int64_t CatalogRows() {
        EXPECT_EQ(in_->ExecSql("SELECT * FROM QSYS_TABLE_INFO"), 1);
        int64_t rows = 0;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) ++rows;
        in_->CloseCursor();
        return rows;
    }

    std::string suffix_;
    Instance* in_ = nullptr;
    CodeBuilder* builder_ = nullptr;
};

TEST_F(NodeTableSchema, MakesXmlTablesOfBothKindsWithoutCatalogRows) {
    const int64_t catalog = CatalogRows();
    // One pass per store: shared 0 and shared 1, each under its own name so both tables exist at
    // once.
    for (int32_t shared : {0, 1}) {
        const std::string name = shared ? "NODES_SHARED" : "nodes_local";
        TableDescriptor* table = CreateXmlNodeTableSchema(*builder_, name.c_str(), static_cast<int32_t>(name.size()),
                                                          shared);
        ASSERT_NE(table, nullptr) << builder_->ErrorNumber;
        EXPECT_EQ(builder_->ErrorNumber, 0);
        EXPECT_EQ(table->ColumnCount, kXmlColumnCount);
        EXPECT_EQ(table->KindFlags, uint32_t{TABLE_KIND_XML | TABLE_KIND_PERSISTENT_XML});
        EXPECT_EQ(table->Shared, static_cast<uint32_t>(shared));
        EXPECT_TRUE(ColumnSetHas(table->MultiSet, XML_TOKEN));
        EXPECT_TRUE(ColumnSetHas(table->MultiSet, XML_PATH));
        // NODEID is expected at byte 112 of the row layout the schema builds.
        EXPECT_EQ(table->FieldOffsets[XML_NODEID], 112u);
        EXPECT_EQ(FindTableByName(name.c_str(), static_cast<uint32_t>(name.size())), table);
        EXPECT_GT(std::string(table->TableIdText).size(), 0u);
        EXPECT_LE(std::string(table->TableIdText).size(), 8u);
        // A second table of the name is refused.
        EXPECT_EQ(CreateXmlNodeTableSchema(*builder_, name.c_str(), static_cast<int32_t>(name.size()), shared),
                  nullptr);
        // The refused duplicate sets 108, even though the first call left ErrorNumber at 0.
        EXPECT_EQ(builder_->ErrorNumber, 108);
    }
    EXPECT_EQ(CatalogRows(), catalog);
}

TEST_F(NodeTableSchema, RefusalsMakeNoTable) {
    // A 64-byte name is the longest accepted, and 65 is refused with 1000.
    const std::string longest(64, 'N'), tooLong(65, 'L');
    EXPECT_EQ(CreateXmlNodeTableSchema(*builder_, tooLong.c_str(), 65, 0), nullptr);
    EXPECT_EQ(builder_->ErrorNumber, 1000);
    // Looking up the first 64 bytes shows that no table was made under a shortened name.
    EXPECT_EQ(FindTableByName(tooLong.c_str(), 64), nullptr);
    EXPECT_NE(CreateXmlNodeTableSchema(*builder_, longest.c_str(), 64, 0), nullptr);

    // The builder knows the transaction from the context its statement brings.
    ASSERT_EQ(in_->BeginTransaction(), 1);
    builder_->Context = ContextOf(in_);
    EXPECT_EQ(CreateXmlNodeTableSchema(*builder_, "INTX", 4, 0), nullptr);
    EXPECT_EQ(builder_->ErrorNumber, 25);
    EXPECT_EQ(FindTableByName("INTX", 4), nullptr);
    ASSERT_EQ(in_->Rollback(), 1);
    // After Rollback the context is taken again, and the same name INTX now succeeds, so the
    // refusal with 25 left no table behind.
    builder_->Context = ContextOf(in_);
    EXPECT_NE(CreateXmlNodeTableSchema(*builder_, "INTX", 4, 0), nullptr);
}

}  // namespace
}  // namespace qarn
