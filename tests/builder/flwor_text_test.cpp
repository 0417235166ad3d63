// Golden listings of FLWOR statements from their text: parsed over the XML tables BOOKS
// (persistent) and SHELF and the SQL tables of the parser tests, then built. Names in paths are
// the tables' NameIds, and the statement's own tables show as #1, #2, ... in order of
// appearance.
#include <gtest/gtest.h>

#include "builder/code_builder.h"
#include "builder/threaded_dump.h"
#include "instance/instance_fixture.h"
#include "parser/xquery_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kFlworTextGolden =
#include "builder/flwor_text_golden.inc"
    ;

class FlworTextTest : public XqueryParserTest {
protected:
    void SetUp() override {
        XqueryParserTest::SetUp();
        instance_ = NewInstance();
        builder_.reset(new CodeBuilder);
        builder_->InitCodeBuilder(instance_);
    }
    void TearDown() override {
        DeleteInstance(instance_);
        XqueryParserTest::TearDown();
    }

    std::string BuildX(const std::string& xql) {
        text_ = xql;
        std::fill(program_.begin(), program_.end(), 0);
        arena_.assign(8192, '\x7f');
        if (!P().ParseXql(program_.data(), text_.data(), arena_.data(), 8192, nullptr))
            return "parse error " + std::to_string(P().ErrorCode);
        TableDescriptor* tables[kStatementTableEntries] = {};
        int32_t writes = 0;
        if (!builder_->BuildProgram(program_.data(), &writes, tables))
            return "error " + std::to_string(builder_->ErrorNumber);
        int32_t n = builder_->WrittenWords();
        size_t need = DumpThreadedProgram(program_.data(), builder_->WordKinds, n, nullptr, 0);
        std::string out(need + 1, '\0');
        DumpThreadedProgram(program_.data(), builder_->WordKinds, n, out.data(), out.size());
        out.resize(need);
        return RenameStatementTables(out);
    }

    Instance* instance_ = nullptr;
    std::unique_ptr<CodeBuilder> builder_;
};

TEST_F(FlworTextTest, Statements) {
    ExpectGoldenCases(kFlworTextGolden, "flwor_text_golden.inc",
                      "FLWOR statement text (\"> \" lines) and the listing of its threaded program", 10,
                      [this](const std::string& xql) {
                          if (!MakeXmlTables()) return std::string("no tables");
                          std::string listing = BuildX(xql);
                          P().DropStatementTables();
                          return listing;
                      });
}

}  // namespace
}  // namespace qarn::test
