// The process on Windows.
#include "platform/process_id.h"

#include <windows.h>

namespace qarn::platform {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

void KillThisProcess() {
    TerminateProcess(GetCurrentProcess(), 137);
    for (;;) Sleep(INFINITE);
}

}  // namespace qarn::platform
