// libFuzzer target: any bytes as an SQL statement bound against two local tables, as a
// prepared value list, as XQuery-mode text, as a path text, and as an XQuery statement over
// those tables and two local XML tables.
// Every input must end in success or an error number, never in a write outside the buffers;
// the token array and the program are allocated to their exact sizes so that the sanitizer
// sees any overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "instance/table_names.h"
#include "parser/query_parser.h"
#include "storage/local_tables.h"
#include "storage/table_model.h"
#include "xml/xml_table.h"

namespace {

// Two local tables, T (A INT, B VARCHAR, C BOOL) and U (A INT, D DOUBLE), real descriptors
// for the binder to read.
qarn::TableDescriptor* MakeTable(const char* name, const char* const* columns, const uint32_t* classes,
                                 const int32_t* types, uint32_t count) {
    int error = 0;
    qarn::TableDescriptor* table = qarn::LocalCreateTable(name, &error);
    if (table == nullptr) std::abort();
    std::strcpy(table->Name, name);
    for (uint32_t c = 0; c < count; ++c) {
        std::strcpy(table->ColumnNames[c], columns[c]);
        table->StorageClasses[c] = classes[c];
        table->TypeKeywords[c] = types[c];
    }
    table->ColumnCount = count;
    qarn::AssignFieldOffsets(table);
    return table;
}

qarn::TableDescriptor* FuzzTables(void*, const char* name, uint32_t length) {
    char upper[qarn::kMaxNameLength + 1];
    return qarn::UpperTableName(name, length, upper) ? qarn::LocalFindTable(upper) : nullptr;
}

void MakeTables() {
    int error = 0;
    if (!qarn::InitLocalStore(0, &error)) std::abort();
    const char* const tColumns[] = {"A", "B", "C"};
    const uint32_t tClasses[] = {qarn::SC_INT64, qarn::SC_STRING, qarn::SC_BOOL};
    const int32_t tTypes[] = {qarn::TK_INT, qarn::TK_VARCHAR, qarn::TK_BOOL};
    MakeTable("T", tColumns, tClasses, tTypes, 3);
    const char* const uColumns[] = {"A", "D"};
    const uint32_t uClasses[] = {qarn::SC_INT64, qarn::SC_DOUBLE};
    const int32_t uTypes[] = {qarn::TK_INT, qarn::TK_DOUBLE};
    MakeTable("U", uColumns, uClasses, uTypes, 2);
    for (const char* name : {"X", "Y"})
        if (qarn::CreateXmlTableByName(0, name, 0, name[0] == 'X', &error) == nullptr) std::abort();
}

void Check(bool ok, const qarn::QueryParser& p) {
    if (!ok && p.ErrorCode == 0) std::abort();   // a failure must carry its number
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    static qarn::QueryParser* parser = [] {
        MakeTables();
        auto* p = new qarn::QueryParser();
        p->InitQueryParser(FuzzTables, nullptr);
        return p;
    }();
    std::vector<char> text(data, data + size);
    text.push_back(0);
    std::vector<char> copy = text;

    std::unique_ptr<qarn::TokenRecord[]> tokens(new qarn::TokenRecord[qarn::kTokenArraySize]);
    std::unique_ptr<uintptr_t[]> program(new uintptr_t[qarn::kProgramBufferWords]());
    Check(parser->ParseSql(program.get(), text.data(), tokens.get(), qarn::DetachedContext()), *parser);

    // The same bytes as the value list of a prepared statement.
    std::vector<char> values(data, data + size);
    values.push_back(0);
    std::unique_ptr<qarn::TokenRecord[]> literals(new qarn::TokenRecord[qarn::kPreparedValueCount]);
    Check(parser->TokenizePreparedValues(literals.get(), values.data()), *parser);

    // The same bytes lexed as XQuery, and as a path text after the statement's tokens.
    ResetLexer(*parser, copy.data(), tokens.get(), qarn::kTokenArraySize);
    parser->XqueryMode = 1;
    parser->Paths.PathVariableCount = 0;
    int32_t i = 0;
    while (parser->Lex.ReadPosition < parser->Lex.InputLength && i < qarn::kTokenArraySize) {
        if (!NextToken(*parser, i)) break;
        ++i;
    }
    std::vector<char> path(data, data + size);
    path.push_back(0);
    int32_t count = i < qarn::kTokenArraySize ? i : 0;
    Check(TokenizePathText(*parser, path.data(), static_cast<int32_t>(size), tokens.get(), count),
          *parser);

    // The same bytes as an XQuery statement, its path texts in an arena of their exact bound;
    // the tables it makes for itself go again whatever the outcome.
    std::vector<char> xql(data, data + size);
    xql.push_back(0);
    const size_t arenaSize = 2 * size + 64;
    std::unique_ptr<char[]> arena(new char[arenaSize]);
    std::memset(program.get(), 0, sizeof(uintptr_t) * qarn::kProgramBufferWords);
    Check(parser->ParseXql(program.get(), xql.data(), arena.get(), static_cast<uint32_t>(arenaSize),
                           tokens.get(), qarn::DetachedContext()),
          *parser);
    parser->DropStatementTables();
    return 0;
}
