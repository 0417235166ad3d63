// The database mutex: one named lock that every process of the machine which opens the
// database waits on. It is recursive for the thread that holds it, and a holder that dies
// does not block the others: the next waiter takes it over, told so by the result.
#pragma once

#include <cstdint>

namespace qarn::platform {

struct DatabaseMutexHandle {
    void* Object;   // the mapped lock (POSIX) or the mutex handle (Windows); null while closed
    intptr_t Descriptor;
};

enum MutexWait : int {
    kMutexWaitFailed = 0,
    kMutexTaken = 1,
    kMutexTakenFromDeadHolder = 2,
};

// Creates the mutex of this name or opens the existing one, for the owning user only, not
// inherited by child processes; not held afterwards.
bool OpenDatabaseMutex(const char* name, DatabaseMutexHandle* mutex);
int WaitDatabaseMutex(DatabaseMutexHandle* mutex);
void ReleaseDatabaseMutex(DatabaseMutexHandle* mutex);
void CloseDatabaseMutex(DatabaseMutexHandle* mutex);

}  // namespace qarn::platform
