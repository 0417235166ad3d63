// Helpers of the POSIX layer for named shared-memory objects (see posix_objects.h).
#include "platform/posix/posix_objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qarn::platform {

bool PosixObjectName(const char* name, char* out) {
    int written = std::snprintf(out, 64, "/%s.%u", name, static_cast<unsigned>(geteuid()));
    // snprintf counts the bytes it would write without the terminator, so a result of 64 or more
    // means the name was cut; "db" under user 1000 gives "/db.1000", 8 bytes.
    return written > 0 && written < 64;
}

bool OwnedByUs(int fd) {
    struct stat st;
    // No group or other permission bits may be set.
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool LockFirstByte(int fd, short type, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    // A signal interrupting the call, including while waiting, retries it; any other failure
    // returns false.
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool ResolvedPathOf(int fd, char* out, size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, out, size - 1);
    // readlink neither terminates nor reports cutting, so a result filling the buffer counts as
    // cut.
    if (length <= 0 || static_cast<size_t>(length) >= size - 1) return false;
    out[length] = 0;
    return out[0] == '/';
}

}  // namespace qarn::platform
