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

void QueryParser::NextStatementTableName(char (&name)[kStatementTableName]) {
    static std::atomic<uint32_t> counter{0};
    uint32_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    static constexpr char kHex[] = "0123456789ABCDEF";
    name[0] = '#';
    for (int i = 8; i >= 1; --i, n >>= 4) name[i] = kHex[n & 15];
    name[9] = 0;
}

int32_t QueryParser::ListTable(TableDescriptor** list, uint32_t& count, TableDescriptor* table) {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == table) return 1;
    if (count >= static_cast<uint32_t>(kParserTableListSize)) return Fail(ERR_TOO_MANY_DOCUMENTS, 0);
    list[count++] = table;
    return 1;
}

int32_t QueryParser::RecordStatementTable(const TableDescriptor* table) {
    if (StatementTableCount >= static_cast<uint32_t>(kMaxStatementTables))
        return Fail(ERR_TOO_MANY_DOCUMENTS, 0);
    std::memcpy(StatementTables[StatementTableCount], table->Name, kStatementTableName - 1);
    StatementTables[StatementTableCount][kStatementTableName - 1] = 0;
    ++StatementTableCount;
    return 1;
}

TableDescriptor* QueryParser::CreateStatementXmlTable(uint32_t error) {
    char name[kStatementTableName];
    NextStatementTableName(name);
    TableDescriptor* table = CreateXmlTable(name, static_cast<uint32_t>(std::strlen(name)), 0, 0);
    if (table == nullptr) {
        if (error != 0) ErrorCode = error;
        return nullptr;
    }
    if (!RecordStatementTable(table)) {
        Context.Services->DropStatementTable(Context.Owner, table);
        return nullptr;
    }
    return ListTable(TempTables, TempTableCount, table) ? table : nullptr;
}

void QueryParser::DropStatementTables() {
    for (uint32_t i = 0; i < StatementTableCount; ++i) {
        const char* name = StatementTables[i];
        if (TableDescriptor* table = FindTableByName(name, static_cast<uint32_t>(std::strlen(name))))
            Context.Services->DropStatementTable(Context.Owner, table);
    }
    StatementTableCount = 0;
    TempTableCount = 0;
    for (uint32_t i = 0; i < DocumentTableCount; ++i)
        if (DocumentTables[i]->KindFlags & TABLE_KIND_PERSISTENT_XML) DropNodeNameRows(DocumentTables[i]);
    DocumentTableCount = 0;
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
    PathArena = arena;
    PathArenaSize = arenaSize;
    // A statement that fails leaves none of the tables it made for itself behind.
    if (ParseXqlStatement()) return 1;
    DropStatementTables();
    return 0;
}

int32_t QueryParser::ParseXqlStatement() {
    int32_t count = 0;
    if (!TokenizeStatement(*this, count)) return 0;
    TokenCount = count;
    if (!PreloadDocuments() || !LexPathTexts()) return 0;

    TableEntry entries[kMaxBinderEntries];
    int32_t depth = 0, entryCount = 0, nextSlot = -1, outerDistance = 0, start = 0;
    int32_t ok = 0;
    switch (TokenArray[0].Type) {
        case TK_FOR: case TK_LET:
            ok = BindXqlVariables(start, count, depth, entryCount, nextSlot, entries, outerDistance) &&
                 ParseFlwor(0, count);
            break;
        case TK_SAVE:
            ok = ParseXqlSave();
            break;
        case TK_LOAD:
            ok = ParseXqlLoad();
            break;
        case TK_DELETE:
            ok = BindNames(*this, start, count, depth, entryCount, nextSlot, entries, outerDistance) &&
                 ParseXqlDeleteFrom(0, count);
            break;
        case TK_CREATE:
            if (TokenArray[1].Type != TK_TABLE) return Fail(ERR_UNKNOWN_WORD_AFTER_CREATE, 1);
            ok = ParseXqlCreateTable();
            break;
        case TK_SELECT: return Fail(ERR_SELECT_IN_XQUERY, 0);
        case TK_DROP:
            ok = ParseXqlDrop();
            break;
        case TK_INSERT:
            ok = ParseXqlInsertInto();
            break;
        default: return Fail(ERR_UNKNOWN_KEYWORD, 0);
    }
    return ok && ParseSubselects(*this, count);
}

int32_t QueryParser::PreloadDocuments() {
    TokenRecord* tk = TokenArray;
    for (int32_t i = 0; i < TokenCount; ++i) {
        TokenRecord& t = tk[i];
        if (t.Type != TK_DOCUMENT) continue;
        TableDescriptor* table = FindTable ? FindTable(FindTableContext, t.Text, t.Length) : nullptr;
        if (table != nullptr) {
            t.Descriptor = table;
            if (!ListTable(DocumentTables, DocumentTableCount, table)) return Fail(ErrorCode, i);
            continue;
        }
        if (PreloadCount + 1 >= static_cast<uint32_t>(kPreloadListSize))
            return Fail(ERR_TOO_MANY_DOCUMENTS, i);
        PreloadList[PreloadCount++] = &t;
    }

    // By name, keeping token order among equal names.
    for (uint32_t i = 1; i < PreloadCount; ++i) {
        TokenRecord* t = PreloadList[i];
        uint32_t j = i;
        for (; j > 0 && NameBefore(t, PreloadList[j - 1]); --j) PreloadList[j] = PreloadList[j - 1];
        PreloadList[j] = t;
    }

    for (uint32_t g = 0, h = 0; g < PreloadCount; g = h) {
        for (h = g + 1; h < PreloadCount && SameName(PreloadList[g], PreloadList[h]); ++h) {
        }
        const int32_t at = static_cast<int32_t>(PreloadList[h - 1] - tk);
        TableDescriptor* table = CreateStatementXmlTable(ERR_NONE);
        if (table == nullptr) return Fail(ErrorCode, at);
        LoadSources[LoadSourceCount++] = PreloadList[h - 1];

        // The leading steps all paths of the file share are left out when it loads, so only
        // the subtrees the statement reads become rows. The filter is kept in the column-name
        // slot an XML table leaves free, so it never grows past that slot.
        char* filter = table->ColumnNames[10];
        uint32_t filterLength = 0;
        filter[0] = 0;
        // A name that holds a filter of its own ('lib.xml/lib') keeps its paths whole: steps
        // moved behind that filter would read another part of the file. A name that finds no
        // file at all fails when it loads.
        const TokenRecord* name = PreloadList[g];
        bool noMemory = false;
        const uint32_t fileLength = platform::XmlFileNameLength(name->Text, name->Length, LocalStoreMemory, &noMemory);
        if (noMemory) return Fail(ERR_OUT_OF_LOCAL_MEMORY, at);
        bool move = fileLength == 0 || fileLength == name->Length;
        for (uint32_t k = g; k < h; ++k)
            if (PreloadList[k]->PathLength == 0) move = false;
        while (move) {
            const TokenRecord* lead = PreloadList[g];
            const char* p = lead->PathText;
            const uint32_t n = lead->PathLength;
            if (n < 2 || p[0] != '/' || p[1] == '/') break;
            uint32_t s = 1;
            while (s < n && p[s] != '/' && IsFilterStepChar(p[s])) ++s;
            if (s < n && p[s] != '/') break;
            if (filterLength + s > static_cast<uint32_t>(kMaxNameLength)) break;
            char step[kMaxNameLength + 1];
            std::memcpy(step, p, s);
            for (uint32_t k = g; k < h && move; ++k) {
                const TokenRecord* t = PreloadList[k];
                move = t->PathLength >= s && std::memcmp(t->PathText, step, s) == 0 &&
                       (t->PathLength == s || t->PathText[s] == '/');
            }
            if (!move) break;
            uint32_t id = InternStep(table, step + 1, s - 1);
            if (id == 0) return Fail(ErrorCode, at);
            std::memcpy(filter + filterLength, step, s);
            filterLength += s;
            filter[filterLength] = 0;
            for (uint32_t k = g; k < h; ++k) {
                TokenRecord* t = PreloadList[k];
                t->PathText += s;
                t->PathLength -= s;
                t->ContextName = static_cast<int32_t>(id);
                if (t->PathLength == 0) move = false;
            }
        }
        for (uint32_t k = g; k < h; ++k) PreloadList[k]->Descriptor = table;
    }
    return 1;
}

int32_t QueryParser::LexPathTexts() {
    void* block = LocalStoreAlloc(sizeof(QueryParser));
    if (block == nullptr) return Fail(ERR_OUT_OF_LOCAL_MEMORY, 0);
    QueryParser* second = new (block) QueryParser();
    second->InitQueryParser(FindTable, FindTableContext);
    second->Context = Context;
    second->XqueryMode = 1;
    second->PathVariableCount = 0;

    int32_t next = TokenCount + 1;
    auto lexList = [&](TokenRecord& t) -> int32_t {
        if (t.PathLength == 0) {
            t.SubTokens = nullptr;
            return 1;
        }
        int32_t at = next;
        if (!TokenizePathText(*second, t.PathText, static_cast<int32_t>(t.PathLength), TokenArray, at))
            return Fail(second->ErrorCode, static_cast<int32_t>(second->ErrorPosition));
        t.SubTokens = &TokenArray[next];
        TokenArray[at] = TokenRecord{};   // the list's end
        next = at + 1;
        return 1;
    };
    int32_t ok = 1;
    for (int32_t i = 0; i < TokenCount && ok; ++i) {
        int32_t type = TokenArray[i].Type;
        if (type == TK_DOCUMENT || type == TK_VARIABLE || type == TK_TABLE) ok = lexList(TokenArray[i]);
    }
    // The variables inside predicates, in the order they were met; the list grows while their
    // own paths are lexed.
    for (uint32_t k = 0; ok && k < second->PathVariableCount; ++k)
        ok = lexList(TokenArray[second->PathVariableList[k]]);
    SubTokenEnd = static_cast<uint32_t>(next);
    // The next statement clears what the lists took; a failed list may have written further.
    const int32_t written = ok ? next + 1 : kTokenArraySize;
    if (written > WrittenTokens) WrittenTokens = written < kTokenArraySize ? written : kTokenArraySize;
    second->~QueryParser();
    LocalStoreFree(block);
    return ok;
}

}  // namespace qarn
