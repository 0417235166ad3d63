// This process: its identifier, as the catalog records it for the tables a process owns, and
// its end at once, as a kill from outside would end it.
#pragma once

#include <cstdint>

namespace qarn::platform {

uint32_t CurrentProcessId();

// Ends the process on the spot: nothing of it runs any more, and what it holds is let go by
// the system alone, as for a process killed from outside (tests of what others recover).
[[noreturn]] void KillThisProcess();

}  // namespace qarn::platform
