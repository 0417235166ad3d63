// The shared store's table operations and the building of the shared dictionary (see
// shared_tables.h).
#include "storage/shared_tables.h"

#include <cstring>

#include "storage/region_journal.h"
#include "storage/shared_region_header.h"
#include "storage/shared_store.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

SharedRegionHeader* Header() { return reinterpret_cast<SharedRegionHeader*>(SharedViewBase); }

// The root as the header has it now: another process may have built it since this one mapped
// the region.
DictRoot* SharedRoot() {
    if (SharedViewBase == nullptr || Header()->DictRoot == 0) return nullptr;
    return reinterpret_cast<DictRoot*>(SharedViewBase + Header()->DictRoot);
}

}  // namespace

int BuildSharedDictionary(int* error) {
    if (SharedViewBase == nullptr) {
        *error = ERR_OUT_OF_SHARED_MEMORY;
        return 0;
    }
    StoreSpace space = SharedStoreSpace();
    DictRoot* root = Dictionary::Create(space, ERR_OUT_OF_SHARED_MEMORY, error);
    if (root == nullptr) return 0;
    Put(Header()->DictRoot, space.LinkOf(root));
    TheSharedStore.DictRoot = root;
    return 1;
}

namespace {

// A database file made by this store has its dictionary from the region's first growth on,
// so a grown heap without a root that can be followed is a damaged image.
bool CheckSharedImage(const uint8_t* image, uint64_t, const SharedImageBlocks& blocks) {
    SharedRegionHeader header;
    std::memcpy(&header, image, sizeof header);
    if (header.BreakBase == kSharedNoBreakBase) return header.DictRoot == 0;
    return header.DictRoot != 0 && CheckDictionaryImage(image, header.Break, header.DictRoot, blocks);
}

// The change of many steps a dead holder's intent names, taken up when its table is a table
// of the region: a block in use large enough for a descriptor. The commit of a transaction
// names its tables instead, each checked alike. The file gets what was finished.
void RecoverSharedChanges() {
    JournalIntent* intent = ActiveIntent(SharedViewBase);
    if (intent == nullptr || intent->Kind == INTENT_NONE) return;
    SharedImageBlocks blocks;
    const uint32_t brk = Header()->Break;
    bool known = SharedHeap::CheckImage(SharedViewBase, brk, &blocks);
    if (intent->Kind == INTENT_COMMIT) {
        for (uint32_t i = 0; known && i < intent->TableCount; ++i)
            known = i < kIntentTables && blocks.Holds(intent->Tables[i], sizeof(TableDescriptor));
    } else {
        known = known && blocks.Holds(intent->Table, sizeof(TableDescriptor));
    }
    if (!known) {
        Keep(intent, sizeof *intent);
        std::memset(intent, 0, sizeof *intent);
        CommitStep();
        return;
    }
    SharedTables().FinishIntent(intent);
    FlushSharedStore();
}

}  // namespace

void InstallSharedTableStore() {
    SetSharedRegionContent({BuildSharedDictionary, CheckSharedImage, RecoverSharedChanges});
}

TableStore SharedTables() {
    return TableStore(SharedStoreSpace(), SharedRoot(), ERR_OUT_OF_SHARED_MEMORY);
}

TableDescriptor* SharedCreateTable(const char* upperName, int* error) {
    // A region made before the store was installed gets its dictionary with its first table.
    if (SharedViewBase != nullptr && SharedRoot() == nullptr && BuildSharedDictionary(error) == 0) {
        return nullptr;
    }
    return SharedTables().CreateTable(upperName, error);
}
TableDescriptor* SharedFindTable(const char* upperName) { return SharedTables().FindTable(upperName); }
int SharedDropTable(const char* upperName) { return SharedTables().DropTable(upperName); }
bool SharedAddTableName(const char* upperName, TableDescriptor* table, int* error) {
    return SharedTables().AddTableName(upperName, table, error);
}
bool SharedRemoveTableName(const char* upperName, int* error) {
    return SharedTables().RemoveTableName(upperName, error);
}

StoredRow* SharedInsertRow(TableDescriptor* table, int inTransaction, const ColumnValue* values,
                           int counterMode, int* error) {
    return SharedTables().InsertRow(table, inTransaction != 0, values, counterMode, error);
}
StoredRow* SharedUpdateRow(StoredRow* row, TableDescriptor* table, int inTransaction,
                           const ColumnValue* values, int* error) {
    return SharedTables().UpdateRow(row, table, inTransaction != 0, values, error);
}
void SharedDeleteRow(TableDescriptor* table, int inTransaction, StoredRow* row) {
    SharedTables().DeleteRow(table, inTransaction != 0, row);
}
void SharedDeleteAllRows(TableDescriptor* table, int inTransaction) {
    SharedTables().DeleteAllRows(table, inTransaction != 0);
}
void SharedMarkRowDeleted(TableDescriptor* table, int inTransaction, StoredRow* row) {
    SharedTables().MarkRowDeleted(table, inTransaction != 0, row);
}

StoredRow* SharedFirstRow(const TableDescriptor* table) { return SharedTables().FirstRow(table); }
StoredRow* SharedLastRow(const TableDescriptor* table) { return SharedTables().LastRow(table); }
StoredRow* SharedNextRow(const TableDescriptor* table, const StoredRow* row) {
    return SharedTables().NextRow(table, row);
}
StoredRow* SharedPrevRow(const TableDescriptor* table, const StoredRow* row) {
    return SharedTables().PrevRow(table, row);
}
void SharedClearRowMarks(const TableDescriptor* table, StoredRow* from, const StoredRow* to) {
    SharedTables().ClearRowMarks(table, from, to);
}

void SharedListInsertAfter(RowList* list, RowLink* node, RowLink* after) {
    SharedTables().ListInsertAfter(list, RowOfLink(node), after == nullptr ? nullptr : RowOfLink(after));
}

int SharedCommitTable(TableDescriptor* table) {
    SharedTables().CommitTable(table);
    return FlushSharedStore();
}
void SharedRollbackTable(TableDescriptor* table) { SharedTables().RollbackTable(table); }

}  // namespace qarn
