// The instance's side of the statement context: its settings read into the context, and the
// services table whose entries carry out on the owning instance what the stages below it ask.
#include "instance/statement_context.h"

#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/statement_cycle.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "util/date_parse.h"
#include "xml/xml_table.h"

namespace qarn {

namespace {

Instance* OwnerOf(void* owner) { return static_cast<Instance*>(owner); }

int32_t AddRows(void* owner, const TableDescriptor* table) { return AddCatalogRows(OwnerOf(owner), table); }

int DropTable(void* owner, const char* name, uint32_t length, int* error) {
    return DropTableByName(OwnerOf(owner), name, length, error);
}

int RenameTable(void* owner, const char* from, uint32_t fromLength, const char* to, uint32_t toLength, int* error) {
    return RenameTableByName(OwnerOf(owner), from, fromLength, to, toLength, error);
}

int DropAllTables(void* owner, bool shared, int* error) {
    return shared ? DropAllSharedTables(OwnerOf(owner), error) : DropAllProcessTables(OwnerOf(owner), error);
}

bool HoldsReadLock(void* owner, const TableDescriptor* table) {
    return owner != nullptr && ListedLockMode(OwnerOf(owner), table) == LOCKED_FOR_READ;
}

TableDescriptor* CreateXmlTable(void*, int shared, const char* name, uint32_t length, int persistent, int* error) {
    return CreateXmlTableByName(shared, name, length, persistent, error);
}

int32_t RegisterTempTable(void* owner, TableDescriptor* table, int* error) {
    Instance* in = OwnerOf(owner);
    if (RegisterTempTable(in, table)) return 1;
    *error = in->ErrorNumber;
    return 0;
}

int DropOwnTable(void* owner, TableDescriptor* table) {
    Instance* in = OwnerOf(owner);
    if (in != nullptr) ForgetTempTable(in, table);
    return DropStatementTable(in, table);
}

// The imports and exports of a LOAD or SAVE name their table by text, and the run keeps
// nothing of it across them: their waits for its lock may let the database go whole, so
// that its holder can finish.
int32_t ImportText(void* owner, const char* table, const char* file, int* error) {
    Instance* in = OwnerOf(owner);
    DatabaseMayBeLetGo letGo;
    if (in->Import(table, file, 0, 0) != 0) return 1;
    *error = in->ErrorNumber;
    return 0;
}

int32_t ExportText(void* owner, const char* table, const char* file, int* error) {
    Instance* in = OwnerOf(owner);
    DatabaseMayBeLetGo letGo;
    if (in->Export(table, file, 0, 0, 0, 0) != 0) return 1;
    *error = in->ErrorNumber;
    return 0;
}

constinit const StatementServices kInstanceServices = {
    AddRows,        DropTable,         RenameTable,  DropAllTables, HoldsReadLock,
    CreateXmlTable, RegisterTempTable, DropOwnTable, ImportText,    ExportText,
};

}  // namespace

StatementContext ContextOf(Instance* in) {
    StatementContext context{};
    StatementSettings& s = context.Settings;
    s.InputDateOrder = in->Settings.InputDateOrder;
    s.XmlFormat = in->Settings.XmlFormat;
    s.LikeIgnoreCase = in->Settings.LikeIgnoreCase != 0;
    s.XmlNodesIgnoreCase = in->Settings.XmlNodesIgnoreCase != 0;
    s.InTransaction = in->InTransaction() != 0;
    s.OutputDateFormat = in->Settings.OutputDateFormat;
    s.OutputDateTimeFormat = in->Settings.OutputDateTimeFormat;
    s.OutputTimeFormat = in->Settings.OutputTimeFormat;
    context.Services = &kInstanceServices;
    context.Owner = in;
    return context;
}

// The services are the instance's, called with no owner: each does what it does for none.
StatementContext DetachedContext() {
    StatementContext context{};
    StatementSettings& s = context.Settings;
    s.InputDateOrder = DATE_ORDER_MDY;
    s.OutputDateFormat = "MM/DD/YYYY";
    s.OutputDateTimeFormat = "MM/DD/YYYY hh:mm";
    s.OutputTimeFormat = "hh:mm";
    context.Services = &kInstanceServices;
    return context;
}

}  // namespace qarn
