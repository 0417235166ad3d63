// The system catalog tables and the rows that describe every table a CREATE TABLE made.
#include "instance/catalog.h"

#include <cstring>

#include "instance/instance.h"
#include "instance/table_names.h"
#include "parser/token_record.h"
#include "platform/process_id.h"
#include "storage/region_journal.h"
#include "storage/table_access.h"
#include "util/error_list.h"

namespace qarn {

namespace {

const ColumnSchema kTableInfoColumns[TI_COUNT] = {
    {"TID", TK_INT, SC_INT64},     {"TNAME", TK_VARCHAR, SC_STRING}, {"CCOUNT", TK_INT, SC_INT64},
    {"XML", TK_BOOL, SC_BOOL},     {"TSHARED", TK_BOOL, SC_BOOL},    {"PROCESSID", TK_INT, SC_INT64},
};

const ColumnSchema kColumnInfoColumns[CI_COUNT] = {
    {"REFTID", TK_INT, SC_INT64}, {"CID", TK_INT, SC_INT64},     {"CNAME", TK_VARCHAR, SC_STRING},
    {"CTYPE", TK_INT, SC_INT64},  {"CSIZE", TK_INT, SC_INT64},   {"CINDEX", TK_INT, SC_INT64},
    {"CSHARED", TK_BOOL, SC_BOOL}, {"PROCESSID", TK_INT, SC_INT64},
};

template <size_t N>
bool MakeCatalogTable(const char* name, const ColumnSchema (&columns)[N], int* error) {
    if (FindTableByName(name, 0) != nullptr) return true;
    ChangeScope step;
    TableDescriptor* table = CreateTableByName(1, name, 0, error);
    if (table == nullptr) return false;
    Put(table->KindFlags, uint32_t{TABLE_KIND_SQL});
    SetTableColumns(table, columns, N);
    return true;
}

TableDescriptor* TableInfo() { return FindTableByName(kTableInfoName, 0); }
TableDescriptor* ColumnInfo() { return FindTableByName(kColumnInfoName, 0); }

// The process a table's rows carry: 0 for a shared table, else this process.
int64_t ProcessOf(const TableDescriptor* table) {
    return table->Shared != 0 ? 0 : static_cast<int64_t>(platform::CurrentProcessId());
}

// The values of one catalog row, built column by column.
class CatalogRow {
public:
    CatalogRow() { std::memset(values_, 0, sizeof values_); }
    void Int(uint32_t column, int64_t value) {
        ints_[column] = value;
        values_[column] = {&ints_[column], 8, 0};
    }
    void Bool(uint32_t column, bool value) { values_[column] = {value ? &ints_[column] : nullptr, 1, 0}; }
    void Text(uint32_t column, const char* text) {
        values_[column] = {text, static_cast<uint32_t>(std::strlen(text)), 0};
    }
    const ColumnValue* Values() const { return values_; }

private:
    ColumnValue values_[kMaxColumns];
    int64_t ints_[kMaxColumns] = {};
};

bool InsertCatalogRow(Instance* in, TableDescriptor* catalog, const CatalogRow& row) {
    int error = 0;
    return InsertRow(catalog, in->TransactionActive != 0, row.Values(), &error) != nullptr;
}

// Deletes the rows of a catalog table that the test selects, walking back from the row `from`
// to the row `stop` (not included; null: to the first row); with firstOnly, only the first
// such row found. While a cursor of any instance or process reads the catalog (it holds a
// reader lock), a row it may hold is not freed under it: the row leaves the table for the
// table's pending-delete list, and the last reader to let go frees it
// (ReleaseParkedCatalogRows).
template <class Test>
void DeleteCatalogRows(Instance* in, TableDescriptor* catalog, StoredRow* from, const StoredRow* stop, bool firstOnly,
                       Test test) {
    for (StoredRow* row = from; row != nullptr && row != stop;) {
        StoredRow* previous = PrevRow(catalog, row);
        if (test(row)) {
            if (catalog->ReaderCount > 0) StoreOf(catalog).MarkRowDeleted(catalog, true, row);
            else DeleteRow(catalog, in->TransactionActive != 0, row);
            if (firstOnly) return;
        }
        row = previous;
    }
}

// From the last row back, all of them.
template <class Test>
void DeleteCatalogRows(Instance* in, TableDescriptor* catalog, bool firstOnly, Test test) {
    if (catalog != nullptr) DeleteCatalogRows(in, catalog, LastRow(catalog), nullptr, firstOnly, test);
}

// Where the rows of both catalog tables end at some moment: rows added later lie behind it.
struct CatalogEnd {
    StoredRow* Tables;
    StoredRow* Columns;
};

// The table's own rows from `from` back to `stop` (not included) in each catalog table.
void RemoveRowsOf(Instance* in, const TableDescriptor* table, CatalogEnd from, CatalogEnd stop) {
    const int64_t id = TableIdentity(table);
    const int64_t process = ProcessOf(table);
    const bool shared = table->Shared != 0;
    TableDescriptor* tables = TableInfo();
    if (tables != nullptr) {
        DeleteCatalogRows(in, tables, from.Tables, stop.Tables, true, [&](const StoredRow* row) {
            return CatalogInt(tables, row, TI_TID) == id && CatalogInt(tables, row, TI_PROCESSID) == process &&
                   CatalogBool(row, TI_TSHARED) == shared;
        });
    }
    TableDescriptor* columns = ColumnInfo();
    if (columns != nullptr) {
        DeleteCatalogRows(in, columns, from.Columns, stop.Columns, false, [&](const StoredRow* row) {
            return CatalogInt(columns, row, CI_REFTID) == id && CatalogInt(columns, row, CI_PROCESSID) == process &&
                   CatalogBool(row, CI_CSHARED) == shared;
        });
    }
}

CatalogEnd EndOfCatalog() {
    TableDescriptor* tables = TableInfo();
    TableDescriptor* columns = ColumnInfo();
    return CatalogEnd{tables != nullptr ? LastRow(tables) : nullptr, columns != nullptr ? LastRow(columns) : nullptr};
}

// 2 for a column with a non-unique index of its own, 1 for a unique one, else 0.
int64_t IndexCodeOf(const TableDescriptor* table, uint32_t column) {
    if (ColumnSetHas(table->MultiSet, column)) return 2;
    if (ColumnSetHas(table->UniqueSet, column)) return 1;
    return 0;
}

}  // namespace

uint32_t TableIdentity(const TableDescriptor* table) { return StoreOf(table).Space().LinkOf(table); }

int32_t CatalogTypeCode(int32_t typeKeyword) {
    switch (typeKeyword) {
        case TK_BOOL: case TK_BOOLEAN: case TK_YESNO: return 1;
        case TK_COUNTER: return 2;
        case TK_INT: case TK_INTEGER: case TK_LONG: case TK_SHORT: case TK_SMALLINT:
        case TK_INTEGER_LITERAL: return 3;
        case TK_SINGLE: case TK_FLOAT: case TK_DOUBLE: case TK_CURRENCY: case TK_REAL:
        case TK_FLOAT_LITERAL: return 4;
        case TK_CHAR: case TK_CHARACTER: case TK_VARCHAR: case TK_TEXT: case TK_STRING_LITERAL: return 5;
        case TK_DATE: return 6;
        case TK_TIME: return 7;
        case TK_DATETIME: return 8;
        case TK_BLOB: case TK_LONGBINARY: return 9;
        case TK_GUID: return 10;
        default: return 0;
    }
}

bool CreateCatalogTables(int* error) {
    return MakeCatalogTable(kTableInfoName, kTableInfoColumns, error) &&
           MakeCatalogTable(kColumnInfoName, kColumnInfoColumns, error);
}

int32_t AddCatalogRows(Instance* in, const TableDescriptor* table) {
    TableDescriptor* tables = TableInfo();
    TableDescriptor* columns = ColumnInfo();
    if (tables == nullptr || columns == nullptr) return in->Fail(ERR_CATALOG_DATA);
    const int64_t id = TableIdentity(table);
    const int64_t process = ProcessOf(table);

    CatalogRow row;
    row.Int(TI_TID, id);
    row.Text(TI_TNAME, table->Name);
    row.Int(TI_CCOUNT, table->ColumnCount);
    row.Bool(TI_XML, (table->KindFlags & TABLE_KIND_XML) != 0);
    row.Bool(TI_TSHARED, table->Shared != 0);
    row.Int(TI_PROCESSID, process);
    if (!InsertCatalogRow(in, tables, row)) return in->Fail(ERR_CATALOG_DATA);

    for (uint32_t c = 0; c < table->ColumnCount && c < kMaxColumns; ++c) {
        CatalogRow column;
        column.Int(CI_REFTID, id);
        column.Int(CI_CID, id + static_cast<int64_t>(offsetof(TableDescriptor, ColumnNames)) +
                               static_cast<int64_t>(c) * (kMaxNameLength + 1));
        column.Text(CI_CNAME, table->ColumnNames[c]);
        column.Int(CI_CTYPE, CatalogTypeCode(table->TypeKeywords[c]));
        column.Int(CI_CSIZE, table->DeclaredSizes[c]);
        column.Int(CI_CINDEX, IndexCodeOf(table, c));
        column.Bool(CI_CSHARED, table->Shared != 0);
        column.Int(CI_PROCESSID, process);
        if (!InsertCatalogRow(in, columns, column)) return in->Fail(ERR_CATALOG_DATA);
    }
    return 1;
}

void RemoveCatalogRows(Instance* in, const TableDescriptor* table) {
    RemoveRowsOf(in, table, EndOfCatalog(), CatalogEnd{nullptr, nullptr});
}

int32_t RenameCatalogRows(Instance* in, TableDescriptor* table, const char (&newName)[kMaxNameLength + 1]) {
    const CatalogEnd old = EndOfCatalog();
    char oldName[kMaxNameLength + 1];
    std::memcpy(oldName, table->Name, sizeof oldName);
    Keep(table->Name, sizeof oldName);
    std::memcpy(table->Name, newName, sizeof oldName);
    if (AddCatalogRows(in, table) == 0) {
        RemoveRowsOf(in, table, EndOfCatalog(), old);
        Keep(table->Name, sizeof oldName);
        std::memcpy(table->Name, oldName, sizeof oldName);
        return 0;
    }
    RemoveRowsOf(in, table, old, CatalogEnd{nullptr, nullptr});
    return 1;
}

void RemoveProcessCatalogRows(Instance* in) {
    const int64_t process = platform::CurrentProcessId();
    TableDescriptor* tables = TableInfo();
    DeleteCatalogRows(in, tables, false, [&](const StoredRow* row) {
        return !CatalogBool(row, TI_TSHARED) && CatalogInt(tables, row, TI_PROCESSID) == process;
    });
    TableDescriptor* columns = ColumnInfo();
    DeleteCatalogRows(in, columns, false, [&](const StoredRow* row) {
        return !CatalogBool(row, CI_CSHARED) && CatalogInt(columns, row, CI_PROCESSID) == process;
    });
}

void RemoveSharedCatalogRows(Instance* in) {
    DeleteCatalogRows(in, TableInfo(), false, [](const StoredRow* row) { return CatalogBool(row, TI_TSHARED); });
    DeleteCatalogRows(in, ColumnInfo(), false, [](const StoredRow* row) { return CatalogBool(row, CI_CSHARED); });
}

int64_t CatalogInt(const TableDescriptor* table, const StoredRow* row, uint32_t column) {
    int64_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(row) + table->FieldOffsets[column], sizeof value);
    return value;
}

bool CatalogBool(const StoredRow* row, uint32_t column) { return RowMapHas(row->BoolMap, column); }

const char* CatalogText(const TableDescriptor* table, const StoredRow* row, uint32_t column) {
    uint64_t offset = static_cast<uint64_t>(CatalogInt(table, row, column));
    if (offset == 0) return "";
    return reinterpret_cast<const char*>(row) + offset + sizeof(uint32_t);
}

void ReleaseParkedCatalogRows(TableDescriptor* catalog) {
    if (catalog == nullptr || !IsCatalogTable(catalog)) return;
    TableStore store = StoreOf(catalog);
    for (StoredRow* row = store.RowAt(catalog->PendingDelete.First); row != nullptr;
         row = store.RowAt(LinkOfRow(row)->Next))
        SetRowFlags(row, row->RowFlags & ~uint64_t{ROW_DELETED});
    // Catalog changes are never part of a transaction, so its pending lists hold these rows
    // alone; the commit frees them.
    store.CommitTable(catalog);
}

}  // namespace qarn
