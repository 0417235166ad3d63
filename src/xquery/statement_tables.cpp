// The housekeeping an XQuery statement's program does with the tables it made for itself:
// listing a temporary table for the statement's end, dropping one, and taking away the names
// its paths interned in a persistent XML table.
#include <cstring>

#include "interp/interpreter.h"
#include "storage/table_access.h"
#include "util/error_list.h"

namespace qarn {

int32_t Interpreter::OpRegisterTempTable() {
    auto* table = reinterpret_cast<TableDescriptor*>(PopValue());
    if (table == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    int error = 0;
    if (Context.Services->RegisterTempTable(Context.Owner, table, &error)) return 1;
    return FailRun(static_cast<uint32_t>(error));
}

int32_t Interpreter::OpDropTable() {
    auto* table = reinterpret_cast<TableDescriptor*>(PopValue());
    if (table == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    Xml.TokenArrays.Forget(table);
    Context.Services->DropStatementTable(Context.Owner, table);
    return 1;
}

int32_t Interpreter::OpDropXmlNameKeys() {
    auto* table = reinterpret_cast<TableDescriptor*>(PopValue());
    if (table == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    Xml.TokenArrays.Forget(table);
    DropNodeNameRows(table);
    return 1;
}

}  // namespace qarn
