// libFuzzer target: any bytes as an SQL statement, as XQuery-mode text and as a path text.
// Every input must end in success or an error number, never in a write outside the buffers;
// the token array and the program are allocated to their exact sizes so that the sanitizer
// sees any overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "parser/query_parser.h"

namespace {

qarn::TableDescriptor* FuzzTables(void*, const char* name, uint32_t length) {
    static char tables[3];
    if (length == 1 && (name[0] == 't' || name[0] == 'T')) return reinterpret_cast<qarn::TableDescriptor*>(&tables[0]);
    if (length == 1 && (name[0] == 'u' || name[0] == 'U')) return reinterpret_cast<qarn::TableDescriptor*>(&tables[1]);
    return nullptr;
}

void Check(bool ok, const qarn::QueryParser& p) {
    if (!ok && p.ErrorCode == 0) std::abort();   // a failure must carry its number
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    static qarn::QueryParser* parser = [] {
        auto* p = new qarn::QueryParser();
        p->InitQueryParser(nullptr, FuzzTables, nullptr);
        return p;
    }();
    std::vector<char> text(data, data + size);
    text.push_back(0);
    std::vector<char> copy = text;

    std::unique_ptr<qarn::TokenRecord[]> tokens(new qarn::TokenRecord[qarn::kTokenArraySize]);
    std::unique_ptr<uintptr_t[]> program(new uintptr_t[qarn::kProgramBufferWords]());
    Check(parser->ParseSql(program.get(), text.data(), tokens.get()), *parser);

    // The same bytes lexed as XQuery, and as a path text after the statement's tokens.
    parser->ResetLexer(copy.data(), tokens.get(), qarn::kTokenArraySize);
    parser->XqueryMode = 1;
    parser->PathVariableCount = 0;
    int32_t i = 0;
    while (parser->ReadPosition < parser->InputLength && i < qarn::kTokenArraySize) {
        if (!parser->NextToken(i)) break;
        ++i;
    }
    std::vector<char> path(data, data + size);
    path.push_back(0);
    int32_t count = i < qarn::kTokenArraySize ? i : 0;
    Check(parser->TokenizePathText(path.data(), static_cast<int32_t>(size), tokens.get(), count),
          *parser);
    return 0;
}
