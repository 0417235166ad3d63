// Table locks and the instance's LockList.
//
// A writer lock is an owner token in the descriptor, a reader lock one count of its reader
// count. Each LockList entry records which of the two the instance took, so it is given back
// the same way, and only a token that is the instance's own is ever cleared. Owner tokens come
// from a counter kept under a key of the shared dictionary, so they are unique across the
// processes of one region and never an address that another process could repeat.
#include "instance/table_locks.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "instance/catalog.h"
#include "instance/cursor.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/lock_clears.h"
#include "instance/table_changes.h"
#include "instance/table_names.h"
#include "storage/chain_links.h"
#include "storage/dictionary.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"
#include "util/error_list.h"

namespace qarn {
namespace {

// Keys of the region's counters: a first byte no table name or index key starts with.
constexpr char kOwnerCounterKey[] = "\x01OWNER-TOKENS";
constexpr char kDropCounterKey[] = "\x01TABLE-DROPS";

LockEntry* FindEntry(Instance* in, const TableDescriptor* table) {
    for (int i = 0; i < kLockListEntries && in->Locks.LockList[i].Table != nullptr; ++i)
        if (in->Locks.LockList[i].Table == table) return &in->Locks.LockList[i];
    return nullptr;
}

int ListedCount(const Instance* in) {
    int n = 0;
    while (n < kLockListEntries && in->Locks.LockList[n].Table != nullptr) ++n;
    return n;
}

void GiveBack(Instance* in, LockEntry& entry) {
    if (entry.Cleared) return;
    TableDescriptor* table = entry.Table;
    if (entry.Mode == LOCKED_FOR_WRITE) {
        if (table->WriterOwner == in->Locks.OwnerToken) Put(table->WriterOwner, 0u);
    } else if (entry.Mode == LOCKED_FOR_READ) {
        if (table->ReaderCount > 0) Put(table->ReaderCount, table->ReaderCount - 1);
        if (table->ReaderCount == 0) ReleaseParkedCatalogRows(table);
    }
}

// Takes the entry out of the list, closing it up, without giving its lock back.
void Unlist(Instance* in, LockEntry* entry) {
    const int last = ListedCount(in) - 1;
    for (LockEntry* at = entry; at < &in->Locks.LockList[last]; ++at) *at = at[1];
    in->Locks.LockList[last] = LockEntry{};
}

// Before a statement or call locks its tables: a listed table whose lock was cleared either
// ends it (false: a transaction wrote through the lock, and those changes are gone) or leaves
// the list, to be locked anew.
bool DropClearedEntries(Instance* in, TableDescriptor* const* tables) {
    NoteClearedLocks(in);
    if (!in->Locks.SomeCleared) return true;
    for (int i = 0; tables[i] != nullptr; ++i) {
        LockEntry* entry = FindEntry(in, tables[i]);
        if (entry == nullptr || !entry->Cleared) continue;
        if (entry->Transaction) return false;
        Unlist(in, entry);
    }
    return true;
}

}  // namespace

uint32_t CurrentClearCount(Instance* in) {
    if (in->Locks.ClearCount == nullptr) in->Locks.ClearCount = LockClearCount(false);
    return in->Locks.ClearCount != nullptr ? *in->Locks.ClearCount : 0;
}

void NoteClearedLocks(Instance* in) {
    const uint32_t now = CurrentClearCount(in);
    if (now == in->Locks.ClearsChecked) return;
    for (int i = 0; i < kLockListEntries && in->Locks.LockList[i].Table != nullptr; ++i) {
        LockEntry& entry = in->Locks.LockList[i];
        if (entry.Cleared || !LocksClearedSince(entry.Identity, entry.ListedAt)) continue;
        entry.Cleared = 1;
        in->Locks.SomeCleared = 1;
        LoseCursorOf(in, entry.Table);
    }
    in->Locks.ClearsChecked = now;
}

void NoteTransactionWrites(Instance* in, TableDescriptor* const* tables) {
    for (int i = 0; tables[i] != nullptr; ++i)
        if (LockEntry* entry = FindEntry(in, tables[i])) entry->Transaction = 1;
}

bool TransactionLocksCleared(Instance* in) {
    NoteClearedLocks(in);
    if (!in->Locks.SomeCleared) return false;
    for (int i = 0; i < kLockListEntries && in->Locks.LockList[i].Table != nullptr; ++i)
        if (in->Locks.LockList[i].Cleared && in->Locks.LockList[i].Transaction) return true;
    return false;
}

DictNode* RegionCounter(const char* key) { return StoreCounter(SharedTables(), key); }

DictNode* StoreCounter(TableStore store, const char* key) {
    Dictionary& keys = store.Keys();
    if (keys.Root() == nullptr) return nullptr;
    int error = 0;
    DictNode* node = keys.LookupNode(key, &error);
    if (node == nullptr && keys.InsertRaw(key, 0, &node, &error)) node = keys.LookupNode(key, &error);
    return node;
}

uint32_t OwnerTokenOf(Instance* in) {
    if (in->Locks.OwnerToken != 0) return in->Locks.OwnerToken;
    DictNode* node = RegionCounter(kOwnerCounterKey);
    if (node == nullptr) return 0;
    uint32_t token = node->Eq + 1;
    if (token == 0) token = 1;   // after a wrap; 0 means no owner
    Put(node->Eq, token);
    in->Locks.OwnerToken = token;
    return token;
}

void NoteTableDropped() {
    if (DictNode* node = RegionCounter(kDropCounterKey)) Put(node->Eq, node->Eq + 1);
}

bool KnownTableDropCount(uint32_t* count) {
    DictNode* node = RegionCounter(kDropCounterKey);
    if (node == nullptr) return false;
    *count = node->Eq;
    return true;
}

uint32_t TableDropCount() {
    uint32_t count = 0;
    KnownTableDropCount(&count);
    return count;
}

int AcquireWriteLocks(Instance* in, TableDescriptor* const* tables, uint64_t* taken, int* error) {
    uint32_t me = OwnerTokenOf(in);
    if (me == 0) {
        *error = ERR_OUT_OF_SHARED_MEMORY;
        return 0;
    }
    for (int i = 0; tables[i] != nullptr; ++i) {
        TableDescriptor* table = tables[i];
        if (table->WriterOwner != 0 && table->WriterOwner != me) {
            *error = ERR_TABLE_WRITE_LOCKED;
            return 0;
        }
        if (table->WriterOwner == 0) {
            Put(table->WriterOwner, me);
            *taken |= uint64_t{1} << i;
            // Whoever held the table before may have changed its chains in another process:
            // a map an update cursor of the instance kept of them is no longer to be trusted.
            CountChainChange();
        }
        // The instance's own reader lock on the table does not keep it from writing.
        const LockEntry* own = FindEntry(in, table);
        uint32_t others = table->ReaderCount - (own && own->Mode == LOCKED_FOR_READ && table->ReaderCount ? 1 : 0);
        if (others != 0) {
            *error = ERR_TABLE_READ_LOCKED;
            return 0;
        }
    }
    return 1;
}

void GiveBackWriteLocks(Instance* in, TableDescriptor* const* tables, uint64_t taken) {
    for (int i = 0; tables[i] != nullptr; ++i)
        if ((taken >> i & 1) && tables[i]->WriterOwner == in->Locks.OwnerToken) Put(tables[i]->WriterOwner, 0u);
}

int AcquireReadLocks(Instance*, TableDescriptor* const* tables, int* error) {
    for (int i = 0; tables[i] != nullptr; ++i) {
        if (tables[i]->WriterOwner != 0) {
            *error = ERR_TABLE_WRITE_LOCKED;
            return 0;
        }
    }
    for (int i = 0; tables[i] != nullptr; ++i) Put(tables[i]->ReaderCount, tables[i]->ReaderCount + 1);
    return 1;
}

namespace {

// What a wait for locks watches while the mutex is let go. A statement's program also holds
// the tables of its subselects, which it does not lock or list, so any drop sends it back; a
// call that works on one table holds that table only.
enum class WaitWatch { AnyTable, OwnTables };

int TimeoutError(bool write, int refusal) {
    return write && refusal == ERR_TABLE_READ_LOCKED ? ERR_TIMEOUT_READ_LOCKED : ERR_TIMEOUT_WRITE_LOCKED;
}

// Gives back the ownerships an attempt took once the mutex was let go: a table whose locks
// another instance cleared may have been dropped since, so only a table that its name still
// finds, and that still carries this instance's token, is touched.
void GiveBackAfterWait(Instance* in, TableDescriptor* const* tables, const char (*names)[kMaxNameLength + 1],
                       uint64_t taken) {
    for (int i = 0; tables[i] != nullptr; ++i) {
        if ((taken >> i & 1) == 0 || FindTableByName(names[i], 0) != tables[i]) continue;
        if (tables[i]->WriterOwner == in->Locks.OwnerToken) tables[i]->WriterOwner = 0;
    }
}

int LockTables(Instance* in, TableDescriptor* const* tables, bool write, bool retry, WaitWatch watch,
               bool* tablesChanged) {
    if (tablesChanged != nullptr) *tablesChanged = false;
    if (tables[0] == nullptr) return 1;
    // The entries keep the count of clears they were listed at, and a cursor watches it.
    if (in->Locks.ClearCount == nullptr && (in->Locks.ClearCount = LockClearCount(true)) == nullptr)
        return in->Fail(ERR_OUT_OF_SHARED_MEMORY);
    if (!DropClearedEntries(in, tables)) return in->Fail(ERR_TRANSACTION_LOCKS_CLEARED);
    int missing = 0;
    int count = 0;
    for (; tables[count] != nullptr; ++count)
        if (FindEntry(in, tables[count]) == nullptr) ++missing;
    if (ListedCount(in) + missing >= kLockListEntries) return in->Fail(ERR_TOO_MANY_LOCKED_TABLES);

    // What the checks after each wait compare, read before the first while the descriptors
    // are sure to be there.
    uint32_t identities[kStatementTableEntries];
    char names[kStatementTableEntries][kMaxNameLength + 1];
    uint64_t taken = 0;
    int error = 0;
    for (uint32_t retries = 0;; ++retries) {
        int ok = write ? AcquireWriteLocks(in, tables, &taken, &error) : AcquireReadLocks(in, tables, &error);
        if (ok) break;
        if (!retry || (error != ERR_TABLE_WRITE_LOCKED && error != ERR_TABLE_READ_LOCKED)) {
            if (write) GiveBackWriteLocks(in, tables, taken);
            return in->Fail(error);
        }
        // A wait that could not let the whole hold go would keep the holder of the lock out
        // while it sleeps: it would only ever end by the time-out, so it ends now.
        if ((retries >= in->Settings.QueryTimeOut && retries > 0) || !WholeHoldMayBeLetGo()) {
            if (write) GiveBackWriteLocks(in, tables, taken);
            return in->Fail(TimeoutError(write, error));
        }
        // A close that waits for the waiters frees what they hold.
        if (DatabaseClosing()) {
            if (write) GiveBackWriteLocks(in, tables, taken);
            return in->Fail(ERR_DATABASE_NOT_OPEN);
        }
        // Let the holders of the locks finish: they need the mutex to let go. Meanwhile a
        // table that nobody holds may be dropped, or the database closed: then descriptors the
        // caller holds may be gone, and it must look its tables up again.
        if (retries == 0) {
            for (int i = 0; i < count; ++i) {
                identities[i] = TableChangeIdentity(tables[i]);
                std::memcpy(names[i], tables[i]->Name, kMaxNameLength);
                names[i][kMaxNameLength] = '\0';
            }
        }
        uint32_t since = 0;
        const bool counted = KnownTableDropCount(&since);
        const uint32_t opening = CurrentOpeningNumber();
        const uint32_t depth = LetDatabaseGo();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TakeDatabaseBack(depth);
        if (!DatabaseIsOpen() || CurrentOpeningNumber() != opening) return in->Fail(ERR_DATABASE_NOT_OPEN);
        uint32_t now = 0;
        const bool changed = watch == WaitWatch::AnyTable
                                 ? !counted || !KnownTableDropCount(&now) || now != since
                                 : TablesChangedSince(since, identities, count, &now);
        if (changed) {
            if (write) GiveBackAfterWait(in, tables, names, taken);
            if (tablesChanged != nullptr) *tablesChanged = true;
            return in->Fail(ERR_TIMEOUT_WRITE_LOCKED);
        }
        // A lock the transaction held may have been cleared meanwhile.
        if (!DropClearedEntries(in, tables)) {
            if (write) GiveBackAfterWait(in, tables, names, taken);
            return in->Fail(ERR_TRANSACTION_LOCKS_CLEARED);
        }
    }
    in->ErrorNumber = 0;

    const uint32_t clears = CurrentClearCount(in);
    int n = ListedCount(in);
    for (int i = 0; tables[i] != nullptr; ++i) {
        LockEntry* entry = FindEntry(in, tables[i]);
        if (entry == nullptr) {
            in->Locks.LockList[n++] = LockEntry{tables[i], write ? LOCKED_FOR_WRITE : LOCKED_FOR_READ,
                                                TableChangeIdentity(tables[i]), clears, 0, 0};
            continue;
        }
        if (write && entry->Mode == LOCKED_FOR_READ) {
            // The reader lock the instance held becomes its writer lock.
            if (tables[i]->ReaderCount > 0) Put(tables[i]->ReaderCount, tables[i]->ReaderCount - 1);
            entry->Mode = LOCKED_FOR_WRITE;
        } else if (!write && entry->Mode == LOCKED_FOR_READ) {
            // Listed already: the count this attempt added is one too many.
            if (tables[i]->ReaderCount > 0) Put(tables[i]->ReaderCount, tables[i]->ReaderCount - 1);
        } else if (!write && entry->Mode == LOCKED_FOR_WRITE) {
            if (tables[i]->ReaderCount > 0) Put(tables[i]->ReaderCount, tables[i]->ReaderCount - 1);
        }
    }
    return 1;
}

}  // namespace

int LockStatementTables(Instance* in, TableDescriptor* const* tables, bool write, bool* tablesChanged,
                        bool retry) {
    return LockTables(in, tables, write, retry, WaitWatch::AnyTable, tablesChanged);
}

void ReleaseLockList(Instance* in) {
    NoteClearedLocks(in);
    // Every entry behind the list's end is empty (entries are added at the end and removed by
    // closing up), so the listed ones are all there is to give back and clear.
    for (int i = 0; i < kLockListEntries && in->Locks.LockList[i].Table != nullptr; ++i) {
        GiveBack(in, in->Locks.LockList[i]);
        in->Locks.LockList[i] = LockEntry{};
    }
    in->Locks.SomeCleared = 0;
}

void RemoveFromLockList(Instance* in, const TableDescriptor* table) {
    NoteClearedLocks(in);
    int to = 0;
    for (int from = 0; from < kLockListEntries && in->Locks.LockList[from].Table != nullptr; ++from) {
        if (in->Locks.LockList[from].Table == table) GiveBack(in, in->Locks.LockList[from]);
        else in->Locks.LockList[to++] = in->Locks.LockList[from];
    }
    for (; to < kLockListEntries && in->Locks.LockList[to].Table != nullptr; ++to) in->Locks.LockList[to] = LockEntry{};
}

uint32_t ListedLockMode(Instance* in, const TableDescriptor* table) {
    NoteClearedLocks(in);
    const LockEntry* entry = FindEntry(in, table);
    return entry == nullptr || entry->Cleared ? uint32_t{UNLOCKED} : entry->Mode;
}

int LockTableForCall(Instance* in, TableDescriptor* table, bool write, uint32_t* before, bool* tablesChanged) {
    if (tablesChanged != nullptr) *tablesChanged = false;
    *before = ListedLockMode(in, table);
    TableDescriptor* tables[2] = {table, nullptr};
    // A reader lock of its own would refuse the instance's read attempt on a table it writes.
    if (*before != LOCKED_FOR_WRITE && (*before != LOCKED_FOR_READ || write)) {
        // Unlike a statement, a call that gets its lock leaves an earlier error in place.
        const int32_t earlier = in->ErrorNumber;
        if (!LockTables(in, tables, write, true, WaitWatch::OwnTables, tablesChanged)) return 0;
        in->ErrorNumber = earlier;
    }
    // The calls that lock for writing write.
    if (write && in->TransactionActive) NoteTransactionWrites(in, tables);
    return 1;
}

void EndTableCall(Instance* in, TableDescriptor* table, uint32_t before) {
    if (in->TransactionActive) {
        in->Locks.LocksHeldForTransaction = 1;
        return;
    }
    if (before == UNLOCKED) {
        RemoveFromLockList(in, table);
        return;
    }
    NoteClearedLocks(in);
    LockEntry* entry = FindEntry(in, table);
    if (entry == nullptr || entry->Cleared || entry->Mode == before) return;
    // Back to the reader lock the instance's cursor holds.
    if (table->WriterOwner == in->Locks.OwnerToken) Put(table->WriterOwner, 0u);
    Put(table->ReaderCount, table->ReaderCount + 1);
    entry->Mode = LOCKED_FOR_READ;
}

void ClearTableLocks(TableDescriptor* table) {
    // A catalog table's pending-delete list holds rows taken out while cursors read it, never
    // a transaction's: they go, instead of coming back.
    if (IsCatalogTable(table)) {
        Put(table->ReaderCount, 0u);
        Put(table->WriterOwner, 0u);
        ReleaseParkedCatalogRows(table);
        return;
    }
    StoreOf(table).RollbackTable(table);
    Put(table->ReaderCount, 0u);
    Put(table->WriterOwner, 0u);
}

void DeduplicateTables(TableDescriptor** tables) {
    int to = 0;
    for (int from = 0; tables[from] != nullptr; ++from) {
        bool seen = false;
        for (int k = 0; k < to && !seen; ++k) seen = tables[k] == tables[from];
        if (!seen) tables[to++] = tables[from];
    }
    for (int k = to; tables[k] != nullptr; ++k) tables[k] = nullptr;
}

namespace {

// Every shared table the catalog names, then the catalog's own tables, which it does not.
template <class Visit>
void ForEachSharedTable(Visit visit) {
    TableDescriptor* catalog = FindTableByName(kTableInfoName, 0);
    if (catalog == nullptr) return;
    for (StoredRow* row = FirstRow(catalog); row != nullptr; row = NextRow(catalog, row)) {
        if (!CatalogBool(row, TI_TSHARED)) continue;
        char upper[kMaxNameLength + 1];
        if (!UpperTableName(CatalogText(catalog, row, TI_TNAME), 0, upper)) continue;
        if (TableDescriptor* table = SharedFindTable(upper)) visit(table);
    }
    for (const char* name : {kTableInfoName, kColumnInfoName}) {
        if (TableDescriptor* table = SharedFindTable(name)) visit(table);
    }
}

}  // namespace

void ClearSharedTableLocks() {
    ForEachSharedTable([](TableDescriptor* table) { ClearTableLocks(table); });
    ClearSharedRowMarks();
}

void ClearSharedRowMarks() {
    ForEachSharedTable([](TableDescriptor* table) {
        if ((table->KindFlags & TABLE_KIND_XML) != 0) ClearRowMarks(table, FirstRow(table), nullptr);
    });
}

}  // namespace qarn
