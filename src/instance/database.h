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

// A wait for a table lock lets the calling thread's whole hold go, so that the holder of the
// lock can get in and finish, and then takes it back to the same depth. Inside a call that
// another call of the thread made while holding the database (an import that a LOAD
// statement runs), that is sound only where the outer calls keep nothing that others may
// change or free meanwhile. A frame that knows this of the whole hold around it (the LOAD of
// a statement that the host's call runs) says so for its scope; elsewhere a nested wait fails
// at once.
class DatabaseMayBeLetGo {
public:
    DatabaseMayBeLetGo();
    ~DatabaseMayBeLetGo();
    DatabaseMayBeLetGo(const DatabaseMayBeLetGo&) = delete;
    DatabaseMayBeLetGo& operator=(const DatabaseMayBeLetGo&) = delete;

private:
    uint32_t Outer;
};
// Whether every level of the thread's hold but the innermost may be let go.
bool WholeHoldMayBeLetGo();
// Lets the whole hold go and returns its depth for TakeDatabaseBack.
uint32_t LetDatabaseGo();
void TakeDatabaseBack(uint32_t depth);
// The threads of the process that let their hold go to wait. They come back to descriptors
// and, inside a LOAD or SAVE, to their statement's objects in the local heap, so a close waits
// until none is left, and meanwhile tells them to end their waits (DatabaseClosing).
uint32_t WaitersWithDatabaseLetGo();
bool DatabaseClosing();

// The process's list of instances: made instances join it, destroyed ones leave it.
class Instance;
void RegisterInstance(Instance* in);
void UnregisterInstance(Instance* in);
// What an instance of this opening still holds at the end of its work: its transaction, which
// is rolled back, its cursor and its locks. Under the database mutex.
void EndInstanceWork(Instance* in);

// An instance's working objects, cursor, buffers, prepared statement and locks belong to one
// opening of the database, whose local heap holds them (StatementWork::OpeningNumber); after
// a close, every instance forgets them before its next use, so nothing touches memory an
// earlier opening gave back.
bool ObjectsBelongToThisOpening(const Instance* in);
void DropObjectsOfEarlierOpenings(Instance* in);

uint32_t LocalHeapBytesInUse();
uint32_t SharedHeapBytesInUse();

}  // namespace qarn
