// The process's one database: whether it is open, and which opening it is.
#pragma once

#include <cstdint>

namespace qarn {

// True while the process has the database open (the open count is 1).
bool DatabaseIsOpen();

// Counts the openings of the process; working objects record the opening they belong to.
uint32_t CurrentOpeningNumber();

uint32_t LocalHeapBytesInUse();
uint32_t SharedHeapBytesInUse();

}  // namespace qarn
