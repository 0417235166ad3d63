// The process identifier on Windows.
#include "platform/process_id.h"

#include <windows.h>

namespace qarn::platform {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace qarn::platform
