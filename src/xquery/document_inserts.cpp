// XQuery INSERT ... INTO a table (an XML text, the XML texts of an XQuery subselect, or the
// rows of an SQL subselect as row elements) and DELETE FROM a table. New documents follow the
// table's rows; a load that fails takes back the rows it appended (row elements added before
// a failure of the store stay, as every store failure of an SQL insert leaves its rows).
#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "interp/row_values.h"
#include "interp/subselects.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xml/xml_table.h"
#include "xquery/node_updates.h"
#include "xquery/sql_row_elements.h"
#include "xquery/xml_files.h"

namespace qarn {
namespace {

// The table operand of a document insert or of DELETE FROM.
TableDescriptor* XmlTableOperand(const TokenRecord* operand) {
    if (operand == nullptr || !IsXmlTable(operand->Descriptor)) return nullptr;
    return operand->Descriptor;
}

// The subselect operand of a document insert, run; null rows when it has none. False with the
// run error set.
bool RunInsertSubselect(Interpreter& in, TableDescriptor** table, RowSet** rows) {
    *table = XmlTableOperand(reinterpret_cast<const TokenRecord*>(in.PopValue()));
    const auto* subselect = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (*table == nullptr || !IsSubselectRecord(subselect)) return in.Fail(ERR_INTERPRETER_OPERAND);
    if (!RunSubselect(in, *subselect, rows)) return false;
    if (*rows != nullptr && (*rows)->Nodes.First == nullptr) {
        FreeRowSet(*rows);
        *rows = nullptr;
    }
    return true;
}

// The first column of every row, as fragments of one text.
bool FeedResultTexts(Interpreter& in, TableDescriptor* table, RowSet* rows) {
    const int32_t type = rows->ColumnCount > 0 ? rows->ColumnTypes[0] : 0;
    if (type != TK_XML_TEXT && StorageClassOfType(type) != SC_STRING) return in.Fail(ERR_SUBSELECT_NOT_XML_TEXT);
    return LoadRowTexts(in, table, rows);
}

}  // namespace

int32_t OpInsertXmlSubselect(Interpreter& in) {
    TableDescriptor* table = nullptr;
    RowSet* rows = nullptr;
    bool ok = RunInsertSubselect(in, &table, &rows);
    // The run's POSITION counters stay, as for a text.
    if (ok && rows != nullptr) ok = FeedResultTexts(in, table, rows);
    FreeRowSet(rows);
    DropResultSet(in);
    return ok ? 1 : 0;
}

int32_t OpInsertSqlSubselect(Interpreter& in) {
    TableDescriptor* table = nullptr;
    RowSet* rows = nullptr;
    bool ok = RunInsertSubselect(in, &table, &rows);
    if (ok && rows != nullptr) {
        // The row elements number on after the table's top-level elements of their name.
        StoredRow* before = nullptr;
        const bool persistent = (table->KindFlags & TABLE_KIND_PERSISTENT_XML) != 0;
        Put(table->KindFlags, table->KindFlags & ~static_cast<uint32_t>(TABLE_KIND_PERSISTENT_XML));
        ok = AppendSqlRowElements(in, table, rows, &before);
        if (persistent) Put(table->KindFlags, table->KindFlags | TABLE_KIND_PERSISTENT_XML);
        in.Xml.TokenArrays.Forget(table);
    }
    FreeRowSet(rows);
    DropResultSet(in);
    return ok ? 1 : 0;
}

int32_t OpInsertXmlText(Interpreter& in) {
    TableDescriptor* table = XmlTableOperand(reinterpret_cast<const TokenRecord*>(in.PopValue()));
    const auto* text = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (table == nullptr || text == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // The run's POSITION counters stay: a top element numbers on from those loaded before in
    // this statement, and from 1 in a new one.
    const bool ok = LoadXmlText(in, table, *text);
    DropResultSet(in);
    return ok ? 1 : 0;
}

int32_t OpTruncateXmlTable(Interpreter& in) {
    TableDescriptor* table = XmlTableOperand(reinterpret_cast<const TokenRecord*>(in.PopValue()));
    if (table == nullptr) return in.FailRun(ERR_INTERPRETER_OPERAND);
    // The name rows count among the rows removed.
    in.RunAffectedRows = table->Committed.Count;
    in.Xml.TokenArrays.Forget(table);
    DeleteAllRows(table, in.Context.Settings.InTransaction);
    return 1;
}

}  // namespace qarn
