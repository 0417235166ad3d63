// Statement execution: a statement's text from the host through the parser into the
// instance's StatementProgram, under the database mutex. A statement that the parser carries
// out itself (CREATE, DROP, RENAME) ends with its parse; building, locking and running a
// program are not in this build yet, so every other statement fails with 99 once it parses.
#include <cstring>
#include <new>

#include "instance/database.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "parser/query_parser.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

namespace {

// The parser's table lookup. A name of no bytes (an empty "[]") names no table; the store
// would read a length of 0 as "up to the zero byte".
TableDescriptor* FindTableForParser(void*, const char* name, uint32_t length) {
    return length == 0 ? nullptr : FindTableByName(name, length);
}

// The parser is made once per opening of the database, in its local heap.
bool HaveParser(Instance* in) {
    if (in->Parser != nullptr) return true;
    void* block = LocalStoreAlloc(sizeof(QueryParser));
    if (block == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
    in->Parser = new (block) QueryParser();
    in->Parser->InitQueryParser(in, FindTableForParser, nullptr);
    return true;
}

// Parses the statement into the program; the mutex is held.
int32_t ParseStatement(Instance* in, const char* sql) {
    in->DropObjectsOfEarlierOpenings();
    if (!DatabaseIsOpen()) return in->Fail(ERR_DATABASE_NOT_OPEN);
    if (!HaveParser(in)) return 0;
    std::memset(in->StatementProgram, 0, sizeof in->StatementProgram);

    // The lexer writes into its text (string literals lose their quotes), never into the host's.
    const size_t length = sql != nullptr ? std::strlen(sql) : 0;
    auto* text = static_cast<char*>(LocalStoreAlloc(length + 1));
    if (text == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY);
    if (length != 0) std::memcpy(text, sql, length);
    text[length] = 0;

    QueryParser* parser = in->Parser;
    const int32_t parsed = parser->ParseSql(in->StatementProgram, text, nullptr);
    LocalStoreFree(text);
    in->ErrorPosition = static_cast<int32_t>(parser->ErrorPosition);
    if (!parsed) return in->Fail(static_cast<int32_t>(parser->ErrorCode));
    // Word 0 is a header, which an INSERT, LOAD or SAVE writes as 0; an empty program is one
    // without a word after it.
    if (in->StatementProgram[1] == 0) return 1;
    return in->Fail(ERR_NOT_AVAILABLE);
}

}  // namespace

int32_t Instance::ExecSql(const char* sql) {
    ErrorNumber = 0;
    AffectedRowCount = 0;
    WaitForDatabase();
    const int32_t result = ParseStatement(this, sql);
    ReleaseDatabase();
    return result;
}

}  // namespace qarn
