// The identifier of this process, as the catalog records it for the tables a process owns.
#pragma once

#include <cstdint>

namespace qarn::platform {

uint32_t CurrentProcessId();

}  // namespace qarn::platform
