// The XmlTable schema (see xml_table.h).
#include "xml/xml_table.h"

#include "parser/token_record.h"
#include "storage/node_key_places.h"
#include "storage/node_rows.h"
#include "storage/region_journal.h"
#include "storage/table_access.h"
#include "storage/table_names.h"

namespace qarn {
namespace {

const ColumnSchema kXmlColumns[kXmlColumnCount] = {
    {"LEVEL", TK_INT, SC_INT64},     {"TOKEN", TK_INT, SC_INT64},     {"POSITION", TK_INT, SC_INT64},
    {"PATH", TK_VARCHAR, SC_STRING}, {"VALUE", TK_VARCHAR, SC_STRING}, {"ATTRIB", TK_BOOL, SC_BOOL},
    {"NODEID", TK_INT, SC_INT64},
};

}  // namespace

void SetXmlTableSchema(TableDescriptor* table, int persistent) {
    Put(table->KindFlags, TABLE_KIND_XML | (persistent != 0 ? uint32_t{TABLE_KIND_PERSISTENT_XML} : 0u));
    // LEVEL 72, TOKEN 80, POSITION 88, PATH 96, VALUE 104, ATTRIB in the map, NODEID 112: the
    // offsets the node rows are laid out by.
    SetTableColumns(table, kXmlColumns, kXmlColumnCount);
    ColumnSetAdd(table->MultiSet, XML_TOKEN);
    ColumnSetAdd(table->MultiSet, XML_PATH);
    SetTableIdText(table, StoreOf(table).Space());
    // Without rows, every row keeps the places of its keys.
    SetNodeKeyPlacesKept(table, true);
}

TableDescriptor* CreateXmlTableByName(int shared, const char* name, uint32_t length, int persistent,
                                      int* error) {
    // The table and its schema, one change.
    ChangeScope step;
    TableDescriptor* table = CreateTableByName(shared, name, length, error);
    if (table != nullptr) SetXmlTableSchema(table, persistent);
    return table;
}

}  // namespace qarn
