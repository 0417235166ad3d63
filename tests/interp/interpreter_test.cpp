// The run loop and the interpreter's fixed limits: what ends a run, the second section, the
// value stack and the temporaries failing cleanly at their limits, the interpreter pointer of
// nested runs, and the growth and release of node lists and position counters.
#include <gtest/gtest.h>

#include "instance/statement_context.h"
#include "interp/interp_fixture.h"
#include "parser/opcode_table.h"
#include "util/error_messages.h"
#include "xml/xml_loader.h"

namespace qarn {
namespace {

using namespace test;

class InterpreterTest : public StoreTest {};

TEST_P(InterpreterTest, WhatEndsARunAndTheSecondSection) {
    TableDescriptor* t = MakeTable("T");
    Insert(t, Row{1});
    TokenRecord id = ColumnRef(t, kId, 0);

    Program endFirst(0);
    endFirst.Op(OP_END).Word(0);  // a word that is no push: the run is over
    uint32_t error = 5;
    EXPECT_EQ(Run(endFirst, &error), nullptr);
    EXPECT_EQ(error, 0u);

    // The section after the statement's end runs once, when it begins with a push; a third
    // one never does.
    Program sections(1);
    sections.From({t}).Op(OP_BUILD_TUPLE_SET).Op(OP_END);
    sections.Push(id).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    sections.Push(id).Push(id).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    RowSet* set = Run(sections, &error);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(set->ColumnCount, 1);
    FreeRowSet(set);

    // A failing handler stops the run before the second section.
    Program failing(1);
    // (A DELETE FROM without its table operand.)
    failing.From({t}).Op(OP_BUILD_TUPLE_SET).Op(OP_TRUNCATE_XML_TABLE).Op(OP_END).Push(id).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    EXPECT_EQ(Run(failing, &error), nullptr);
    EXPECT_EQ(error, ERR_INTERPRETER_OPERAND);
    EXPECT_EQ(CurrentInterpreter, nullptr);
}

TEST_P(InterpreterTest, TheValueStackAndTheTemporariesFailAtTheirLimits) {
    TokenRecord one = IntValue(1);
    struct Case {
        const char* what;
        int pushes;       // plain pushes, then
        int comparisons;  // pushes of 1 = 1 folded with AND, two temporaries each
        uint32_t expected;
    } cases[] = {
        {"256 entries", 256, 0, 0},
        {"257 entries", 257, 0, ERR_VALUE_STACK_OVERFLOW},
        {"256 temporaries", 0, 128, 0},
        {"257 temporaries", 0, 129, ERR_TEMPORARIES_EXHAUSTED},
    };
    for (const Case& c : cases) {
        Program p(0);
        for (int i = 0; i < c.pushes; ++i) p.Push(one);
        for (int i = 0; i < c.comparisons; ++i) {
            p.Push(one).Push(one).Op(OP_EQ);
            if (i > 0) p.Op(OP_AND);
        }
        p.Op(OP_END);
        uint32_t error = 1;
        EXPECT_EQ(Run(p, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
    EXPECT_STRNE(ErrorMessageOf(ERR_VALUE_STACK_OVERFLOW), "Unknown Error code");
    EXPECT_STRNE(ErrorMessageOf(ERR_TEMPORARIES_EXHAUSTED), "Unknown Error code");
}

TEST_P(InterpreterTest, ARunInsideAnotherRestoresTheRunningInterpreter) {
    Interpreter* outer = Interpreter::Create(ContextOf(instance_.get()));
    ASSERT_NE(outer, nullptr);
    CurrentInterpreter = outer;
    Program p(0);
    p.Op(OP_TRUNCATE_XML_TABLE).Op(OP_END);
    uint32_t error = 0;
    EXPECT_EQ(Run(p, &error), nullptr);
    // The nested run's error lands where its caller points, and the caller runs on.
    EXPECT_EQ(error, ERR_INTERPRETER_OPERAND);
    EXPECT_EQ(CurrentInterpreter, outer);
    EXPECT_EQ(outer->RunError, 0u);
    CurrentInterpreter = nullptr;
    Interpreter::Free(outer);
}

TEST_P(InterpreterTest, NodeListsAndPositionCountersGrowAndAreReleased) {
    uint32_t before = LocalInUse();
    TableDescriptor* t = MakeTable("T");
    StoredRow* row = Insert(t, Row{1});
    uint32_t withTable = LocalInUse();
    (void)before;
    for (int i = 1; i <= 129; ++i) {
        ASSERT_EQ(interp_->Xml.AppendNode(1, row), 0u);
        if (i == 64) {
            EXPECT_EQ(interp_->Xml.NodeListAt(1).Capacity, 64u);
        }
        if (i == 65) {
            EXPECT_EQ(interp_->Xml.NodeListAt(1).Capacity, 128u);
        }
    }
    EXPECT_EQ(interp_->Xml.NodeListAt(1).Capacity, 256u);
    EXPECT_EQ(interp_->Xml.NodeListAt(1).Count, 129u);
    EXPECT_EQ(interp_->Xml.NodeListAt(1).Data[128], row);

    XmlLoader& loader = interp_->Xml.Loader;
    EXPECT_EQ(loader.IncrementPositionCounter(3, 300), 1u);
    EXPECT_EQ(loader.IncrementPositionCounter(3, 300), 2u);
    EXPECT_EQ(loader.Counters[3].Capacity, 512u);
    EXPECT_EQ(loader.IncrementPositionCounter(3, 511), 1u) << "grown counters start at 0";
    EXPECT_EQ(loader.IncrementPositionCounter(7, 0), 1u);
    loader.ClearPositionCounters(3);
    EXPECT_EQ(loader.IncrementPositionCounter(3, 300), 1u);

    // A run starts by taking the lists back to their inline entries and ends by freeing every
    // array, levels after a gap included.
    Program p(0);
    p.Op(OP_END);
    interp_->Xml.ResetNodeLists();
    EXPECT_EQ(interp_->Xml.NodeListAt(1).Count, 0u);
    EXPECT_EQ(interp_->Xml.NodeListAt(1).Capacity, 64u);
    ASSERT_EQ(interp_->Xml.AppendNode(0, row), 0u);
    uint32_t error = 0;
    Run(p, &error);
    EXPECT_EQ(LocalInUse(), withTable);
}

INSTANTIATE_TEST_SUITE_P(Stores, InterpreterTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
