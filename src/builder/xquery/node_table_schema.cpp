// The node tables the code builder makes while it compiles the node updates that take their
// nodes from subselect results: XML tables of the usual schema that the statement fills and
// drops again, so they carry both XML kind flags and get no catalog rows.
#include "builder/code_builder.h"
#include "builder/xquery/node_table_schema.h"
#include "storage/table_model.h"
#include "util/error_messages.h"
#include "xml/xml_table.h"

namespace qarn {

TableDescriptor* CreateXmlNodeTableSchema(CodeBuilder& b, const char* name, int32_t length, int32_t shared) {
    if (b.Context.Settings.InTransaction) {
        b.Fail(ERR_TABLE_IN_TRANSACTION);
        return nullptr;
    }
    if (length < 0 || length > static_cast<int32_t>(kMaxNameLength)) {
        b.Fail(ERR_XML_TABLE_NAME_TOO_LONG);
        return nullptr;
    }
    int error = 0;
    TableDescriptor* table = CreateXmlTableByName(shared, name, static_cast<uint32_t>(length), 1, &error);
    if (table == nullptr) {
        b.Fail(error != 0 ? error : int32_t{ERR_OUT_OF_LOCAL_MEMORY});
        return nullptr;
    }
    b.ErrorNumber = 0;
    return table;
}

}  // namespace qarn
