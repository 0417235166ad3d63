// Shared tables in a database file: their rows, keys and counters outlive the region across
// close and reopen, and the file is one format on both builds. For the second, this program
// writes or reads a fixed data set in the file that QARN_CROSS_BUILD_FILE names, as
// QARN_CROSS_BUILD_ROLE ("write" or "read") says; tests/storage/cross_build_file.sh runs one
// build's writer against the other's reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "storage/table_fixture.h"
#include "xml/xml_table.h"
#include "xml_example.h"

namespace qarn {
namespace {

using test::PartRow;
using test::PartsTable;

constexpr uint32_t kRegionSize = 4u << 20;
constexpr int64_t kRows = 40;

// The data set, as the rows stand after it was written: deletes, rebuilding updates that move
// rows to the end, in-place updates that keep them, NULLs, binaries with zero bytes.
PartRow Written(int64_t id) {
    PartRow row;
    row.Id = id;
    if (id % 11 != 0) row.Name = "part-" + std::to_string(id % 9);
    row.Price = static_cast<double>(id) / 2;
    row.Flag = id % 3 == 0;
    row.Data = std::string("\0bin", 4) + std::to_string(id * 1000003);
    row.Seq = static_cast<uint64_t>(id);
    return row;
}

std::string NewName(int64_t id) { return "renamed part " + std::to_string(id); }

std::vector<PartRow> ExpectedRows() {
    std::vector<PartRow> rows;
    for (int64_t id = 1; id <= kRows; ++id) {
        if (id % 7 != 0 && id % 5 != 0) rows.push_back(Written(id));
    }
    for (int64_t id = 5; id <= kRows; id += 5) {
        if (id % 7 == 0) continue;
        PartRow row = Written(id);
        row.Name = NewName(id);
        rows.push_back(row);
    }
    for (PartRow& row : rows) {
        if (row.Id % 4 == 0) row.Price += 100;
    }
    return rows;
}

void WriteDataSet(Instance* instance) {
    int error = 0;
    std::unique_ptr<PartsTable> parts(PartsTable::Create(instance, "CROSS_PARTS", true, &error));
    ASSERT_NE(parts, nullptr) << error;
    std::unique_ptr<PartsTable> empty(PartsTable::Create(instance, "CROSS_EMPTY", true, &error));
    ASSERT_NE(empty, nullptr) << error;
    for (int64_t id = 1; id <= kRows; ++id) {
        PartRow row = Written(id);
        row.Seq = 0;  // the counter gives 1, 2, 3, ...
        ASSERT_NE(parts->Insert(row, &error), nullptr) << id << " " << error;
    }
    for (int64_t id = 7; id <= kRows; id += 7) parts->Delete(parts->ById(id));
    for (int64_t id = 5; id <= kRows; id += 5) {
        if (id % 7 == 0) continue;
        ASSERT_NE(parts->Update(parts->ById(id), {.Name = std::optional<std::string>(NewName(id))}, &error), nullptr);
    }
    for (int64_t id = 4; id <= kRows; id += 4) {
        if (id % 7 == 0) continue;
        ASSERT_NE(parts->Update(parts->ById(id), {.Price = Written(id).Price + 100}, &error), nullptr);
    }
    EXPECT_EQ(SharedCommitTable(parts->Table()), 1);
    // An XML document: node rows and name rows at their offsets, and the name map.
    TableDescriptor* doc = CreateXmlTableByName(1, "CROSS_DOC", 0, 1, &error);
    ASSERT_NE(doc, nullptr) << error;
    test::BuildXmlExample(instance, doc);
    EXPECT_EQ(SharedCommitTable(doc), 1);
}

void CheckDataSet(Instance* instance) {
    TableDescriptor* table = SharedFindTable("CROSS_PARTS");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(SharedFindTable("CROSS_EMPTY"), nullptr);
    EXPECT_EQ(SharedFindTable("CROSS_EMPTY")->Committed.Count, 0u);
    PartsTable parts = PartsTable::Attach(instance, table);
    std::vector<PartRow> expected = ExpectedRows();
    EXPECT_EQ(parts.WalkRows(), expected);
    EXPECT_EQ(table->Committed.Count, expected.size());
    EXPECT_EQ(GetTableCounter(table), static_cast<uint32_t>(kRows));
    char id[9];
    FormatTableIdText(SharedStoreSpace().LinkOf(table), id);
    EXPECT_STREQ(table->TableIdText, id);
    parts.ExpectKeysMatchRows();
    EXPECT_EQ(parts.IdsByName("part-1"), (std::vector<int64_t>{1, 19, 37}));
    EXPECT_EQ(parts.ById(14), nullptr);

    TableDescriptor* doc = SharedFindTable("CROSS_DOC");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->KindFlags, uint32_t{TABLE_KIND_XML | TABLE_KIND_PERSISTENT_XML});
    EXPECT_EQ(doc->NameCounter, 2u);
    EXPECT_EQ(GetTableCounter(doc), 2u);
    EXPECT_EQ(SharedLookupNodeName(doc, "a"), 1u);
    EXPECT_EQ(SharedLookupNodeName(doc, "x"), 2u);
    std::vector<int64_t> levels;
    for (StoredRow* row = SharedFirstRow(doc); row != nullptr; row = SharedNextRow(doc, row))
        levels.push_back(NodeLevel(row));
    EXPECT_EQ(levels, (std::vector<int64_t>{0, 0, 1, 1}));
    const KeyProbe probe{0, 0, "1.@2", 4};
    uint32_t count = 0;
    int error = 0;
    StoredRow** keyed = LookupIndexRows(doc, XML_PATH, probe, &count, &error);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(keyed[0], SharedLastRow(doc));
    LocalStoreFree(keyed);
}

// The XML document of the data set as QARN_ExecSql and the cursor read it from the file.
void SelectDocument(const std::string& path) {
    Instance* in = static_cast<Instance*>(std::malloc(sizeof(Instance)));
    in->Construct();
    in->SetMaxSHMemory(kRegionSize);
    ASSERT_EQ(in->OpenWithName(path.c_str()), 1) << in->ErrorNumber;
    EXPECT_EQ(test::SelectXmlRows(in, "SELECT * FROM cross_doc"), test::kXmlExampleRows);
    in->Close();
    in->Destroy();
    std::free(in);
}

std::string ObjectSuffix() { return ".st" + std::to_string(test::ProcessId()); }

// Opens the region on a file with the shared tables installed, and the local store beside it.
int OpenFile(const std::string& path) {
    int error = 0;
    if (InitLocalStore(0, &error) == 0) return error;
    InstallSharedTableStore();
    return OpenSharedStore(path.c_str(), kRegionSize, &error) == 1 ? 0 : error;
}

void CloseFile() {
    CloseSharedStore();
    ReleaseLocalStore();
}

class SharedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ObjectSuffix();
        platform::SetObjectNameSuffix(suffix_.c_str());
        directory_ = std::filesystem::path(::testing::TempDir()) / ("qarn-tables" + suffix_);
        std::filesystem::create_directories(directory_);
        instance_.reset(new Instance);
        instance_->Construct();
    }
    void TearDown() override {
        if (SharedStoreIsOpen()) CloseFile();
        SetSharedRegionContent({});
        std::filesystem::remove_all(directory_);
        platform::SetObjectNameSuffix(nullptr);
    }

    std::string suffix_;
    std::filesystem::path directory_;
    std::unique_ptr<Instance> instance_;
};

TEST_F(SharedFileTest, TablesAndRowsOutliveTheRegion) {
    std::string path = (directory_ / "tables.db").string();
    ASSERT_EQ(OpenFile(path), 0);
    WriteDataSet(instance_.get());
    CheckDataSet(instance_.get());
    CloseFile();

    ASSERT_EQ(OpenFile(path), 0);
    CheckDataSet(instance_.get());
    // The reopened table takes new rows with its keys and counter where they were.
    PartsTable parts = PartsTable::Attach(instance_.get(), SharedFindTable("CROSS_PARTS"));
    int error = 0;
    EXPECT_EQ(parts.Insert(Written(1), &error), nullptr);
    EXPECT_EQ(error, 10);
    PartRow added = Written(kRows + 1);
    added.Seq = 0;
    StoredRow* row = parts.Insert(added, &error);
    ASSERT_NE(row, nullptr) << error;
    EXPECT_EQ(parts.Read(row).Seq, static_cast<uint64_t>(kRows + 1));
    EXPECT_EQ(SharedCommitTable(parts.Table()), 1);
    CloseFile();

    ASSERT_EQ(OpenFile(path), 0);
    PartsTable reopened = PartsTable::Attach(instance_.get(), SharedFindTable("CROSS_PARTS"));
    ASSERT_NE(reopened.ById(kRows + 1), nullptr);
    EXPECT_EQ(reopened.Read(reopened.ById(kRows + 1)).Name, Written(kRows + 1).Name);
    CloseFile();
    SelectDocument(path);
}

// The roles: write a new file and close it, or read it; write it and end without closing it,
// after a change past the last commit, or repair such a file of the other build, for which the
// writer ended in another start of the system (its stamp is of the other kind): the file as the
// commit left it.
TEST(CrossBuildFile, WritesOrReadsTheFileTheEnvironmentNames) {
    const char* file = std::getenv("QARN_CROSS_BUILD_FILE");
    const char* role = std::getenv("QARN_CROSS_BUILD_ROLE");
    if (file == nullptr || role == nullptr) GTEST_SKIP() << "run by cross_build_file.sh";
    std::string suffix = ObjectSuffix();
    platform::SetObjectNameSuffix(suffix.c_str());
    std::unique_ptr<Instance> instance(new Instance);
    instance->Construct();
    std::string which = role;
    ASSERT_TRUE(which == "write" || which == "read" || which == "write-open" || which == "read-open") << which;
    if (which == "write" || which == "write-open") {
        ASSERT_FALSE(std::filesystem::exists(file)) << "the writer makes a new file";
        ASSERT_EQ(OpenFile(file), 0);
        WriteDataSet(instance.get());
    } else {
        ASSERT_TRUE(std::filesystem::exists(file));
        if (which == "read-open") {
            ASSERT_EQ(OpenFile(file), 812);
        }
        ASSERT_EQ(OpenFile(file), 0);
    }
    CheckDataSet(instance.get());
    if (which == "write-open") {
        ASSERT_TRUE(BeginSharedWork());
        PartsTable parts = PartsTable::Attach(instance.get(), SharedFindTable("CROSS_PARTS"));
        parts.Delete(parts.ById(1));
        EndSharedWork();
        ASSERT_EQ(parts.ById(1), nullptr);
        // The process ends with the file open.
        platform::SetObjectNameSuffix(nullptr);
        return;
    }
    CloseFile();
    SelectDocument(file);
    SetSharedRegionContent({});
    platform::SetObjectNameSuffix(nullptr);
}

}  // namespace
}  // namespace qarn
