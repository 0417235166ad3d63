// A parser over a few local tables: tests parse statements and read the token records and the
// program listing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "instance/table_names.h"
#include "golden_cases.h"
#include "parser/query_parser.h"
#include "storage/local_tables.h"
#include "storage/table_model.h"

namespace qarn::test {

// The tables the parser tests bind against, real descriptors in the local store:
//   T (A, B, C, K INT; FLAG BOOL; S VARCHAR(20); D DOUBLE), U (A, B, C, K INT; E TEXT),
//   A (X, K INT), B (Y, Z, K INT), C (C, W, Z INT), and T1 to T40 (A INT).
struct ColumnSpec {
    const char* Name;
    uint32_t StorageClass;
    int32_t TypeKeyword;
};

inline TableDescriptor* MakeLocalTable(const char* name, std::initializer_list<ColumnSpec> columns) {
    int error = 0;
    TableDescriptor* table = LocalCreateTable(name, &error);
    if (table == nullptr) return nullptr;
    std::strcpy(table->Name, name);
    uint32_t c = 0;
    for (const ColumnSpec& column : columns) {
        table->StorageClasses[c] = column.StorageClass;
        table->TypeKeywords[c] = column.TypeKeyword;
        table->DeclaredSizes[c] = column.StorageClass == SC_STRING ? 20 : 0;
        std::strcpy(table->ColumnNames[c], column.Name);
        ++c;
    }
    table->ColumnCount = c;
    table->KindFlags = TABLE_KIND_SQL;
    AssignFieldOffsets(table);
    return table;
}

inline TableDescriptor* FindLocalTable(void*, const char* name, uint32_t length) {
    char upper[kMaxNameLength + 1];
    return UpperTableName(name, length, upper) ? LocalFindTable(upper) : nullptr;
}

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        ASSERT_EQ(InitLocalStore(0, &error), 1);
        auto col = [&](const char* name, ColumnSpec type = {nullptr, SC_INT64, TK_INT}) {
            type.Name = name;
            return type;
        };
        ASSERT_NE(MakeLocalTable("T", {col("A"), col("B"), col("C"), col("K"),
                                       col("FLAG", {nullptr, SC_BOOL, TK_BOOL}),
                                       col("S", {nullptr, SC_STRING, TK_VARCHAR}),
                                       col("D", {nullptr, SC_DOUBLE, TK_DOUBLE})}),
                  nullptr);
        ASSERT_NE(MakeLocalTable("U", {col("A"), col("B"), col("C"), col("K"),
                                       col("E", {nullptr, SC_STRING, TK_TEXT})}),
                  nullptr);
        ASSERT_NE(MakeLocalTable("A", {col("X"), col("K")}), nullptr);
        ASSERT_NE(MakeLocalTable("B", {col("Y"), col("Z"), col("K")}), nullptr);
        ASSERT_NE(MakeLocalTable("C", {col("C"), col("W"), col("Z")}), nullptr);
        for (int n = 1; n <= 40; ++n)
            ASSERT_NE(MakeLocalTable(("T" + std::to_string(n)).c_str(), {col("A")}), nullptr);
        parser_ = std::make_unique<QueryParser>();
        parser_->InitQueryParser(FindLocalTable, nullptr);
        program_.assign(kProgramBufferWords, 0);
    }

    void TearDown() override {
        parser_.reset();
        ReleaseLocalStore();
    }

    QueryParser& P() { return *parser_; }

    // Parses sql; the listing of its program, or "error N at P".
    std::string Parse(const std::string& sql) {
        text_ = sql;
        std::fill(program_.begin(), program_.end(), 0);
        if (!P().ParseSql(program_.data(), text_.data(), nullptr, DetachedContext()))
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
        ResetLexer(P(), text_.data(), P().OwnTokens, kTokenArraySize);
        std::memset(P().OwnTokens, 0, sizeof P().OwnTokens);
        P().XqueryMode = xquery ? 1 : 0;
        int32_t i = 0;
        while (P().Lex.ReadPosition < P().Lex.InputLength && i < kTokenArraySize) {
            if (!NextToken(P(), i)) break;
            ++i;
        }
        return P().ErrorCode ? -1 : i;
    }

    // Golden files: statement text ("> " lines), each followed by the listing of its program.
    // With QARN_WRITE_GOLDEN=dir set, the listings this build gives are also written to
    // dir/fileName, to be read over and then taken as the new golden file.
    void ExpectGolden(const char* golden, const char* fileName) {
        ExpectGoldenCases(golden, fileName,
                          "Statement text (\"> \" lines) and the listing of its program", 5,
                          [this](const std::string& sql) { return Parse(sql); });
    }

    const TokenRecord& Token(int i) { return P().OwnTokens[i]; }
    std::string TextOf(int i) { return std::string(Token(i).Text, Token(i).Length); }

    std::unique_ptr<QueryParser> parser_;
    std::vector<uintptr_t> program_;
    std::string text_;
};

}  // namespace qarn::test
