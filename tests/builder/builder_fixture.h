// Statements parsed and bound against a few table descriptors made in memory, then built; a
// test reads the listing of the threaded program or the builder's error number. The tables:
//   T: 0 ID INT (unique), 1 NAME VARCHAR (indexed), 2 CODE CHAR(3), 3 PRICE DOUBLE, 4 FLAG BOOL,
//      5 D DATE, 6 DATA BLOB, 7 N INT, 8 X INT, 9 Y INT, 10 Z INT, 11 W INT; composite unique
//      (X, Y) and composite non-unique (Z, W), each led by its lowest column
//   U: 0 ID INT (unique), 1 TID INT, 2 V VARCHAR, 3 W DOUBLE
//   C: 0 SEQ COUNTER, 1 A INT NOT NULL, 2 B VARCHAR, 3 BIN BLOB, 4 E INT
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/code_builder.h"
#include "builder/threaded_dump.h"
#include "golden_cases.h"
#include "instance/instance_fixture.h"
#include "parser/query_parser.h"
#include "storage/table_model.h"
#include "instance/statement_context.h"

namespace qarn::test {

struct ColumnDef {
    const char* Name;
    int32_t Type;
    uint32_t StorageClass;
    uint32_t Size = kUnsizedText;
};

class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = NewInstance();
        parser_ = std::make_unique<QueryParser>();
        parser_->InitQueryParser(&BuilderTest::Find, this);
        builder_.reset(new CodeBuilder);
        builder_->InitCodeBuilder();
        program_.assign(kProgramBufferWords + 1, 0);   // one word behind the buffer, to watch

        t_ = AddTable("T", {{"ID", TK_INT, SC_INT64}, {"NAME", TK_VARCHAR, SC_STRING},
                            {"CODE", TK_CHAR, SC_STRING, 3}, {"PRICE", TK_DOUBLE, SC_DOUBLE},
                            {"FLAG", TK_BOOL, SC_BOOL}, {"D", TK_DATE, SC_INT64},
                            {"DATA", TK_BLOB, SC_BLOB}, {"N", TK_INT, SC_INT64},
                            {"X", TK_INT, SC_INT64}, {"Y", TK_INT, SC_INT64}, {"Z", TK_INT, SC_INT64},
                            {"W", TK_INT, SC_INT64}});
        ColumnSetAdd(t_->UniqueSet, 0);
        ColumnSetAdd(t_->MultiSet, 1);
        t_->UniqueMasks[0] = (1u << 8) | (1u << 9);
        t_->MultiMasks[0] = (1u << 10) | (1u << 11);
        u_ = AddTable("U", {{"ID", TK_INT, SC_INT64}, {"TID", TK_INT, SC_INT64},
                            {"V", TK_VARCHAR, SC_STRING}, {"W", TK_DOUBLE, SC_DOUBLE}});
        ColumnSetAdd(u_->UniqueSet, 0);
        c_ = AddTable("C", {{"SEQ", TK_COUNTER, SC_COUNTER}, {"A", TK_INT, SC_INT64},
                            {"B", TK_VARCHAR, SC_STRING}, {"BIN", TK_BLOB, SC_BLOB},
                            {"E", TK_INT, SC_INT64}});
        ColumnSetAdd(c_->NotNullSet, 1);
    }

    void TearDown() override {
        for (TableDescriptor* t : tables_) std::free(t);
        DeleteInstance(instance_);
    }

    TableDescriptor* AddTable(const char* name, std::vector<ColumnDef> columns) {
        auto* t = static_cast<TableDescriptor*>(std::calloc(1, sizeof(TableDescriptor)));
        std::strcpy(t->Name, name);
        t->KindFlags = TABLE_KIND_SQL;
        t->ColumnCount = static_cast<uint32_t>(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            std::strcpy(t->ColumnNames[c], columns[c].Name);
            t->TypeKeywords[c] = columns[c].Type;
            t->StorageClasses[c] = columns[c].StorageClass;
            t->DeclaredSizes[c] = columns[c].Size;
        }
        tables_.push_back(t);
        return t;
    }

    static TableDescriptor* Find(void* self, const char* name, uint32_t length) {
        for (TableDescriptor* t : static_cast<BuilderTest*>(self)->tables_) {
            if (std::strlen(t->Name) != length) continue;
            bool same = true;
            for (uint32_t i = 0; i < length && same; ++i)
                same = (name[i] & ~0x20) == t->Name[i];
            if (same) return t;
        }
        return nullptr;
    }

    // Parses and builds sql: the listing of the threaded program, "error N" for a builder
    // failure, "parse error N" for a parser one.
    std::string Build(const std::string& sql) {
        if (!Parse(sql)) return "parse error " + std::to_string(parser_->ErrorCode);
        return BuildParsed();
    }

    bool Parse(const std::string& sql) {
        text_ = sql;
        std::fill(program_.begin(), program_.end(), 0);
        return parser_->ParseSql(program_.data(), text_.data(), nullptr, ContextOf(instance_)) != 0;
    }

    // The "?" records of the parsed statement, in text order.
    std::vector<TokenRecord*> PlaceholderTokens() {
        std::vector<TokenRecord*> found;
        for (int i = 0; i < parser_->TokenCount; ++i)
            if (parser_->OwnTokens[i].Type == TK_PLACEHOLDER) found.push_back(&parser_->OwnTokens[i]);
        return found;
    }

    std::string BuildParsed() {
        std::memset(tableList_, 0, sizeof tableList_);
        writeFlag_ = 0;
        instance_->ErrorNumber = 0;
        if (!builder_->BuildProgram(program_.data(), &writeFlag_, tableList_, ContextOf(instance_), &instance_->ErrorNumber)) {
            EXPECT_EQ(instance_->ErrorNumber, builder_->ErrorNumber);
            return "error " + std::to_string(builder_->ErrorNumber);
        }
        return Listing();
    }

    std::string Listing() {
        int32_t n = builder_->WrittenWords();
        size_t need = DumpThreadedProgram(program_.data(), builder_->WordKinds, n, nullptr, 0);
        std::string out(need + 1, '\0');
        DumpThreadedProgram(program_.data(), builder_->WordKinds, n, out.data(), out.size());
        out.resize(need);
        return out;
    }

    void ExpectGolden(const char* golden, const char* fileName) {
        ExpectGoldenCases(golden, fileName,
                          "Statement text (\"> \" lines) and the listing of its threaded program",
                          3, [this](const std::string& sql) { return Build(sql); });
    }

    // The tables the build reported, by name.
    std::string Tables() const {
        std::string s;
        for (int i = 0; i < kStatementTableEntries && tableList_[i]; ++i)
            s += std::string(s.empty() ? "" : " ") + tableList_[i]->Name;
        return s;
    }

    Instance* instance_ = nullptr;
    std::unique_ptr<QueryParser> parser_;
    std::unique_ptr<CodeBuilder> builder_;
    std::vector<uintptr_t> program_;
    std::vector<TableDescriptor*> tables_;
    std::string text_;
    TableDescriptor* tableList_[kStatementTableEntries] = {};
    int32_t writeFlag_ = 0;
    TableDescriptor* t_ = nullptr;
    TableDescriptor* u_ = nullptr;
    TableDescriptor* c_ = nullptr;
};

}  // namespace qarn::test
