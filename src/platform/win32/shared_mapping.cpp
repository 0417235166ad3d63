// The shared region on Windows: a named file mapping, on the page file with its pages
// reserved and committed as the heap grows, or on the database file. Beside it a small named
// mapping on the page file, the control object, records the region's kind, size and the full
// path of its file, so that a process that attaches (and may be the last to close) knows the
// region as its creator does. Named objects vanish with their last handle, so nothing is left
// behind by a process that ends without closing. Objects get the default security descriptor
// of the creating user and handles that child processes do not inherit.
//
// The database file is opened shared for reading and writing, so its sharing mode alone does
// not keep a process that found no region under its own object names from treating a mapped
// file as one left open by a crash. Every process that maps the file therefore holds a shared
// lock on it, and one that means to map it as a new region or to cut it first takes the
// exclusive lock; the lock goes with the handle, however the process ends.
#ifdef _WIN32
#include "platform/shared_mapping.h"
#include "util/error_list.h"

#include <windows.h>

#include <cstring>

namespace qarn::platform {

namespace {

constexpr uint32_t kControlMagic = 0x4C52544Eu;
constexpr DWORD kPathSize = 1024;

struct RegionControl {
    uint32_t Magic;
    uint32_t Kind;
    uint32_t Size;
    uint32_t Reserved;
    char Path[kPathSize];
};

int Fail(int* error, int number) {
    *error = number;
    return -1;
}

bool SetFileLength(HANDLE file, uint64_t length) {
    LONG high = static_cast<LONG>(length >> 32);
    if (SetFilePointer(file, static_cast<LONG>(length & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        return false;
    }
    return SetEndOfFile(file) != 0;
}

// One byte far beyond any region stands for the whole file, so the lock never stands in the
// way of reading, writing or mapping the region itself.
OVERLAPPED FileLockPlace() {
    OVERLAPPED place = {};
    place.OffsetHigh = 0x7FFFFFFF;
    return place;
}

bool LockDatabaseFile(HANDLE file, bool exclusive) {
    OVERLAPPED place = FileLockPlace();
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(file, flags, 0, 1, 0, &place) != 0;
}

// Takes back one lock of this handle, the exclusive one first when it holds both.
void UnlockDatabaseFile(HANDLE file) {
    OVERLAPPED place = FileLockPlace();
    UnlockFileEx(file, 0, 1, 0, &place);
}

}  // namespace

void ResetMapping(SharedMapping* mapping) { std::memset(mapping, 0, sizeof *mapping); }

int AttachRegion(SharedMapping* mapping, const char* regionName, const char* controlName, int* error) {
    ResetMapping(mapping);
    std::strncpy(mapping->RegionName, regionName, sizeof mapping->RegionName - 1);
    std::strncpy(mapping->ControlName, controlName, sizeof mapping->ControlName - 1);
    HANDLE region = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, regionName);
    if (region == nullptr) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
        return Fail(error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    mapping->Mapping = region;
    HANDLE control = OpenFileMappingA(FILE_MAP_READ, FALSE, controlName);
    if (control == nullptr) {
        CloseRegion(mapping, false, 0);
        return Fail(error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    mapping->Control = control;
    mapping->ControlView = MapViewOfFile(control, FILE_MAP_READ, 0, 0, sizeof(RegionControl));
    if (mapping->ControlView == nullptr) {
        CloseRegion(mapping, false, 0);
        return Fail(error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    RegionControl record;
    std::memcpy(&record, mapping->ControlView, sizeof record);
    record.Path[kPathSize - 1] = 0;
    if (record.Magic != kControlMagic || record.Size == 0 ||
        (record.Kind != static_cast<uint32_t>(RegionKind::PageFile) &&
         record.Kind != static_cast<uint32_t>(RegionKind::File))) {
        CloseRegion(mapping, false, 0);
        return Fail(error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    mapping->Kind = static_cast<RegionKind>(record.Kind);
    if (mapping->Kind == RegionKind::File) {
        HANDLE file = CreateFileA(record.Path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE && !LockDatabaseFile(file, false)) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
        if (file == INVALID_HANDLE_VALUE) {
            CloseRegion(mapping, false, 0);
            return Fail(error, ERR_CANNOT_OPEN_FILE_MAPPING);
        }
        mapping->File = file;
    }
    mapping->View = static_cast<uint8_t*>(MapViewOfFile(region, FILE_MAP_WRITE, 0, 0, record.Size));
    if (mapping->View == nullptr) {
        CloseRegion(mapping, false, 0);
        return Fail(error, ERR_CANNOT_OPEN_FILE_MAPPING);
    }
    mapping->Size = record.Size;
    return 1;
}

bool RegionIsImageOf(SharedMapping* mapping, const char* path) {
    if (mapping->Kind != RegionKind::File || mapping->File == nullptr) return false;
    // Asking for the attributes alone neither creates the file nor meets its sharing mode.
    HANDLE named = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION asked, mapped;
    bool same = GetFileInformationByHandle(named, &asked) &&
                GetFileInformationByHandle(static_cast<HANDLE>(mapping->File), &mapped) &&
                asked.dwVolumeSerialNumber == mapped.dwVolumeSerialNumber &&
                asked.nFileIndexHigh == mapped.nFileIndexHigh && asked.nFileIndexLow == mapped.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool CreatePageFileRegion(SharedMapping* mapping, uint32_t size, int* error) {
    mapping->Kind = RegionKind::PageFile;
    mapping->Mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, size,
                                          mapping->RegionName);
    // An object of this name that appeared meanwhile is somebody else's, not ours to set up.
    if (mapping->Mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    return TakeNewPageFileView(mapping, MapViewOfFile(mapping->Mapping, FILE_MAP_WRITE, 0, 0, size), size, error);
}

bool OpenDatabaseFile(SharedMapping* mapping, const char* path, int* error) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS, nullptr);
    LARGE_INTEGER length;
    // A file that another process has mapped (found under other object names) is left to it.
    if (file == INVALID_HANDLE_VALUE || !LockDatabaseFile(file, true) || !GetFileSizeEx(file, &length)) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        *error = ERR_CANNOT_OPEN_DATABASE_FILE;
        return false;
    }
    mapping->File = file;
    mapping->Kind = RegionKind::File;
    mapping->OriginalFileLength = static_cast<uint64_t>(length.QuadPart);
    return true;
}

int64_t ReadDatabaseFileStart(SharedMapping* mapping, void* buffer, uint32_t length, uint64_t* fileLength) {
    *fileLength = mapping->OriginalFileLength;
    if (SetFilePointer(static_cast<HANDLE>(mapping->File), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return -1;
    }
    DWORD done = 0;
    if (!ReadFile(static_cast<HANDLE>(mapping->File), buffer, length, &done, nullptr)) return -1;
    return done;
}

bool CheckDatabaseFile(SharedMapping* mapping, uint64_t length, bool (*check)(uint8_t*, uint64_t)) {
    if (length == 0 || length > 0xFFFFFFFFu) return false;
    HANDLE view = CreateFileMappingA(static_cast<HANDLE>(mapping->File), nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
    if (view == nullptr) return false;
    void* image = MapViewOfFile(view, FILE_MAP_COPY, 0, 0, 0);
    bool good = image != nullptr && check(static_cast<uint8_t*>(image), length);
    if (image != nullptr) UnmapViewOfFile(image);
    CloseHandle(view);
    return good;
}

bool MapDatabaseFile(SharedMapping* mapping, uint32_t size, int* error) {
    HANDLE file = static_cast<HANDLE>(mapping->File);
    mapping->Mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, size, mapping->RegionName);
    if (mapping->Mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mapping->Mapping != nullptr) CloseHandle(mapping->Mapping);
        mapping->Mapping = nullptr;
        SetFileLength(file, mapping->OriginalFileLength);
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    mapping->View = static_cast<uint8_t*>(MapViewOfFile(mapping->Mapping, FILE_MAP_WRITE, 0, 0, size));
    if (mapping->View == nullptr) {
        CloseHandle(mapping->Mapping);
        mapping->Mapping = nullptr;
        SetFileLength(file, mapping->OriginalFileLength);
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
        // The creator's file is the region's; an attacher reopens it by its full path.
        DWORD got = GetFinalPathNameByHandleA(static_cast<HANDLE>(mapping->File), record.Path, kPathSize,
                                              FILE_NAME_NORMALIZED);
        if (got == 0 || got >= kPathSize) {
            *error = ERR_CANNOT_CREATE_FILE_MAPPING;
            return false;
        }
        // From now on others may map the file beside this process: the shared lock is taken
        // before the exclusive one is let go, so no other opener finds the file unheld.
        if (!LockDatabaseFile(static_cast<HANDLE>(mapping->File), false)) {
            *error = ERR_CANNOT_CREATE_FILE_MAPPING;
            return false;
        }
        UnlockDatabaseFile(static_cast<HANDLE>(mapping->File));
    }
    mapping->Control = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(RegionControl),
                                          mapping->ControlName);
    if (mapping->Control == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    mapping->ControlView = MapViewOfFile(mapping->Control, FILE_MAP_WRITE, 0, 0, sizeof(RegionControl));
    if (mapping->ControlView == nullptr) {
        *error = ERR_CANNOT_CREATE_FILE_MAPPING;
        return false;
    }
    std::memcpy(mapping->ControlView, &record, sizeof record);
    return true;
}

bool CommitPages(SharedMapping* mapping, uint32_t offset, uint32_t length) {
    return VirtualAlloc(mapping->View + offset, length, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool DecommitPages(SharedMapping*, uint32_t, uint32_t) {
    // Pages of a section's view cannot be decommitted one by one: they stay committed until
    // the region goes, and the next growth finds them committed already.
    return true;
}

bool FlushRegion(SharedMapping* mapping, uint32_t offset, uint32_t length) {
    if (mapping->View == nullptr || mapping->File == nullptr || offset >= mapping->Size) return false;
    if (length > mapping->Size - offset) length = mapping->Size - offset;
    // The view's pages go to the file's cache, which then goes to the disk: the first call
    // alone does not wait for the disk.
    return FlushViewOfFile(mapping->View + offset, length) != 0 &&
           FlushFileBuffers(static_cast<HANDLE>(mapping->File)) != 0;
}

void CloseRegion(SharedMapping* mapping, bool last, uint32_t fileEnd) {
    bool mapped = mapping->View != nullptr;
    if (mapping->View != nullptr) UnmapViewOfFile(mapping->View);
    if (mapping->Mapping != nullptr) CloseHandle(mapping->Mapping);
    if (mapping->ControlView != nullptr) UnmapViewOfFile(mapping->ControlView);
    if (mapping->Control != nullptr) CloseHandle(mapping->Control);
    if (mapping->File != nullptr) {
        // The view is gone, so this process lets its lock go; a file that a process under
        // other object names still maps keeps its length.
        HANDLE file = static_cast<HANDLE>(mapping->File);
        if (last && mapped && mapping->Kind == RegionKind::File) {
            UnlockDatabaseFile(file);
            if (LockDatabaseFile(file, true)) SetFileLength(file, fileEnd);
        }
        CloseHandle(file);
    }
    ResetMapping(mapping);
}

}  // namespace qarn::platform
#endif
