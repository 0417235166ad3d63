// The kernel object names and the database mutex: recursion for the holder, another process
// served after the last release, and a holder that dies leaving the mutex to the next waiter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/database_mutex.h"
#include "platform/object_names.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>

#include "platform/posix/posix_objects.h"
#endif

namespace qarn::platform {
namespace {

// Child roles: "die-holding" takes the mutex (twice) and ends without releasing it;
// "try" waits for the mutex and exits with what the wait said.
int RunRole(const std::vector<std::string>& args) {
    if (args.size() != 2) return 90;
    SetObjectNameSuffix(args[1].c_str());
    char name[kObjectNameSize];
    FormObjectName(false, kMutexDigit, name);
    DatabaseMutexHandle mutex;
    if (!OpenDatabaseMutex(name, &mutex)) return 80;
    if (args[0] == "die-holding") {
        if (WaitDatabaseMutex(&mutex) == kMutexWaitFailed || WaitDatabaseMutex(&mutex) == kMutexWaitFailed) {
            return 81;
        }
        std::_Exit(0);
    }
    if (args[0] == "try") {
        int result = WaitDatabaseMutex(&mutex);
        ReleaseDatabaseMutex(&mutex);
        CloseDatabaseMutex(&mutex);
        return result;
    }
    return 91;
}

const bool kRanAsChild = test::RunChildRoleIfAsked(RunRole);

TEST(ObjectNames, DigitAtIndexEightAndTheGlobalPrefix) {
    SetObjectNameSuffix(nullptr);
    char name[kObjectNameSize];
    struct { bool global; char digit; const char* expected; } cases[] = {
        {false, kMutexDigit, "Pelzomk41"},
        {false, kRegionDigit, "Pelzomk43"},
        {true, kMutexDigit, "Global\\P1lzomk4t"},
        {true, kRegionDigit, "Global\\P3lzomk4t"},
    };
    for (auto& c : cases) {
        FormObjectName(c.global, c.digit, name);
        EXPECT_STREQ(name, c.expected);
    }
    SetObjectNameSuffix(".test");
    FormObjectName(false, kControlDigit, name);
    EXPECT_STREQ(name, "Pelzomk42.test");
    SetObjectNameSuffix(nullptr);
}

class DatabaseMutex : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        suffix_ = ".m" + std::to_string(test::ProcessId());
        SetObjectNameSuffix(suffix_.c_str());
        FormObjectName(false, kMutexDigit, name_);
        ASSERT_TRUE(OpenDatabaseMutex(name_, &mutex_));
    }
    void TearDown() override {
        CloseDatabaseMutex(&mutex_);
#ifndef _WIN32
        char objectName[64];
        PosixObjectName(name_, objectName);
        shm_unlink(objectName);
#endif
        SetObjectNameSuffix(nullptr);
    }
    std::string suffix_;
    char name_[kObjectNameSize];
    DatabaseMutexHandle mutex_;
};

TEST_F(DatabaseMutex, RecursiveForItsHolderAndFreeAfterTheLastRelease) {
    // The holder takes it again (as statements that reopen it do) and another process gets
    // it once every wait has been paired with a release.
    ASSERT_EQ(WaitDatabaseMutex(&mutex_), kMutexTaken);
    ASSERT_EQ(WaitDatabaseMutex(&mutex_), kMutexTaken);
    test::ChildProcess child;
    ASSERT_TRUE(child.Start({"try", suffix_}));
    ReleaseDatabaseMutex(&mutex_);
    ReleaseDatabaseMutex(&mutex_);
    EXPECT_EQ(child.Wait(), kMutexTaken);
    EXPECT_EQ(WaitDatabaseMutex(&mutex_), kMutexTaken);
    ReleaseDatabaseMutex(&mutex_);
}

TEST_F(DatabaseMutex, AHolderThatDiesLeavesItToTheNextWaiter) {
    ASSERT_EQ(test::RunChild({"die-holding", suffix_}), 0);
    EXPECT_EQ(WaitDatabaseMutex(&mutex_), kMutexTakenFromDeadHolder);
    EXPECT_EQ(WaitDatabaseMutex(&mutex_), kMutexTaken);
    ReleaseDatabaseMutex(&mutex_);
    ReleaseDatabaseMutex(&mutex_);
    EXPECT_EQ(test::RunChild({"try", suffix_}), kMutexTaken);
}

}  // namespace
}  // namespace qarn::platform
