// Opening and closing the process's database.
#include "instance/database.h"

#include "instance/instance.h"
#include "storage/local_store.h"
#include "storage/shared_store.h"
#include "util/error_messages.h"

namespace qarn {

namespace {
int OpenCount = 0;
uint32_t OpeningNumber = 0;
}  // namespace

bool DatabaseIsOpen() { return OpenCount > 0; }
uint32_t CurrentOpeningNumber() { return OpeningNumber; }

uint32_t LocalHeapBytesInUse() {
    uint32_t peak, held, inUse;
    GetLocalStoreUsage(&peak, &held, &inUse);
    return inUse;
}

uint32_t SharedHeapBytesInUse() {
    uint32_t peak, held, inUse;
    GetSharedHeapUsage(&peak, &held, &inUse);
    return inUse;
}

int32_t Instance::Open() { return Fail(ERR_NOT_AVAILABLE); }
int32_t Instance::OpenWithName(const char*) { return Fail(ERR_NOT_AVAILABLE); }
void Instance::Close() {}

}  // namespace qarn
