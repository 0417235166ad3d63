// What every process must find in the shared region, whatever another process was doing when it
// died: a heap whose chunks and bins add up, dictionary free lists that end, and for every
// shared table rows on well-linked lists whose flags match their list, and index keys that are
// exactly the keys of those rows (every row found by each of its keys, no key without its row,
// one key per row in a unique index). A test helper over the engine's own records; call it with
// the database open in this process.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/table_names.h"
#include "storage/index_keys.h"
#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/shared_heap.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"
#include "xml/node_rows_text.h"

namespace qarn::test {

namespace region_detail {

inline std::string Describe(const TableDescriptor* table, const std::string& what) {
    return std::string(table->Name) + ": " + what;
}

// The rows of one list: their links answer each other, the count and the last link agree, and
// each row's flags say the list it is on.
template <class FlagsFit>
std::string CheckList(const TableStore& store, const TableDescriptor* table, const RowList& list,
                      const char* name, FlagsFit fit, std::vector<const StoredRow*>* rows) {
    Link previous = 0;
    uint32_t count = 0;
    for (Link link = list.First; link != 0; ++count) {
        if (count > 1000000) return Describe(table, std::string(name) + " list does not end");
        const StoredRow* row = store.RowAt(link);
        const RowLink* node = LinkOfRow(const_cast<StoredRow*>(row));
        if (node->Prev != previous) return Describe(table, std::string(name) + " list has a wrong back link");
        if (!fit(row->RowFlags)) {
            return Describe(table, std::string(name) + " list holds a row with flags " + std::to_string(row->RowFlags));
        }
        if (rows != nullptr) rows->push_back(row);
        previous = link;
        link = node->Next;
    }
    if (list.Last != previous) return Describe(table, std::string(name) + " list has a wrong last link");
    if (list.Count != count) {
        return Describe(table, std::string(name) + " list count " + std::to_string(list.Count) + " for " +
                                   std::to_string(count) + " rows");
    }
    return "";
}

// The values below a key prefix of the table, in the order the trie holds them.
inline std::vector<void*> ValuesUnder(const Dictionary& keys, const std::string& prefix) {
    std::vector<void*> values;
    bool complete = false;
    DictNode* node = keys.DescendText(prefix.c_str(), static_cast<uint32_t>(prefix.size()), &complete);
    if (node == nullptr || !complete) return values;
    StoreSpace local = LocalStoreSpace();
    ValueArray array{&local, 7, nullptr, 0, 0};
    int error = 0;
    if (keys.CollectValues(keys.Space().LinkOf(node), &array, &error)) {
        values.assign(array.Data, array.Data + array.Count);
    }
    array.Release();
    return values;
}

inline std::string CheckIndex(const TableStore& store, const TableDescriptor* table, const char* kind,
                              uint32_t number, bool unique, const std::vector<const StoredRow*>& rows) {
    std::string prefix = std::string(table->TableIdText) + kind + std::to_string(number) + ".";
    std::string index = std::string(kind) + std::to_string(number);
    std::map<const StoredRow*, int> found;
    for (void* value : ValuesUnder(store.Keys(), prefix)) {
        if (unique) {
            ++found[static_cast<const StoredRow*>(value)];
            continue;
        }
        auto* head = static_cast<const DupNode*>(value);
        uint32_t length = 0;
        for (const DupNode* node = head; node != nullptr; node = store.Space().At<DupNode>(node->Next)) {
            if (++length > rows.size() + 1) return Describe(table, index + " has a chain longer than the table");
            ++found[store.Space().At<StoredRow>(node->Row)];
        }
        if (head->Count != length) return Describe(table, index + " has a chain whose count is wrong");
    }
    std::set<const StoredRow*> listed(rows.begin(), rows.end());
    for (const auto& [row, times] : found) {
        if (listed.count(row) == 0) return Describe(table, index + " holds a key of no row of the table");
        if (times != 1) return Describe(table, index + " holds a row " + std::to_string(times) + " times");
    }
    if (found.size() != listed.size()) {
        return Describe(table, index + " has keys of " + std::to_string(found.size()) + " of " +
                                   std::to_string(listed.size()) + " rows");
    }
    return "";
}

inline std::string CheckTable(const TableDescriptor* table) {
    TableStore store = SharedTables();
    std::vector<const StoredRow*> rows;
    constexpr uint64_t kListBits = ROW_INSERTED | ROW_PENDING_DELETE | ROW_DELETED;
    std::string fault = CheckList(store, table, table->Committed, "committed",
                                  [](uint64_t flags) { return (flags & kListBits) == 0; }, &rows);
    if (fault.empty()) {
        fault = CheckList(store, table, table->PendingInsert, "pending-insert",
                          [](uint64_t flags) { return (flags & kListBits) == ROW_INSERTED; }, &rows);
    }
    if (fault.empty()) {
        fault = CheckList(store, table, table->PendingDelete, "pending-delete", [](uint64_t flags) {
            return (flags & ROW_PENDING_DELETE) != 0 && (flags & ROW_INSERTED) == 0;
        }, nullptr);
    }
    if (!fault.empty()) return fault;
    if ((table->KindFlags & TABLE_KIND_XML) != 0) {
        std::vector<const StoredRow*> nodes;
        for (const StoredRow* row : rows)
            if (NodeLevel(row) != 0) nodes.push_back(row);
        rows = nodes;
    }
    const uint32_t limit = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    for (uint32_t c = 0; c < limit && fault.empty(); ++c) {
        if (ColumnSetHas(table->UniqueSet, c)) fault = CheckIndex(store, table, ".U", c, true, rows);
        if (fault.empty() && ColumnSetHas(table->MultiSet, c)) fault = CheckIndex(store, table, ".M", c, false, rows);
    }
    for (uint32_t i = 0; i < kCompositeIndexSlots && fault.empty(); ++i) {
        if (table->UniqueMasks[i] != 0) fault = CheckIndex(store, table, ".SU", i, true, rows);
        if (fault.empty() && table->MultiMasks[i] != 0) fault = CheckIndex(store, table, ".SM", i, false, rows);
    }
    // A node row's TOKEN and PATH keys list the rows in table order, at their places.
    if (fault.empty() && (table->KindFlags & TABLE_KIND_XML) != 0) {
        const std::string broken = NodeKeysBreak(table);
        if (!broken.empty()) fault = Describe(table, "node keys: " + broken);
    }
    return fault;
}

inline std::string CheckFreeList(const Dictionary& keys, Link head, uint32_t nodeSize, bool eq) {
    uint32_t steps = 0;
    for (Link link = head; link != 0; ++steps) {
        if (steps > (1u << 26) / nodeSize) return std::string("a dictionary free list does not end");
        const uint8_t* node = keys.Space().Base + link;
        std::memcpy(&link, node + (eq ? offsetof(DictNode, Eq) : offsetof(DupNode, Next)), sizeof link);
    }
    return "";
}

}  // namespace region_detail

// The first fault found, or empty; the tables are those the catalog names and its own.
inline std::string RegionFaults() {
    using namespace region_detail;
    WaitForDatabase();
    std::string fault;
    const auto* header = reinterpret_cast<const SharedRegionHeader*>(SharedViewBase);
    if (!SharedHeap::CheckImage(SharedViewBase, header->Break)) fault = "the shared heap does not add up";
    TableStore store = SharedTables();
    if (fault.empty() && store.Keys().Root() != nullptr) {
        fault = CheckFreeList(store.Keys(), store.Keys().Root()->FreeNodes, sizeof(DictNode), true);
        if (fault.empty()) fault = CheckFreeList(store.Keys(), store.Keys().Root()->FreeDups, sizeof(DupNode), false);
    }
    std::vector<const TableDescriptor*> tables;
    if (fault.empty()) {
        const TableDescriptor* catalog = SharedFindTable(kTableInfoName);
        if (catalog == nullptr) fault = "the catalog is gone";
        for (const StoredRow* row = catalog != nullptr ? FirstRow(catalog) : nullptr; row != nullptr;
             row = NextRow(catalog, row)) {
            if (!CatalogBool(row, TI_TSHARED)) continue;
            char upper[kMaxNameLength + 1];
            const TableDescriptor* table =
                UpperTableName(CatalogText(catalog, row, TI_TNAME), 0, upper) ? SharedFindTable(upper) : nullptr;
            if (table == nullptr) {
                fault = std::string("the catalog names a table that is gone: ") + CatalogText(catalog, row, TI_TNAME);
                break;
            }
            tables.push_back(table);
        }
        tables.push_back(SharedFindTable(kTableInfoName));
        tables.push_back(SharedFindTable(kColumnInfoName));
    }
    for (const TableDescriptor* table : tables) {
        if (!fault.empty()) break;
        if (table != nullptr) fault = CheckTable(table);
    }
    ReleaseDatabase();
    return fault;
}

}  // namespace qarn::test
