// XML file names on Windows: the load filter starts at the first "/" ("\" separates
// directories), and wildcard names go to FindFirstFileA and FindNextFileA, whose matches are
// taken in the order they come. Directories the search reports (".", "..", or a directory
// whose name fits the pattern) are passed over: a load reads files. A match's path is the name's directory part (the text before
// its last "\", when that stands past the first character), "\" and the found name.
#ifdef _WIN32
#include "platform/xml_files.h"

#include <windows.h>

#include <cstring>

namespace qarn::platform {

struct XmlFileSearchState {
    HANDLE Find;
    WIN32_FIND_DATAA Found;
    bool Pending;      // Found holds a match not handed out yet
    uint32_t NameAt;   // where the found name goes in Path
    char Path[MAX_PATH * 2 + 2];
};

namespace {
bool IsDirectory(const WIN32_FIND_DATAA& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Moves on to the next match that is no directory; false at the end, with *failed set when
// the search stopped on an error.
bool SkipToNextFile(XmlFileSearchState* s, bool* failed) {
    *failed = false;
    do {
        if (!FindNextFileA(s->Find, &s->Found)) {
            *failed = GetLastError() != ERROR_NO_MORE_FILES;
            return false;
        }
    } while (IsDirectory(s->Found));
    return true;
}
}  // namespace

uint32_t XmlFileNameLength(const char* text, uint32_t length, const MemoryFunctions&, bool* noMemory) {
    *noMemory = false;
    const void* slash = std::memchr(text, '/', length);
    return slash == nullptr ? length : static_cast<uint32_t>(static_cast<const char*>(slash) - text);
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
    state_->Find = INVALID_HANDLE_VALUE;
    const char* backslash = std::strrchr(pattern, '\\');
    if (backslash != nullptr && backslash > pattern) {
        uint32_t dirLength = static_cast<uint32_t>(backslash - pattern);
        if (dirLength > MAX_PATH) return false;
        std::memcpy(state_->Path, pattern, dirLength);
        state_->Path[dirLength] = '\\';
        state_->NameAt = dirLength + 1;
    }
    state_->Find = FindFirstFileA(pattern, &state_->Found);
    if (state_->Find == INVALID_HANDLE_VALUE) return false;
    bool failed = false;
    state_->Pending = !IsDirectory(state_->Found) || SkipToNextFile(state_, &failed);
    return state_->Pending;
}

const char* XmlFileSearch::Next(bool* failed) {
    *failed = false;
    if (state_ == nullptr || state_->Find == INVALID_HANDLE_VALUE) return nullptr;
    if (!state_->Pending && !SkipToNextFile(state_, failed)) return nullptr;
    state_->Pending = false;
    std::strncpy(state_->Path + state_->NameAt, state_->Found.cFileName, MAX_PATH);
    state_->Path[state_->NameAt + MAX_PATH] = 0;
    return state_->Path;
}

void XmlFileSearch::End() {
    if (state_ == nullptr) return;
    if (state_->Find != INVALID_HANDLE_VALUE) FindClose(state_->Find);
    memory_->Free(state_);
    state_ = nullptr;
}

}  // namespace qarn::platform
#endif
