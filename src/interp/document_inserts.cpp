// XQuery INSERT ... INTO a table (an XML text, the XML texts of an XQuery subselect, or the
// rows of an SQL subselect as row elements) and DELETE FROM a table. New documents follow the
// table's rows; a load that fails takes back the rows it appended.
#include "instance/instance.h"
#include "interp/interpreter.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xml/xml_table.h"

namespace qarn {
namespace {

// The table operand of a document insert or of DELETE FROM.
TableDescriptor* XmlTableOperand(const TokenRecord* operand) {
    if (operand == nullptr || !IsXmlTable(operand->Descriptor)) return nullptr;
    return operand->Descriptor;
}

}  // namespace

int32_t Interpreter::OpInsertXmlText() {
    TableDescriptor* table = XmlTableOperand(reinterpret_cast<const TokenRecord*>(PopValue()));
    const auto* text = reinterpret_cast<const TokenRecord*>(PopValue());
    if (table == nullptr || text == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    // The run's POSITION counters stay: a top element numbers on from those loaded before in
    // this statement, and from 1 in a new one.
    const bool ok = XmlLoadBegin(table) && XmlParserSetUp() &&
                    XmlFeed(text->Text != nullptr ? text->Text : "", text->Length, true);
    XmlLoadEnd(!ok);
    DropResultSet(*this);
    return ok ? 1 : 0;
}

int32_t Interpreter::OpTruncateXmlTable() {
    TableDescriptor* table = XmlTableOperand(reinterpret_cast<const TokenRecord*>(PopValue()));
    if (table == nullptr) return FailRun(ERR_INTERPRETER_OPERAND);
    // The name rows count among the rows removed. Several tables of one statement add up.
    RunAffectedRows += table->Committed.Count;
    ForgetTokenArray(table);
    OwnerInstance->DeleteAllRows(table);
    return 1;
}

}  // namespace qarn
