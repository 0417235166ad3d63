// The process's one database: whether it is open, and which opening it is.
#pragma once

#include <cstdint>

namespace qarn {

// True while the process has the database open (the open count is 1).
bool DatabaseIsOpen();

// Counts the openings of the process; working objects record the opening they belong to.
uint32_t CurrentOpeningNumber();

// The database mutex, recursive for the thread that holds it; each wait pairs with one
// release. The threads of the process also pass one gate of their own with each wait, so
// they are serialised even while the process has no mutex (then only the gate is taken).
void WaitForDatabase();
void ReleaseDatabase();
// The waits (and other passes of the gate) the calling thread holds without their release.
uint32_t DatabaseHoldDepth();

// The process's list of instances: made instances join it, destroyed ones leave it.
class Instance;
void RegisterInstance(Instance* in);
void UnregisterInstance(Instance* in);
// What an instance of this opening still holds at the end of its work: its transaction, which
// is rolled back, its cursor and its locks. Under the database mutex.
void EndInstanceWork(Instance* in);

uint32_t LocalHeapBytesInUse();
uint32_t SharedHeapBytesInUse();

}  // namespace qarn
