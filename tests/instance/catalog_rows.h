// The system catalog's rows read through the store walk, for tests that check what a table
// change left in it.
#pragma once

#include <string>
#include <vector>

#include "instance/catalog.h"
#include "instance/table_names.h"
#include "storage/table_access.h"

namespace qarn::test {

inline std::vector<StoredRow*> Rows(const char* catalogName) {
    std::vector<StoredRow*> rows;
    TableDescriptor* catalog = FindTableByName(catalogName, 0);
    if (catalog == nullptr) return rows;
    for (StoredRow* row = FirstRow(catalog); row != nullptr; row = NextRow(catalog, row)) rows.push_back(row);
    return rows;
}

// The TNAMEs of QSYS_TABLE_INFO, in table order.
inline std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    TableDescriptor* catalog = FindTableByName(kTableInfoName, 0);
    for (StoredRow* row : Rows(kTableInfoName)) names.emplace_back(CatalogText(catalog, row, TI_TNAME));
    return names;
}

// The QSYS_COLUMN_INFO rows that belong to a table, in table order.
inline std::vector<StoredRow*> ColumnRowsOf(const TableDescriptor* table) {
    std::vector<StoredRow*> rows;
    TableDescriptor* catalog = FindTableByName(kColumnInfoName, 0);
    for (StoredRow* row : Rows(kColumnInfoName))
        if (CatalogInt(catalog, row, CI_REFTID) == TableIdentity(table) &&
            CatalogBool(row, CI_CSHARED) == (table->Shared != 0))
            rows.push_back(row);
    return rows;
}

// The CNAMEs of those rows.
inline std::vector<std::string> ColumnNamesOf(const TableDescriptor* table) {
    std::vector<std::string> names;
    TableDescriptor* catalog = FindTableByName(kColumnInfoName, 0);
    for (StoredRow* row : ColumnRowsOf(table)) names.emplace_back(CatalogText(catalog, row, CI_CNAME));
    return names;
}

}  // namespace qarn::test
