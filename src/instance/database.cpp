// Opening and closing the process's one database: the cross-process mutex every process of
// the machine serialises on, the shared region, the fresh local store, and the catalog.
#include "instance/database.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "instance/catalog.h"
#include "instance/cursor.h"
#include "instance/instance.h"
#include "instance/table_locks.h"
#include "instance/transactions.h"
#include "platform/database_mutex.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "util/assertion.h"
#include "util/error_messages.h"
#include "util/namespace_probe.h"

namespace qarn {

namespace {

// Read without a lock by the settings and by the cursor functions, so they are atomic.
std::atomic<int> OpenCount{0};
std::atomic<uint32_t> OpeningsSoFar{0};  // numbers the openings of this process
platform::DatabaseMutexHandle DatabaseMutex;
bool DatabaseMutexValid = false;

Instance* FirstInstance = nullptr;

// The threads of this process pass this gate before the database mutex: the mutex's handle
// and the open state change only behind it, so a thread never waits on a handle that another
// thread's close is taking away, and two threads never both open. Recursive, as the
// database mutex is.
std::recursive_mutex& ProcessGate() {
    static std::recursive_mutex gate;
    return gate;
}

// How often the calling thread has passed the gate and not yet gone back: its hold on the
// database, which every exported function returns with unchanged.
thread_local uint32_t HoldDepth = 0;
// The depth up to which the thread's callers allow a wait to let the hold go.
thread_local uint32_t LetGoDepth = 0;
// Changed and read behind the gate only: the threads whose hold is let go for a wait, and
// whether a close waits for them.
uint32_t HoldsLetGo = 0;
bool CloseWaiting = false;

void EnterGate() {
    ProcessGate().lock();
    ++HoldDepth;
}

void LeaveGate() {
    QARN_ASSERT(HoldDepth > 0);
    --HoldDepth;
    ProcessGate().unlock();
}

// The gate for one scope, for the changes of the open state and of the instance list.
struct GateScope {
    GateScope() { EnterGate(); }
    ~GateScope() { LeaveGate(); }
    GateScope(const GateScope&) = delete;
    GateScope& operator=(const GateScope&) = delete;
};

// How deep this process holds the database mutex (each wait pairs with one release; one thread
// at a time, behind the gate). The outermost hold is the process's work on the region: its
// stores are journaled, and a change a holder that died left half made is undone before
// anything else reads the region.
uint32_t MutexDepth = 0;

void TakeMutex() {
    const int taken = platform::WaitDatabaseMutex(&DatabaseMutex);
    if (MutexDepth++ != 0) return;
    BeginSharedWork();
    if (taken == platform::kMutexTakenFromDeadHolder && OpenCount > 0) ClearSharedRowMarks();
}

void GiveMutex() {
    if (--MutexDepth == 0) EndSharedWork();
    platform::ReleaseDatabaseMutex(&DatabaseMutex);
}

void CloseMutex() {
    DatabaseMutexValid = false;
    MutexDepth = 0;
    EndSharedWork();
    platform::ReleaseDatabaseMutex(&DatabaseMutex);
    platform::CloseDatabaseMutex(&DatabaseMutex);
}

}  // namespace

void RegisterInstance(Instance* in) {
    GateScope gate;
    in->PrevInProcess = nullptr;
    in->NextInProcess = FirstInstance;
    if (FirstInstance != nullptr) FirstInstance->PrevInProcess = in;
    FirstInstance = in;
}

void UnregisterInstance(Instance* in) {
    GateScope gate;
    if (in->PrevInProcess != nullptr) in->PrevInProcess->NextInProcess = in->NextInProcess;
    else if (FirstInstance == in) FirstInstance = in->NextInProcess;
    if (in->NextInProcess != nullptr) in->NextInProcess->PrevInProcess = in->PrevInProcess;
    in->NextInProcess = in->PrevInProcess = nullptr;
}

void EndInstanceWork(Instance* in) {
    if (!ObjectsBelongToThisOpening(in)) return;
    // An open transaction is undone while its tables and the catalog are all still there.
    if (in->TransactionActive) EndTransaction(in, false);
    // The locks of shared tables outlive this process in the region.
    EndCursorWork(in);
}

bool ObjectsBelongToThisOpening(const Instance* in) {
    return DatabaseIsOpen() && in->Work.OpeningNumber == CurrentOpeningNumber();
}

void DropObjectsOfEarlierOpenings(Instance* in) {
    if (ObjectsBelongToThisOpening(in)) return;
    // Their memory went with the local heap of the opening that made them; the map of the
    // cursor's chains is the C heap's.
    ReleaseKeptChainLinks(&in->Results.Chains);
    in->Results.Set = nullptr;
    in->Results.Row = nullptr;
    in->Results.Hold = IdleCursorHold();
    in->Work.Parser = nullptr;
    in->Work.Interp = nullptr;
    in->Work.Builder = nullptr;
    in->Results.Buffer = nullptr;
    std::memset(&in->Prepared, 0, sizeof in->Prepared);
    std::memset(in->Locks.LockList, 0, sizeof in->Locks.LockList);
    in->Locks.OwnerToken = 0;
    in->Locks.ClearCount = nullptr;
    in->Locks.ClearsChecked = 0;
    in->Locks.SomeCleared = 0;
    in->Pending.InsertTableCache = nullptr;
    in->TransactionActive = 0;
    in->Locks.LocksHeldForTransaction = 0;
    in->Locks.WriteMode = 0;
    in->Work.OpeningNumber = CurrentOpeningNumber();
}

bool DatabaseIsOpen() { return OpenCount > 0; }
uint32_t CurrentOpeningNumber() { return OpeningsSoFar; }

uint32_t DatabaseHoldDepth() { return HoldDepth; }

void WaitForDatabase() {
    EnterGate();
    if (DatabaseMutexValid) TakeMutex();
}

void ReleaseDatabase() {
    QARN_ASSERT(HoldDepth > 0);
    if (DatabaseMutexValid) GiveMutex();
    LeaveGate();
}

DatabaseMayBeLetGo::DatabaseMayBeLetGo() : Outer(LetGoDepth) { LetGoDepth = HoldDepth; }
DatabaseMayBeLetGo::~DatabaseMayBeLetGo() { LetGoDepth = Outer; }

bool WholeHoldMayBeLetGo() { return HoldDepth <= LetGoDepth + 1; }

uint32_t LetDatabaseGo() {
    const uint32_t depth = HoldDepth;
    QARN_ASSERT(depth > 0);
    ++HoldsLetGo;
    for (uint32_t level = 0; level < depth; ++level) ReleaseDatabase();
    return depth;
}

void TakeDatabaseBack(uint32_t depth) {
    for (uint32_t level = 0; level < depth; ++level) WaitForDatabase();
    --HoldsLetGo;
}

uint32_t WaitersWithDatabaseLetGo() { return HoldsLetGo; }
bool DatabaseClosing() { return CloseWaiting; }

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
    GateScope gate;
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
    MutexDepth = 1;

    // A region this opening creates gets the shared tables' dictionary with it.
    InstallSharedTableStore();
    int error = 0;
    if (Settings.SharedMemorySize < kMinSharedMemorySize) {
        error = ERR_SHARED_SIZE_TOO_SMALL;
    } else if (!OpenSharedStore(fileName, Settings.SharedMemorySize, &error, global)) {
        if (error == 0) error = ERR_CANNOT_OPEN_FILE_MAPPING;
    } else if (!BeginSharedWork()) {
        error = ERR_CANNOT_OPEN_FILE_MAPPING;
        CloseSharedStore();
    } else if (!InitLocalStore(Settings.LocalMemorySize, &error) || !CreateCatalogTables(&error)) {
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
    GateScope gate;
    if (OpenCount == 0) return;
    TakeMutex();
    // A thread that let its hold go to wait for a table lock comes back to descriptors, and
    // from inside a LOAD or SAVE to its statement's objects in the local heap, all of which the
    // close frees: each comes back first, gives back what its wait took and ends its call.
    while ((CloseWaiting = HoldsLetGo != 0)) {
        GiveMutex();
        LeaveGate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EnterGate();
        if (OpenCount == 0) return;   // closed by another thread meanwhile
        TakeMutex();
    }
    for (Instance* in = FirstInstance; in != nullptr; in = in->NextInProcess) EndInstanceWork(in);
    RemoveProcessCatalogRows(this);
    ReleaseLocalStore();
    CloseSharedStore();
    OpenCount = 0;
    CloseMutex();
}

}  // namespace qarn
