// The housekeeping an XQuery statement's program does with the tables it made for itself:
// listing a temporary table for the statement's end, dropping one, and taking away the names
// its paths interned in a persistent XML table.
#include "xquery/statement_tables.h"

#include <cstring>

#include "interp/interpreter.h"
#include "storage/table_access.h"
#include "util/error_list.h"

namespace qarn {

int32_t OpRegisterTempTable(Interpreter& in) {
    auto* table = reinterpret_cast<TableDescriptor*>(in.PopValue());
    // A run that belongs to no instance has no statement end to drop the table at.
    if (table == nullptr || in.Context.Owner == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    int error = 0;
    if (in.Context.Services->RegisterTempTable(in.Context.Owner, table, &error)) return 1;
    return in.FailRun(static_cast<uint32_t>(error));
}

int32_t OpDropTable(Interpreter& in) {
    auto* table = reinterpret_cast<TableDescriptor*>(in.PopValue());
    if (table == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    in.Xml.TokenArrays.Forget(table);
    in.Context.Services->DropStatementTable(in.Context.Owner, table);
    return 1;
}

int32_t OpDropXmlNameKeys(Interpreter& in) {
    auto* table = reinterpret_cast<TableDescriptor*>(in.PopValue());
    if (table == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    in.Xml.TokenArrays.Forget(table);
    DropNodeNameRows(table);
    return 1;
}

}  // namespace qarn
