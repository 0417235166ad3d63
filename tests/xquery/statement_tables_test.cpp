// The statement housekeeping opcodes on hand-built programs, in the local and the shared
// store: temporary tables listed for the statement's end (once each, up to the list's limit),
// a table dropped by the program and no longer listed, and the statement-scoped names of a
// persistent XML table taken away while its permanent names stay.
#include <gtest/gtest.h>

#include <string>

#include "instance/table_names.h"
#include "interp/interp_fixture.h"
#include "parser/opcodes.h"
#include "storage/table_access.h"
#include "xquery/xml_node_fixture.h"

namespace qarn {
namespace {

using namespace test;

class StatementTablesTest : public StoreTest {
protected:
    uint32_t Listed() const {
        uint32_t n = 0;
        while (n < static_cast<uint32_t>(kTempTableEntries) && instance_->Work.TempTableList[n] != nullptr) ++n;
        return n;
    }
    uint32_t RunTables(uintptr_t opcode, std::initializer_list<TableDescriptor*> tables) {
        Program p(0);
        for (TableDescriptor* t : tables) p.PushWord(reinterpret_cast<uintptr_t>(t)).Op(opcode);
        p.Op(OP_END);
        uint32_t error = 0;
        RowSet* set = Run(p, &error);
        if (set != nullptr) FreeRowSet(set);
        return error;
    }
};

TEST_P(StatementTablesTest, TemporaryTablesAreListedOnceAndDroppedTablesLeaveTheList) {
    TableDescriptor* a = NewXmlTable(Shared(), "TMPA");
    TableDescriptor* b = NewXmlTable(Shared(), "TMPB");
    TableDescriptor* c = NewXmlTable(Shared(), "TMPC");
    ASSERT_EQ(RunTables(OP_REGISTER_TEMP_TABLE, {a, b, a, c}), 0u);
    ASSERT_EQ(Listed(), 3u);
    EXPECT_EQ(instance_->Work.TempTableList[0], a);

    // The dropped table goes from the store and from the list, the others keep their order,
    // so the statement's end never drops it a second time.
    ASSERT_EQ(RunTables(OP_DROP_TABLE, {b}), 0u);
    EXPECT_EQ(FindTableByName("TMPB", 4), nullptr);
    ASSERT_EQ(Listed(), 2u);
    EXPECT_EQ(instance_->Work.TempTableList[0], a);
    EXPECT_EQ(instance_->Work.TempTableList[1], c);
    DropXqlTables(instance_.get());
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(FindTableByName("TMPA", 4), nullptr);
    EXPECT_EQ(FindTableByName("TMPC", 4), nullptr);

    // An unlisted table is dropped all the same.
    TableDescriptor* d = NewXmlTable(Shared(), "TMPD");
    ASSERT_EQ(RunTables(OP_DROP_TABLE, {d}), 0u);
    EXPECT_EQ(FindTableByName("TMPD", 4), nullptr);
}

TEST_P(StatementTablesTest, AFullListFailsTheRun) {
    std::vector<TableDescriptor*> tables;
    for (int i = 0; i < kTempTableEntries; ++i)
        tables.push_back(NewXmlTable(Shared(), ("T" + std::to_string(i)).c_str()));
    Program p(0);
    for (int i = 0; i < kTempTableEntries - 1; ++i)
        p.PushWord(reinterpret_cast<uintptr_t>(tables[i])).Op(OP_REGISTER_TEMP_TABLE);
    p.Op(OP_END);
    uint32_t error = 0;
    if (RowSet* set = Run(p, &error)) FreeRowSet(set);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(RunTables(OP_REGISTER_TEMP_TABLE, {tables.back()}), 861u);
    EXPECT_EQ(Listed(), static_cast<uint32_t>(kTempTableEntries - 1));
    DropXqlTables(instance_.get());
    DropTableByDescriptor(tables.back());
}

TEST_P(StatementTablesTest, ARunOfNoInstanceListsNoTable) {
    TableDescriptor* a = NewXmlTable(Shared(), "TMPA");
    Program p(0);
    p.PushWord(reinterpret_cast<uintptr_t>(a)).Op(OP_REGISTER_TEMP_TABLE).Op(OP_END);
    std::vector<uintptr_t> words = p.Terminated();
    RowSet* cursor = nullptr;
    uint32_t error = 0;
    interp_->RunProgram(words.data(), &error, &cursor, nullptr, DetachedContext());
    if (cursor != nullptr) FreeRowSet(cursor);
    EXPECT_EQ(error, static_cast<uint32_t>(ERR_INTERPRETER_OPERAND));
    EXPECT_EQ(Listed(), 0u);
    DropTableByDescriptor(a);
}

TEST_P(StatementTablesTest, StatementNamesGoAndStoredNamesStay) {
    XmlFixtureTable doc = MakeXmlDocument(instance_.get(), Shared(), "LIB", {{1, "lib"}, {2, "book"}});
    ASSERT_NE(doc.Table, nullptr);
    int error = 0;
    doc.Table->KindFlags |= TABLE_KIND_PERSISTENT_XML;
    const uint32_t title = InternNodeName(doc.Table, "title", instance_->Settings.XmlNodesIgnoreCase != 0, &error);
    const uint32_t price = InternNodeName(doc.Table, "price", instance_->Settings.XmlNodesIgnoreCase != 0, &error);
    ASSERT_NE(title, 0u);
    ASSERT_NE(price, 0u);
    // A name a statement's node gets is stored for good.
    doc.Table->KindFlags &= ~uint32_t{TABLE_KIND_PERSISTENT_XML};
    ASSERT_EQ(InternNodeName(doc.Table, "price", instance_->Settings.XmlNodesIgnoreCase != 0, &error), price);
    doc.Table->KindFlags |= TABLE_KIND_PERSISTENT_XML;
    const uint32_t before = doc.Table->Committed.Count;

    ASSERT_EQ(RunTables(OP_DROP_NAME_KEYS, {doc.Table}), 0u);
    EXPECT_EQ(LookupNodeName(doc.Table, "title"), 0u);
    EXPECT_EQ(LookupNodeName(doc.Table, "price"), price);
    EXPECT_EQ(LookupNodeName(doc.Table, "lib"), doc.Ids["lib"]);
    EXPECT_EQ(LookupNodeName(doc.Table, "book"), doc.Ids["book"]);
    EXPECT_EQ(doc.Table->Committed.Count, before - 1);
    // Nothing is left to drop a second time.
    ASSERT_EQ(RunTables(OP_DROP_NAME_KEYS, {doc.Table}), 0u);
    EXPECT_EQ(doc.Table->Committed.Count, before - 1);
    // A dropped name comes back under a new number.
    EXPECT_GT(InternNodeName(doc.Table, "title", instance_->Settings.XmlNodesIgnoreCase != 0, &error), price);
}

INSTANTIATE_TEST_SUITE_P(Stores, StatementTablesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
