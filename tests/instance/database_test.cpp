// Opening and closing the process's database: the one-open rule, the shared size check, the
// settings that wait for a close, the hold of one thread on the database, and a second
// process on the same database.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/region_journal.h"
#include "storage/shared_region_header.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace qarn {
namespace {

using test::DeleteInstance;
using test::NewInstance;

// A child opens the database of the parent's names, reports through its exit code and waits
// for the parent's signal before it closes.
int ChildRole(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "open") return test::kNotThisRole;
    if (args.size() != 2) return 90;
    platform::SetObjectNameSuffix(args[1].c_str());
    Instance* in = NewInstance();
    int result = in->Open() == 1 ? 0 : 10 + in->ErrorNumber;
    test::WaitForParent();
    in->Close();
    DeleteInstance(in);
    return result;
}
// A child opens the database file given and exits with the error number of that open (0 when
// it opened). With "guarded", the file is read with unreadable pages right above the highest
// free range of addresses, where a mapping of the file's length is placed: a read past the
// file's end there stops the child.
int OpenFileRole(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "open-file") return test::kNotThisRole;
    if (args.size() != 4) return 90;
    platform::SetObjectNameSuffix(args[1].c_str());
#ifndef _WIN32
    if (args[3] == "guarded") {
        constexpr size_t kReserve = size_t{64} << 20, kGuard = size_t{8} << 20;
        void* reserve = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (reserve == MAP_FAILED) return 91;
        munmap(reserve, kReserve - kGuard);
    }
#endif
    Instance* in = NewInstance();
    const int result = in->OpenWithName(args[2].c_str()) == 1 ? 0 : in->ErrorNumber;
    in->Close();
    DeleteInstance(in);
    return result;
}

const bool kRanAsChild = test::RunChildRoleIfAsked(ChildRole) || test::RunChildRoleIfAsked(OpenFileRole);

class Database : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        suffix_ = ".db" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = NewInstance();
        b_ = NewInstance();
    }
    void TearDown() override {
        a_->Close();
        DeleteInstance(a_);
        DeleteInstance(b_);
        platform::SetObjectNameSuffix(nullptr);
    }
    std::string suffix_;
    Instance* a_ = nullptr;
    Instance* b_ = nullptr;
};

TEST_F(Database, OneOpenPerProcessAndReopenAfterClose) {
    ASSERT_EQ(a_->Open(), 1);
    EXPECT_TRUE(DatabaseIsOpen());
    EXPECT_EQ(a_->Open(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 1);
    EXPECT_EQ(b_->Open(), 0);
    EXPECT_EQ(b_->GetLastErrorNumber(), 1);
    EXPECT_TRUE(DatabaseIsOpen());

    // Any instance closes the database for the whole process.
    b_->Close();
    EXPECT_FALSE(DatabaseIsOpen());
    b_->Close();
    EXPECT_EQ(b_->ErrorNumber, 0);
    ASSERT_EQ(a_->Open(), 1);
    EXPECT_EQ(a_->ErrorNumber, 0);
}

TEST_F(Database, TooSmallASharedSizeLeavesNothingOpen) {
    a_->SetMaxSHMemory(0x80000);
    EXPECT_EQ(a_->Open(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 65);
    EXPECT_FALSE(DatabaseIsOpen());
    a_->SetMaxSHMemory(0x100000);
    ASSERT_EQ(a_->Open(), 1);
    EXPECT_TRUE(DatabaseIsOpen());
}

TEST_F(Database, SizesChangeOnlyWhileClosed) {
    ASSERT_EQ(a_->Open(), 1);
    a_->SetMaxSHMemory(0x200000);
    a_->SetMaxLMemory(0x800000);
    EXPECT_EQ(a_->Settings.SharedMemorySize, kDefaultSharedMemorySize);
    EXPECT_EQ(a_->Settings.LocalMemorySize, kDefaultLocalMemorySize);
    a_->Close();
    a_->SetMaxSHMemory(0x200000);
    EXPECT_EQ(a_->Settings.SharedMemorySize, 0x200000u);
}

TEST_F(Database, MemoryFiguresAreZeroAgainAfterClose) {
    EXPECT_EQ(a_->GetLMemoryUsed(), 0u);
    EXPECT_EQ(a_->GetSHMemoryUsed(), 0u);
    ASSERT_EQ(a_->Open(), 1);
    a_->Close();
    EXPECT_EQ(a_->GetLMemoryUsed(), 0u);
    EXPECT_EQ(a_->GetSHMemoryUsed(), 0u);
}

TEST_F(Database, AFileBackedDatabaseOpensAgain) {
    std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / ("qarn" + suffix_ + ".db");
    std::filesystem::remove(file);
    ASSERT_EQ(a_->OpenWithName(file.string().c_str()), 1);
    a_->Close();
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_EQ(a_->OpenWithName(file.string().c_str()), 1);
    a_->Close();
    std::filesystem::remove(file);
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The header's link to the tables' dictionary must lead to one: a file whose link is gone, or
// leads to another block, or whose root leads outside its pools, is damaged, not empty.
TEST_F(Database, AFileWhoseDictionaryRootLeadsNowhereIsRefused) {
    std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / ("qarn-root" + suffix_ + ".db");
    std::filesystem::remove(file);
    a_->SetMaxSHMemory(0x100000);
    ASSERT_EQ(a_->OpenWithName(file.string().c_str()), 1);
    ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED s (k INT UNIQUE)"), 1);
    ASSERT_EQ(a_->ExecSql("INSERT INTO s VALUES (7)"), 1);
    a_->Close();
    const std::vector<uint8_t> good = FileBytes(file);
    const uint32_t root = WordAt(good, offsetof(SharedRegionHeader, DictRoot));
    const uint32_t nodePool = WordAt(good, WordAt(good, root));  // the first pool's node block
    auto with = [&good](uint32_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a root offset of 0", with(offsetof(SharedRegionHeader, DictRoot), 0)},
        {"a root offset at a node pool", with(offsetof(SharedRegionHeader, DictRoot), nodePool)},
        {"a root offset inside the root", with(offsetof(SharedRegionHeader, DictRoot), root + 8)},
        {"a root whose pool list leads off the blocks", with(root, root + 16)},
        {"a root whose free nodes lie outside its pools", with(root + 4, root)},
        {"a root link between two nodes", with(root + 16 + 4 * 'S', nodePool + 8)},
    };
    for (const Case& c : cases) {
        WriteBytes(file, c.bytes);
        EXPECT_EQ(a_->OpenWithName(file.string().c_str()), 0) << c.what;
        EXPECT_EQ(a_->GetLastErrorNumber(), 14) << c.what;
        EXPECT_FALSE(DatabaseIsOpen()) << c.what;
        EXPECT_TRUE(FileBytes(file) == c.bytes) << c.what << " was changed";
    }
    WriteBytes(file, good);
    ASSERT_EQ(a_->OpenWithName(file.string().c_str()), 1);
    EXPECT_EQ(test::QueryColumn(a_, "SELECT k FROM s"), (std::vector<int64_t>{7}));
    a_->Close();
    std::filesystem::remove(file);
}

#ifndef _WIN32
// A file left open whose change journal, after the region, is cut short holds fewer records
// than its journal header may count: it is refused as damaged, and its open reads nothing past
// its end.
TEST_F(Database, AFileLeftOpenWithItsJournalCutShortIsRefused) {
    std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / ("qarn-cut" + suffix_ + ".db");
    std::filesystem::remove(file);
    a_->SetMaxSHMemory(0x100000);
    ASSERT_EQ(a_->OpenWithName(file.string().c_str()), 1);
    ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED s (k INT UNIQUE)"), 1);
    a_->Close();
    std::vector<uint8_t> bytes = FileBytes(file);
    SharedRegionHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    ASSERT_LE(bytes.size(), header.RegionSize);
    const uint32_t one = 1;
    std::memcpy(bytes.data() + offsetof(SharedRegionHeader, AttachCount), &one, sizeof one);
    bytes.resize(header.RegionSize + 4096, 0);
    JournalHeader journal = {};
    journal.Magic = kJournalMagic;
    journal.Entries = 1;
    std::memcpy(bytes.data() + header.RegionSize, &journal, sizeof journal);
    WriteBytes(file, bytes);
    for (const char* layout : {"plain", "guarded"}) {
        EXPECT_EQ(test::RunChild({"open-file", suffix_ + ".c", file.string(), layout}), 14) << layout;
        EXPECT_TRUE(FileBytes(file) == bytes) << layout << ": the file was changed";
    }
    std::filesystem::remove(file);
}
#endif

TEST_F(Database, ObjectsOfAnEarlierOpeningAreNeverTouched) {
    ASSERT_EQ(a_->Open(), 1);
    // As a statement leaves them: working objects in this opening's local heap.
    DropObjectsOfEarlierOpenings(a_);
    a_->Work.Parser = static_cast<QueryParser*>(LocalStoreAlloc(256));
    a_->Results.Buffer = static_cast<char*>(LocalStoreAlloc(64));
    ASSERT_NE(a_->Work.Parser, nullptr);
    EXPECT_TRUE(ObjectsBelongToThisOpening(a_));
    b_->Close();
    ASSERT_EQ(b_->Open(), 1);
    // The heap they lived in is gone; freeing them now would corrupt the new one.
    EXPECT_FALSE(ObjectsBelongToThisOpening(a_));
    const uint32_t inUse = a_->GetLMemoryUsed();
    DropObjectsOfEarlierOpenings(a_);
    EXPECT_EQ(a_->Work.Parser, nullptr);
    EXPECT_EQ(a_->Results.Buffer, nullptr);
    EXPECT_EQ(a_->GetLMemoryUsed(), inUse);

    // Objects of the current opening go back to the heap with the instance.
    Instance* c = NewInstance();
    DropObjectsOfEarlierOpenings(c);
    c->Results.Buffer = static_cast<char*>(LocalStoreAlloc(4096));
    EXPECT_GT(c->GetLMemoryUsed(), inUse);
    DeleteInstance(c);
    EXPECT_EQ(a_->GetLMemoryUsed(), inUse);
}

TEST_F(Database, ThreadsOpeningAndClosingTogetherStaySerialised) {
    for (int round = 0; round < 100; ++round) {
        int32_t results[2] = {};
        std::thread first([&] { results[0] = a_->Open(); });
        std::thread second([&] { results[1] = b_->Open(); });
        first.join();
        second.join();
        ASSERT_EQ(results[0] + results[1], 1) << "round " << round;
        Instance* loser = results[0] == 1 ? b_ : a_;
        ASSERT_EQ(loser->GetLastErrorNumber(), 1) << "round " << round;
        // The winner's opening still holds the mutex: a wait and release pair works.
        WaitForDatabase();
        ReleaseDatabase();
        std::thread closeA([&] { a_->Close(); });
        std::thread closeB([&] { b_->Close(); });
        closeA.join();
        closeB.join();
        ASSERT_FALSE(DatabaseIsOpen());
    }
}

// A thread that holds the database may wait for it again; another thread gets in only after the
// holder's last release, and each thread counts its own hold.
TEST_F(Database, AHoldIsRecursiveForItsThreadAndKeepsOthersOut) {
    ASSERT_EQ(a_->Open(), 1);
    WaitForDatabase();
    WaitForDatabase();
    EXPECT_EQ(DatabaseHoldDepth(), 2u);
    std::atomic<int> entered{0};
    uint32_t depths[2] = {};
    std::thread other([&] {
        depths[0] = DatabaseHoldDepth();
        WaitForDatabase();
        depths[1] = DatabaseHoldDepth();
        entered = 1;
        ReleaseDatabase();
    });
    test::SleepMilliseconds(30);
    ReleaseDatabase();
    test::SleepMilliseconds(30);
    EXPECT_EQ(entered, 0);
    EXPECT_EQ(DatabaseHoldDepth(), 1u);
    ReleaseDatabase();
    other.join();
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(depths[0], 0u);
    EXPECT_EQ(depths[1], 1u);
    EXPECT_EQ(DatabaseHoldDepth(), 0u);
}

TEST_F(Database, TwoProcessesOpenOneDatabase) {
    ASSERT_EQ(a_->Open(), 1);
    test::ChildProcess child;
    ASSERT_TRUE(child.Start({"open", suffix_}));
    child.Signal();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(DatabaseIsOpen());
}

}  // namespace
}  // namespace qarn
