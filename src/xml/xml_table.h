// The XmlTable schema: the seven columns every XML table has (LEVEL, TOKEN, POSITION, PATH,
// VALUE, ATTRIB, NODEID), their storage classes, field offsets and type keywords, the ".M"
// indexes on TOKEN and PATH, and the kind flags. XQuery CREATE TABLE, the temporary tables of
// documents and the node tables of the code builder all take it from here.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

// Gives a new, empty descriptor the XmlTable schema: kind TABLE_KIND_XML, and with persistent
// nonzero also TABLE_KIND_PERSISTENT_XML; its identity (TableIdText) is its place in its store.
void SetXmlTableSchema(TableDescriptor* table, int persistent);

// A new XmlTable in the shared store when shared is nonzero, else in the local one, by
// CreateTableByName (its errors: 108 for a name in use, 29 for a name no table can have, 7 or
// 8). Adds no catalog rows.
TableDescriptor* CreateXmlTableByName(int shared, const char* name, uint32_t length, int persistent,
                                      int* error);

inline bool IsXmlTable(const TableDescriptor* table) {
    return table != nullptr && (table->KindFlags & TABLE_KIND_XML) != 0;
}

}  // namespace qarn
