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
    InputDateOrder = 1;
    XmlFormat = 2;
    CopyPattern(OutputDateFormat, "MM/DD/YYYY");
    CopyPattern(OutputDateTimeFormat, "MM/DD/YYYY hh:mm");
    CopyPattern(OutputTimeFormat, "hh:mm");
    QueryTimeOut = kDefaultQueryTimeOut;
    LocalMemorySize = kDefaultLocalMemorySize;
    SharedMemorySize = kDefaultSharedMemorySize;
    RegisterInstance(this);
}

bool Instance::ObjectsBelongToThisOpening() const {
    return DatabaseIsOpen() && OpeningNumber == CurrentOpeningNumber();
}

void Instance::DropObjectsOfEarlierOpenings() {
    if (ObjectsBelongToThisOpening()) return;
    // Their memory went with the local heap of the opening that made them.
    Cursor = nullptr;
    CurrentRow = nullptr;
    Parser = nullptr;
    Interp = nullptr;
    Builder = nullptr;
    ResultBuffer = nullptr;
    std::memset(&Prepared, 0, sizeof Prepared);
    std::memset(LockList, 0, sizeof LockList);
    OwnerToken = 0;
    InsertTableCache = nullptr;
    TransactionActive = 0;
    LocksHeldForTransaction = 0;
    WriteMode = 0;
    OpeningNumber = CurrentOpeningNumber();
}

void Instance::Destroy() {
    WaitForDatabase();
    EndInstanceWork(this);
    if (ObjectsBelongToThisOpening()) {
        void* blocks[] = {Prepared.Program, Prepared.Tokens, Prepared.TextCopy, Parser, Interp, Builder,
                          ResultBuffer};
        for (void* block : blocks)
            if (block != nullptr) LocalStoreFree(block);
    }
    DropObjectsOfEarlierOpenings();
    ReleaseDatabase();
    UnregisterInstance(this);
}

int32_t Instance::GetLastErrorNumber() {
    int32_t number = ErrorNumber;
    ErrorNumber = 0;
    return number;
}

void Instance::SetOutputDateFormat(const char* pattern) { CopyPattern(OutputDateFormat, pattern); }
void Instance::SetOutputDateTimeFormat(const char* pattern) { CopyPattern(OutputDateTimeFormat, pattern); }
void Instance::SetOutputTimeFormat(const char* pattern) { CopyPattern(OutputTimeFormat, pattern); }

void Instance::SetMaxLMemory(uint32_t bytes) {
    if (!DatabaseIsOpen()) LocalMemorySize = bytes;
}

void Instance::SetMaxSHMemory(uint32_t bytes) {
    if (!DatabaseIsOpen()) SharedMemorySize = bytes;
}

uint32_t Instance::GetLMemoryUsed() { return HeapFigure(LocalHeapBytesInUse); }
uint32_t Instance::GetSHMemoryUsed() { return HeapFigure(SharedHeapBytesInUse); }

}  // namespace qarn
