// The FLWOR binder: the XQuery counterpart of the name binder. It declares the variables of FOR
// and LET clauses, gives each the table it ranges over (a document's table, an XML table, a
// temporary XML table filled from an SQL table or a subselect, or the table of another
// variable), binds SQL and FLWOR subselects in scopes of their own, and then binds every use of
// a variable to its declaration, parsing the use's path on the way.
#include <cstring>

#include "parser/clause_parsers.h"
#include "parser/query_parser.h"
#include "parser/statement_entry.h"
#include "parser/xquery/xpath_parser.h"
#include "parser/xquery/xquery_state.h"
#include "parser/xquery_shared.h"
#include "storage/table_model.h"
#include "util/error_list.h"

namespace qarn {
namespace {

bool IsSqlSubselectWord(int32_t t) {
    return t == TK_SELECT || t == TK_UPDATE || t == TK_INSERT || t == TK_DELETE;
}

bool IsClauseWord(int32_t t) {
    return t == TK_RETURN || t == TK_DELETE || t == TK_INSERT || t == TK_REPLACE || t == TK_RENAME;
}

}  // namespace

int32_t BindXqlVariables(QueryParser& p, int32_t& start, int32_t end, int32_t& depth,
                                      int32_t& entryCount, int32_t& nextSlot, TableEntry* entries,
                                      int32_t& outerDistance) {
    TokenRecord* tk = p.TokenArray;
    const int32_t firstEntry = entryCount;
    const int32_t firstSlot = nextSlot;
    auto type = [&](int32_t i) { return i >= 0 && i < end ? tk[i].Type : 0; };
    auto defining = [&](int32_t slot) {
        if (depth >= 0 && depth < kDefiningSlotCount) p.Xquery.DefiningSlot[depth] = slot;
    };

    // The source of the variable declared at v: its table, and the path that goes with it.
    auto declare = [&](int32_t v) -> int32_t {
        TokenRecord& var = tk[v];
        for (int32_t e = entryCount - 1; e >= 0 && entries[e].Depth == depth; --e)
            if (entries[e].NameLength == var.Length && std::memcmp(entries[e].Name, var.Text, var.Length) == 0)
                return p.Fail(ERR_VARIABLE_ALREADY_DEFINED, v);
        if (entryCount + 1 >= kMaxBinderEntries) return p.Fail(ERR_TOO_MANY_VARIABLES, v);
        int32_t j = v + 2;
        while (j < end && (tk[j].Type == '(' || tk[j].Type == TK_CONSUMED || AggregateFlagOf(tk[j].Type) != 0)) {
            if (tk[j].Type == '(' && p.OpensSubselect(type(j + 1))) break;
            ++j;
        }
        const char* pathText = nullptr;
        uint32_t pathLength = 0;
        TokenRecord& source = tk[j < end ? j : 0];
        const int32_t st = type(j);
        if (st == TK_DOCUMENT) {
            var.Descriptor = source.Descriptor;
            var.SubTokens = source.SubTokens;
            var.ContextName = source.ContextName;
            if ((var.SubTokens != nullptr || var.ContextName > 0) && !ParseXPath(p, var, var.SubTokens)) return 0;
        } else if (st == TK_VARIABLE) {
            int32_t e = entryCount - 1;
            for (; e >= 0; --e)
                if (entries[e].NameLength == source.Length &&
                    std::memcmp(entries[e].Name, source.Text, source.Length) == 0)
                    break;
            if (e < 0) return p.Fail(ERR_VARIABLE_NOT_DEFINED, j);
            var.Descriptor = entries[e].Table;
            var.SubTokens = source.SubTokens;
            pathText = source.PathText;
            pathLength = source.PathLength;
            source.Type = TK_SOURCE_VARIABLE;
        } else if (st == '(') {
            TableDescriptor* table = CreateStatementXmlTable(p, ERR_XML_SUBSELECT_TABLE_FAILED);
            if (table == nullptr) return p.Fail(p.ErrorCode, j);
            var.Descriptor = table;
        } else if (st == TK_TABLE) {
            // The keyword TABLE written where a source stands is a token of the same type
            // that names no table.
            TableDescriptor* table = source.Descriptor;
            if (table == nullptr) return p.Fail(ERR_NO_SUCH_TABLE, j);
            if (table->KindFlags & TABLE_KIND_XML) {
                var.Descriptor = table;
                var.ExtraFlags |= TX_OVER_XML_TABLE;
                if (!ListTable(p, p.Xquery.DocumentTables, p.Xquery.DocumentTableCount, table))
                    return p.Fail(p.ErrorCode, j);
                var.SubTokens = source.SubTokens;
                if (var.SubTokens != nullptr && !ParseXPath(p, var, var.SubTokens)) return 0;
            } else {
                if (source.PathLength != 0) return p.Fail(ERR_PATH_ON_SQL_TABLE, j);
                TableDescriptor* temporary = CreateStatementXmlTable(p, ERR_SQL_SUBSELECT_TABLE_FAILED);
                if (temporary == nullptr) return p.Fail(p.ErrorCode, j);
                var.Descriptor = temporary;
                var.SqlSource = table;
                var.ExtraFlags |= TX_OVER_SQL_TABLE;
            }
        } else {
            return p.Fail(ERR_MISSING_VARIABLE_DEFINITION, j < end ? j : end);
        }
        if (pathText == nullptr) {
            pathText = var.PathText;
            pathLength = var.PathLength;
        }
        TableEntry& e = entries[entryCount++];
        e = TableEntry{};
        e.Name = var.Text;
        e.NameLength = var.Length;
        e.PathText = pathText;
        e.PathLength = pathLength;
        e.Table = var.Descriptor;
        e.Depth = depth;
        e.TableSlot = nextSlot--;
        var.Flags |= TF_TABLE;
        var.Slot = e.TableSlot;
        defining(e.TableSlot);
        return 1;
    };

    // Pass 1: declarations, and the subselects, each in a scope of its own with the variables
    // declared before it in reach.
    bool declaring = true;
    for (int32_t i = start + 1; i < end; ++i) {
        const int32_t t = tk[i].Type;
        if (t == '(' && (IsSqlSubselectWord(type(i + 1)) || type(i + 1) == TK_FOR || type(i + 1) == TK_LET)) {
            const int32_t k = i + 1;
            const int32_t close = FindClosing(p, i, end);
            ++depth;
            int32_t s = tk[k].Type == TK_UPDATE ? k - 1 : k;
            int32_t reach = 0;
            const int32_t ok = IsSqlSubselectWord(tk[k].Type)
                                   ? BindNames(p, s, close, depth, entryCount, nextSlot, entries, reach)
                                   : BindXqlVariables(p, s, close, depth, entryCount, nextSlot, entries, reach);
            --depth;
            if (!ok) return 0;
            NoteSubselectReach(tk[k], reach, outerDistance);
            tk[k].IntValue = close;
            i = close;
            continue;
        }
        if (t == TK_VARIABLE && declaring && type(i + 1) == TK_IN) {
            if (!declare(i)) return 0;
            continue;
        }
        if (t == TK_WHERE) {
            declaring = false;
            defining(0);
            continue;
        }
        if (IsClauseWord(t)) {
            defining(0);
            continue;
        }
        // The new name of a RENAME is no table's.
        if (t == TK_IDENTIFIER && !(tk[i].Flags & TF_TABLE) && type(i - 1) != TK_TO)
            return p.Fail(ERR_UNKNOWN_QUERY_KEYWORD, i);
    }

    // Pass 2: every use of a variable, and the variables inside the predicates of documents
    // and tables.
    for (int32_t i = start + 1; i < end; ++i) {
        if (int32_t close = SubselectClose(p, i); close > i) {
            i = close;
            continue;
        }
        TokenRecord& t = tk[i];
        if ((t.Type == TK_VARIABLE && !(t.Flags & TF_TABLE)) || t.Type == TK_SOURCE_VARIABLE) {
            if (!BindVariableUse(p, t, i, depth, entryCount, entries, outerDistance)) return 0;
        } else if ((t.Type == TK_DOCUMENT || t.Type == TK_TABLE) && t.SubTokens != nullptr) {
            if (!BindPathVariables(p, t.SubTokens, depth, entryCount, entries, outerDistance)) return 0;
        }
    }
    entryCount = firstEntry;
    nextSlot = firstSlot;
    return 1;
}

}  // namespace qarn
