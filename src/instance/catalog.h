// The system catalog: QSYS_TABLE_INFO, one row per table a CREATE TABLE made, and
// QSYS_COLUMN_INFO, one row per column, both shared tables that every process sees and that a
// database file keeps. A table is identified in them by its place in its store (the number
// its TableIdText shows), the store by TSHARED/CSHARED, and a local table's process by
// PROCESSID; these are the same for every process, unlike an address.
#pragma once

#include <cstdint>

#include "storage/table_model.h"
#include "storage/table_names.h"

namespace qarn {

class Instance;

// The columns of QSYS_TABLE_INFO and QSYS_COLUMN_INFO, in order.
enum TableInfoColumn : uint32_t { TI_TID, TI_TNAME, TI_CCOUNT, TI_XML, TI_TSHARED, TI_PROCESSID, TI_COUNT };
enum ColumnInfoColumn : uint32_t {
    CI_REFTID, CI_CID, CI_CNAME, CI_CTYPE, CI_CSIZE, CI_CINDEX, CI_CSHARED, CI_PROCESSID, CI_COUNT
};

// A table's identity in its store: its descriptor's offset from the store's base.
uint32_t TableIdentity(const TableDescriptor* table);

// The catalog's type code of a column's type keyword; 0 for a keyword it has none for.
int32_t CatalogTypeCode(int32_t typeKeyword);

// Makes both catalog tables in the shared store when they are missing: true, or false with the
// store's error.
bool CreateCatalogTables(int* error);

// One QSYS_TABLE_INFO row and a QSYS_COLUMN_INFO row per column: 1, or 0 with ErrorNumber 91
// (rows inserted before the failure stay).
int32_t AddCatalogRows(Instance* in, const TableDescriptor* table);
// The table's own rows: its QSYS_TABLE_INFO row and its column rows, nothing of another table.
void RemoveCatalogRows(Instance* in, const TableDescriptor* table);
// Writes the new name into the descriptor and gives the table rows under it in place of its
// rows under the old one. The new rows come first, so that when they cannot all be added the
// table keeps its name and its rows: 1, or 0 with ErrorNumber 91.
int32_t RenameCatalogRows(Instance* in, TableDescriptor* table, const char (&newName)[kMaxNameLength + 1]);
// The rows of this process's local tables.
void RemoveProcessCatalogRows(Instance* in);
// The rows of every shared table.
void RemoveSharedCatalogRows(Instance* in);

// Frees the rows taken out of a catalog table while cursors read it, once none does.
void ReleaseParkedCatalogRows(TableDescriptor* catalog);

// Reading a catalog row's values (the catalog's rows are never NULL).
int64_t CatalogInt(const TableDescriptor* table, const StoredRow* row, uint32_t column);
bool CatalogBool(const StoredRow* row, uint32_t column);
const char* CatalogText(const TableDescriptor* table, const StoredRow* row, uint32_t column);

}  // namespace qarn
