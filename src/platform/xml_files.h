// The XML files a load names: where a caller's text ends its file part and begins its load
// filter, and the walk over the files that a name with wildcards matches. On linux "/" parts
// directories, so the file part is the longest prefix that names a file (or a pattern that
// matches one) and the matches come in byte order of their names; on Windows the filter
// starts at the first "/", and the matches come in the order the directory search gives them.
// The memory both take comes from the caller's functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarn::platform {

// Where the file search's working blocks come from; Allocate and Reallocate give null when
// memory is out.
struct MemoryFunctions {
    void* (*Allocate)(size_t bytes);
    void* (*Reallocate)(void* block, size_t bytes);
    void (*Free)(void* block);
};

// The length of the file part of text[0..length); the filter is what follows. 0 when no
// prefix names a file, which a load reports as a missing file, or when memory ran out before
// the answer was known (*noMemory).
uint32_t XmlFileNameLength(const char* text, uint32_t length, const MemoryFunctions& memory, bool* noMemory);

struct XmlFileSearchState;

// One search at a time per object; End may be called after any Begin. The memory functions
// must outlive the object.
class XmlFileSearch {
public:
    explicit XmlFileSearch(const MemoryFunctions& memory) : memory_(&memory) {}

    // Starts a search for a zero-terminated name (wildcards "*" and "?" in its last part):
    // true when at least one file matches, false when none does or memory is out (*noMemory).
    bool Begin(const char* pattern, bool* noMemory);
    // The path of the next match, zero-terminated and valid until the next call; null at the
    // end, with *failed set when the search ended on an error rather than after the last match.
    const char* Next(bool* failed);
    void End();

private:
    const MemoryFunctions* memory_;
    XmlFileSearchState* state_ = nullptr;
};

}  // namespace qarn::platform
