// Hosts of several processes killed from outside, through the exported functions: whoever is
// killed, holding the database mutex, waiting for it or just woken to take it, the processes
// that live on keep getting the mutex. A waiter that an unlock woke and that is killed before
// it took the mutex takes that wake-up with it; the others must not sleep on a free mutex.
//
// The workers share two CPUs, as on a small machine: six processes busy on the mutex leave a
// woken waiter waiting its turn to run often enough that the kills find one in that state
// within the run. On a single CPU the woken waiter mostly runs at once.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/object_names.h"
#include "qarn.h"

namespace {

constexpr int kWorkers = 6;
// How long a live worker may go without one call through: far beyond any fair wait for the
// mutex, even on a loaded machine; and how long a new one may take to start.
constexpr auto kStallLimit = std::chrono::seconds(2);
constexpr auto kStartLimit = std::chrono::seconds(20);
// The run: this long, and at least so many kills where starting a process is slow (a wait
// that trusts the single wake-up met a lost one within the first few dozen kills).
constexpr auto kRunTime = std::chrono::seconds(3);
constexpr int kLeastKills = 40;

// One slot of the file that the workers report through (the parent never takes the database
// mutex while it watches, as its own waits would wake sleepers).
struct Progress {
    std::atomic<uint64_t> Calls;
    std::atomic<int32_t> Error;  // the number of a call that failed, which ends the worker
    int32_t Reserved;
};
static_assert(sizeof(Progress) == 16);
constexpr size_t kProgressBytes = 4096;

Progress* MapProgress(const std::string& path, bool create) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return nullptr;
    void* view = MAP_FAILED;
    if (!create || ftruncate(fd, kProgressBytes) == 0) {
        view = mmap(nullptr, kProgressBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    return view == MAP_FAILED ? nullptr : static_cast<Progress*>(view);
}

void RunOnTwoCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, left = 2; cpu < CPU_SETSIZE && left > 0; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &two);
        --left;
    }
    sched_setaffinity(0, sizeof two, &two);
}

std::string TableOf(int slot) { return "w" + std::to_string(slot); }

// "work" suffix progress-file slot: inserts into the slot's shared table and empties it now
// and then, counting every call, until it is killed. A table lock that the slot's killed
// predecessor left is cleared first; nobody else uses the table.
int WorkerRole(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "work") return qarn::test::kNotThisRole;
    if (args.size() != 4) return 90;
    qarn::platform::SetObjectNameSuffix(args[1].c_str());
    const int slot = std::stoi(args[3]);
    Progress* progress = MapProgress(args[2], false);
    if (progress == nullptr) return 91;
    Progress& mine = progress[slot];
    RunOnTwoCpus();
    QARN_HANDLE h = QARN_Create();
    QARN_SetQueryTimeOut(h, 1);
    if (QARN_Open(h) != 1) {
        mine.Error = QARN_GetLastErrorNumber(h);
        return 1;
    }
    const std::string table = TableOf(slot);
    QARN_ClearAllLocksOnTable(h, table.c_str());
    const std::string insert = "INSERT INTO " + table + " VALUES (" + args[3] + ", 'from a worker')";
    const std::string empty = "DELETE FROM " + table;
    for (uint64_t n = 1;; ++n) {
        if (QARN_ExecSql(h, (n % 50 == 0 ? empty : insert).c_str()) != 1) {
            mine.Error = QARN_GetLastErrorNumber(h);
            return 2;
        }
        mine.Calls.fetch_add(1);
    }
}

const bool kRanAsWorker = qarn::test::RunChildRoleIfAsked(WorkerRole);

class KilledWaiters : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsWorker;
        suffix_ = ".kw" + std::to_string(qarn::test::ProcessId());
        qarn::platform::SetObjectNameSuffix(suffix_.c_str());
        directory_ = std::filesystem::path(::testing::TempDir()) / ("qarn-kills" + suffix_);
        std::filesystem::create_directories(directory_);
        progressPath_ = (directory_ / "progress").string();
        progress_ = MapProgress(progressPath_, true);
        ASSERT_NE(progress_, nullptr);
        h_ = QARN_Create();
    }
    void TearDown() override {
        for (auto& worker : workers_) worker.Kill();
        for (auto& worker : workers_) worker.Wait();
        QARN_Close(h_);
        QARN_Destroy(h_);
        if (progress_ != nullptr) munmap(progress_, kProgressBytes);
        std::filesystem::remove_all(directory_);
        qarn::platform::SetObjectNameSuffix(nullptr);
    }

    bool Start(int slot) {
        return workers_[slot].Start({"work", suffix_, progressPath_, std::to_string(slot)});
    }

    // Waits until every live worker but the one given has made a call since the counts were
    // taken: the slots that did not within the limit, or the error a worker ended with.
    std::string Stalled(const std::vector<uint64_t>& before, int except,
                        std::chrono::seconds limit = kStallLimit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::string stalled;
            for (int slot = 0; slot < kWorkers; ++slot) {
                if (progress_[slot].Error != 0) {
                    return "worker " + std::to_string(slot) + " failed with " +
                           std::to_string(progress_[slot].Error.load());
                }
                if (slot != except && progress_[slot].Calls == before[slot]) stalled += " " + std::to_string(slot);
            }
            if (stalled.empty()) return "";
            if (std::chrono::steady_clock::now() > until) return "no call through for workers" + stalled;
            qarn::test::SleepMilliseconds(1);
        }
    }

    std::vector<uint64_t> Counts() const {
        std::vector<uint64_t> counts(kWorkers);
        for (int slot = 0; slot < kWorkers; ++slot) counts[slot] = progress_[slot].Calls;
        return counts;
    }

    std::string suffix_;
    std::filesystem::path directory_;
    std::string progressPath_;
    Progress* progress_ = nullptr;
    QARN_HANDLE h_ = 0;
    qarn::test::ChildProcess workers_[kWorkers];
};

TEST_F(KilledWaiters, TheOthersKeepGettingTheMutex) {
    // This process keeps the region and the tables between the workers' lives, and stays out
    // of the mutex meanwhile.
    ASSERT_EQ(QARN_Open(h_), 1);
    for (int slot = 0; slot < kWorkers; ++slot) {
        const std::string create = "CREATE TABLE SHARED " + TableOf(slot) + " (n INT, s VARCHAR(20))";
        ASSERT_EQ(QARN_ExecSql(h_, create.c_str()), 1) << QARN_GetLastErrorNumber(h_);
    }
    for (int slot = 0; slot < kWorkers; ++slot) ASSERT_TRUE(Start(slot));
    std::mt19937 random(46);
    int kills = 0;
    const auto end = std::chrono::steady_clock::now() + kRunTime;
    while (kills < kLeastKills || std::chrono::steady_clock::now() < end) {
        // Every worker is in its loop before the next kill: one that is still starting would
        // wake the sleepers when its open meets the mutex held, and hide a lost wake-up.
        ASSERT_EQ(Stalled(std::vector<uint64_t>(kWorkers, 0), -1, kStartLimit), "") << "after " << kills << " kills";
        qarn::test::SleepMilliseconds(1 + static_cast<int>(random() % 10));
        const int victim = static_cast<int>(random() % kWorkers);
        workers_[victim].Kill();
        workers_[victim].Wait();
        ++kills;
        ASSERT_EQ(Stalled(Counts(), victim), "") << "after " << kills << " kills";
        progress_[victim].Calls = 0;
        ASSERT_TRUE(Start(victim));
    }
    // And the database still answers every table.
    for (auto& worker : workers_) worker.Kill();
    for (auto& worker : workers_) worker.Wait();
    for (int slot = 0; slot < kWorkers; ++slot) {
        ASSERT_EQ(QARN_ClearAllLocksOnTable(h_, TableOf(slot).c_str()), 1);
        const std::string count = "SELECT COUNT(*) FROM " + TableOf(slot);
        ASSERT_EQ(QARN_ExecSql(h_, count.c_str()), 1) << QARN_GetLastErrorNumber(h_);
    }
}

}  // namespace
#endif
