// The database mutex on Windows: a named mutex, recursive for its owning thread. It is made
// with the default security descriptor (the creating user's) and a handle that child
// processes do not inherit; a mutex abandoned by a thread that ended is taken over.
#ifdef _WIN32
#include "platform/database_mutex.h"

#include <windows.h>

namespace qarn::platform {

bool OpenDatabaseMutex(const char* name, DatabaseMutexHandle* mutex) {
    mutex->Descriptor = -1;
    mutex->Object = CreateMutexA(nullptr, FALSE, name);
    return mutex->Object != nullptr;
}

int WaitDatabaseMutex(DatabaseMutexHandle* mutex) {
    if (mutex->Object == nullptr) return kMutexWaitFailed;
    DWORD result = WaitForSingleObject(static_cast<HANDLE>(mutex->Object), INFINITE);
    if (result == WAIT_OBJECT_0) return kMutexTaken;
    if (result == WAIT_ABANDONED) return kMutexTakenFromDeadHolder;
    return kMutexWaitFailed;
}

void ReleaseDatabaseMutex(DatabaseMutexHandle* mutex) {
    if (mutex->Object != nullptr) ReleaseMutex(static_cast<HANDLE>(mutex->Object));
}

void CloseDatabaseMutex(DatabaseMutexHandle* mutex) {
    if (mutex->Object != nullptr) CloseHandle(static_cast<HANDLE>(mutex->Object));
    mutex->Object = nullptr;
}

}  // namespace qarn::platform
#endif
