// The record of cleared table locks: a counter under a key of the shared dictionary, and under
// a key of each table's own store the count its last clear took, so that tables of two
// processes' local stores never share an entry. Keys are made on first use and never removed:
// a table made later at the offset of a cleared one was listed after that clear, which its
// entry's count tells.
#include "instance/lock_clears.h"

#include <cstdio>

#include "instance/table_changes.h"
#include "instance/table_locks.h"
#include "storage/dictionary.h"
#include "storage/local_tables.h"
#include "storage/region_keep.h"
#include "storage/shared_tables.h"

namespace qarn {
namespace {

// A first byte no table name or index key starts with.
constexpr char kClearCountKey[] = "\x01LOCK-CLEARS";

// The key of a table's last clear, in the dictionary of the store the identity names.
DictNode* TableMark(uint32_t identity, bool make) {
    char key[32];
    std::snprintf(key, sizeof key, "\x01LOCKS-CLEARED-%08X", static_cast<unsigned>(identity));
    TableStore store = (identity & 1) != 0 ? SharedTables() : LocalTables();
    if (make) return StoreCounter(store, key);
    if (store.Keys().Root() == nullptr) return nullptr;
    int error = 0;
    return store.Keys().LookupNode(key, &error);
}

}  // namespace

const uint32_t* LockClearCount(bool make) {
    DictNode* node = nullptr;
    if (make) {
        node = RegionCounter(kClearCountKey);
    } else if (SharedTables().Keys().Root() != nullptr) {
        int error = 0;
        node = SharedTables().Keys().LookupNode(kClearCountKey, &error);
    }
    return node != nullptr ? &node->Eq : nullptr;
}

bool NoteLocksCleared(const TableDescriptor* table, int* error) {
    const uint32_t* word = LockClearCount(true);
    if (word == nullptr) {
        *error = ERR_OUT_OF_SHARED_MEMORY;
        return false;
    }
    const uint32_t identity = TableChangeIdentity(table);
    DictNode* mark = TableMark(identity, true);
    if (mark == nullptr) {
        *error = table->Shared != 0 ? ERR_OUT_OF_SHARED_MEMORY : ERR_OUT_OF_LOCAL_MEMORY;
        return false;
    }
    uint32_t next = *word + 1;
    if (next == 0) next = 1;  // after a wrap; a mark of 0 reads as never cleared
    // Cursors read the word without the mutex.
    auto* count = const_cast<uint32_t*>(word);
    Keep(count, sizeof *count);
    __atomic_store_n(count, next, __ATOMIC_RELEASE);
    Put(mark->Eq, next);
    return true;
}

bool LocksClearedSince(uint32_t identity, uint32_t since) {
    const DictNode* mark = TableMark(identity, false);
    // Counts compare by their distance, so that a wrap of the count changes nothing.
    return mark != nullptr && mark->Eq != 0 && static_cast<int32_t>(mark->Eq - since) > 0;
}

}  // namespace qarn
