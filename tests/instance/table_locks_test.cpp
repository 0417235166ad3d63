// Table locks between instances: readers and writers refuse each other with the retry and its
// time-out, each lock is given back as it was taken, a self-join locks its table once, owner
// tokens tell instances apart, the lock list's bound, and the locks a database file keeps
// after its processes are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/instance_fixture.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "util/error_list.h"

namespace qarn {
namespace {

class TableLocks : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".lck" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = test::NewInstance();
        b_ = test::NewInstance();
        ASSERT_EQ(a_->Open(), 1);
        DropObjectsOfEarlierOpenings(a_);
        DropObjectsOfEarlierOpenings(b_);
        a_->Settings.QueryTimeOut = b_->Settings.QueryTimeOut = 0;
        int error = 0;
        t_ = CreateTableByName(1, "T", 0, &error);
        u_ = CreateTableByName(0, "U", 0, &error);
        ASSERT_NE(t_, nullptr);
        ASSERT_NE(u_, nullptr);
    }
    void TearDown() override {
        a_->Close();
        test::DeleteInstance(a_);
        test::DeleteInstance(b_);
        platform::SetObjectNameSuffix(nullptr);
    }
    int Lock(Instance* in, std::initializer_list<TableDescriptor*> tables, bool write) {
        TableDescriptor* list[kStatementTableEntries] = {};
        int n = 0;
        for (TableDescriptor* t : tables) list[n++] = t;
        DeduplicateTables(list);
        WaitForDatabase();
        int ok = LockStatementTables(in, list, write);
        ReleaseDatabase();
        return ok;
    }

    std::string suffix_;
    Instance* a_ = nullptr;
    Instance* b_ = nullptr;
    TableDescriptor* t_ = nullptr;
    TableDescriptor* u_ = nullptr;
};

TEST_F(TableLocks, ReadersAndWritersRefuseEachOtherUntilReleased) {
    ASSERT_EQ(Lock(a_, {t_, u_}, false), 1);
    EXPECT_EQ(t_->ReaderCount, 1u);
    EXPECT_EQ(Lock(b_, {t_}, false), 1);   // readers share
    EXPECT_EQ(t_->ReaderCount, 2u);
    EXPECT_EQ(Lock(b_, {u_, t_}, true), 0);
    EXPECT_EQ(b_->GetLastErrorNumber(), 94);
    // The ownership the refused statement took is given back.
    EXPECT_EQ(u_->WriterOwner, 0u);
    EXPECT_EQ(t_->WriterOwner, 0u);

    ReleaseLockList(a_);
    ReleaseLockList(b_);
    EXPECT_EQ(t_->ReaderCount, 0u);
    EXPECT_EQ(u_->ReaderCount, 0u);
    ASSERT_EQ(Lock(b_, {t_}, true), 1);
    EXPECT_NE(t_->WriterOwner, 0u);
    EXPECT_EQ(Lock(a_, {t_}, false), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 93);
    EXPECT_EQ(Lock(a_, {t_}, true), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 93);
    EXPECT_EQ(a_->Locks.LockList[0].Table, nullptr);
    // Giving back a's list cannot take b's ownership.
    ReleaseLockList(a_);
    EXPECT_EQ(t_->WriterOwner, b_->Locks.OwnerToken);
    ReleaseLockList(b_);
    EXPECT_EQ(t_->WriterOwner, 0u);
}

TEST_F(TableLocks, ASelfJoinLocksAndReleasesItsTableOnce) {
    ASSERT_EQ(Lock(a_, {t_, t_, u_, t_}, false), 1);
    EXPECT_EQ(t_->ReaderCount, 1u);
    EXPECT_EQ(a_->Locks.LockList[2].Table, nullptr);
    ReleaseLockList(a_);
    EXPECT_EQ(t_->ReaderCount, 0u);
    // A second statement of the same instance over a listed table adds no second count, and
    // its own reader lock does not keep it from writing.
    ASSERT_EQ(Lock(a_, {t_}, false), 1);
    ASSERT_EQ(Lock(a_, {t_}, false), 1);
    EXPECT_EQ(t_->ReaderCount, 1u);
    ASSERT_EQ(Lock(a_, {t_, u_}, true), 1);
    EXPECT_EQ(t_->ReaderCount, 0u);
    EXPECT_EQ(a_->Locks.LockList[0].Mode, LOCKED_FOR_WRITE);
    ReleaseLockList(a_);
    EXPECT_EQ(t_->WriterOwner, 0u);
    EXPECT_EQ(u_->WriterOwner, 0u);
}

TEST_F(TableLocks, OwnerTokensAreDistinctAndNotAddresses) {
    WaitForDatabase();
    uint32_t ta = OwnerTokenOf(a_), tb = OwnerTokenOf(b_);
    ReleaseDatabase();
    EXPECT_NE(ta, 0u);
    EXPECT_NE(tb, 0u);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(OwnerTokenOf(a_), ta);   // kept within the opening
}

TEST_F(TableLocks, TheLockListBoundIsCheckedBeforeAnythingIsTaken) {
    int error = 0;
    for (int i = 0; i < 63; ++i) {
        TableDescriptor* t = CreateTableByName(0, ("L" + std::to_string(i)).c_str(), 0, &error);
        ASSERT_NE(t, nullptr);
        a_->Locks.LockList[i] = LockEntry{t, LOCKED_FOR_READ};
        t->ReaderCount = 1;
    }
    EXPECT_EQ(Lock(a_, {t_}, false), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), ERR_TOO_MANY_LOCKED_TABLES);
    EXPECT_EQ(t_->ReaderCount, 0u);
    ReleaseLockList(a_);
}

TEST_F(TableLocks, ADatabaseFileForgetsTheLocksOfProcessesThatAreGone) {
    std::string file = (std::filesystem::path(::testing::TempDir()) / ("locks" + suffix_)).string();
    std::filesystem::remove(file);
    a_->Close();
    ASSERT_EQ(a_->OpenWithName(file.c_str()), 1);
    DropObjectsOfEarlierOpenings(a_);
    int error = 0;
    TableDescriptor* s = CreateTableByName(1, "S", 0, &error);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(AddCatalogRows(a_, s), 1);
    // Held when its process ended without giving them back.
    s->ReaderCount = 3;
    s->WriterOwner = 12345;
    a_->Close();
    ASSERT_EQ(a_->OpenWithName(file.c_str()), 1);
    s = FindTableByName("S", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ReaderCount, 0u);
    EXPECT_EQ(s->WriterOwner, 0u);
    a_->Close();
    std::filesystem::remove(file);
    ASSERT_EQ(a_->Open(), 1);
}

}  // namespace
}  // namespace qarn
