// Subselects and SQL tables as XML nodes: a FOR variable over a subselect or an SQL table
// ranges over nodes that these handlers add to the variable's temporary XML table, the XML
// text of an XQuery subselect loaded as fragments, the rows of an SQL subselect or table as
// row elements, or their values as elements of their own; and the same loads as node
// sources of the update statements, which take the new nodes from node list 1.
//
// A correlated subselect runs once per outer tuple into the same table, so each run binds only
// the nodes it added, and the top-level numbering goes on from the nodes already there.
#include "xquery/subselect_nodes.h"

#include <cstring>

#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "interp/row_values.h"
#include "interp/subselects.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xml/xml_loader.h"
#include "xml/xml_table.h"
#include "xquery/node_access.h"
#include "xquery/sql_row_elements.h"
#include "xquery/xml_files.h"

namespace qarn {

namespace {

// The operand popped, with its temporary table; null with the run error set.
const TokenRecord* PopSubselectOperand(Interpreter& in) {
    auto* operand = reinterpret_cast<const TokenRecord*>(in.PopValue());
    if (!IsSubselectRecord(operand) || !IsXmlTable(operand->SqlSource) || operand->Slot < 0 ||
        operand->Slot >= static_cast<int32_t>(kMaxTableSlots)) {
        in.Fail(ERR_INTERPRETER_OPERAND);
        return nullptr;
    }
    return operand;
}

// The first row a load added after `before` (the table's last row before it), or null.
StoredRow* FirstAddedRow(const TableDescriptor* table, const StoredRow* before) {
    return before != nullptr ? NextRow(table, before) : FirstRow(table);
}

// Where the new top-level nodes go: the variable's slot, or node list 1 of the update
// statements. The update statements' subselect stands in no slot of theirs, so their loads
// bind none, not even for a result without rows.
class NodeSink {
public:
    NodeSink(Interpreter& in, const TokenRecord& operand, bool toSlot)
        : in_(in), table_(operand.SqlSource), slot_(toSlot ? &in.SlotRows[operand.Slot] : nullptr) {
        if (slot_ != nullptr) {
            slot_->Count = 0;
            slot_->Table = table_;
        }
    }
    // The rows with LEVEL 1 after `before` that are not attributes.
    bool TakeTopNodes(const StoredRow* before) {
        for (StoredRow* row = FirstAddedRow(table_, before); row != nullptr; row = NextRow(table_, row)) {
            if (NodeLevel(row) != 1 || NodeIsAttribute(row)) continue;
            if (!Take(row)) return false;
        }
        return true;
    }

private:
    bool Take(StoredRow* row) {
        if (slot_ == nullptr) return AppendNodeList(in_, in_.Xml.NodeListPair + 1, row);
        return AppendSlotRow(*slot_, row) || in_.Fail(ERR_OUT_OF_LOCAL_MEMORY);
    }
    Interpreter& in_;
    TableDescriptor* table_;
    SlotRowList* slot_;
};

// Whether the loader's counters of level 1 count the table as it stands: no row of it came or
// went since they did (a node added gets a new id, one removed lowers the count).
bool CountersCountTable(const XmlLoader& loader, const TableDescriptor* table) {
    return loader.CountedTable == table && loader.CountedThrough == LastRow(table) &&
           loader.CountedRows == table->Committed.Count + table->PendingInsert.Count &&
           loader.CountedIds == table->Counter;
}

void NoteCountedTable(XmlLoader& loader, const TableDescriptor* table) {
    loader.CountedTable = table;
    loader.CountedThrough = LastRow(table);
    loader.CountedRows = table->Committed.Count + table->PendingInsert.Count;
    loader.CountedIds = table->Counter;
}

// The table's top-level elements counted by name, so that a load into a table that holds
// nodes already numbers its elements on from them. A correlated subselect loads into its table
// once per outer tuple: the counters its last load left still count the table, unless another
// load, a discard or a change of the table came between.
bool SeedTopPositions(Interpreter& in, const TableDescriptor* table) {
    XmlLoader& loader = in.Xml.Loader;
    if (CountersCountTable(loader, table)) return true;
    loader.DiscardPositionCounters();
    const StoredRow* last = LastRow(table);
    if (last != nullptr && NodeLevel(last) != 0) {
        for (const StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
            if (NodeLevel(row) != 1 || NodeIsAttribute(row)) continue;
            if (loader.IncrementPositionCounter(1, static_cast<uint32_t>(NodeToken(row))) == 0)
                return in.Fail(loader.Error);
        }
    }
    NoteCountedTable(loader, table);
    return true;
}

// After a load that began with SeedTopPositions: the counters count the table as it is now.
void NoteTopPositions(Interpreter& in, const TableDescriptor* table) {
    XmlLoader& loader = in.Xml.Loader;
    if (loader.CountedTable == table) NoteCountedTable(loader, table);
}

// A RETURN column of XML text or of strings, or a text column of an SQL result.
bool IsTextColumn(const RowSet* rows) {
    if (rows->ColumnCount < 1) return false;
    const int32_t type = rows->ColumnTypes[0];
    return type == TK_XML_TEXT || StorageClassOfType(type) == SC_STRING;
}

// The first column of every result row fed as fragments of one text into the table.
bool LoadResultTexts(Interpreter& in, TableDescriptor* table, RowSet* rows) {
    if (!IsTextColumn(rows)) return in.Fail(ERR_SUBSELECT_NOT_XML_TEXT);
    if (!SeedTopPositions(in, table) || !LoadRowTexts(in, table, rows)) return false;
    NoteTopPositions(in, table);
    return true;
}

enum class SqlForm { Rows, Values };

// Runs the subselect and adds its nodes to its table; the new top-level nodes go to the sink.
bool LoadSubselect(Interpreter& in, const TokenRecord& operand, bool xml, SqlForm form, bool toSlot) {
    RowSet* rows = nullptr;
    if (!RunSubselect(in, operand, &rows)) return false;
    NodeSink sink(in, operand, toSlot);
    if (rows == nullptr || rows->Nodes.First == nullptr) {
        FreeRowSet(rows);
        return true;
    }
    TableDescriptor* table = operand.SqlSource;
    StoredRow* before = LastRow(table);
    bool ok;
    if (xml) {
        ok = LoadResultTexts(in, table, rows);
    } else {
        ok = form == SqlForm::Rows ? AppendSqlRowElements(in, table, rows, &before)
                                   : AppendSqlValueElements(in, table, rows, &before);
    }
    FreeRowSet(rows);
    return ok && sink.TakeTopNodes(before);
}

}  // namespace

int32_t OpBindXmlSubselect(Interpreter& in) {
    const TokenRecord* operand = PopSubselectOperand(in);
    return operand != nullptr && LoadSubselect(in, *operand, true, SqlForm::Rows, true) ? 1 : 0;
}

int32_t OpBindSqlSubselectRows(Interpreter& in) {
    const TokenRecord* operand = PopSubselectOperand(in);
    return operand != nullptr && LoadSubselect(in, *operand, false, SqlForm::Rows, true) ? 1 : 0;
}

int32_t OpBindSqlSubselectValues(Interpreter& in) {
    const TokenRecord* operand = PopSubselectOperand(in);
    return operand != nullptr && LoadSubselect(in, *operand, false, SqlForm::Values, true) ? 1 : 0;
}

int32_t LoadXmlSubselectNodes(Interpreter& in, const TokenRecord* subselect) {
    if (!IsSubselectRecord(subselect) || !IsXmlTable(subselect->SqlSource)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    return LoadSubselect(in, *subselect, true, SqlForm::Rows, false) ? 1 : 0;
}

int32_t LoadSqlSubselectNodes(Interpreter& in, const TokenRecord* subselect) {
    if (!IsSubselectRecord(subselect) || !IsXmlTable(subselect->SqlSource)) return in.FailRun(ERR_INTERPRETER_OPERAND);
    return LoadSubselect(in, *subselect, false, SqlForm::Rows, false) ? 1 : 0;
}

int32_t OpSqlTableToXml(Interpreter& in) {
    // Pairs, each pushed as the SQL table, then the temporary table it becomes.
    while (in.StackTop != in.ValueStack) {
        auto* target = reinterpret_cast<TableDescriptor*>(in.PopValue());
        if (in.StackTop == in.ValueStack) return 1;
        auto* source = reinterpret_cast<const TableDescriptor*>(in.PopValue());
        if (!IsXmlTable(target) || source == nullptr || (source->KindFlags & TABLE_KIND_XML) != 0)
            return in.FailRun(ERR_INTERPRETER_OPERAND);
        StoredRow* before = nullptr;
        if (!AppendTableRowElements(in, target, source, &before)) return 0;
    }
    return 1;
}

}  // namespace qarn
