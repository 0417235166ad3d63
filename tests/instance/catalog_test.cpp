// Tables by name and the system catalog: names unique across both stores, the catalog rows
// each table gets and loses, the guards on locked and catalog tables, and what other
// processes and a database file see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/catalog_rows.h"
#include "instance/instance_fixture.h"
#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "parser/token_record.h"
#include "platform/object_names.h"
#include "platform/process_id.h"
#include "storage/shared_region_header.h"
#include "storage/shared_store.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

using test::ColumnNamesOf;
using test::DeleteInstance;
using test::NewInstance;
using test::Rows;
using test::TableNames;

// One column as MakeTable copies it into a descriptor. The size is stored as given, so 0x80000000u
// for the GUID column in ATableGetsItsRows comes back from the catalog as 2147483648, not as a
// negative number.
struct ColumnSpec {
    const char* Name;
    int32_t TypeKeyword;
    uint32_t StorageClass;
    uint32_t Size;
};

// A table as CREATE TABLE leaves it: columns filled, kind set, catalog rows added.
TableDescriptor* MakeTable(Instance* in, int shared, const char* name, std::vector<ColumnSpec> columns,
                           int* error) {
    // Fails with nullptr and *error set when the name is taken or unusable; the tests below check
    // 108 and other nonzero codes.
    TableDescriptor* table = CreateTableByName(shared, name, 0, error);
    if (table == nullptr) return nullptr;
    // Columns go in at the index they have in the vector, so the vector must not be longer than
    // the descriptor's column arrays, and each name must fit its ColumnNames field for the strcpy.
    table->ColumnCount = static_cast<uint32_t>(columns.size());
    table->KindFlags = TABLE_KIND_SQL;
    for (uint32_t c = 0; c < columns.size(); ++c) {
        table->StorageClasses[c] = columns[c].StorageClass;
        table->TypeKeywords[c] = columns[c].TypeKeyword;
        table->DeclaredSizes[c] = columns[c].Size;
        std::strcpy(table->ColumnNames[c], columns[c].Name);
    }
    // Runs only after every column's storage class and size is in place, so it must follow the
    // loop.
    AssignFieldOffsets(table);
    // A failed catalog insert still returns the table, with the instance's error in *error, so
    // callers check error_ as well as the pointer.
    if (AddCatalogRows(in, table) == 0) *error = in->ErrorNumber;
    return table;
}

// INT then VARCHAR(10); ATableGetsItsRows expects CTYPE 3 and 5 and CSIZE 10 for these two.
const std::vector<ColumnSpec> kTwoColumns = {{"A", TK_INT, SC_INT64, 0}, {"B", TK_VARCHAR, SC_STRING, 10}};

// Children: "hold" keeps the database open until the parent's signal; "see" checks that
// shared table S and its catalog rows are there; "count" exits with the number of catalog
// table rows.
int ChildRole(const std::vector<std::string>& args) {
    // Any other first argument returns kNotThisRole, so an ordinary test run goes on.
    if (args.empty() || (args[0] != "hold" && args[0] != "see" && args[0] != "count")) return test::kNotThisRole;
    // Exit 90 flags a wrong argument count; each role needs a role, a suffix and a file.
    if (args.size() != 3) return 90;
    platform::SetObjectNameSuffix(args[1].c_str());
    // "-" opens with no file name; any other value is the database file to open.
    const char* file = args[2] == "-" ? nullptr : args[2].c_str();
    Instance* in = NewInstance();
    // An open failure exits with 80 plus the last digit of the error, so error 127 gives 87.
    if (in->OpenWithName(file) != 1) return 80 + in->ErrorNumber % 10;
    int result = 0;
    // Catalog reads and the hold happen between WaitForDatabase and ReleaseDatabase, and release
    // comes before waiting, so the parent is never blocked by a held child.
    WaitForDatabase();
    if (args[0] == "see") {
        // Looked up as "s" though created as "S": names are found whatever their case.
        TableDescriptor* s = FindTableByName("s", 0);
        // Exit codes 3, 4 and 5 tell which check failed: the table, the table row or its column
        // rows.
        if (s == nullptr || s->Shared != 1) result = 3;
        else if (TableNames() != std::vector<std::string>{"S"}) result = 4;
        else if (ColumnNamesOf(s) != std::vector<std::string>{"A", "B"}) result = 5;
    } else if (args[0] == "count") {
        // The row count becomes the exit code, which the file test reads as a number.
        result = static_cast<int>(Rows(kTableInfoName).size());
    }
    ReleaseDatabase();
    // The child stays attached until the parent signals, keeping shared objects alive.
    if (args[0] == "hold") test::WaitForParent();
    in->Close();
    DeleteInstance(in);
    return result;
}
// Evaluated at static initialisation, so a child process runs its role before any test.
const bool kRanAsChild = test::RunChildRoleIfAsked(ChildRole);


class Catalog : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        // The process id in the suffix keeps this run's named objects apart from other test
        // processes.
        suffix_ = ".cat" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = NewInstance();
        ASSERT_EQ(in_->Open(), 1);
    }
    void TearDown() override {
        in_->Close();
        DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    // The same suffix goes on file names, so parallel runs never share a database file.
    std::string File(const char* name) const {
        return (std::filesystem::path(::testing::TempDir()) / (name + suffix_)).string();
    }
    std::string suffix_;
    Instance* in_ = nullptr;
    int error_ = 0;
};

TEST_F(Catalog, AFreshDatabaseHasBothCatalogTablesAndNoRows) {
    // Found by a lower-case name while the constant is used for the other catalog table.
    TableDescriptor* tables = FindTableByName("qsys_table_info", 0);
    TableDescriptor* columns = FindTableByName(kColumnInfoName, 0);
    ASSERT_NE(tables, nullptr);
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(tables->Shared, 1u);
    EXPECT_EQ(tables->ColumnCount, 6u);
    EXPECT_EQ(columns->ColumnCount, 8u);
    // The record layout hosts and files rely on.
    EXPECT_EQ(tables->FieldOffsets[TI_TNAME], 80u);
    EXPECT_EQ(tables->FieldOffsets[TI_PROCESSID], 96u);
    EXPECT_EQ(columns->FieldOffsets[CI_PROCESSID], 120u);
    EXPECT_TRUE(Rows(kTableInfoName).empty());
    EXPECT_TRUE(Rows(kColumnInfoName).empty());
    // Even an empty database has claimed some shared memory for the catalog tables.
    EXPECT_GT(in_->GetSHMemoryUsed(), 0u);
}

TEST_F(Catalog, ATableGetsItsRows) {
    TableDescriptor* t = MakeTable(in_, 0, "t", kTwoColumns, &error_);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(error_, 0);
    // Names are stored upper-cased: "t" becomes "T".
    EXPECT_STREQ(t->Name, "T");
    TableDescriptor* catalog = FindTableByName(kTableInfoName, 0);
    std::vector<StoredRow*> rows = Rows(kTableInfoName);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(CatalogText(catalog, rows[0], TI_TNAME), "T");
    EXPECT_EQ(CatalogInt(catalog, rows[0], TI_CCOUNT), 2);
    EXPECT_FALSE(CatalogBool(rows[0], TI_XML));
    EXPECT_FALSE(CatalogBool(rows[0], TI_TSHARED));
    // A local table's row carries the creating process's id; the shared column row below carries
    // 0.
    EXPECT_EQ(CatalogInt(catalog, rows[0], TI_PROCESSID), static_cast<int64_t>(platform::CurrentProcessId()));

    TableDescriptor* columns = FindTableByName(kColumnInfoName, 0);
    std::vector<StoredRow*> columnRows = Rows(kColumnInfoName);
    ASSERT_EQ(columnRows.size(), 2u);
    EXPECT_EQ(CatalogInt(columns, columnRows[0], CI_CTYPE), 3);
    EXPECT_EQ(CatalogInt(columns, columnRows[1], CI_CTYPE), 5);
    EXPECT_EQ(CatalogInt(columns, columnRows[1], CI_CSIZE), 10);
    // Column rows point at their table through its TID.
    EXPECT_EQ(CatalogInt(columns, columnRows[0], CI_REFTID), CatalogInt(catalog, rows[0], TI_TID));

    TableDescriptor* g = MakeTable(in_, 1, "G", {{"ID", TK_GUID, SC_STRING, 0x80000000u}}, &error_);
    ASSERT_NE(g, nullptr);
    std::vector<StoredRow*> after = Rows(kColumnInfoName);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(CatalogInt(columns, after[2], CI_CTYPE), 10);
    EXPECT_EQ(CatalogInt(columns, after[2], CI_CSIZE), 2147483648LL);
    EXPECT_EQ(CatalogInt(columns, after[2], CI_PROCESSID), 0);
}

TEST_F(Catalog, NamesAreUniqueAcrossBothStoresWhateverTheirCase) {
    ASSERT_NE(MakeTable(in_, 1, "T", kTwoColumns, &error_), nullptr);
    // A name taken in the shared store is refused in the local one, in any case.
    EXPECT_EQ(CreateTableByName(0, "t", 0, &error_), nullptr);
    EXPECT_EQ(error_, 108);
    EXPECT_EQ(CreateTableByName(1, "T", 0, &error_), nullptr);
    EXPECT_EQ(error_, 108);
    // Both spellings reach the same descriptor.
    EXPECT_EQ(FindTableByName("t", 0), FindTableByName("T", 0));
}

TEST_F(Catalog, NamesThatCannotBeTablesAreRefused) {
    const std::string tooLong(65, 'X');
    // Each is refused: empty, with dots, 65 characters, and led by a control byte.
    for (const char* name : {"", "A.U0.1", tooLong.c_str(), "\x7f" "A"}) {
        error_ = 0;
        EXPECT_EQ(CreateTableByName(0, name, 0, &error_), nullptr) << name;
        EXPECT_NE(error_, 0) << name;
    }
    // A length that cuts the name is honoured; the copy never runs past its field.
    TableDescriptor* t = CreateTableByName(0, "ABCDEF", 3, &error_);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Name, "ABC");
}

TEST_F(Catalog, DroppingOneTableLeavesTheOthersRows) {
    TableDescriptor* a = MakeTable(in_, 0, "A", kTwoColumns, &error_);
    TableDescriptor* b = MakeTable(in_, 0, "B", {{"X", TK_INT, SC_INT64, 0}}, &error_);
    TableDescriptor* s = MakeTable(in_, 1, "S", kTwoColumns, &error_);
    ASSERT_TRUE(a && b && s);
    // The pending insert cache points at A, and the drop must clear it so no stale pointer
    // survives.
    in_->Pending.InsertTableCache = a;
    ASSERT_EQ(DropTableByName(in_, "a", 0, &error_), 1);
    EXPECT_EQ(in_->Pending.InsertTableCache, nullptr);
    EXPECT_EQ(FindTableByName("A", 0), nullptr);
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"B", "S"}));
    EXPECT_EQ(ColumnNamesOf(b), std::vector<std::string>{"X"});
    EXPECT_EQ(ColumnNamesOf(s), (std::vector<std::string>{"A", "B"}));
    // Three column rows remain: X for B and the two of S.
    EXPECT_EQ(Rows(kColumnInfoName).size(), 3u);
    // A second drop of the same name fails with 127, as for any missing table.
    EXPECT_EQ(DropTableByName(in_, "A", 0, &error_), 0);
    EXPECT_EQ(error_, 127);
}

TEST_F(Catalog, LockedAndCatalogTablesAreNotDropped) {
    TableDescriptor* t = MakeTable(in_, 0, "T", kTwoColumns, &error_);
    ASSERT_NE(t, nullptr);
    // The table sits in the lock list; a successful drop clears that entry.
    in_->Locks.LockList[0] = LockEntry{t, LOCKED_FOR_READ};
    t->ReaderCount = 1;
    // A reader or a writing owner each refuses the drop with 95.
    EXPECT_EQ(DropTableByName(in_, "T", 0, &error_), 0);
    EXPECT_EQ(error_, 95);
    t->ReaderCount = 0;
    t->WriterOwner = 7;
    EXPECT_EQ(DropTableByName(in_, "T", 0, &error_), 0);
    EXPECT_EQ(error_, 95);
    t->WriterOwner = 0;
    EXPECT_EQ(TableNames(), std::vector<std::string>{"T"});
    ASSERT_EQ(DropTableByName(in_, "T", 0, &error_), 1);
    EXPECT_EQ(in_->Locks.LockList[0].Table, nullptr);

    // Both catalog tables refuse drop with 95 and rename with 97 and stay in place.
    for (const char* name : {kTableInfoName, kColumnInfoName}) {
        EXPECT_EQ(DropTableByName(in_, name, 0, &error_), 0);
        EXPECT_EQ(error_, 95);
        EXPECT_EQ(RenameTableByName(in_, name, 0, "MINE", 0, &error_), 0);
        EXPECT_EQ(error_, 97);
        EXPECT_NE(FindTableByName(name, 0), nullptr);
    }
}

TEST_F(Catalog, RenameReplacesTheRowsAndRefusesTakenOrBadNames) {
    TableDescriptor* a = MakeTable(in_, 0, "A", kTwoColumns, &error_);
    ASSERT_NE(MakeTable(in_, 1, "C", kTwoColumns, &error_), nullptr);
    char idBefore[9];
    // The nine-byte id text must be the same after the rename.
    std::memcpy(idBefore, a->TableIdText, sizeof idBefore);
    ASSERT_EQ(RenameTableByName(in_, "a", 0, "b", 0, &error_), 1);
    EXPECT_EQ(FindTableByName("B", 0), a);
    EXPECT_EQ(FindTableByName("A", 0), nullptr);
    EXPECT_STREQ(a->TableIdText, idBefore);
    // The renamed table's row now comes after C's, since its rows are replaced.
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(ColumnNamesOf(a), (std::vector<std::string>{"A", "B"}));

    const std::string tooLong(200, 'N');
    // A name taken by C in another case gives 108, a missing table 127, a name too long or with
    // dots 29.
    struct Case { const char* from; const char* to; int error; } cases[] = {
        {"B", "c", 108}, {"NOPE", "D", 127}, {"B", tooLong.c_str(), 29}, {"B", "X.T.Y", 29},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenameTableByName(in_, c.from, 0, c.to, 0, &error_), 0) << c.to;
        EXPECT_EQ(error_, c.error) << c.to;
    }
    // After the failures the table keeps its name B.
    EXPECT_EQ(FindTableByName("B", 0), a);
    EXPECT_STREQ(a->Name, "B");
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"C", "B"}));
}

TEST_F(Catalog, DropAllTakesTheListedTablesOfOneKind) {
    ASSERT_NE(MakeTable(in_, 0, "L1", kTwoColumns, &error_), nullptr);
    ASSERT_NE(MakeTable(in_, 0, "L2", kTwoColumns, &error_), nullptr);
    TableDescriptor* s1 = MakeTable(in_, 1, "S1", kTwoColumns, &error_);
    ASSERT_NE(MakeTable(in_, 1, "S2", kTwoColumns, &error_), nullptr);
    // Only the local tables go; shared S1 and S2 stay.
    ASSERT_EQ(DropAllProcessTables(in_, &error_), 1);
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(FindTableByName("L1", 0), nullptr);

    // The walk runs from the last row: S2 goes, S1 is locked and stops it.
    s1->ReaderCount = 1;
    EXPECT_EQ(DropAllSharedTables(in_, &error_), 0);
    EXPECT_EQ(error_, 95);
    EXPECT_EQ(FindTableByName("S2", 0), nullptr);
    EXPECT_NE(FindTableByName("S1", 0), nullptr);
    s1->ReaderCount = 0;
    ASSERT_EQ(DropAllSharedTables(in_, &error_), 1);
    EXPECT_TRUE(TableNames().empty());
    EXPECT_TRUE(Rows(kColumnInfoName).empty());
    EXPECT_NE(FindTableByName(kTableInfoName, 0), nullptr);
}

TEST_F(Catalog, CloseTakesTheLocalRowsAndKeepsTheShared) {
    ASSERT_NE(MakeTable(in_, 0, "L", kTwoColumns, &error_), nullptr);
    ASSERT_NE(MakeTable(in_, 1, "S", kTwoColumns, &error_), nullptr);
    // A second process keeps the page-file region alive across this process's close.
    test::ChildProcess keeper;
    ASSERT_TRUE(keeper.Start({"hold", suffix_, "-"}));
    // Waits until two processes are attached before this one closes.
    ASSERT_TRUE(test::WaitForAttachCount(2));
    in_->Close();
    ASSERT_EQ(in_->Open(), 1);
    // Reopening shows local tables are gone and shared ones kept.
    EXPECT_EQ(FindTableByName("L", 0), nullptr);
    EXPECT_NE(FindTableByName("S", 0), nullptr);
    EXPECT_EQ(TableNames(), std::vector<std::string>{"S"});
    keeper.Signal();
    EXPECT_EQ(keeper.Wait(), 0);
}

TEST_F(Catalog, AnotherProcessSeesASharedTableAndItsRows) {
    ASSERT_NE(MakeTable(in_, 1, "S", kTwoColumns, &error_), nullptr);
    // Exit 0 means the child passed all three of its checks.
    EXPECT_EQ(test::RunChild({"see", suffix_, "-"}), 0);
}

TEST_F(Catalog, ADatabaseFileKeepsSharedTablesAndTheirRows) {
    // Closed first so it can reopen on a database file.
    in_->Close();
    std::string file = File("qarn-catalog");
    // Removes a leftover file so the test starts from an empty database.
    std::filesystem::remove(file);
    ASSERT_EQ(in_->OpenWithName(file.c_str()), 1);
    ASSERT_NE(MakeTable(in_, 1, "S", kTwoColumns, &error_), nullptr);
    ASSERT_NE(MakeTable(in_, 0, "L", kTwoColumns, &error_), nullptr);
    in_->Close();
    EXPECT_EQ(test::RunChild({"see", suffix_, file}), 0);
    // One table row remains in the file: S, as the local L was taken at close.
    EXPECT_EQ(test::RunChild({"count", suffix_, file}), 1);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace qarn
