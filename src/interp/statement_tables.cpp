// The housekeeping an XQuery statement's program does with the tables it made for itself:
// listing a temporary table for the statement's end, dropping one, and taking away the names
// its paths interned in a persistent XML table.
#include <cstring>

#include "instance/instance.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "interp/interpreter.h"
#include "storage/table_access.h"

namespace qarn {

namespace {

// A table dropped by the program is no longer one for the statement's end to drop.
void ForgetTempTable(Instance* in, const TableDescriptor* table) {
    int i = 0;
    while (i < kTempTableEntries && in->TempTableList[i] != nullptr && in->TempTableList[i] != table) ++i;
    if (i >= kTempTableEntries || in->TempTableList[i] == nullptr) return;
    for (; i + 1 < kTempTableEntries && in->TempTableList[i + 1] != nullptr; ++i)
        in->TempTableList[i] = in->TempTableList[i + 1];
    in->TempTableList[i] = nullptr;
}

}  // namespace

int32_t Interpreter::OpRegisterTempTable() {
    auto* table = reinterpret_cast<TableDescriptor*>(PopValue());
    if (table == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    if (OwnerInstance->RegisterTempTable(table)) return 1;
    return FailRun(static_cast<uint32_t>(OwnerInstance->ErrorNumber));
}

int32_t Interpreter::OpDropTable() {
    auto* table = reinterpret_cast<TableDescriptor*>(PopValue());
    if (table == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    ForgetTokenArray(table);
    ForgetTempTable(OwnerInstance, table);
    DropStatementTable(OwnerInstance, table);
    return 1;
}

int32_t Interpreter::OpDropXmlNameKeys() {
    auto* table = reinterpret_cast<TableDescriptor*>(PopValue());
    if (table == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    ForgetTokenArray(table);
    DropNodeNameRows(table);
    return 1;
}

}  // namespace qarn
