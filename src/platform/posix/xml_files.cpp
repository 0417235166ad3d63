// XML file names on POSIX: "/" separates directories, so a caller's text is tried as a file
// name from its longest prefix down, and a wildcard name is matched against the regular files
// of its directory, which come back sorted by the bytes of their names (a directory lists its
// entries in no fixed order; a load numbers the top elements of its files in the order read).
#include "platform/xml_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace qarn::platform {

struct XmlFileSearchState {
    char* Path;          // directory part, "/", then the current match's name
    uint32_t NameAt;     // where the name goes in Path
    uint32_t PathSize;
    char* Names;         // the matches' names, each ending in a zero byte
    uint32_t NamesUsed;
    uint32_t NamesSize;
    uint32_t* Order;     // offsets into Names, sorted by name
    uint32_t Count;
    uint32_t Capacity;
    uint32_t Next;
};

namespace {

bool HasWildcard(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '*' || text[i] == '?') return true;
    return false;
}

// "*" stands for any run of bytes, "?" for one byte; everything else for itself.
bool WildcardMatches(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != 0) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool IsRegularFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool Grow(const MemoryFunctions& memory, void** block, uint32_t* size, uint64_t needed, uint32_t unit) {
    if (needed <= *size) return true;
    uint64_t bigger = *size == 0 ? 64 : uint64_t{*size} * 2;
    while (bigger < needed) bigger *= 2;
    if (bigger * unit > 0x7FFFFFFFu) return false;
    void* moved = memory.Reallocate(*block, static_cast<size_t>(bigger * unit));
    if (moved == nullptr) return false;
    *block = moved;
    *size = static_cast<uint32_t>(bigger);
    return true;
}

bool AddName(const MemoryFunctions& memory, XmlFileSearchState* s, const char* name) {
    uint32_t length = static_cast<uint32_t>(std::strlen(name)) + 1;
    void* names = s->Names;
    void* order = s->Order;
    if (!Grow(memory, &names, &s->NamesSize, uint64_t{s->NamesUsed} + length, 1)) return false;
    s->Names = static_cast<char*>(names);
    if (!Grow(memory, &order, &s->Capacity, uint64_t{s->Count} + 1, sizeof(uint32_t))) return false;
    s->Order = static_cast<uint32_t*>(order);
    std::memcpy(s->Names + s->NamesUsed, name, length);
    s->Order[s->Count++] = s->NamesUsed;
    s->NamesUsed += length;
    return true;
}

void FreeState(const MemoryFunctions& memory, XmlFileSearchState* s) {
    if (s == nullptr) return;
    memory.Free(s->Path);
    memory.Free(s->Names);
    memory.Free(s->Order);
    memory.Free(s);
}

// Fills the state with the matches of pattern; false only when memory runs out.
bool Collect(const MemoryFunctions& memory, XmlFileSearchState* s, const char* pattern) {
    const char* slash = std::strrchr(pattern, '/');
    const char* last = slash == nullptr ? pattern : slash + 1;
    const uint32_t dirLength = static_cast<uint32_t>(last - pattern);
    // Room for the directory part and any name the directory can hold.
    s->PathSize = dirLength + NAME_MAX + 2;
    s->Path = static_cast<char*>(memory.Allocate(s->PathSize));
    if (s->Path == nullptr) return false;
    std::memcpy(s->Path, pattern, dirLength);
    s->NameAt = dirLength;
    s->Path[dirLength] = 0;
    if (*last == 0) return true;   // a name ending in "/" is a directory's
    if (!HasWildcard(last, std::strlen(last))) {
        if (std::strlen(last) > NAME_MAX || !IsRegularFile(pattern)) return true;
        return AddName(memory, s, last);
    }
    DIR* dir = opendir(dirLength == 0 ? "." : s->Path);
    if (dir == nullptr) return true;
    bool ok = true;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!WildcardMatches(last, name)) continue;
        std::strcpy(s->Path + dirLength, name);
        bool regular = IsRegularFile(s->Path);
        s->Path[dirLength] = 0;
        if (regular && !AddName(memory, s, name)) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    if (ok) {
        const char* names = s->Names;
        std::sort(s->Order, s->Order + s->Count,
                  [names](uint32_t a, uint32_t b) { return std::strcmp(names + a, names + b) < 0; });
    }
    return ok;
}

}  // namespace

uint32_t XmlFileNameLength(const char* text, uint32_t length, const MemoryFunctions& memory, bool* noMemory) {
    *noMemory = false;
    char* candidate = static_cast<char*>(memory.Allocate(size_t{length} + 1));
    if (candidate == nullptr) {
        *noMemory = true;
        return 0;
    }
    std::memcpy(candidate, text, length);
    candidate[length] = 0;
    uint32_t found = 0;
    // From the whole text down to the shortest prefix before a "/".
    for (uint32_t end = length; end > 0; --end) {
        if (end != length && text[end] != '/') continue;
        candidate[end] = 0;
        XmlFileSearch search(memory);
        bool matches = search.Begin(candidate, noMemory);
        search.End();
        if (*noMemory) {
            found = 0;
            break;
        }
        if (matches) {
            found = end;
            break;
        }
    }
    memory.Free(candidate);
    return found;
}

bool XmlFileSearch::Begin(const char* pattern, bool* noMemory) {
    End();
    *noMemory = false;
    state_ = static_cast<XmlFileSearchState*>(memory_->Allocate(sizeof(XmlFileSearchState)));
    if (state_ == nullptr) {
        *noMemory = true;
        return false;
    }
    std::memset(state_, 0, sizeof *state_);
    if (!Collect(*memory_, state_, pattern)) {
        *noMemory = true;
        return false;
    }
    return state_->Count > 0;
}

const char* XmlFileSearch::Next(bool* failed) {
    *failed = false;
    if (state_ == nullptr || state_->Next >= state_->Count) return nullptr;
    const char* name = state_->Names + state_->Order[state_->Next++];
    std::strcpy(state_->Path + state_->NameAt, name);
    return state_->Path;
}

void XmlFileSearch::End() {
    FreeState(*memory_, state_);
    state_ = nullptr;
}

}  // namespace qarn::platform
