// The named shared region as the system provides it: a region on the page file (it lives
// while some process has it open) or a region that is the mapped image of a database file.
// Beside the region lives a small control object that says which kind it is, how large, and
// which file backs it, so that every process that attaches behaves alike whatever file name
// it was given. Opening, closing and every change run under the database mutex.
#pragma once

#include <cstdint>

namespace qarn::platform {

enum class RegionKind : uint32_t {
    None = 0,
    PageFile = 1,
    File = 2,
};

struct SharedMapping {
    uint8_t* View;
    uint32_t Size;
    RegionKind Kind;
    uint64_t OriginalFileLength;  // the database file's length before this process grew it
    char RegionName[64];
    char ControlName[64];
#ifdef _WIN32
    void* Mapping;
    void* File;
    void* Control;
    void* ControlView;
#else
    int RegionFd;
    int ControlFd;
#endif
};

void ResetMapping(SharedMapping* mapping);

// Looks for a live region of these names. 1: attached to it (View, Size and Kind set);
// 0: there is none, and the caller creates one; -1: failed with *error set (13).
int AttachRegion(SharedMapping* mapping, const char* regionName, const char* controlName, int* error);

// Whether the region attached to is the image of the file that the path names: the same file
// by its identity (device and inode, or volume and file index), by whatever path it is named.
bool RegionIsImageOf(SharedMapping* mapping, const char* path);

// A new region on the page file, all of it reserved, the header's page committed (15, 61).
bool CreatePageFileRegion(SharedMapping* mapping, uint32_t size, int* error);

// Opens or creates the database file for reading and writing, for this process alone until
// the region is published: a file that another process has mapped is refused (12).
bool OpenDatabaseFile(SharedMapping* mapping, const char* path, int* error);
// Reads the start of the file: the bytes read, or -1; *fileLength is the file's length.
int64_t ReadDatabaseFileStart(SharedMapping* mapping, void* buffer, uint32_t length, uint64_t* fileLength);
// Runs a check over a private copy of the file's bytes: the check may change the copy (to see
// the file as it would be after a repair), never the file.
bool CheckDatabaseFile(SharedMapping* mapping, uint64_t length, bool (*check)(uint8_t*, uint64_t));
// Grows the file to the size with its space allocated (15) and maps it whole (61); on a
// failure the file gets its old length back.
bool MapDatabaseFile(SharedMapping* mapping, uint32_t size, int* error);

// Takes the view of a page-file region this process has just created: 61 when there is no
// view, 15 when its first page (the header) cannot be committed.
bool TakeNewPageFileView(SharedMapping* mapping, void* view, uint32_t size, int* error);

// Makes the region that this process created findable by the others.
bool PublishRegion(SharedMapping* mapping, int* error);

// Page-file regions: commit pages as the heap grows, so that running out of memory is a
// failed call and never a fault on first touch; give pages back as it shrinks.
bool CommitPages(SharedMapping* mapping, uint32_t offset, uint32_t length);
bool DecommitPages(SharedMapping* mapping, uint32_t offset, uint32_t length);

// Writes the bytes from offset on of a file-backed region's mapping through to the disk: when it
// returns true they are on it, and so is whatever else of the range was written before.
bool FlushRegion(SharedMapping* mapping, uint32_t offset, uint32_t length);

// Unmaps the region and closes every handle. When the region is a file and this process is
// the last to close it, the file is cut to fileEnd. A page-file region that no live process
// holds any more is removed.
void CloseRegion(SharedMapping* mapping, bool last, uint32_t fileEnd);

}  // namespace qarn::platform
