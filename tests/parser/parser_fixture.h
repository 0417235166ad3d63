// A parser with a small table lookup (T, U, A, B, C): tests parse statements and read the
// token records and the program listing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "parser/query_parser.h"

namespace qarn::test {

// Tables T, U, A, B, C, and T1 to T99 (any case).
inline TableDescriptor* FakeTables(void*, const char* name, uint32_t length) {
    static char tables[5];
    static char numbered[100];
    static const char* const kNames = "TUABC";
    if ((length == 2 || length == 3) && (name[0] == 't' || name[0] == 'T')) {
        int n = 0;
        for (uint32_t i = 1; i < length; ++i) {
            if (name[i] < '0' || name[i] > '9') return nullptr;
            n = n * 10 + (name[i] - '0');
        }
        return n > 0 ? reinterpret_cast<TableDescriptor*>(&numbered[n]) : nullptr;
    }
    if (length != 1) return nullptr;
    char c = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 32) : name[0];
    const char* hit = std::strchr(kNames, c);
    return hit && c ? reinterpret_cast<TableDescriptor*>(&tables[hit - kNames]) : nullptr;
}

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        parser_ = std::make_unique<QueryParser>();
        parser_->InitQueryParser(nullptr, FakeTables, nullptr);
        program_.assign(kProgramBufferWords, 0);
    }

    QueryParser& P() { return *parser_; }

    // Parses sql; the listing of its program, or "error N at P".
    std::string Parse(const std::string& sql) {
        text_ = sql;
        std::fill(program_.begin(), program_.end(), 0);
        if (!P().ParseSql(program_.data(), text_.data(), nullptr))
            return "error " + std::to_string(P().ErrorCode) + " at " +
                   std::to_string(P().ErrorPosition);
        size_t need = DumpProgram(program_.data(), static_cast<int>(P().ProgramLength), nullptr, 0);
        std::string out(need + 1, '\0');
        DumpProgram(program_.data(), static_cast<int>(P().ProgramLength), out.data(), out.size());
        out.resize(need);
        return out;
    }

    // Lexes text alone (no binding) into the own token array; returns the token count, or -1
    // with the error in the parser.
    int Lex(const std::string& text, bool xquery = false) {
        text_ = text;
        P().ResetLexer(text_.data(), P().OwnTokens, kTokenArraySize);
        std::memset(P().OwnTokens, 0, sizeof P().OwnTokens);
        P().XqueryMode = xquery ? 1 : 0;
        int32_t i = 0;
        while (P().ReadPosition < P().InputLength && i < kTokenArraySize) {
            if (!P().NextToken(i)) break;
            ++i;
        }
        return P().ErrorCode ? -1 : i;
    }

    const TokenRecord& Token(int i) { return P().OwnTokens[i]; }
    std::string TextOf(int i) { return std::string(Token(i).Text, Token(i).Length); }

    std::unique_ptr<QueryParser> parser_;
    std::vector<uintptr_t> program_;
    std::string text_;
};

}  // namespace qarn::test
