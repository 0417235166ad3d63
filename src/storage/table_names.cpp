// Tables by name in the stores alone (see table_names.h).
#include "storage/table_names.h"

#include <cstring>

#include "storage/local_tables.h"
#include "storage/region_journal.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "util/strings.h"

namespace qarn {

bool IsCatalogTable(const TableDescriptor* table) {
    return table != nullptr && table->Shared != 0 &&
           (std::strcmp(table->Name, kTableInfoName) == 0 || std::strcmp(table->Name, kColumnInfoName) == 0);
}

bool UpperTableName(const char* name, uint32_t length, char (&out)[kMaxNameLength + 1]) {
    if (name == nullptr) return false;
    if (length == 0) length = static_cast<uint32_t>(strnlen(name, kMaxNameLength + 1));
    if (length == 0 || length > kMaxNameLength || std::memchr(name, 0, length) != nullptr) return false;
    std::memcpy(out, name, length);
    out[length] = '\0';
    StrToUpper(out);
    return true;
}

TableDescriptor* FindUpper(const char* upper) {
    TableDescriptor* table = LocalFindTable(upper);
    return table != nullptr ? table : SharedFindTable(upper);
}

TableDescriptor* FindTableByName(const char* name, uint32_t length) {
    char upper[kMaxNameLength + 1];
    return UpperTableName(name, length, upper) ? FindUpper(upper) : nullptr;
}

TableDescriptor* CreateTableByName(int shared, const char* name, uint32_t length, int* error) {
    // Copied whole into the descriptor: nothing of this process's stack may follow the name
    // into the region or a database file.
    char upper[kMaxNameLength + 1] = {};
    if (!UpperTableName(name, length, upper) || !IsStorableTableName(upper)) {
        *error = ERR_KEY_NOT_STORABLE;
        return nullptr;
    }
    if (FindUpper(upper) != nullptr) {
        *error = ERR_TABLE_EXISTS;
        return nullptr;
    }
    // The table with its name and identity, one change.
    ChangeScope step;
    TableDescriptor* table = shared != 0 ? SharedCreateTable(upper, error) : LocalCreateTable(upper, error);
    if (table == nullptr) return nullptr;
    Keep(table->Name, sizeof upper);
    std::memcpy(table->Name, upper, sizeof upper);
    Put(table->Shared, shared != 0 ? 1u : 0u);
    SetTableIdText(table, StoreOf(table).Space());
    return table;
}

}  // namespace qarn
