// A parser over local XML tables (BOOKS, persistent, and SHELF) and the SQL tables of the
// parser fixture. Listings show the statement's own tables as #1, #2, ... in the order they
// appear.
#pragma once

#include <map>
#include <string>

#include "parser/parser_fixture.h"
#include "parser/xquery/xml_table_statements.h"

namespace qarn::test {

class XqueryParserTest : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        ASSERT_TRUE(MakeXmlTables());
        arena_.assign(8192, '\x7f');
    }

    // BOOKS and SHELF afresh, so that every statement's names get NameIds from 1.
    bool MakeXmlTables() {
        for (const char* name : {"BOOKS", "SHELF"})
            if (TableDescriptor* table = FindTableByName(name, 5)) DropTableByDescriptor(table);
        return CreateXmlTable(P(), "BOOKS", 5, 0, 1) != nullptr && CreateXmlTable(P(), "SHELF", 5, 0, 0) != nullptr;
    }

    // Parses xql; the listing of its program with the statement's own tables renamed, or
    // "error N at P".
    std::string ParseX(const std::string& xql, uint32_t arenaSize = 8192) {
        text_ = xql;
        std::fill(program_.begin(), program_.end(), 0);
        arena_.assign(arenaSize, '\x7f');
        if (!P().ParseXql(program_.data(), text_.data(), arena_.data(), arenaSize, nullptr, DetachedContext()))
            return "error " + std::to_string(P().ErrorCode) + " at " + std::to_string(P().ErrorPosition);
        size_t need = DumpProgram(program_.data(), static_cast<int>(P().ProgramLength), nullptr, 0);
        std::string out(need + 1, '\0');
        DumpProgram(program_.data(), static_cast<int>(P().ProgramLength), out.data(), out.size());
        out.resize(need);
        return RenameStatementTables(out);
    }

    static std::string RenameStatementTables(const std::string& listing) {
        std::map<std::string, int> seen;
        std::string out;
        for (size_t i = 0; i < listing.size();) {
            if (listing[i] == '#' && i + 9 <= listing.size()) {
                std::string name = listing.substr(i, 9);
                auto it = seen.emplace(name, static_cast<int>(seen.size()) + 1).first;
                out += "#" + std::to_string(it->second);
                i += 9;
                continue;
            }
            out += listing[i++];
        }
        return out;
    }

    void ExpectXqueryGolden(const char* golden, const char* fileName) {
        ExpectGoldenCases(golden, fileName,
                          "XQuery statement text (\"> \" lines) and the listing of its program", 5,
                          [this](const std::string& xql) {
                              if (!MakeXmlTables()) return std::string("no tables");
                              std::string listing = ParseX(xql);
                              P().DropStatementTables();
                              return listing;
                          });
    }

    std::string arena_;
};

}  // namespace qarn::test
