// Table locks: the reader count and writer owner that every table descriptor carries (in the
// shared region for shared tables, so every process sees them), the instance's LockList of the
// locks it holds, and the owner tokens that tell instances apart across processes. Every
// function here runs under the database mutex.
#pragma once

#include <cstdint>

#include "parser/postfix_program.h"
#include "util/error_messages.h"

namespace qarn {

class Instance;
struct TableDescriptor;

// How a LockList entry was taken, so that it is given back the same way.
enum LockMode : uint32_t { UNLOCKED = 0, LOCKED_FOR_READ = 1, LOCKED_FOR_WRITE = 2 };

struct LockEntry {
    TableDescriptor* Table;
    uint32_t Mode;
    // What tells whether another instance cleared the lock since it was listed: the table's
    // identity (TableChangeIdentity) and the count of clears then (lock_clears.h).
    uint32_t Identity;
    uint32_t ListedAt;
    // The lock was cleared: it is no longer the instance's, and the descriptor, which a drop
    // may have freed since, is never read again.
    uint8_t Cleared;
    // A statement or call of the running transaction wrote through the lock, so its clear
    // undid those changes.
    uint8_t Transaction;
};

constexpr int kLockListEntries = 64;  // zero-terminated: at most 63 tables

struct LockState {
    LockEntry LockList[kLockListEntries];
    int32_t LocksHeldForTransaction;  // the list's locks end with the transaction
    int32_t WriteMode;                // the statement locks its tables for writing
    // The instance's writer-lock token within this opening, 0 until it first writes.
    uint32_t OwnerToken;
    // The region's count of clears (lock_clears.h), found once an opening, and how far it
    // stood when the entries were last known to be the instance's.
    const uint32_t* ClearCount;
    uint32_t ClearsChecked;
    // Nonzero once an entry of the list was found cleared, until the list is emptied.
    uint32_t SomeCleared;
};

// The instance's owner token: nonzero, unique among the live instances of every process
// attached to the shared region, handed out on first use within an opening. 0 when the
// shared store has no room for the counter (then nothing can be write-locked).
uint32_t OwnerTokenOf(Instance* in);

// Single attempts over a zero-terminated table list (each table once). Write: a table another
// instance owns refuses with 31; otherwise the instance becomes its owner, and a reader other
// than the instance's own listed one refuses with 63 (ownerships taken stay; *taken gets one
// bit per list entry this call made the instance owner of). Read: any writer refuses with 31
// and nothing changes; otherwise every reader count rises. 1, or 0 with *error.
int AcquireWriteLocks(Instance* in, TableDescriptor* const* tables, uint64_t* taken, int* error);
int AcquireReadLocks(Instance* in, TableDescriptor* const* tables, int* error);
// Gives back the ownerships that an attempt took (bits of `taken`).
void GiveBackWriteLocks(Instance* in, TableDescriptor* const* tables, uint64_t taken);

// Locks a statement's tables, for writing when `write` is set, retrying a refusal after a
// millisecond with the thread's whole hold of the database let go, up to the instance's query
// timeout (at least once). On time-out the ownerships the statement took are given back and
// 93 or 94 is set; a nested call whose callers do not allow the hold to be let go
// (WholeHoldMayBeLetGo) times out at the first refusal instead of sleeping with the database,
// and a close of the database that waits for the waiters ends the wait with 20.
// The tables are then entered in the LockList (92 when it is full, before anything is taken).
// A table dropped while the statement waits (by another thread's or process's statement)
// ends the wait: *tablesChanged is set, the statement's ownerships are given back, and it
// fails with 93 unless its caller looks its tables up again and starts over.
// With retry false a refusal fails at once with 31 or 63 (XQuery statements).
// A table whose listed lock another instance cleared, inside a transaction that wrote through
// it, fails the statement with 23 (the transaction's changes to it are gone); a cleared entry
// that the transaction did not write through is dropped, and the table locked anew.
int LockStatementTables(Instance* in, TableDescriptor* const* tables, bool write,
                        bool* tablesChanged = nullptr, bool retry = true);

// Counts the drops (and renames) of tables in every process of the region, so that a statement
// that let the mutex go can tell whether the descriptors it holds may be gone.
void NoteTableDropped();
uint32_t TableDropCount();
// The same count, or false when the region has no room to keep it: then nothing tells whether
// a descriptor kept from an earlier call is still there.
bool KnownTableDropCount(uint32_t* count);

// A counter of the region, kept in the shared dictionary under a key whose first byte no table
// name or index key starts with, made at its first use; null when the shared store has no
// dictionary or no room for the key. Its value is the node's Eq.
struct DictNode;
DictNode* RegionCounter(const char* key);
// The same in the dictionary of either store (the local one's counters go with the opening).
class TableStore;
DictNode* StoreCounter(TableStore store, const char* key);

// The count of clears now, 0 while the region has none (then no lock was ever cleared).
uint32_t CurrentClearCount(Instance* in);
// Marks the entries whose locks another instance cleared since they were listed, and the
// cursor when it reads one of their tables. Every function here that reads the list's
// descriptors does it first; so does the cursor when the count of clears moved.
void NoteClearedLocks(Instance* in);
// The listed tables (zero-terminated) that a statement or call of the running transaction is
// about to write; and whether the lock of one of them was cleared since (its changes with it).
void NoteTransactionWrites(Instance* in, TableDescriptor* const* tables);
bool TransactionLocksCleared(Instance* in);

// Gives back every lock of the LockList as it was taken and empties the list; a cleared one
// is not the instance's to give back.
void ReleaseLockList(Instance* in);
// Takes one table out of the LockList (a table being dropped), giving back its lock.
void RemoveFromLockList(Instance* in, const TableDescriptor* table);

// Removes repeats from a zero-terminated table list in place (a self-join lists a table
// twice, and must lock and release it once).
void DeduplicateTables(TableDescriptor** tables);

// The mode the LockList holds the table in, UNLOCKED when it is not listed or its lock was
// cleared.
uint32_t ListedLockMode(Instance* in, const TableDescriptor* table);

// A call that works on one table by itself (import, export) locks it as a statement does,
// unless the LockList holds it already in a mode that covers the call; *before gets the
// listed mode to hand to EndTableCall. 1, leaving an earlier error in place, or 0 with the
// instance's error. The call holds no other table, so only a drop or rename of its own
// table ends the wait early: that sets *tablesChanged, as LockStatementTables does.
int LockTableForCall(Instance* in, TableDescriptor* table, bool write, uint32_t* before,
                     bool* tablesChanged = nullptr);

// Inside a transaction the table stays listed, so that its changes end with the transaction.
// Outside one the lock the call added is given back: an entry it made goes, an entry it
// raised from reading to writing returns to reading.
void EndTableCall(Instance* in, TableDescriptor* table, uint32_t before);

// Sets a table's reader count and writer owner to 0, whoever held them, and first undoes
// the pending lists that its writer left: only the writer fills them, so once its lock is
// gone no commit of a later writer may publish them.
void ClearTableLocks(TableDescriptor* table);

// Clears the locks every shared table carries, for the first process to open a database
// file: the processes that held them are gone, and so are their transactions.
void ClearSharedTableLocks();
// Clears the scratch marks of every shared XML table: what a holder of the mutex that died in
// the middle of a statement over one may have left (they are not journaled).
void ClearSharedRowMarks();

}  // namespace qarn
