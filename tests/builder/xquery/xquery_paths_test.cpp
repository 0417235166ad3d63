// XQuery path operands: expansion of alternatives into path records, the selection opcode a
// path gets, the limits on alternatives, their length, the pool and the record count, and the
// code that reads one value from a path.
#include <gtest/gtest.h>

#include "builder/xquery/xquery_fixture.h"
#include "builder/xquery/xquery_paths.h"

namespace qarn::test {
namespace {

class XqueryPathTest : public XqueryBuilderTest {
protected:
    // Builds the variable $b over books_ in slot -1 with a document source, then a path on it at
    // place 0; flags and context belong to the path token, not to the variable.
    TokenRecord* Operand(const std::string& path, uint32_t flags = 0, int32_t context = 0) {
        TokenRecord* v = Variable("b", books_, -1, TF_SOURCE_DOCUMENT);
        return Path(v, 0, path, flags, context);
    }
    // Each helper calls BeginDirect before its builder entry point and passes the entry point's
    // result to Written, so a failure shows up as the "error N" strings compared below.
    std::string List(TokenRecord* t) {
        BeginDirect();
        return Written(CompileXPathList(*builder_, t));
    }
    std::string Steps(TokenRecord* t) {
        BeginDirect();
        return Written(CompileXPathSteps(*builder_, t));
    }
    std::string Access(TokenRecord* t) {
        BeginDirect();
        return Written(EmitXmlColumnAccess(*builder_, t));
    }
};

// Expansion copies the steps before the group onto each alternative and appends those after it, so
// "12.15|17.3" gives '12.15.3' and '12.17.3'. The listing ends in BY_INDEX when the context is the
// last step of every record (3 here, or 4 for "3.4") and in BY_NAME otherwise: with context 15
// only '12.15' ends in 15.
TEST_F(XqueryPathTest, AlternativesBecomeOneRecordEachBeforeOneSelection) {
    const struct {
        const char* Path;
        uint32_t Flags;
        int32_t Context;
        const char* Listing;
    } cases[] = {
        {"12.15|17", TF_PATH_ALTERNATIVES, 15,
         "OP_PUSH path '12.15' of 0 context 15 type -139\n"
         "OP_PUSH path '12.17' of 0 context 15 type -139\n"
         "OP_SELECT_NODES_BY_NAME\n"},
        {"12.15|17.3", TF_PATH_ALTERNATIVES, 3,
         "OP_PUSH path '12.15.3' of 0 context 3 type -139\n"
         "OP_PUSH path '12.17.3' of 0 context 3 type -139\n"
         "OP_SELECT_NODES_BY_INDEX\n"},
        // The "*" that "//" leaves before a group stands before every alternative.
        {"5.*7|8", TF_PATH_ALTERNATIVES, 7,
         "OP_PUSH path '5.*7' of 0 context 7 type -139\n"
         "OP_PUSH path '5.*8' of 0 context 7 type -139\n"
         "OP_SELECT_NODES_BY_NAME\n"},
        {"*7|8", TF_PATH_ALTERNATIVES, 7,
         "OP_PUSH path '*7' of 0 context 7 type -139\n"
         "OP_PUSH path '*8' of 0 context 7 type -139\n"
         "OP_SELECT_NODES_BY_NAME\n"},
        // A trailing group under a wildcard step: a bare "*" record matches by name.
        {"3.*|4", TF_PATH_ALTERNATIVES | TF_PATH_WILDCARD, -1,
         "OP_PUSH path '3.*' of 0 context -1 type -139\n"
         "OP_PUSH path '3.4' of 0 type -139\n"
         "OP_SELECT_NODES_BY_NAME\n"},
        {"3.4", 0, -1, "OP_PUSH ident $ BOOKS.4 slot 0\nOP_SELECT_NODES_BY_NAME\n"},
        {"3.4", 0, 4, "OP_PUSH ident $ BOOKS.4 slot 0\nOP_SELECT_NODES_BY_INDEX\n"},
    };
    // Streaming c.Path names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(List(Operand(c.Path, c.Flags, c.Context)), c.Listing) << c.Path;
}

TEST_F(XqueryPathTest, RelativeStepsKeepTheirDotAndCountTheAlternatives) {
    // Records of a path that starts with "." keep the dot and carry the number of alternatives
    // after "of", two here and three below, where the absolute paths of the first test carry 0.
    EXPECT_EQ(Steps(Operand(".5|6", TF_PATH_ALTERNATIVES, 5)),
              "OP_PUSH path '.5' of 2 context 5 type -139\n"
              "OP_PUSH path '.6' of 2 context 5 type -139\n");
    EXPECT_EQ(Steps(Operand(".5.*7|8|9", TF_PATH_ALTERNATIVES, 7)),
              "OP_PUSH path '.5.*7' of 3 context 7 type -139\n"
              "OP_PUSH path '.5.*8' of 3 context 7 type -139\n"
              "OP_PUSH path '.5.*9' of 3 context 7 type -139\n");
}

TEST_F(XqueryPathTest, LimitsOfAlternativesLengthPoolAndRecords) {
    // Builds "1|2|...|16": sixteen alternatives pass, a seventeenth gives error 544.
    std::string sixteen = "1";
    for (int i = 2; i <= 16; ++i) sixteen += "|" + std::to_string(i);
    // rfind("error", 0) is 0 only when the listing starts with "error", so EXPECT_NE asserts the
    // build did not fail.
    EXPECT_NE(List(Operand(sixteen, TF_PATH_ALTERNATIVES)).rfind("error", 0), 0u);
    EXPECT_EQ(List(Operand(sixteen + "|17", TF_PATH_ALTERNATIVES)), "error 544");

    // With 63 sevens the first record is 63 characters and passes; one more seven makes it 64 and
    // gives error 545.
    std::string long63(63, '7');
    EXPECT_NE(List(Operand(long63 + "|8", TF_PATH_ALTERNATIVES)).rfind("error", 0), 0u);
    EXPECT_EQ(List(Operand(long63 + "7|8", TF_PATH_ALTERNATIVES)), "error 545");

    // Records last for the whole statement: the 64th fails, though the pool has room (63
    // records of at most 63 characters never fill its 4096 bytes).
    BeginDirect();
    int32_t ok = 1;
    // The loop stops as soon as a call returns 0; 31 calls of two alternatives make 62 records.
    for (int i = 0; i < 31 && ok; ++i) ok = CompileXPathSteps(*builder_, Operand("1|2", TF_PATH_ALTERNATIVES));
    ASSERT_EQ(ok, 1);
    // The single alternative "3" is record 63, the last one allowed.
    EXPECT_EQ(CompileXPathSteps(*builder_, Operand("3", TF_PATH_ALTERNATIVES)), 1);
    EXPECT_EQ(builder_->Paths.RecordCount, 63);
    // Record 64 makes the call return 0 and leaves error 547 on the builder.
    EXPECT_EQ(CompileXPathSteps(*builder_, Operand("4", TF_PATH_ALTERNATIVES)), 0);
    EXPECT_EQ(builder_->ErrorNumber, 547);
}

// The path's flags choose the closing opcode: count gives PATH_COUNT, sum gives PATH_SUM, name
// gives NODE_NAME, date gives PATH_VALUE, and no flag gives STRING_VALUE. An aggregate flag also
// puts its name into the identifier that is pushed.
TEST_F(XqueryPathTest, ValueAccessByFinalFunctionAndAggregate) {
    const struct {
        uint32_t Flags;
        const char* Listing;
    } cases[] = {
        {TF_AGG_COUNT, "OP_PUSH ident $ COUNT BOOKS.4 slot 0\nOP_PATH_COUNT\n"},
        {TF_AGG_SUM | TF_PATH_NUMBER, "OP_PUSH ident $ SUM BOOKS.4 slot 0\nOP_PATH_SUM\n"},
        {TF_PATH_NAME, "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PATH_NODE_NAME\n"},
        {0, "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PATH_STRING_VALUE\n"},
        {TF_PATH_DATE, "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PATH_VALUE\n"},
    };
    for (const auto& c : cases) {
        TokenRecord* t = Operand(".4", c.Flags, 4);
        // Streaming c.Flags prints the flag bits of a failing case as a number.
        EXPECT_EQ(Access(t), c.Listing) << c.Flags;
    }
    // Access is called here only for its side effect: it sets DeclaredType to text for a plain
    // path, date for TF_PATH_DATE and number for a sum.
    TokenRecord* plain = Operand(".4", 0, 4);
    Access(plain);
    EXPECT_EQ(plain->DeclaredType, XV_TEXT);
    TokenRecord* date = Operand(".4", TF_PATH_DATE, 4);
    Access(date);
    EXPECT_EQ(date->DeclaredType, XV_DATE);
    TokenRecord* sum = Operand(".4", TF_AGG_SUM | TF_PATH_NUMBER, 4);
    Access(sum);
    EXPECT_EQ(sum->DeclaredType, XV_NUMBER);
    // With alternatives the records are pushed first and a single PATH_COUNT follows them.
    TokenRecord* alternatives = Operand(".4|5", TF_PATH_ALTERNATIVES | TF_AGG_COUNT, 4);
    EXPECT_EQ(Access(alternatives),
              "OP_PUSH path '.4' of 2 context 4 type -139\n"
              "OP_PUSH path '.5' of 2 context 4 type -139\n"
              "OP_PATH_COUNT\n");
}

}  // namespace
}  // namespace qarn::test
