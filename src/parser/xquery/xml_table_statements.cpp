// The XML table statements of XQuery: CREATE TABLE and DROP TABLE take effect while they are
// parsed; LOAD, SAVE, INSERT ... INTO and DELETE FROM write the short programs of their
// operations. CreateXmlTable gives every XML table the statements and the XQuery parser make
// (named tables, document and subselect tables) its node-row schema.
#include "parser/xquery/xml_table_statements.h"

#include <cstring>

#include "parser/clause_parsers.h"
#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "parser/statement_entry.h"
#include "parser/table_statement_shared.h"
#include "parser/xquery_shared.h"
#include "storage/region_journal.h"
#include "storage/table_model.h"
#include "util/error_list.h"

namespace qarn {

// Returns the new table, or nullptr with the reason left in p.ErrorCode. Refuses inside a
// transaction and for names longer than kMaxNameLength before it calls the services. On success it
// clears ErrorCode to 0.
TableDescriptor* CreateXmlTable(QueryParser& p, const char* name, uint32_t length, int shared, int persistent) {
    if (p.Context.Settings.InTransaction) {
        p.ErrorCode = ERR_TABLE_IN_TRANSACTION;
        return nullptr;
    }
    if (length > kMaxNameLength) {
        p.ErrorCode = ERR_XML_TABLE_NAME_TOO_LONG;
        return nullptr;
    }
    int error = 0;
    TableDescriptor* table = p.Context.Services->CreateXmlTable(p.Context.Owner, shared, name, length, persistent,
                                                                &error);
    if (table == nullptr) {
        // Passes the service's own error through, so callers such as ParseXqlCreateTable can
        // report that exact code with Fail.
        p.ErrorCode = static_cast<uint32_t>(error);
        return nullptr;
    }
    p.ErrorCode = 0;
    return table;
}

int32_t ParseXqlCreateTable(QueryParser& p) {
    if (!MayChangeTables(p, ERR_TABLE_IN_TRANSACTION)) return 0;
    // The table and its catalog rows are one change.
    ChangeScope step;
    // A TK_SHARED word at index 2 moves the name one token later, from index 2 to index 3, and
    // makes the table shared.
    const bool shared = p.TokenArray[2].Type == TK_SHARED;
    const int32_t name = shared ? 3 : 2;
    const TokenRecord& n = p.TokenArray[name];
    // The name must be a non-empty identifier or string literal; any other token, such as a
    // keyword, fails at the name's index.
    if ((n.Type != TK_IDENTIFIER && n.Type != TK_STRING_LITERAL) || n.Length == 0)
        return p.Fail(ERR_RESERVED_WORD_AS_NAME, name);
    // The statement end is checked before anything is created, so a statement with trailing tokens
    // leaves no table behind.
    if (!AtStatementEnd(p, name + 1)) return 0;
    TableDescriptor* table = CreateXmlTable(p, n.Text, n.Length, shared ? 1 : 0, 1);
    if (table == nullptr) return p.Fail(p.ErrorCode, name);
    // A table the catalog does not show would be one that no other process can see.
    if (p.Context.Services->AddCatalogRows(p.Context.Owner, table) == 0) {
        int ignored = 0;
        p.Context.Services->DropTable(p.Context.Owner, table->Name, 0, &ignored);
        return p.Fail(ERR_CATALOG_DATA, name);
    }
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseXqlDrop(QueryParser& p) {
    // Only DROP TABLE is accepted here; any other word at index 1 fails at that index.
    if (p.TokenArray[1].Type != TK_TABLE) return p.Fail(ERR_UNKNOWN_WORD_AFTER_DROP, 1);
    return ParseDropTable(p);
}

// 0, MK_XML_LOAD, PUSH file ..., PUSH table, OP_LOAD_XML_FILES, MK_FILE_OP_END, OP_END. Node rows
// go into XML tables only.
int32_t ParseXqlLoad(QueryParser& p) {
    if (p.Context.Settings.InTransaction) return p.Fail(ERR_IMPORT_IN_TRANSACTION, 0);
    // The leading 0 is the program's header word, which LOAD leaves at 0 (DELETE FROM patches its
    // own to 4).
    if (!EmitCode(p, 0) || !EmitCode(p, MK_XML_LOAD)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    int32_t index = 1;
    if (!PushFileNames(p, index)) return 0;
    // PushFileNames advances index past the file names it pushes; the table name is read two
    // tokens after that point.
    const int32_t name = index + 2;
    const int32_t type = p.TokenArray[name].Type;
    if (type != TK_IDENTIFIER && type != TK_STRING_LITERAL) return p.Fail(ERR_IMPORT_NO_TABLE_NAME, name);
    // TABLE_KIND_XML makes PushFileTable accept only an XML table; otherwise it fails with
    // ERR_LOAD_TABLE_NOT_FOUND.
    if (!PushFileTable(p, name, ERR_LOAD_TABLE_NOT_FOUND, TABLE_KIND_XML) || !AtStatementEnd(p, name + 1)) return 0;
    if (!EmitCode(p, OP_LOAD_XML_FILES) || !EmitCode(p, MK_FILE_OP_END) || !EmitCode(p, OP_END))
        return p.Fail(ERR_BUILDER_INTERNAL, name);
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseXqlSave(QueryParser& p) { return ParseSaveAs(p, MK_XML_SAVE, OP_SAVE_XML_FILE); }

// 0, MK_XQL_INSERT_INTO, PUSH text or subselect, PUSH table, MK_XQL_INSERT_INTO_END, OP_END.
int32_t ParseXqlInsertInto(QueryParser& p) {
    TokenRecord* tk = p.TokenArray;
    if (!EmitCode(p, 0) || !EmitCode(p, MK_XQL_INSERT_INTO)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    // With a string literal at index 1, the table name is expected at index 3; a subselect moves
    // it past the closing bracket.
    int32_t table = 3;
    if (tk[1].Type == TK_STRING_LITERAL) {
        if (!EmitOperand(p, &tk[1])) return p.Fail(ERR_BUILDER_INTERNAL, 1);
    } else if (tk[1].Type == '(') {
        const int32_t k = 2;
        const int32_t kind = tk[k].Type;
        if (kind != TK_SELECT && kind != TK_FOR && kind != TK_LET) return p.Fail(ERR_EXPECTED_INSERT_SUBSELECT, 1);
        const int32_t close = FindClosing(p, 1, p.TokenCount);
        // The subselect's first record stores the index of its closing ")" before it is registered
        // and pushed.
        tk[k].IntValue = close;
        if (!RegisterSubselect(p, k) || !EmitOperand(p, &tk[k]))
            return p.ErrorCode == ERR_TOO_MANY_SUBSELECTS ? 0 : p.Fail(ERR_BUILDER_INTERNAL, k);
        TableEntry entries[kMaxBinderEntries];
        int32_t depth = 0, entryCount = 0, nextSlot = -1, outerDistance = 0, start = k;
        // SELECT binds names and FOR/LET bind XQuery variables, each from empty binder state; on
        // failure the binder has already set the error.
        const int32_t bound =
            kind == TK_SELECT ? BindNames(p, start, close, depth, entryCount, nextSlot, entries, outerDistance)
                              : BindXqlVariables(p, start, close, depth, entryCount, nextSlot, entries, outerDistance);
        if (!bound) return 0;
        // For example, if the subselect's ")" is at index 7, the table name is read at index 9.
        table = close + 2;
    } else {
        return p.Fail(ERR_EXPECTED_INSERT_ARGUMENT, 1);
    }
    // This guards the read of tk[table] when the subselect closes at or near the last token.
    if (table >= p.TokenCount) return p.Fail(ERR_IMPORT_STATEMENT_NO_TABLE, p.TokenCount);
    const int32_t type = tk[table].Type;
    if (type != TK_IDENTIFIER && type != TK_STRING_LITERAL) return p.Fail(ERR_IMPORT_STATEMENT_NO_TABLE, table);
    if (!PushFileTable(p, table, ERR_INSERT_XML_TABLE_NOT_FOUND, TABLE_KIND_XML) || !AtStatementEnd(p, table + 1))
        return 0;
    if (!EmitCode(p, MK_XQL_INSERT_INTO_END) || !EmitCode(p, OP_END)) return p.Fail(ERR_BUILDER_INTERNAL, table);
    p.ErrorCode = 0;
    return 1;
}

// 4, MK_XQL_DELETE_FROM, PUSH table, MK_XQL_DELETE_FROM_END, OP_END.
int32_t ParseXqlDeleteFrom(QueryParser& p, int32_t first, int32_t end) {
    // The header word's position is recorded before ParseDeleteRows emits more code. It becomes 4
    // only once the whole program has been written, so a failing statement keeps 0.
    const uint32_t headerAt = p.ProgramLength;
    if (!EmitCode(p, 0)) return p.Fail(ERR_BUILDER_INTERNAL, first);
    if (first + 1 >= end || p.TokenArray[first + 1].Type != TK_FROM) return p.Fail(ERR_MISSING_FROM, first + 1);
    if (!ParseDeleteRows(p, first + 2, end, MK_XQL_DELETE_FROM, MK_XQL_DELETE_FROM_END, false)) return 0;
    if (!EmitCode(p, OP_END)) return p.Fail(ERR_BUILDER_INTERNAL, end);
    p.Program[headerAt] = 4;
    p.ErrorCode = 0;
    return 1;
}

}  // namespace qarn
