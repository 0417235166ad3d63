// The process identifier on POSIX.
#include "platform/process_id.h"

#include <unistd.h>

namespace qarn::platform {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace qarn::platform
