// Transactions and the lock reset of a table.
//
// The pending lists of a table are filled only by the instance that owns it for writing, so a
// transaction's changes are exactly the pending lists of the LockList tables that the instance
// still owns. A table whose lock was cleared meanwhile (ClearAllLocksOnTable) had its lists
// undone then, and may since hold the pending rows of another writer, or be gone: it is
// neither committed nor rolled back here, and its lock is not the instance's to give back.
// Since part of the transaction is undone, its commit commits none of it: the rest is rolled
// back, and the commit fails with 23, so that the host does the whole of it again or not at
// all.
#include "instance/transactions.h"

#include "instance/cursor.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/lock_clears.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "storage/local_tables.h"
#include "storage/region_journal.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

int32_t Finish(Instance* in, bool commit) {
    WaitForDatabase();
    DropObjectsOfEarlierOpenings(in);
    if (!DatabaseIsOpen()) {
        ReleaseDatabase();
        return in->Fail(ERR_DATABASE_NOT_OPEN);
    }
    const bool undone = commit && TransactionLocksCleared(in);
    EndTransaction(in, commit && !undone);
    ReleaseDatabase();
    return undone ? in->Fail(ERR_TRANSACTION_LOCKS_CLEARED) : 1;
}

}  // namespace

namespace {

// Read once NoteClearedLocks has marked the cleared entries, whose descriptors may be gone.
bool WrittenByInstance(const Instance* in, int i) {
    const LockEntry& entry = in->Locks.LockList[i];
    return !entry.Cleared && entry.Mode == LOCKED_FOR_WRITE && entry.Table->WriterOwner == in->Locks.OwnerToken;
}

// The moment the commit of the shared tables is recorded, the transaction is committed: a
// death after it leaves the commit for the next holder of the mutex to finish.
bool RecordCommit(Instance* in) {
    JournalIntent* intent = OpenIntent(SharedViewBase, INTENT_COMMIT, 0);
    if (intent == nullptr) return false;
    Put(intent->Owner, in->Locks.OwnerToken);
    for (int i = 0; i < kLockListEntries && in->Locks.LockList[i].Table != nullptr; ++i) {
        TableDescriptor* table = in->Locks.LockList[i].Table;
        if (!WrittenByInstance(in, i) || !table->Shared || intent->TableCount == kIntentTables) continue;
        Put(intent->Tables[intent->TableCount], SharedStoreSpace().LinkOf(table));
        Put(intent->TableCount, intent->TableCount + 1);
    }
    CommitStep();
    return true;
}

}  // namespace

void EndTransaction(Instance* in, bool commit) {
    NoteClearedLocks(in);
    const bool recorded = commit && RecordCommit(in);
    for (int i = 0; i < kLockListEntries && in->Locks.LockList[i].Table != nullptr; ++i) {
        TableDescriptor* table = in->Locks.LockList[i].Table;
        if (!WrittenByInstance(in, i)) continue;
        if (table->Shared) {
            // A failed write-through leaves the commit standing in memory; the next commit
            // writes the region again.
            if (commit) SharedCommitTable(table);
            else SharedRollbackTable(table);
        } else {
            if (commit) LocalCommitTable(table);
            else LocalRollbackTable(table);
        }
    }
    if (recorded) CloseIntent(SharedViewBase, INTENT_COMMIT, 0);
    // After the stores: a commit leaves the rows a GRAB took out to the cursor to free, a
    // rollback has put them back.
    EndCursorWork(in);
    in->TransactionActive = 0;
}

bool KeepDocumentImages(Instance* in) {
    NoteClearedLocks(in);
    for (int i = 0; i < kLockListEntries && in->Locks.LockList[i].Table != nullptr; ++i) {
        TableDescriptor* table = in->Locks.LockList[i].Table;
        if (!WrittenByInstance(in, i)) continue;
        int error = 0;
        if (!KeepDocumentImage(table, &error)) return in->Fail(error) != 0;
    }
    return true;
}

int32_t Instance::BeginTransaction() {
    WaitForDatabase();
    DropObjectsOfEarlierOpenings(this);
    int32_t result = 1;
    if (!DatabaseIsOpen()) result = Fail(ERR_DATABASE_NOT_OPEN);
    else if (TransactionActive) result = Fail(ERR_TRANSACTION_ACTIVE);
    else TransactionActive = 1;
    ReleaseDatabase();
    return result;
}

int32_t Instance::Commit() { return Finish(this, true); }
int32_t Instance::Rollback() { return Finish(this, false); }

int32_t Instance::InTransaction() const { return ObjectsBelongToThisOpening(this) ? TransactionActive : 0; }

int32_t Instance::ClearAllLocksOnTable(const char* tableName) {
    WaitForDatabase();
    DropObjectsOfEarlierOpenings(this);
    int32_t result = 1;
    TableDescriptor* table = nullptr;
    int error = 0;
    if (!DatabaseIsOpen()) result = Fail(ERR_DATABASE_NOT_OPEN);
    else if ((table = FindTableByName(tableName, 0)) == nullptr) result = Fail(ERR_NO_SUCH_TABLE);
    // Counted first, so that the holders of the locks learn they are gone, and before the
    // undone pending rows are freed, so that a cursor on them sees it as soon as it can.
    else if (!NoteLocksCleared(table, &error)) result = Fail(error);
    else ClearTableLocks(table);
    ReleaseDatabase();
    return result;
}

}  // namespace qarn
