// The shared region on POSIX systems. A page-file region is a POSIX shared-memory object; a
// file-backed region is a MAP_SHARED mapping of the database file. The control object, a
// small shared-memory object, records the region's kind, size and file (by path, device and
// inode), and is also how a process learns whether anybody is still attached: every attached
// process holds a shared lock on it (an open-file-description lock, which the system drops
// when the process ends however it ends). An exclusive lock that succeeds therefore means
// that whatever a region of this name holds was left by a process that crashed, and it is
// not trusted. A database file carries a lock of the same kind: every process that maps it
// holds a shared lock on the file itself, whatever object names it found the region by, and a
// process takes the exclusive lock before it reads a file that it means to map as a new
// region and before it cuts one. So a file that some process has mapped is never cut under it
// or mistaken for one left open by a crash. Objects and files are created for the owning user only and never inherited;
// an object of another user, or one open to others, is refused.
#include "platform/shared_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_objects.h"
#include "util/error_list.h"

namespace qarn::platform {

namespace {

constexpr uint32_t kControlMagic = 0x4C52544Eu;

struct RegionControl {
    uint32_t Magic;
    uint32_t Kind;
    uint32_t Size;
    uint32_t Reserved;
    uint64_t Device;
    uint64_t Inode;
    char Path[PATH_MAX];
};

bool LockControl(int fd, short type) { return LockFirstByte(fd, type, false); }
bool LockDatabaseFile(int fd, short type) { return LockFirstByte(fd, type, false); }

void* MapShared(int fd, uint32_t size) {
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : view;
}

// When the length cannot be set the file keeps the one it has: its image up to the break is
// intact either way.
void SetFileLength(int fd, uint64_t length) {
    while (ftruncate(fd, static_cast<off_t>(length)) != 0 && errno == EINTR) {
    }
}

// A region that this process could not attach to is left to whoever holds it: closed here,
// never removed.
int FailAttach(SharedMapping* mapping, int* error, int number) {
    if (mapping->View != nullptr) munmap(mapping->View, mapping->Size);
    if (mapping->RegionFd >= 0) close(mapping->RegionFd);
    if (mapping->ControlFd >= 0) close(mapping->ControlFd);
    ResetMapping(mapping);
    *error = number;
    return -1;
}

}  // namespace

void ResetMapping(SharedMapping* mapping) {
    std::memset(mapping, 0, sizeof *mapping);
    mapping->RegionFd = -1;
    mapping->ControlFd = -1;
}

int AttachRegion(SharedMapping* mapping, const char* regionName, const char* controlName, int* error) {
    ResetMapping(mapping);
    if (!PosixObjectName(regionName, mapping->RegionName) ||
        !PosixObjectName(controlName, mapping->ControlName)) {
        return FailAttach(mapping, error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    int control = shm_open(mapping->ControlName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (control < 0) return FailAttach(mapping, error, ERR_CANNOT_OPEN_FILE_MAPPING);
    mapping->ControlFd = control;
    if (!OwnedByUs(control)) {
        return FailAttach(mapping, error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }

    if (LockControl(control, F_WRLCK)) {
        // Nobody is attached: what a region of this name still holds was left by a process
        // that ended without closing it.
        shm_unlink(mapping->RegionName);
        if (ftruncate(control, 0) != 0 || ftruncate(control, sizeof(RegionControl)) != 0) {
            CloseRegion(mapping, false, 0);
            return FailAttach(mapping, error, ERR_CANNOT_OPEN_FILE_MAPPING);
        }
        return 0;
    }

    RegionControl record;
    if (!LockControl(control, F_RDLCK) || pread(control, &record, sizeof record, 0) != sizeof record ||
        record.Magic != kControlMagic || record.Size == 0) {
        return FailAttach(mapping, error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    record.Path[sizeof record.Path - 1] = 0;
    int fd = -1;
    if (record.Kind == static_cast<uint32_t>(RegionKind::PageFile)) {
        fd = shm_open(mapping->RegionName, O_RDWR | O_CLOEXEC, 0);
        if (fd >= 0 && !OwnedByUs(fd)) {
            close(fd);
            fd = -1;
        }
    } else if (record.Kind == static_cast<uint32_t>(RegionKind::File)) {
        fd = open(record.Path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != record.Device ||
                        static_cast<uint64_t>(st.st_ino) != record.Inode || !LockDatabaseFile(fd, F_RDLCK))) {
            close(fd);
            fd = -1;
        }
    }
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < record.Size) {
        if (fd >= 0) close(fd);
        return FailAttach(mapping, error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    mapping->RegionFd = fd;
    mapping->Kind = static_cast<RegionKind>(record.Kind);
    mapping->View = static_cast<uint8_t*>(MapShared(fd, record.Size));
    if (mapping->View == nullptr) {
        return FailAttach(mapping, error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    mapping->Size = record.Size;
    return 1;
}

bool RegionIsImageOf(SharedMapping* mapping, const char* path) {
    struct stat named, mapped;
    return mapping->Kind == RegionKind::File && stat(path, &named) == 0 && fstat(mapping->RegionFd, &mapped) == 0 &&
           named.st_dev == mapped.st_dev && named.st_ino == mapped.st_ino;
}

bool CreatePageFileRegion(SharedMapping* mapping, uint32_t size, int* error) {
    int fd = shm_open(mapping->RegionName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    mapping->RegionFd = fd;
    mapping->Kind = RegionKind::PageFile;
    // The object gets its size without its pages; the heap commits them as it grows.
    if (ftruncate(fd, size) != 0) {
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    return TakeNewPageFileView(mapping, MapShared(fd, size), size, error);
}

bool OpenDatabaseFile(SharedMapping* mapping, const char* path, int* error) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st;
    // A file that another process has mapped (found under other object names) is left to it.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !LockDatabaseFile(fd, F_WRLCK)) {
        if (fd >= 0) close(fd);
        *error = ERR_CANNOT_OPEN_DATABASE_FILE;
        return false;
    }
    mapping->RegionFd = fd;
    mapping->Kind = RegionKind::File;
    mapping->OriginalFileLength = static_cast<uint64_t>(st.st_size);
    return true;
}

int64_t ReadDatabaseFileStart(SharedMapping* mapping, void* buffer, uint32_t length, uint64_t* fileLength) {
    *fileLength = mapping->OriginalFileLength;
    size_t done = 0;
    while (done < length) {
        ssize_t got = pread(mapping->RegionFd, static_cast<uint8_t*>(buffer) + done, length - done,
                            static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool CheckDatabaseFile(SharedMapping* mapping, uint64_t length, bool (*check)(uint8_t*, uint64_t)) {
    if (length == 0 || length > 0xFFFFFFFFu) return false;
    void* image = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, mapping->RegionFd, 0);
    if (image == MAP_FAILED) return false;
    bool good = check(static_cast<uint8_t*>(image), length);
    munmap(image, length);
    return good;
}

bool MapDatabaseFile(SharedMapping* mapping, uint32_t size, int* error) {
    // The file's blocks are allocated now, so that a full disk fails here rather than fault
    // when a page of the mapping is first written.
    if (size > mapping->OriginalFileLength) {
        if (posix_fallocate(mapping->RegionFd, 0, size) != 0) {
            SetFileLength(mapping->RegionFd, mapping->OriginalFileLength);
            *error = ERR_CANNOT_CREATE_FILE_MAPPING;
            return false;
        }
    }
    mapping->View = static_cast<uint8_t*>(MapShared(mapping->RegionFd, size));
    if (mapping->View == nullptr) {
        SetFileLength(mapping->RegionFd, mapping->OriginalFileLength);
        *error = ERR_CANNOT_MAP_SHARED_MEMORY;
        return false;
    }
    mapping->Size = size;
    return true;
}

bool PublishRegion(SharedMapping* mapping, int* error) {
    RegionControl record = {};
    record.Magic = kControlMagic;
    record.Kind = static_cast<uint32_t>(mapping->Kind);
    record.Size = mapping->Size;
    if (mapping->Kind == RegionKind::File) {
        // From now on others may map the file beside this process.
        if (!LockDatabaseFile(mapping->RegionFd, F_RDLCK)) {
            *error = ERR_CANNOT_CREATE_FILE_MAPPING;
            return false;
        }
        struct stat st;
        char path[PATH_MAX];
        // The path is kept in full, so that a process started in another directory opens the
        // same file; device and inode make sure it still is the same file.
        if (fstat(mapping->RegionFd, &st) != 0 || !ResolvedPathOf(mapping->RegionFd, path, sizeof path)) {
            *error = ERR_CANNOT_CREATE_FILE_MAPPING;
            return false;
        }
        record.Device = static_cast<uint64_t>(st.st_dev);
        record.Inode = static_cast<uint64_t>(st.st_ino);
        std::memcpy(record.Path, path, sizeof path);
    }
    if (pwrite(mapping->ControlFd, &record, sizeof record, 0) != sizeof record ||
        !LockControl(mapping->ControlFd, F_RDLCK)) {
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    return true;
}

// The committed pages are mapped into the view at once: touched one by one, each would fault
// on its own, and on a virtual machine each such fault is a trip to the host.
bool CommitPages(SharedMapping* mapping, uint32_t offset, uint32_t length) {
    if (posix_fallocate(mapping->RegionFd, offset, length) != 0) return false;
#ifdef MADV_POPULATE_WRITE
    if (mapping->View != nullptr && offset < mapping->Size) {
        const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
        const uint32_t start = offset & ~(page - 1);
        const uint32_t end = length < mapping->Size - offset ? offset + length : mapping->Size;
        // Older kernels refuse the advice; their pages then fault in as they are touched.
        madvise(mapping->View + start, end - start, MADV_POPULATE_WRITE);
    }
#endif
    return true;
}

bool DecommitPages(SharedMapping* mapping, uint32_t offset, uint32_t length) {
    // Where the system cannot punch the pages out they simply stay committed.
    fallocate(mapping->RegionFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length);
    return true;
}

bool FlushRegion(SharedMapping* mapping, uint32_t offset, uint32_t length) {
    if (mapping->View == nullptr || offset >= mapping->Size) return false;
    if (length > mapping->Size - offset) length = mapping->Size - offset;
    // msync takes a range that starts on a page of the system's.
    const uint32_t start = offset & ~(static_cast<uint32_t>(sysconf(_SC_PAGESIZE)) - 1);
    return msync(mapping->View + start, length + (offset - start), MS_SYNC) == 0;
}

void CloseRegion(SharedMapping* mapping, bool last, uint32_t fileEnd) {
    if (mapping->View != nullptr) munmap(mapping->View, mapping->Size);
    if (mapping->RegionFd >= 0) {
        // A file that a process under other object names still maps keeps its length.
        if (last && mapping->Kind == RegionKind::File && mapping->View != nullptr &&
            LockDatabaseFile(mapping->RegionFd, F_WRLCK)) {
            SetFileLength(mapping->RegionFd, fileEnd);
        }
        close(mapping->RegionFd);
    }
    if (mapping->ControlFd >= 0) {
        // The last live process removes the objects; the database mutex keeps anyone from
        // opening them meanwhile.
        if (LockControl(mapping->ControlFd, F_WRLCK)) {
            shm_unlink(mapping->RegionName);
            shm_unlink(mapping->ControlName);
        }
        close(mapping->ControlFd);
    }
    ResetMapping(mapping);
}

}  // namespace qarn::platform
