// The XQuery expression generator on one term at a time: which opcode family a comparison
// takes by its operands (path, aggregated path, scalar, node list after a quantifier), IN and
// BETWEEN forms, builtins with their arguments in call order, operands written in the order the
// expression gives even when a later one's code stands already, negations, and refused words.
#include <gtest/gtest.h>

#include "builder/xquery/xquery_expressions.h"
#include "builder/xquery/xquery_fixture.h"

namespace qarn::test {
namespace {

class XqueryExpressionTest : public XqueryBuilderTest {
protected:
    void SetUp() override {
        XqueryBuilderTest::SetUp();
        b_ = Variable("b", books_, -1, TF_SOURCE_DOCUMENT, "1.2", 2);
    }
    TokenRecord* P(const std::string& path, uint32_t flags = 0) { return Path(b_, 0, path, flags, 4); }
    TokenRecord* Subselect() {
        TokenRecord* t = NewToken(TK_SUBSELECT);
        t->Slot = 1;
        return t;
    }
    std::string Compile(const Postfix& words) {
        BeginDirect();
        term_ = WhereTerm{};
        words_ = words.Words;
        term_.FirstWord = words_.data();
        term_.OperatorWord = words_.data() + words_.size() - 1;
        return Written(CompileExpression(*builder_, term_));
    }
    TokenRecord* b_ = nullptr;
    WhereTerm term_{};
    std::vector<uintptr_t> words_;
};

TEST_F(XqueryExpressionTest, ComparisonsTakeTheFormTheirOperandsNeed) {
    const char* path = "OP_PUSH ident $ BOOKS.4 slot 0\n";
    const char* count = "OP_PUSH ident $ COUNT BOOKS.4 slot 0\nOP_PATH_COUNT\n";
    Postfix a, b, c, d, e, f;
    a << P(".4") << Int(10) << OP_GT;
    EXPECT_EQ(Compile(a), std::string(path) + "OP_PUSH int 10\nOP_PATH_GT\n");
    b << P(".4", TF_AGG_COUNT) << Int(2) << OP_GT;
    EXPECT_EQ(Compile(b), std::string(count) + "OP_PUSH int 2\nOP_GT\n");
    c << Int(10) << P(".4") << OP_LT;
    EXPECT_EQ(Compile(c), std::string("OP_PUSH int 10\n") + path + "OP_VALUE_PATH_LT\n");
    d << P(".4") << P(".5") << OP_NE;
    EXPECT_EQ(Compile(d), std::string(path) + path + "OP_XQL_NE\n");
    // After a quantifier the subselect is a node list: the general comparison, the path on
    // the left as written.
    e << P(".4") << Subselect() << OP_ANY << OP_LT;
    EXPECT_EQ(Compile(e), std::string(path) + "OP_PUSH subselect 1\nOP_ANY\nOP_XQL_LT\n");
    f << P(".4") << Str("a%") << OP_LIKE;
    EXPECT_EQ(Compile(f), std::string(path) + "OP_PUSH string 'a%'\nOP_PATH_LIKE\n");
}

TEST_F(XqueryExpressionTest, NullTestsAndListsAndRanges) {
    TokenRecord* isNull = P(".4");
    Postfix a;
    a << isNull << Null(false) << OP_EQ;
    EXPECT_EQ(Compile(a), "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PUSH null\nOP_PATH_EQ\n");
    EXPECT_EQ(isNull->DeclaredType, XV_IS_NULL);
    TokenRecord* notNull = P(".4");
    Postfix b;
    b << notNull << Null(true) << OP_EQ;
    Compile(b);
    EXPECT_EQ(notNull->DeclaredType, XV_IS_NOT_NULL);

    Postfix in, countIn, between;
    in << P(".4") << Int(1) << Int(2) << OP_IN;
    EXPECT_EQ(Compile(in), "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PUSH int 1\nOP_PUSH int 2\nOP_PATH_IN\n");
    countIn << P(".4", TF_AGG_COUNT) << Int(1) << OP_NOT_IN;
    EXPECT_EQ(Compile(countIn),
              "OP_PUSH ident $ COUNT BOOKS.4 slot 0\nOP_PATH_COUNT\nOP_PUSH ident $ COUNT BOOKS.4 slot 0\n"
              "OP_PUSH int 1\nOP_VALUE_NOT_IN\n");
    // An aggregate of a LET variable's nodes is tested as a number too.
    Postfix letIn, letBetween;
    letIn << P("", TF_LET_VARIABLE | TF_AGG_COUNT) << Int(1) << OP_IN;
    EXPECT_EQ(Compile(letIn),
              "OP_PUSH ident $ COUNT BOOKS.4 slot 0\nOP_PATH_COUNT\nOP_PUSH ident $ COUNT BOOKS.4 slot 0\n"
              "OP_PUSH int 1\nOP_VALUE_IN\n");
    letBetween << P("", TF_LET_VARIABLE | TF_AGG_SUM) << Int(1) << Int(5) << OP_NOT_BETWEEN;
    EXPECT_EQ(Compile(letBetween),
              "OP_PUSH ident $ SUM BOOKS.4 slot 0\nOP_PATH_SUM\nOP_PUSH int 1\nOP_PUSH int 5\nOP_VALUE_NOT_BETWEEN\n");
    between << P(".4") << Int(1) << Int(5) << OP_BETWEEN;
    EXPECT_EQ(Compile(between),
              "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PUSH int 1\nOP_PUSH int 5\nOP_PATH_BETWEEN\n");
}

TEST_F(XqueryExpressionTest, OperandsAreWrittenInTheExpressionsOrder) {
    // Builtins take their arguments first to last: LEFT(text, 2).
    Postfix left;
    left << P(".4", TF_PATH_TEXT) << Int(2) << OP_LEFT << Str("ab") << OP_EQ;
    EXPECT_EQ(Compile(left),
              "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PATH_VALUE\nOP_PUSH int 2\nOP_LEFT\n"
              "OP_PUSH string 'ab'\nOP_EQ\n");
    // A path before a computed right operand is still written first.
    Postfix minus;
    minus << P(".4", TF_PATH_NUMBER) << Int(1) << Int(2) << OP_ADD << OP_SUB << Int(0) << OP_GT;
    EXPECT_EQ(Compile(minus),
              "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PATH_VALUE\nOP_PUSH int 1\nOP_PUSH int 2\nOP_ADD\n"
              "OP_SUB\nOP_PUSH int 0\nOP_GT\n");
    Postfix nested;
    nested << P(".4", TF_PATH_NUMBER) << P(".5", TF_PATH_NUMBER) << Int(3) << OP_MUL << OP_DIV
           << Int(1) << OP_EQ;
    EXPECT_EQ(Compile(nested),
              "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PATH_VALUE\nOP_PUSH ident $ BOOKS.4 slot 0\n"
              "OP_PATH_VALUE\nOP_PUSH int 3\nOP_MUL\nOP_DIV\nOP_PUSH int 1\nOP_EQ\n");
}

TEST_F(XqueryExpressionTest, ReturnedPartsAndRefusedWords) {
    Postfix name, nodes, exists, refused;
    name << P(".4", TF_PATH_NAME) << OP_RETURN_ROWS;
    EXPECT_EQ(Compile(name), "OP_PUSH ident $ BOOKS.1 slot 0\nOP_PATH_NODE_NAME\n");
    nodes << P(".4") << OP_RETURN_ROWS;
    EXPECT_EQ(Compile(nodes), "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PATH_TO_XML_TEXT\n");
    exists << Subselect() << OP_EXISTS;
    EXPECT_EQ(Compile(exists), "OP_PUSH subselect 1\nOP_EXISTS\n");
    // An outer-join comparison has no meaning over nodes.
    refused << P(".4") << Int(1) << OP_EQ_LEFT;
    EXPECT_EQ(Compile(refused), "error 548");
}

// NOT negates the whole condition written before it, as one boolean: the path comparisons stay
// existential below it, each written before the connective that takes its value.
TEST_F(XqueryExpressionTest, NegationFollowsTheConditionItNegates) {
    Postfix one, both;
    one << P(".4") << Int(1) << OP_EQ << OP_NOT;
    EXPECT_EQ(Compile(one), "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PUSH int 1\nOP_PATH_EQ\nOP_NOT\n");
    both << P(".4") << Int(1) << OP_EQ << OP_NOT << Int(2) << P(".5") << OP_LT << OP_AND << OP_NOT;
    EXPECT_EQ(Compile(both),
              "OP_PUSH ident $ BOOKS.4 slot 0\nOP_PUSH int 1\nOP_PATH_EQ\nOP_NOT\nOP_PUSH int 2\n"
              "OP_PUSH ident $ BOOKS.4 slot 0\nOP_VALUE_PATH_LT\nOP_AND\nOP_NOT\n");
}

}  // namespace
}  // namespace qarn::test
