// FLWOR statements from their text: parsed over the XML tables BOOKS (persistent) and SHELF and
// the SQL tables of the parser tests, then built. Listings name paths by the tables' NameIds,
// and the statement's own tables show as #1, #2, ... in order of appearance.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "builder/code_builder.h"
#include "builder/threaded_dump.h"
#include "instance/instance.h"
#include "instance/instance_fixture.h"
#include "parser/xquery/xquery_fixture.h"
#include "instance/statement_context.h"

namespace qarn::test {

class FlworTextTest : public XqueryParserTest {
protected:
    void SetUp() override {
        XqueryParserTest::SetUp();
        instance_ = NewInstance();
        builder_.reset(new CodeBuilder);
        builder_->InitCodeBuilder();
    }
    void TearDown() override {
        DropStatementTables();
        DeleteInstance(instance_);
        XqueryParserTest::TearDown();
    }

    // The tables the statement made for itself, the parser's and the builder's.
    void DropStatementTables() {
        DropXqlTables(instance_);
        P().DropStatementTables();
    }

    // The listing of the statement's threaded program, or "parse error N" / "error N".
    std::string BuildX(const std::string& xql) {
        text_ = xql;
        std::fill(program_.begin(), program_.end(), 0);
        arena_.assign(8192, '\x7f');
        if (!P().ParseXql(program_.data(), text_.data(), arena_.data(), 8192, nullptr, DetachedContext()))
            return "parse error " + std::to_string(P().ErrorCode);
        TableDescriptor* tables[kStatementTableEntries] = {};
        writes_ = 0;
        if (!builder_->BuildProgram(program_.data(), &writes_, tables, ContextOf(instance_)))
            return "error " + std::to_string(builder_->ErrorNumber);
        std::copy(std::begin(tables), std::end(tables), std::begin(tables_));
        int32_t n = builder_->WrittenWords();
        size_t need = DumpThreadedProgram(program_.data(), builder_->WordKinds, n, nullptr, 0);
        std::string out(need + 1, '\0');
        DumpThreadedProgram(program_.data(), builder_->WordKinds, n, out.data(), out.size());
        out.resize(need);
        return RenameStatementTables(out);
    }

    // Golden cases of statements and listings, each built over fresh tables.
    void ExpectBuiltGolden(const char* golden, const char* fileName, size_t minimumCases) {
        ExpectGoldenCases(golden, fileName,
                          "FLWOR statement text (\"> \" lines) and the listing of its threaded program",
                          minimumCases, [this](const std::string& xql) {
                              if (!MakeXmlTables()) return std::string("no tables");
                              std::string listing = BuildX(xql);
                              DropStatementTables();
                              return listing;
                          });
    }

    Instance* instance_ = nullptr;
    std::unique_ptr<CodeBuilder> builder_;
    TableDescriptor* tables_[kStatementTableEntries] = {};
    int32_t writes_ = 0;
};

}  // namespace qarn::test
