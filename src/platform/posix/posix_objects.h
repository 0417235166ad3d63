// Helpers of the POSIX layer for named shared-memory objects.
#pragma once

#include <cstddef>

namespace qarn::platform {

// The shared-memory name of a kernel object name: a leading slash, and the user's id behind
// it, as the objects belong to one user (out holds 64 bytes).
bool PosixObjectName(const char* name, char* out);

// Whether an open object belongs to this user and is closed to everybody else.
bool OwnedByUs(int fd);

// Sets (F_RDLCK, F_WRLCK) or drops (F_UNLCK) this open description's lock on the object's
// first byte; wait says whether to wait for a conflicting lock to go.
bool LockFirstByte(int fd, short type, bool wait);

// The absolute path of an open file.
bool ResolvedPathOf(int fd, char* out, size_t size);

}  // namespace qarn::platform
