// The opcode table: builtin signatures, records without handlers, the handler words that
// opcodes share or must not share, and what a handler not in this build does when it runs.
#include <gtest/gtest.h>

#include <set>

#include "interp/interpreter.h"
#include "parser/opcode_table.h"
#include "parser/token_record.h"

namespace qarn {
namespace {

constexpr int32_t S = TK_STRING_LITERAL;
constexpr int32_t I = TK_INTEGER_LITERAL;
constexpr int32_t F = TK_FLOAT_LITERAL;

TEST(OpcodeTable, BuiltinSignatures) {
    struct Case {
        uintptr_t Op;
        int32_t Result, Count, A1, A2, A3;
    };
    const Case cases[] = {
        {OP_LTRIM, S, 1, S, 0, 0},     {OP_RTRIM, S, 1, S, 0, 0},    {OP_UPPER, S, 1, S, 0, 0},
        {OP_LOWER, S, 1, S, 0, 0},     {OP_TO_DATE, I, 1, S, 0, 0},  {OP_TO_NUMBER, F, 1, S, 0, 0},
        {OP_LEFT, S, 2, S, I, 0},      {OP_RIGHT, S, 2, S, I, 0},    {OP_MID, S, 3, S, I, I},
        {OP_REGEXP, S, 2, S, S, 0},    {OP_NCHAR, I, 1, S, 0, 0},    {OP_SUBSTRING, S, 2, S, S, 0},
        {OP_CHARINDEX, I, 2, S, S, 0}, {OP_REGINDEX, I, 2, S, S, 0},
    };
    for (const Case& c : cases) {
        const OpcodeRecord& r = OpcodeTable[c.Op];
        SCOPED_TRACE(OpcodeName(c.Op));
        EXPECT_EQ(r.ResultType, c.Result);
        EXPECT_EQ(r.ArgumentCount, c.Count);
        EXPECT_EQ(r.ArgumentTypes[0], c.A1);
        EXPECT_EQ(r.ArgumentTypes[1], c.A2);
        EXPECT_EQ(r.ArgumentTypes[2], c.A3);
    }
    // No other record carries a signature.
    for (uintptr_t n = 15; n < kOpcodeCount; ++n) {
        EXPECT_EQ(OpcodeTable[n].ResultType, 0) << n;
        EXPECT_EQ(OpcodeTable[n].ArgumentCount, 0) << n;
    }
}

TEST(OpcodeTable, RecordsWithoutHandler) {
    std::set<uintptr_t> empty = {0, 198, 199, 200, 237};
    for (uintptr_t n = 15; n <= 29; ++n) empty.insert(n);
    for (uintptr_t n = 34; n <= 37; ++n) empty.insert(n);
    int handlers = 0;
    for (uintptr_t n = 0; n < kOpcodeCount; ++n) {
        bool none = empty.count(n) || n == OP_IDENTICAL || n == OP_NOT_IDENTICAL;
        EXPECT_EQ(HandlerWord(n) == 0, none) << n;
        EXPECT_EQ(OpcodeName(n) == nullptr, empty.count(n) == 1) << n;
        handlers += HandlerWord(n) != 0;
    }
    EXPECT_EQ(handlers, 222);
    EXPECT_EQ(HandlerWord(kOpcodeCount), 0u);
    EXPECT_STREQ(OpcodeName(OP_IDENTICAL), "OP_IDENTICAL");
}

TEST(OpcodeTable, SharedAndOwnHandlerWords) {
    EXPECT_EQ(HandlerWord(OP_SOME), HandlerWord(OP_ANY));
    EXPECT_NE(HandlerWord(OP_ALL), HandlerWord(OP_ANY));
    // Outer-join comparisons run as the plain ones; the outer kind travels in the operands.
    for (uintptr_t k = 0; k < 6; ++k)
        for (uintptr_t form : {OP_LT_RIGHT, OP_LT_LEFT, OP_LT_FULL})
            EXPECT_EQ(HandlerWord(form + k), HandlerWord(OP_LT + k)) << form + k;
    // Every builtin has a word of its own: none runs another opcode's handler.
    for (uintptr_t f = OP_LTRIM; f <= OP_REGINDEX; ++f)
        for (uintptr_t n = 0; n < kOpcodeCount; ++n)
            if (n != f) {
                EXPECT_NE(HandlerWord(f), HandlerWord(n)) << f << " and " << n;
            }
    std::set<uintptr_t> words;
    for (uintptr_t n = 0; n < kOpcodeCount; ++n)
        if (HandlerWord(n)) words.insert(HandlerWord(n));
    EXPECT_EQ(words.size(), 203u);
}

TEST(OpcodeTable, HandlerWordsMapBackToTheFirstOpcode) {
    const struct {
        uintptr_t Op;
        int32_t Expected;
    } cases[] = {
        {OP_EQ, OP_EQ}, {OP_EQ_FULL, OP_EQ}, {OP_NE_RIGHT, OP_NE}, {OP_SOME, OP_ANY},
        {OP_PUSH, OP_PUSH}, {OP_END, OP_END}, {OP_RESTRICT_NEAR, OP_RESTRICT_NEAR},
    };
    for (const auto& c : cases) EXPECT_EQ(OpcodeOfHandler(HandlerWord(c.Op)), c.Expected) << c.Op;
    EXPECT_EQ(OpcodeOfHandler(0), -1);
    EXPECT_EQ(OpcodeOfHandler(OP_EQ), -1);  // an opcode number is no handler word
}

TEST(OpcodeTable, EndStopsWithoutTouchingAnInterpreter) {
    Interpreter interp{};
    CurrentInterpreter = &interp;
    EXPECT_EQ(OpcodeTable[OP_END].Handler(), 0);
    EXPECT_EQ(interp.RunError, 0u);
    CurrentInterpreter = nullptr;
    EXPECT_EQ(OpcodeTable[OP_END].Handler(), 0);
}

}  // namespace
}  // namespace qarn
