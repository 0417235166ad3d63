// XML tables for the load and write tests: an open database under object names of the test's
// own, XML tables made by the schema function in either store, a table's rows as text, and
// a folder of its own for files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance.h"
#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "interp/interpreter.h"
#include "interp/row_set.h"
#include "parser/opcode_table.h"
#include "parser/token_record.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "xml/node_rows_text.h"
#include "xml/xml_table.h"
#include "xml/xml_writer.h"
#include "instance/statement_context.h"

namespace qarn::test {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class XmlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".xml" + std::to_string(ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        in_->Settings.QueryTimeOut = 0;
        dir_ = std::filesystem::path(::testing::TempDir()) / ("xml" + suffix_);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        in_->Close();
        DeleteInstance(in_);
        std::filesystem::remove_all(dir_);
        platform::SetObjectNameSuffix(nullptr);
    }

    TableDescriptor* MakeTable(const char* name, bool shared = false) {
        int error = 0;
        TableDescriptor* table = CreateXmlTableByName(shared ? 1 : 0, name, 0, 1, &error);
        EXPECT_NE(table, nullptr) << error;
        return table;
    }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    static std::string Rows(const TableDescriptor* table) { return NodeRowsText(table); }

    // The table as the loads and writes see it: its rows and its two counters.
    static std::string State(const TableDescriptor* table) {
        return Rows(table) + "names " + std::to_string(table->NameCounter) + " nodes " +
               std::to_string(table->Counter) + " count " + std::to_string(table->Committed.Count);
    }

    // The table as the string form writes it, or "error N".
    std::string Text(const char* table) {
        uint32_t length = 0;
        const char* text = in_->ExportToMemoryX(table, &length);
        if (text == nullptr) return "error " + std::to_string(in_->GetLastErrorNumber());
        return std::string(text, length);
    }

    // Loads a text: the count the import returns, or minus its error number.
    int64_t Load(const char* table, const std::string& text) {
        int32_t count = in_->ImportFromMemoryX(table, text.c_str());
        int32_t error = in_->GetLastErrorNumber();
        return error != 0 ? -error : count;
    }

    // Runs one handler over the operands (pushed in order) in a program of its own: the run's
    // error number.
    uint32_t RunHandler(uintptr_t opcode, std::vector<TokenRecord*> operands) {
        Interpreter* run = Interpreter::Create(ContextOf(in_));
        std::vector<uintptr_t> program{0};
        for (TokenRecord* operand : operands) {
            program.push_back(HandlerWord(OP_PUSH));
            program.push_back(reinterpret_cast<uintptr_t>(operand));
        }
        program.insert(program.end(), {HandlerWord(opcode), HandlerWord(OP_END), HandlerWord(OP_END), 0});
        uint32_t error = 0;
        RowSet* cursor = nullptr;
        run->RunProgram(program.data(), &error, &cursor, nullptr, ContextOf(in_));
        FreeRowSet(cursor);
        LocalStoreFree(run->Xml.ResultText);
        Interpreter::Free(run);
        return error;
    }

    static TokenRecord StringOperand(const std::string& text) {
        TokenRecord operand{};
        operand.Type = TK_STRING_LITERAL;
        operand.Text = const_cast<char*>(text.c_str());
        operand.Length = static_cast<uint32_t>(text.size());
        return operand;
    }
    static TokenRecord TableOperand(TableDescriptor* table) {
        TokenRecord operand{};
        operand.Type = TK_STRING_LITERAL;
        operand.Flags = TF_TABLE;
        operand.Descriptor = table;
        return operand;
    }

    Instance* in_ = nullptr;
    std::string suffix_;
    std::filesystem::path dir_;
};

}  // namespace qarn::test
