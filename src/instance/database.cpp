// Opening and closing the process's database.
#include "instance/database.h"

#include "instance/instance.h"
#include "util/error_messages.h"

namespace qarn {

namespace {
int OpenCount = 0;
uint32_t OpeningNumber = 0;
}  // namespace

bool DatabaseIsOpen() { return OpenCount > 0; }
uint32_t CurrentOpeningNumber() { return OpeningNumber; }

uint32_t LocalHeapBytesInUse() { return 0; }
uint32_t SharedHeapBytesInUse() { return 0; }

int32_t Instance::Open() { return Fail(ERR_NOT_AVAILABLE); }
int32_t Instance::OpenWithName(const char*) { return Fail(ERR_NOT_AVAILABLE); }
void Instance::Close() {}

}  // namespace qarn
