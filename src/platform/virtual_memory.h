// Address space and pages from the operating system: reserving a range that holds no memory,
// committing and decommitting read-write pages inside it, and giving the range back. The
// local heap keeps all its memory inside one such range, so every block it hands out lies at
// a 32-bit distance from the range's start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarn {

// The system's page size and the alignment of reserved ranges, read once.
uint32_t SystemPageSize();
uint32_t AllocationGranularity();

// A range of address space with no access and nothing committed, or null when refused.
void* ReserveAddressRange(size_t bytes);

// Makes whole pages inside a reserved range readable and writable (zero-filled when first
// touched); false when the system has no memory left for them.
bool CommitPages(void* at, size_t bytes);

// Sets up committed pages ahead of their first write, where the system offers it: a range
// about to be filled whole then costs one call instead of a fault per page. Nothing when not.
// Gives the processor time the calling thread spent on it, in microseconds (0 where nothing
// was done), so that a caller can tell pages that come cheap from those that do not.
uint64_t PrefaultPages(void* at, size_t bytes);

// Asks that committed pages, in whole 2 MB spans starting on a 2 MB boundary, be backed by the
// system's large pages where it offers them; the advice goes with the pages and ends at their
// decommit. Nothing where the system has no such advice.
void AdviseLargePages(void* at, size_t bytes);

// Gives the memory of whole pages back; the addresses stay reserved and without access.
bool DecommitPages(void* at, size_t bytes);

// Gives back a whole range that ReserveAddressRange returned, with any pages committed in it.
void ReleaseAddressRange(void* base, size_t bytes);

}  // namespace qarn
