// The database mutex on POSIX systems: a process-shared, robust, recursive pthread mutex in a
// small shared-memory object of its own. A holder that dies leaves the mutex to the next
// locker, which is told so and makes it consistent again, as a Windows mutex is reported
// abandoned. The object is set up under an exclusive lock on it, so that a process that dies
// half-way through leaves it to be set up again by the next one.
#include "platform/database_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/posix/posix_objects.h"

namespace qarn::platform {

namespace {

constexpr uint32_t kMutexReady = 0x5844544Du;
constexpr long kWaitPeriodNanoseconds = 20 * 1000000L;

struct MutexObject {
    uint32_t Ready;
    uint32_t Reserved;
    pthread_mutex_t Mutex;
};

bool LockObject(int fd, short type) { return LockFirstByte(fd, type, true); }

bool InitMutex(MutexObject* object) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool good = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                pthread_mutex_init(&object->Mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (good) __atomic_store_n(&object->Ready, kMutexReady, __ATOMIC_RELEASE);
    return good;
}

}  // namespace

bool OpenDatabaseMutex(const char* name, DatabaseMutexHandle* mutex) {
    mutex->Object = nullptr;
    mutex->Descriptor = -1;
    char objectName[64];
    if (!PosixObjectName(name, objectName)) return false;
    int fd = shm_open(objectName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (!OwnedByUs(fd) || !LockObject(fd, F_WRLCK) || fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    bool good = true;
    if (static_cast<size_t>(st.st_size) < sizeof(MutexObject)) {
        good = ftruncate(fd, 0) == 0 && posix_fallocate(fd, 0, sizeof(MutexObject)) == 0;
    }
    void* view = good ? mmap(nullptr, sizeof(MutexObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                      : MAP_FAILED;
    good = view != MAP_FAILED;
    auto* object = static_cast<MutexObject*>(view);
    if (good && __atomic_load_n(&object->Ready, __ATOMIC_ACQUIRE) != kMutexReady) {
        std::memset(object, 0, sizeof *object);
        good = InitMutex(object);
    }
    LockObject(fd, F_UNLCK);
    if (!good) {
        if (view != MAP_FAILED) munmap(view, sizeof(MutexObject));
        close(fd);
        return false;
    }
    mutex->Object = object;
    mutex->Descriptor = fd;
    return true;
}

// An unlock wakes one waiter; a waiter killed between that wake-up and taking the mutex takes
// the wake-up with it, and the others would sleep on a free mutex until somebody else came
// to contend. So every wait is a short one, again and again: a lost wake-up costs one period.
int WaitDatabaseMutex(DatabaseMutexHandle* mutex) {
    if (mutex->Object == nullptr) return kMutexWaitFailed;
    auto* object = static_cast<MutexObject*>(mutex->Object);
    for (;;) {
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += kWaitPeriodNanoseconds;
        if (until.tv_nsec >= 1000000000) {
            until.tv_nsec -= 1000000000;
            until.tv_sec += 1;
        }
        int result = pthread_mutex_timedlock(&object->Mutex, &until);
        if (result == ETIMEDOUT) continue;
        if (result == 0) return kMutexTaken;
        if (result == EOWNERDEAD) {
            pthread_mutex_consistent(&object->Mutex);
            return kMutexTakenFromDeadHolder;
        }
        return kMutexWaitFailed;
    }
}

void ReleaseDatabaseMutex(DatabaseMutexHandle* mutex) {
    if (mutex->Object == nullptr) return;
    pthread_mutex_unlock(&static_cast<MutexObject*>(mutex->Object)->Mutex);
}

void CloseDatabaseMutex(DatabaseMutexHandle* mutex) {
    if (mutex->Object != nullptr) munmap(mutex->Object, sizeof(MutexObject));
    if (mutex->Descriptor >= 0) close(static_cast<int>(mutex->Descriptor));
    mutex->Object = nullptr;
    mutex->Descriptor = -1;
}

}  // namespace qarn::platform
