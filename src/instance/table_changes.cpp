// The record of dropped and renamed tables: a ring of identities under keys of the shared
// dictionary, one per drop count modulo the ring's length, written with the count under the
// same mutex hold, so entry n holds the n-th change as long as fewer than a ring's length of
// changes followed it.
#include "instance/table_changes.h"

#include <cstdio>

#include "instance/catalog.h"
#include "instance/table_locks.h"
#include "storage/dictionary.h"
#include "storage/table_model.h"

namespace qarn {
namespace {

DictNode* RecordEntry(uint32_t count) {
    char key[24];
    std::snprintf(key, sizeof key, "\x01TABLE-CHANGE-%02u", count % kTableChangeRecord);
    return RegionCounter(key);
}

}  // namespace

uint32_t TableChangeIdentity(const TableDescriptor* table) {
    // A descriptor is aligned to 4 bytes, so the low bit of its offset is free for the store.
    const uint32_t identity = TableIdentity(table) | (table->Shared != 0 ? 1u : 0u);
    return identity != 0 ? identity : 2u;
}

void NoteTableChanged(const TableDescriptor* table) {
    if (DictNode* entry = RecordEntry(TableDropCount() + 1)) {
        Put(entry->Eq, TableChangeIdentity(table));
        NoteTableDropped();
        return;
    }
    // Without room to record it, the count passes the whole record: every holder of tables
    // then takes its own for changed.
    for (uint32_t i = 0; i <= kTableChangeRecord; ++i) NoteTableDropped();
}

bool TablesChangedSince(uint32_t since, const uint32_t* identities, int count, uint32_t* now) {
    *now = since;
    if (!KnownTableDropCount(now)) return true;
    const uint32_t changes = *now - since;
    if (changes == 0) return false;
    if (changes > kTableChangeRecord) return true;
    for (uint32_t n = since + 1; n != *now + 1; ++n) {
        const DictNode* entry = RecordEntry(n);
        if (entry == nullptr || entry->Eq == 0) return true;
        for (int i = 0; i < count; ++i)
            if (identities[i] == entry->Eq) return true;
    }
    return false;
}

}  // namespace qarn
