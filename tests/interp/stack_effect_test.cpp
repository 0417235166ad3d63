// The stack pictures of the opcode list against the handlers: each opcode of a fixed picture,
// run over as many operands as its picture pops with one more entry beneath, leaves that
// entry and exactly its pushes above it.
#include <gtest/gtest.h>

#include <vector>

#include "interp/interp_fixture.h"
#include "interp/row_set.h"
#include "parser/opcode_table.h"
#include "parser/stack_effect.h"

namespace qarn {
namespace {

using namespace test;

// Each test starts from a StoreTest with table T holding three rows, and keeps the first row's
// stored pointer in slot 31 of outer_, which is handed to every Run as the enclosing rows.
class StackEffectTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        t_ = MakeTable("T");
        // Only slot 31 is filled; the other 31 slots stay null. The row's s keeps its leading and
        // trailing spaces.
        outer_[31] = Insert(t_, Row{1, 1, " apple ", "x", 1.0, true});
        InsertAll(t_, {Row{2, 1, "banana", "y", 2.5, false}, Row{3, 2, "cherry", "x", 3.0, true}});
    }
    // Level 0 refers to the program's own FROM table, which the restriction cases set up with
    // From.
    TokenRecord Col(Column c) { return ColumnRef(t_, c, 0); }
    // A column of the enclosing statement's row, as builtins and expression tests take them.
    TokenRecord Outer(Column c) { return ColumnRef(t_, c, -1); }
    TableDescriptor* t_ = nullptr;
    StoredRow* outer_[32] = {};
};

// Each case gives an opcode, what runs before its operands, and operands whose count must match
// the opcode's picture.
TEST_P(StackEffectTest, FixedPicturesAreWhatTheHandlersPopAndPush) {
    // What runs before the operands: nothing, the FROM table, or its tuple set as the result.
    enum Before { NOTHING, FROM, TUPLES };
    struct Case {
        uintptr_t Op;
        Before Setup;
        std::vector<TokenRecord> Operands;
    };
    // text reads s of the outer row, and p is a literal used as the second operand of the pattern
    // and search opcodes.
    const TokenRecord text = Outer(kS), p = TextValue("p");
    const std::vector<Case> cases = {
        {OP_LTRIM, NOTHING, {text}},
        {OP_RTRIM, NOTHING, {text}},
        {OP_UPPER, NOTHING, {text}},
        {OP_LOWER, NOTHING, {text}},
                {OP_TO_NUMBER, NOTHING, {text}},
        {OP_NCHAR, NOTHING, {text}},
        {OP_LEFT, NOTHING, {text, IntValue(2)}},
        {OP_RIGHT, NOTHING, {text, IntValue(2)}},
        {OP_MID, NOTHING, {text, IntValue(2), IntValue(2)}},
        {OP_REGEXP, NOTHING, {text, p}},
        {OP_REGINDEX, NOTHING, {text, p}},
        {OP_SUBSTRING, NOTHING, {text, p}},
        {OP_CHARINDEX, NOTHING, {text, p}},
        {OP_ADD, NOTHING, {IntValue(7), IntValue(2)}},
        {OP_SUB, NOTHING, {IntValue(7), FloatValue(2.5)}},
        {OP_MUL, NOTHING, {IntValue(7), IntValue(2)}},
        {OP_DIV, NOTHING, {IntValue(7), IntValue(2)}},
        {OP_MOD, NOTHING, {IntValue(7), IntValue(2)}},
        {OP_CONCAT, NOTHING, {text, IntValue(2)}},
        {OP_AND, NOTHING, {BoolValue(true), BoolValue(false)}},
        {OP_OR, NOTHING, {BoolValue(true), BoolValue(false)}},
        {OP_NOT, NOTHING, {BoolValue(true)}},
        {OP_LIKE, NOTHING, {Outer(kS), TextValue("%pp%")}},
        {OP_NOT_LIKE, NOTHING, {Outer(kS), TextValue("%pp%")}},
        {OP_NEAR, NOTHING, {Outer(kS), TextValue("ap")}},
        {OP_BETWEEN, NOTHING, {Outer(kId), IntValue(0), IntValue(2)}},
        {OP_NOT_BETWEEN, NOTHING, {Outer(kId), IntValue(0), IntValue(2)}},
        {OP_PUSH_FALSE, NOTHING, {}},
        {OP_ANY, NOTHING, {}},
        {OP_VALUE_BETWEEN, NOTHING, {IntValue(5), IntValue(1), IntValue(9)}},
        {OP_VALUE_NOT_BETWEEN, NOTHING, {IntValue(5), IntValue(1), IntValue(9)}},
        {OP_RESTRICT_EQ, FROM, {Col(kId), IntValue(2)}},
        {OP_RESTRICT_LT, FROM, {Col(kK), IntValue(2)}},
        {OP_RESTRICT_NE, FROM, {Col(kS), TextValue("apple")}},
        {OP_RESTRICT_LIKE, FROM, {Col(kS), TextValue("a%")}},
        {OP_RESTRICT_NOT_LIKE, FROM, {Col(kS), TextValue("a%")}},
        {OP_RESTRICT_NEAR, FROM, {Col(kS), TextValue("ap")}},
        {OP_RESTRICT_BETWEEN, FROM, {Col(kId), IntValue(1), IntValue(2)}},
        {OP_RESTRICT_NOT_BETWEEN, FROM, {Col(kId), IntValue(1), IntValue(2)}},
        {OP_BUILD_TUPLE_SET, FROM, {}},
        {OP_NEW_ROW_SET, FROM, {}},
        {OP_TOP, TUPLES, {IntValue(2)}},
        {OP_DISTINCT, TUPLES, {Col(kK)}},
        {OP_COUNT, TUPLES, {Col(kId)}},
        {OP_SUM, TUPLES, {Col(kK)}},
        {OP_MAX, TUPLES, {Col(kD)}},
    };
    // Pushed first, beneath must still be the bottom entry after the opcode runs, so a handler
    // that pops more than its picture says shows up here.
    const TokenRecord beneath = IntValue(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(OpcodeName(c.Op));
        const StackEffect effect = OpcodeStackEffect(c.Op);
        // A picture whose Pops disagrees with the listed operands stops the case here, before the
        // program runs on a stack of the wrong depth.
        ASSERT_TRUE(HasFixedEffect(effect));
        ASSERT_EQ(c.Operands.size(), static_cast<size_t>(effect.Pops));
        // The constructor's argument is 1 exactly when From names t_ on the next line.
        Program program(c.Setup == NOTHING ? 0 : 1);
        if (c.Setup != NOTHING) program.From({t_});
        // The set is built before beneath is pushed, so the two checks at the end hold only if
        // building it leaves nothing on the value stack.
        if (c.Setup == TUPLES) program.Op(OP_BUILD_TUPLE_SET);
        program.Push(beneath);
        for (const TokenRecord& operand : c.Operands) program.Push(operand);
        // OP_END closes the program right after the single opcode under test.
        program.Op(c.Op).Op(OP_END);
        uint32_t error = 0;
        // The row set Run returns is freed at once; only error and the value stack are examined.
        FreeRowSet(Run(program, &error, outer_));
        ASSERT_EQ(error, 0u);
        // The depth must be beneath plus the pushes: for OP_MID, which pops three operands, a
        // picture of one push means the stack goes from 4 entries to 2.
        ASSERT_EQ(interp_->StackTop - interp_->ValueStack, 1 + effect.Pushes);
        // The stack holds record addresses, so the bottom entry must still be the address of
        // beneath's record.
        EXPECT_EQ(interp_->ValueStack[0], reinterpret_cast<uintptr_t>(&program.Record(0)));
    }
}

// Each TEST_P runs twice: false is named Local and true is named Shared.
INSTANTIATE_TEST_SUITE_P(Stores, StackEffectTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
