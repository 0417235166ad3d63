// The Instance's construction, destruction, settings, statistics and error functions.
#include "instance/instance.h"

#include <cstring>

#include "instance/database.h"
#include "storage/local_store.h"

namespace qarn {

namespace {

// Both heaps exist only while the database is open; closed, nothing is in use. The figures are
// read under the database, since reading walks the heaps' free lists (and merges the local
// heap's fast lists) while other threads' and processes' statements change them.
uint32_t HeapFigure(uint32_t (*bytesInUse)()) {
    WaitForDatabase();
    const uint32_t bytes = DatabaseIsOpen() ? bytesInUse() : 0;
    ReleaseDatabase();
    return bytes;
}

// Patterns longer than their field are cut to 63 characters, so the field always ends in a zero.
void CopyPattern(char (&field)[kPatternFieldSize], const char* pattern) {
    if (pattern == nullptr) pattern = "";
    std::strncpy(field, pattern, kPatternFieldSize - 1);
    field[kPatternFieldSize - 1] = '\0';
}

}  // namespace

void Instance::Construct() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    Results.Hold = IdleCursorHold();
    Settings.InputDateOrder = 1;
    Settings.XmlFormat = 2;
    CopyPattern(Settings.OutputDateFormat, "MM/DD/YYYY");
    CopyPattern(Settings.OutputDateTimeFormat, "MM/DD/YYYY hh:mm");
    CopyPattern(Settings.OutputTimeFormat, "hh:mm");
    Settings.QueryTimeOut = kDefaultQueryTimeOut;
    Settings.LocalMemorySize = kDefaultLocalMemorySize;
    Settings.SharedMemorySize = kDefaultSharedMemorySize;
    RegisterInstance(this);
}

void Instance::Destroy() {
    WaitForDatabase();
    EndInstanceWork(this);
    if (ObjectsBelongToThisOpening(this)) {
        void* blocks[] = {Prepared.Program, Prepared.Tokens, Prepared.TextCopy, Work.Parser, Work.Interp,
                          Work.Builder,     Results.Buffer};
        for (void* block : blocks)
            if (block != nullptr) LocalStoreFree(block);
    }
    DropObjectsOfEarlierOpenings(this);
    ReleaseDatabase();
    UnregisterInstance(this);
}

int32_t Instance::GetLastErrorNumber() {
    int32_t number = ErrorNumber;
    ErrorNumber = 0;
    return number;
}

void Instance::SetOutputDateFormat(const char* pattern) { CopyPattern(Settings.OutputDateFormat, pattern); }
void Instance::SetOutputDateTimeFormat(const char* pattern) { CopyPattern(Settings.OutputDateTimeFormat, pattern); }
void Instance::SetOutputTimeFormat(const char* pattern) { CopyPattern(Settings.OutputTimeFormat, pattern); }

void Instance::SetMaxLMemory(uint32_t bytes) {
    if (!DatabaseIsOpen()) Settings.LocalMemorySize = bytes;
}

void Instance::SetMaxSHMemory(uint32_t bytes) {
    if (!DatabaseIsOpen()) Settings.SharedMemorySize = bytes;
}

uint32_t Instance::GetLMemoryUsed() { return HeapFigure(LocalHeapBytesInUse); }
uint32_t Instance::GetSHMemoryUsed() { return HeapFigure(SharedHeapBytesInUse); }

}  // namespace qarn
