// The process on POSIX.
#include "platform/process_id.h"

#include <signal.h>
#include <unistd.h>

namespace qarn::platform {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

void KillThisProcess() {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

}  // namespace qarn::platform
