// Which start of the system this is. A database file records it with the page images of its
// last flush: a file whose writer ended while the system ran on has every page the writer
// stored (the system's cache of the file outlives the process), one from an earlier start may
// have lost any page the system had not written yet.
#pragma once

#include <cstdint>

namespace qarn::platform {

// This start of the system; 0 when the system does not say.
uint64_t BootStamp();
// Whether two stamps are of one start: never for 0, whose start is unknown.
bool SameBoot(uint64_t a, uint64_t b);

// The system's own answer, from the file of each system.
uint64_t SystemBootStamp();

// Makes BootStamp answer this instead (0: the system's again), as if the system had started
// anew. For tests only; the engine never calls it.
void SetBootStampForTests(uint64_t stamp);

}  // namespace qarn::platform
