// The lexer: token types and values of both modes, its limits as error numbers, path texts,
// and the keyword table it looks words up in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "parser/keyword_table.h"
#include "parser/parser_fixture.h"

namespace qarn::test {
namespace {

TEST(KeywordTable, SortedUniqueAndFound) {
    for (int i = 1; i < kKeywordCount; ++i)
        EXPECT_LT(std::string(KeywordTable[i - 1].Word), std::string(KeywordTable[i].Word));
    struct { const char* Word; int32_t Code; } cases[] = {
        {"select", -61}, {"to", -138}, {"to_date", -306}, {"top", -161}, {"after", -132},
        {"yesno", -99}, {"in", -74}, {"Select", 0}, {"zzz", 0}, {"t", 0}, {"selects", 0},
        // Words around the first and last entries of a letter, and first bytes no keyword has.
        {"a", 0}, {"afte", 0}, {"avga", 0}, {"b", 0}, {"yesnoo", 0}, {"_all", 0}, {"1or", 0},
        {"\xe9t", 0}, {"\x7f", 0},
        // Around the longest keyword, whose padding the lookup compares too.
        {"sqldistinct", -152}, {"sqldistinc", 0}, {"sqldistincts", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookupKeyword(c.Word, static_cast<uint32_t>(std::strlen(c.Word))), c.Code)
            << c.Word;
    // Every entry is found by its own word, and by no word one byte shorter.
    for (const Keyword& k : KeywordTable) {
        const auto length = static_cast<uint32_t>(std::strlen(k.Word));
        EXPECT_EQ(LookupKeyword(k.Word, length), k.Code) << k.Word;
        if (length > 1) {
            EXPECT_NE(LookupKeyword(k.Word, length - 1), k.Code) << k.Word;
        }
    }
    EXPECT_EQ(LookupKeyword("", 0), 0);
}

struct LexCase {
    const char* Text;
    std::vector<int32_t> Types;
};

using Lexer = ParserTest;

TEST_F(Lexer, TokenTypes) {
    const LexCase cases[] = {
        {"a-b", {TK_IDENTIFIER}},
        {"a - b", {TK_IDENTIFIER, TK_MINUS, TK_IDENTIFIER}},
        {"x -1", {TK_IDENTIFIER, TK_MINUS, TK_INTEGER_LITERAL}},
        {"(-1)", {'(', TK_INTEGER_LITERAL, ')'}},
        {"= -1", {TK_EQ, TK_INTEGER_LITERAL}},
        // After any operand a sign is an operator, so no operand is lost.
        {"5 -1", {TK_INTEGER_LITERAL, TK_MINUS, TK_INTEGER_LITERAL}},
        {"= 5 -1", {TK_EQ, TK_INTEGER_LITERAL, TK_MINUS, TK_INTEGER_LITERAL}},
        {"= 2.5 -1", {TK_EQ, TK_FLOAT_LITERAL, TK_MINUS, TK_INTEGER_LITERAL}},
        {"= 'x' -1", {TK_EQ, TK_STRING_LITERAL, TK_MINUS, TK_INTEGER_LITERAL}},
        {"= true -1", {TK_EQ, TK_BOOLEAN_LITERAL, TK_MINUS, TK_INTEGER_LITERAL}},
        {"= null -1", {TK_EQ, TK_NULL, TK_MINUS, TK_INTEGER_LITERAL}},
        {"= ? -1", {TK_EQ, TK_PLACEHOLDER, TK_MINUS, TK_INTEGER_LITERAL}},
        {"(1) -1", {'(', TK_INTEGER_LITERAL, ')', TK_MINUS, TK_INTEGER_LITERAL}},
        {", -1", {',', TK_INTEGER_LITERAL}},
        {"- x", {TK_MINUS, TK_IDENTIFIER}},
        {"Select SELECT select SELECt sELECT", {TK_SELECT, TK_SELECT, TK_SELECT, TK_SELECT,
                                                TK_IDENTIFIER}},
        {"x IS NULL", {TK_IDENTIFIER, TK_EQ, TK_NULL}},
        {"a*=b", {TK_IDENTIFIER, TK_EQ_LEFT, TK_IDENTIFIER}},
        {"a=*b", {TK_IDENTIFIER, TK_EQ_RIGHT, TK_IDENTIFIER}},
        {"a*<*b", {TK_IDENTIFIER, TK_LT_FULL, TK_IDENTIFIER}},
        {"a*<b", {TK_IDENTIFIER, TK_LT_LEFT, TK_IDENTIFIER}},
        {"a *<> * b", {TK_IDENTIFIER, TK_NE_FULL, TK_IDENTIFIER}},
        {"a > = b", {TK_IDENTIFIER, TK_GE, TK_IDENTIFIER}},
        {"a >  ", {TK_IDENTIFIER, TK_GT}},
        {"a <= b <> c", {TK_IDENTIFIER, TK_LE, TK_IDENTIFIER, TK_NE, TK_IDENTIFIER}},
        {"a == b !== c", {TK_IDENTIFIER, TK_IDENTICAL, TK_IDENTIFIER, TK_NOT_IDENTICAL,
                          TK_IDENTIFIER}},
        {"count(*)", {TK_COUNT, '(', TK_ASTERISK, ')'}},
        {"a := b : c", {TK_IDENTIFIER, TK_ASSIGN, TK_IDENTIFIER, ':', TK_IDENTIFIER}},
        {"a % b / c", {TK_IDENTIFIER, TK_MOD, TK_IDENTIFIER, TK_SLASH, TK_IDENTIFIER}},
        {"a\xA0" "b", {TK_IDENTIFIER, TK_IDENTIFIER}},
        {"1e5", {TK_INTEGER_LITERAL, TK_IDENTIFIER}},
        {".5 5.", {TK_FLOAT_LITERAL, TK_FLOAT_LITERAL}},
        {"[a.b] [x-1]", {TK_IDENTIFIER, TK_IDENTIFIER}},
        // In SQL the XQuery words, and "number" (the code of integer literals), are names.
        {"number return name document", {TK_IDENTIFIER, TK_IDENTIFIER, TK_IDENTIFIER,
                                         TK_IDENTIFIER}},
        {"TRUE False", {TK_BOOLEAN_LITERAL, TK_BOOLEAN_LITERAL}},
        {"@ | ; .", {'@', '|', ';', '.'}},
        // A keyword is as long as the longest one at most: one letter more makes a name.
        {"SqlDistinct sqldistincts Sqldistinctx", {TK_SQLDISTINCT, TK_IDENTIFIER, TK_IDENTIFIER}},
        // A number takes one dot, after as many digits as it has.
        {"1.5.2 12345678901234567890.5", {TK_FLOAT_LITERAL, TK_FLOAT_LITERAL, TK_FLOAT_LITERAL}},
    };
    for (const LexCase& c : cases) {
        int n = Lex(c.Text);
        ASSERT_EQ(n, static_cast<int>(c.Types.size())) << c.Text << " error " << P().ErrorCode;
        for (int i = 0; i < n; ++i) EXPECT_EQ(Token(i).Type, c.Types[i]) << c.Text << " #" << i;
        EXPECT_EQ(Token(n).Type, 0) << c.Text;
    }
}

TEST_F(Lexer, Values) {
    ASSERT_EQ(Lex("'it''s' '' 'open"), 3);
    EXPECT_EQ(TextOf(0), "it's");
    EXPECT_EQ(Token(0).Text[4], 0);
    EXPECT_EQ(Token(1).Length, 0u);
    EXPECT_EQ(TextOf(2), "open");

    ASSERT_EQ(Lex("12 2.75 (-3.5) (-9223372036854775808) 9223372036854775807"), 9);
    EXPECT_EQ(Token(0).IntValue, 12);
    EXPECT_EQ(Token(0).DoubleValue, 12.0);
    EXPECT_EQ(Token(1).DoubleValue, 2.75);
    EXPECT_EQ(Token(1).IntValue, 2);
    EXPECT_EQ(Token(3).DoubleValue, -3.5);
    EXPECT_EQ(Token(6).IntValue, INT64_MIN);
    EXPECT_EQ(Token(8).IntValue, INT64_MAX);

    // An operator's text ends at its last character, blanks inside it included.
    ASSERT_EQ(Lex("a <  b > = c >\t d < * e <  "), 10);
    EXPECT_EQ(TextOf(1), "<");
    EXPECT_EQ(TextOf(3), "> =");
    EXPECT_EQ(TextOf(5), ">");
    EXPECT_EQ(TextOf(7), "< *");
    EXPECT_EQ(TextOf(9), "<");

    ASSERT_EQ(Lex("sELECT True false [Ab c"), 5);
    EXPECT_EQ(TextOf(0), "sELECT");
    EXPECT_EQ(Token(1).IntValue, 1);
    EXPECT_EQ(Token(2).IntValue, 0);
    EXPECT_EQ(TextOf(3), "Ab");   // the character after the name ends it
    EXPECT_EQ(TextOf(4), "c");
}

// Short decimals take a quicker way to their double than long ones: both must give the double
// nearest to the decimal, bit for bit, on either side of the length that parts them.
TEST_F(Lexer, DecimalsReadAsTheNearestDouble) {
    std::vector<std::string> texts = {
        "0.1", "0.3", "2.675", "5.", "0.0", "1.000000000000001", "0.000000000000001",
        "123456789012345.", "999999999999999.9", "99999999999999.99", "9007199254740993.0",
        "0.100000000000000005551", "4503599627370497.5", "179769313486231570000.0",
    };
    std::mt19937 random(48);
    for (int i = 0; i < 3000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        std::string text;
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        text.insert(random() % (text.size() + 1), ".");
        if (text[0] == '.') text.insert(0, "0");
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        for (const bool negative : {false, true}) {
            ASSERT_EQ(Lex(negative ? "(-" + text + ")" : text), negative ? 3 : 1) << text;
            const TokenRecord& t = Token(negative ? 1 : 0);
            ASSERT_EQ(t.Type, TK_FLOAT_LITERAL) << text;
            const double expected = (negative ? -1 : 1) * std::strtod(text.c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&t.DoubleValue, &expected, sizeof expected), 0) << text;
        }
    }
}

struct LexError {
    std::string Text;
    uint32_t Code;
};

TEST_F(Lexer, ErrorsAndLimits) {
    const std::string digits30(30, '7');
    const LexError cases[] = {
        {digits30.substr(0, 18), 0},
        {"1" + std::string(29, '0'), 102},            // 30 digits, but beyond 64 bits
        {"1" + std::string(30, '0'), 102},            // 31 digits
        {"9223372036854775808", 102},
        {"(-9223372036854775809)", 102},
        {"(-" + std::string(29, '1') + ")", 102},     // 30 characters, beyond 64 bits
        {"(-" + std::string(30, '1') + ")", 101},     // 31 characters
        {"(-1-1)", 101},
        {std::string(64, 'w'), 0},
        {std::string(65, 'w'), 104},
        {"[" + std::string(65, 'w') + "]", 104},
        {"'" + std::string(4096, 's') + "'", 0},
        {"'" + std::string(4097, 's') + "'", 103},
        {"'" + std::string(4094, 's') + "'''", 0},    // a doubled quote counts as two
        {"'" + std::string(4095, 's') + "'''", 103},
        {std::string(16, '(') + std::string(16, ')'), 0},
        {std::string(17, '('), 16},
        {")", 106},
        {"(]", 106},
        {"a ! b", 235},
        {"a != b", 235},
    };
    for (const LexError& c : cases) {
        int n = Lex(c.Text);
        EXPECT_EQ(P().ErrorCode, c.Code) << c.Text.substr(0, 40);
        if (c.Code == 0) {
            EXPECT_GT(n, 0) << c.Text.substr(0, 40);
        }
    }
}

TEST_F(Lexer, XqueryWordsVariablesAndRawText) {
    ASSERT_EQ(Lex("return <a>{$x}</a>", true), 6);
    const int32_t types[] = {TK_RETURN, TK_XML_TEXT, '{', TK_VARIABLE, '}', TK_XML_TEXT};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Token(i).Type, types[i]) << i;
    EXPECT_EQ(TextOf(1), "<a>");
    EXPECT_EQ(TextOf(3), "x");
    EXPECT_EQ(TextOf(5), "</a>");

    // Raw text keeps its non-ASCII bytes at both ends; only ASCII blanks are cut.
    ASSERT_EQ(Lex("return \xC3\xA9t\xC3\xA9 {", true), 3);
    EXPECT_EQ(TextOf(1), "\xC3\xA9t\xC3\xA9");

    ASSERT_EQ(Lex("return <b/> order by $x", true), 5);
    EXPECT_EQ(TextOf(1), "<b/>");
    EXPECT_EQ(Token(2).Type, TK_ORDER);
    EXPECT_EQ(Token(3).Type, TK_BY);

    ASSERT_EQ(Lex("$v in t/a/b, $w := sqltable(u)", true), 10);
    EXPECT_EQ(Token(2).Type, TK_TABLE);
    EXPECT_NE(Token(2).Descriptor, nullptr);
    EXPECT_EQ(std::string(Token(2).PathText, Token(2).PathLength), "/a/b");
    EXPECT_EQ(Token(8).Type, TK_TABLE);

    ASSERT_EQ(Lex("document('f.xml')/r[x = 1]/s ,", true), 2);
    EXPECT_EQ(Token(0).Type, TK_DOCUMENT);
    EXPECT_EQ(TextOf(0), "f.xml");
    EXPECT_EQ(std::string(Token(0).PathText, Token(0).PathLength), "/r[x = 1]/s");

    const LexError errors[] = {
        {"$v in zz", 79}, {"$", 204}, {"$x;", 205}, {"$x/a[b[c]]", 216},
        {"document('')", 208}, {"document('x' y", 206}, {"document('x", 206},
        {"document('x')y", 207}, {"$" + std::string(65, 'v'), 104},
    };
    for (const LexError& c : errors) {
        Lex(c.Text, true);
        EXPECT_EQ(P().ErrorCode, c.Code) << c.Text;
    }
}

TEST_F(Lexer, PathText) {
    std::string path = "/a[@b = 'x']/c:d $rest";
    std::vector<TokenRecord> array(kTokenArraySize);
    int32_t count = 3;
    ASSERT_TRUE(TokenizePathText(P(), path.data(), 16, array.data(), count));
    const int32_t types[] = {TK_SLASH, TK_XML_TEXT, '[', '@', TK_XML_TEXT, TK_EQ,
                             TK_STRING_LITERAL, ']', TK_SLASH, TK_XML_TEXT};
    ASSERT_EQ(count, 13);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(array[3 + i].Type, types[i]) << i;
    EXPECT_EQ(std::string(array[12].Text, array[12].Length), "c:d");
    EXPECT_EQ(path[16], ' ');   // the byte that ended the text is back

    std::string withVariable = "/a[b = $v]";
    count = 0;
    P().Paths.PathVariableCount = 0;
    ASSERT_TRUE(TokenizePathText(P(), withVariable.data(), 10, array.data(), count));
    ASSERT_EQ(P().Paths.PathVariableCount, 1u);
    EXPECT_EQ(array[P().Paths.PathVariableList[0]].Type, TK_VARIABLE);

    std::string open = "/a[b";
    count = 0;
    EXPECT_FALSE(TokenizePathText(P(), open.data(), 4, array.data(), count));
    EXPECT_EQ(P().ErrorCode, 106u);
    std::string longName = "/" + std::string(65, 'n');
    EXPECT_FALSE(TokenizePathText(P(), longName.data(), 66, array.data(), count));
    EXPECT_EQ(P().ErrorCode, 212u);
}

}  // namespace
}  // namespace qarn::test
