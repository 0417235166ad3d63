// Opening and closing the process's one database: the cross-process mutex every process of
// the machine serialises on, the shared region, the fresh local store, and the catalog.
#include "instance/database.h"

#include <atomic>
#include <mutex>

#include "instance/catalog.h"
#include "instance/instance.h"
#include "instance/table_locks.h"
#include "instance/transactions.h"
#include "platform/database_mutex.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "util/error_messages.h"
#include "util/namespace_probe.h"

namespace qarn {

namespace {

// Read without a lock by the settings and statistics, so it is atomic.
std::atomic<int> OpenCount{0};
uint32_t OpeningsSoFar = 0;  // numbers the openings of this process
platform::DatabaseMutexHandle DatabaseMutex;
bool DatabaseMutexValid = false;

constexpr int ERR_CREATE_MUTEX_FAILED = 3;
constexpr int ERR_SHARED_SIZE_TOO_SMALL = 65;

Instance* FirstInstance = nullptr;

// The threads of this process pass this gate before the database mutex: the mutex's handle
// and the open state change only behind it, so a thread never waits on a handle that another
// thread's close is taking away, and two threads never both open. Recursive, as the
// database mutex is.
std::recursive_mutex& ProcessGate() {
    static std::recursive_mutex gate;
    return gate;
}

// How deep this process's thread holds the mutex (each wait pairs with one release). The
// outermost hold is the process's work on the region: its stores are journaled, and a change
// a holder that died left half made is undone before anything else reads the region.
uint32_t HoldDepth = 0;

void TakeMutex() {
    const int taken = platform::WaitDatabaseMutex(&DatabaseMutex);
    if (HoldDepth++ != 0) return;
    BeginSharedWork();
    if (taken == platform::kMutexTakenFromDeadHolder && OpenCount > 0) ClearSharedRowMarks();
}

void GiveMutex() {
    if (--HoldDepth == 0) EndSharedWork();
    platform::ReleaseDatabaseMutex(&DatabaseMutex);
}

void CloseMutex() {
    DatabaseMutexValid = false;
    HoldDepth = 0;
    EndSharedWork();
    platform::ReleaseDatabaseMutex(&DatabaseMutex);
    platform::CloseDatabaseMutex(&DatabaseMutex);
}

}  // namespace

void RegisterInstance(Instance* in) {
    std::lock_guard<std::recursive_mutex> gate(ProcessGate());
    in->PrevInProcess = nullptr;
    in->NextInProcess = FirstInstance;
    if (FirstInstance != nullptr) FirstInstance->PrevInProcess = in;
    FirstInstance = in;
}

void UnregisterInstance(Instance* in) {
    std::lock_guard<std::recursive_mutex> gate(ProcessGate());
    if (in->PrevInProcess != nullptr) in->PrevInProcess->NextInProcess = in->NextInProcess;
    else if (FirstInstance == in) FirstInstance = in->NextInProcess;
    if (in->NextInProcess != nullptr) in->NextInProcess->PrevInProcess = in->PrevInProcess;
    in->NextInProcess = in->PrevInProcess = nullptr;
}

void EndInstanceWork(Instance* in) {
    if (!in->ObjectsBelongToThisOpening()) return;
    // An open transaction is undone while its tables and the catalog are all still there.
    if (in->TransactionActive) EndTransaction(in, false);
    // The locks of shared tables outlive this process in the region.
    in->EndCursorWork();
}

bool DatabaseIsOpen() { return OpenCount > 0; }
uint32_t CurrentOpeningNumber() { return OpeningsSoFar; }

void WaitForDatabase() {
    ProcessGate().lock();
    if (DatabaseMutexValid) TakeMutex();
}

void ReleaseDatabase() {
    if (DatabaseMutexValid) GiveMutex();
    ProcessGate().unlock();
}

uint32_t LocalHeapBytesInUse() {
    uint32_t peak, held, inUse;
    GetLocalStoreUsage(&peak, &held, &inUse);
    return inUse;
}

uint32_t SharedHeapBytesInUse() {
    uint32_t peak, held, inUse;
    GetSharedHeapUsage(&peak, &held, &inUse);
    return inUse;
}

int32_t Instance::Open() { return OpenWithName(nullptr); }

int32_t Instance::OpenWithName(const char* fileName) {
    std::lock_guard<std::recursive_mutex> gate(ProcessGate());
    if (OpenCount == 1) return Fail(ERR_DATABASE_ALREADY_OPEN);

    const bool global = IsTerminalServer() != 0;
    char mutexName[platform::kObjectNameSize];
    platform::FormObjectName(global, platform::kMutexDigit, mutexName);
    if (!platform::OpenDatabaseMutex(mutexName, &DatabaseMutex)) return Fail(ERR_CREATE_MUTEX_FAILED);
    DatabaseMutexValid = true;
    // A holder that died may have left a change half made: the region repairs it as it is
    // attached to, or as its database file is opened again.
    const int taken = platform::WaitDatabaseMutex(&DatabaseMutex);
    if (taken == platform::kMutexWaitFailed) {
        DatabaseMutexValid = false;
        platform::CloseDatabaseMutex(&DatabaseMutex);
        return Fail(ERR_CREATE_MUTEX_FAILED);
    }
    HoldDepth = 1;

    // A region this opening creates gets the shared tables' dictionary with it.
    InstallSharedTableStore();
    int error = 0;
    if (SharedMemorySize < kMinSharedMemorySize) {
        error = ERR_SHARED_SIZE_TOO_SMALL;
    } else if (!OpenSharedStore(fileName, SharedMemorySize, &error, global)) {
        if (error == 0) error = 13;
    } else if (!BeginSharedWork()) {
        error = 13;
        CloseSharedStore();
    } else if (!InitLocalStore(LocalMemorySize, &error) || !CreateCatalogTables(&error)) {
        ReleaseLocalStore();
        CloseSharedStore();
    } else {
        // A database file keeps the locks of the processes that had it open; when no process
        // has it mapped, their holders are gone.
        if (SharedStoreMappedFirst()) ClearSharedTableLocks();
        else if (taken == platform::kMutexTakenFromDeadHolder) ClearSharedRowMarks();
        OpenCount = 1;
        ++OpeningsSoFar;
        GiveMutex();
        return 1;
    }
    CloseMutex();
    return Fail(error);
}

void Instance::Close() {
    std::lock_guard<std::recursive_mutex> gate(ProcessGate());
    if (OpenCount == 0) return;
    TakeMutex();
    for (Instance* in = FirstInstance; in != nullptr; in = in->NextInProcess) EndInstanceWork(in);
    RemoveProcessCatalogRows(this);
    ReleaseLocalStore();
    CloseSharedStore();
    OpenCount = 0;
    CloseMutex();
}

}  // namespace qarn
