// The XQuery entry: one statement's text to its postfix program. It tokenizes in XQuery mode,
// gives every document a table (an existing XML table of that name, or one temporary table per
// distinct file, filled at run time), lexes the path texts of documents, tables and variables
// into sub-token lists behind the statement's tokens, dispatches on the first keyword, and
// writes the programs of the registered subselects after the statement's own.
//
// Every table a statement makes for itself is listed by name as it is made, so that whatever
// ends the statement (a failed parse, build, lock or run, or its own end) drops it; the names
// come from a process-wide counter, so a rerun never meets the name of an earlier table.
#include <atomic>
#include <cstring>
#include <new>

#include "parser/query_parser.h"
#include "parser/statement_entry.h"
#include "parser/xquery/xml_table_statements.h"
#include "parser/xquery/xpath_parser.h"
#include "parser/xquery/xquery_state.h"
#include "parser/xquery_shared.h"
#include "platform/xml_files.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "storage/table_model.h"
#include "storage/table_names.h"
#include "storage/xml_memory_suite.h"
#include "util/error_list.h"

namespace qarn {
namespace {

bool IsFilterStepChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':';
}

bool SameName(const TokenRecord* a, const TokenRecord* b) {
    return a->Length == b->Length && std::memcmp(a->Text, b->Text, a->Length) == 0;
}

// Byte order, a name before the longer names it begins.
bool NameBefore(const TokenRecord* a, const TokenRecord* b) {
    uint32_t n = a->Length < b->Length ? a->Length : b->Length;
    int c = std::memcmp(a->Text, b->Text, n);
    return c != 0 ? c < 0 : a->Length < b->Length;
}

}  // namespace

static int32_t ParseXqlStatement(QueryParser& p);
static int32_t PreloadDocuments(QueryParser& p);
static int32_t LexPathTexts(QueryParser& p);

void QueryParser::NextStatementTableName(char (&name)[kStatementTableName]) {
    static std::atomic<uint32_t> counter{0};
    uint32_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    static constexpr char kHex[] = "0123456789ABCDEF";
    name[0] = '#';
    for (int i = 8; i >= 1; --i, n >>= 4) name[i] = kHex[n & 15];
    name[9] = 0;
}

int32_t ListTable(QueryParser& p, TableDescriptor** list, uint32_t& count, TableDescriptor* table) {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == table) return 1;
    if (count >= static_cast<uint32_t>(kParserTableListSize)) return p.Fail(ERR_TOO_MANY_DOCUMENTS, 0);
    list[count++] = table;
    return 1;
}

int32_t RecordStatementTable(QueryParser& p, const TableDescriptor* table) {
    if (p.StatementTableCount >= static_cast<uint32_t>(kMaxStatementTables))
        return p.Fail(ERR_TOO_MANY_DOCUMENTS, 0);
    std::memcpy(p.StatementTables[p.StatementTableCount], table->Name, kStatementTableName - 1);
    p.StatementTables[p.StatementTableCount][kStatementTableName - 1] = 0;
    ++p.StatementTableCount;
    return 1;
}

TableDescriptor* CreateStatementXmlTable(QueryParser& p, uint32_t error) {
    char name[kStatementTableName];
    QueryParser::NextStatementTableName(name);
    TableDescriptor* table = CreateXmlTable(p, name, static_cast<uint32_t>(std::strlen(name)), 0, 0);
    if (table == nullptr) {
        if (error != 0) p.ErrorCode = error;
        return nullptr;
    }
    if (!RecordStatementTable(p, table)) {
        p.Context.Services->DropStatementTable(p.Context.Owner, table);
        return nullptr;
    }
    return ListTable(p, p.Xquery.TempTables, p.Xquery.TempTableCount, table) ? table : nullptr;
}

void QueryParser::DropStatementTables() {
    for (uint32_t i = 0; i < StatementTableCount; ++i) {
        const char* name = StatementTables[i];
        if (TableDescriptor* table = FindTableByName(name, static_cast<uint32_t>(std::strlen(name))))
            Context.Services->DropStatementTable(Context.Owner, table);
    }
    StatementTableCount = 0;
    Xquery.TempTableCount = 0;
    for (uint32_t i = 0; i < Xquery.DocumentTableCount; ++i)
        if (Xquery.DocumentTables[i]->KindFlags & TABLE_KIND_PERSISTENT_XML) DropNodeNameRows(Xquery.DocumentTables[i]);
    Xquery.DocumentTableCount = 0;
}

bool QueryParser::IsStatementTable(const TableDescriptor* table) const {
    for (uint32_t i = 0; i < StatementTableCount; ++i)
        if (std::strncmp(StatementTables[i], table->Name, kStatementTableName) == 0) return true;
    return false;
}

int32_t QueryParser::ParseXql(uintptr_t* program, char* text, char* arena, uint32_t arenaSize, TokenRecord* tokens,
                              const StatementContext& context) {
    Context = context;
    ResetStatement(*this, program, text, tokens);
    XqueryMode = 1;
    Paths.PathArena = arena;
    Paths.PathArenaSize = arenaSize;
    // A statement that fails leaves none of the tables it made for itself behind.
    if (ParseXqlStatement(*this)) return 1;
    DropStatementTables();
    return 0;
}

int32_t ParseXqlStatement(QueryParser& p) {
    int32_t count = 0;
    if (!TokenizeStatement(p, count)) return 0;
    p.TokenCount = count;
    if (!PreloadDocuments(p) || !LexPathTexts(p)) return 0;

    TableEntry entries[kMaxBinderEntries];
    int32_t depth = 0, entryCount = 0, nextSlot = -1, outerDistance = 0, start = 0;
    int32_t ok = 0;
    switch (p.TokenArray[0].Type) {
        case TK_FOR: case TK_LET:
            ok = BindXqlVariables(p, start, count, depth, entryCount, nextSlot, entries, outerDistance) &&
                 ParseFlwor(p, 0, count);
            break;
        case TK_SAVE:
            ok = ParseXqlSave(p);
            break;
        case TK_LOAD:
            ok = ParseXqlLoad(p);
            break;
        case TK_DELETE:
            ok = BindNames(p, start, count, depth, entryCount, nextSlot, entries, outerDistance) &&
                 ParseXqlDeleteFrom(p, 0, count);
            break;
        case TK_CREATE:
            if (p.TokenArray[1].Type != TK_TABLE) return p.Fail(ERR_UNKNOWN_WORD_AFTER_CREATE, 1);
            ok = ParseXqlCreateTable(p);
            break;
        case TK_SELECT: return p.Fail(ERR_SELECT_IN_XQUERY, 0);
        case TK_DROP:
            ok = ParseXqlDrop(p);
            break;
        case TK_INSERT:
            ok = ParseXqlInsertInto(p);
            break;
        default: return p.Fail(ERR_UNKNOWN_KEYWORD, 0);
    }
    return ok && ParseSubselects(p, count);
}

int32_t PreloadDocuments(QueryParser& p) {
    TokenRecord* tk = p.TokenArray;
    for (int32_t i = 0; i < p.TokenCount; ++i) {
        TokenRecord& t = tk[i];
        if (t.Type != TK_DOCUMENT) continue;
        TableDescriptor* table = p.FindTable ? p.FindTable(p.FindTableContext, t.Text, t.Length) : nullptr;
        if (table != nullptr) {
            t.Descriptor = table;
            if (!ListTable(p, p.Xquery.DocumentTables, p.Xquery.DocumentTableCount, table))
                return p.Fail(p.ErrorCode, i);
            continue;
        }
        if (p.Xquery.PreloadCount + 1 >= static_cast<uint32_t>(kPreloadListSize))
            return p.Fail(ERR_TOO_MANY_DOCUMENTS, i);
        p.Xquery.PreloadList[p.Xquery.PreloadCount++] = &t;
    }

    // By name, keeping token order among equal names.
    for (uint32_t i = 1; i < p.Xquery.PreloadCount; ++i) {
        TokenRecord* t = p.Xquery.PreloadList[i];
        uint32_t j = i;
        for (; j > 0 && NameBefore(t, p.Xquery.PreloadList[j - 1]); --j)
            p.Xquery.PreloadList[j] = p.Xquery.PreloadList[j - 1];
        p.Xquery.PreloadList[j] = t;
    }

    for (uint32_t g = 0, h = 0; g < p.Xquery.PreloadCount; g = h) {
        for (h = g + 1; h < p.Xquery.PreloadCount && SameName(p.Xquery.PreloadList[g], p.Xquery.PreloadList[h]); ++h) {
        }
        const int32_t at = static_cast<int32_t>(p.Xquery.PreloadList[h - 1] - tk);
        TableDescriptor* table = CreateStatementXmlTable(p, ERR_NONE);
        if (table == nullptr) return p.Fail(p.ErrorCode, at);
        p.Xquery.LoadSources[p.Xquery.LoadSourceCount++] = p.Xquery.PreloadList[h - 1];

        // The leading steps all paths of the file share are left out when it loads, so only
        // the subtrees the statement reads become rows. The filter is kept in the column-name
        // slot an XML table leaves free, so it never grows past that slot.
        char* filter = table->ColumnNames[10];
        uint32_t filterLength = 0;
        filter[0] = 0;
        // A name that holds a filter of its own ('lib.xml/lib') keeps its paths whole: steps
        // moved behind that filter would read another part of the file. A name that finds no
        // file at all fails when it loads.
        const TokenRecord* name = p.Xquery.PreloadList[g];
        bool noMemory = false;
        const uint32_t fileLength = platform::XmlFileNameLength(name->Text, name->Length, LocalStoreMemory, &noMemory);
        if (noMemory) return p.Fail(ERR_OUT_OF_LOCAL_MEMORY, at);
        bool move = fileLength == 0 || fileLength == name->Length;
        for (uint32_t k = g; k < h; ++k)
            if (p.Xquery.PreloadList[k]->PathLength == 0) move = false;
        while (move) {
            const TokenRecord* lead = p.Xquery.PreloadList[g];
            const char* path = lead->PathText;
            const uint32_t n = lead->PathLength;
            if (n < 2 || path[0] != '/' || path[1] == '/') break;
            uint32_t s = 1;
            while (s < n && path[s] != '/' && IsFilterStepChar(path[s])) ++s;
            if (s < n && path[s] != '/') break;
            if (filterLength + s > static_cast<uint32_t>(kMaxNameLength)) break;
            char step[kMaxNameLength + 1];
            std::memcpy(step, path, s);
            for (uint32_t k = g; k < h && move; ++k) {
                const TokenRecord* t = p.Xquery.PreloadList[k];
                move = t->PathLength >= s && std::memcmp(t->PathText, step, s) == 0 &&
                       (t->PathLength == s || t->PathText[s] == '/');
            }
            if (!move) break;
            uint32_t id = InternStep(p, table, step + 1, s - 1);
            if (id == 0) return p.Fail(p.ErrorCode, at);
            std::memcpy(filter + filterLength, step, s);
            filterLength += s;
            filter[filterLength] = 0;
            for (uint32_t k = g; k < h; ++k) {
                TokenRecord* t = p.Xquery.PreloadList[k];
                t->PathText += s;
                t->PathLength -= s;
                t->ContextName = static_cast<int32_t>(id);
                if (t->PathLength == 0) move = false;
            }
        }
        for (uint32_t k = g; k < h; ++k) p.Xquery.PreloadList[k]->Descriptor = table;
    }
    return 1;
}

int32_t LexPathTexts(QueryParser& p) {
    void* block = LocalStoreAlloc(sizeof(QueryParser));
    if (block == nullptr) return p.Fail(ERR_OUT_OF_LOCAL_MEMORY, 0);
    QueryParser* second = new (block) QueryParser();
    second->InitQueryParser(p.FindTable, p.FindTableContext);
    second->Context = p.Context;
    second->XqueryMode = 1;
    second->Paths.PathVariableCount = 0;

    int32_t next = p.TokenCount + 1;
    auto lexList = [&](TokenRecord& t) -> int32_t {
        if (t.PathLength == 0) {
            t.SubTokens = nullptr;
            return 1;
        }
        int32_t at = next;
        if (!TokenizePathText(*second, t.PathText, static_cast<int32_t>(t.PathLength), p.TokenArray, at))
            return p.Fail(second->ErrorCode, static_cast<int32_t>(second->ErrorPosition));
        t.SubTokens = &p.TokenArray[next];
        p.TokenArray[at] = TokenRecord{};   // the list's end
        next = at + 1;
        return 1;
    };
    int32_t ok = 1;
    for (int32_t i = 0; i < p.TokenCount && ok; ++i) {
        int32_t type = p.TokenArray[i].Type;
        if (type == TK_DOCUMENT || type == TK_VARIABLE || type == TK_TABLE) ok = lexList(p.TokenArray[i]);
    }
    // The variables inside predicates, in the order they were met; the list grows while their
    // own paths are lexed.
    for (uint32_t k = 0; ok && k < second->Paths.PathVariableCount; ++k)
        ok = lexList(p.TokenArray[second->Paths.PathVariableList[k]]);
    p.Paths.SubTokenEnd = static_cast<uint32_t>(next);
    // The next statement clears what the lists took; a failed list may have written further.
    const int32_t written = ok ? next + 1 : kTokenArraySize;
    if (written > p.WrittenTokens) p.WrittenTokens = written < kTokenArraySize ? written : kTokenArraySize;
    second->~QueryParser();
    LocalStoreFree(block);
    return ok;
}

}  // namespace qarn
