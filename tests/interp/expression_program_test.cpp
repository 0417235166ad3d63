// Expression handlers in hand-written programs, for forms that statement text does not reach:
// NEAR inside an expression block, and a subselect read while a cursor of the host is open.
#include <gtest/gtest.h>

#include <vector>

#include "interp/interp_fixture.h"
#include "interp/row_set.h"
#include "parser/opcodes.h"

namespace qarn {
namespace {

using namespace test;
using Ids = std::vector<int64_t>;

class ExpressionProgramTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        t_ = MakeTable("T");
        InsertAll(t_, {Row{1, 1, "apple"}, Row{2, 2, "Apricot"}, Row{3, 3, "banana"}, Row{4}});
    }
    // SELECT id FROM t WHERE <block>, the block run per row by the expression handlers.
    Ids Where(const TokenRecord& pattern, uintptr_t op) {
        Program p(1);
        p.From({t_}).Op(OP_RESTRICT_BY_EXPR);
        p.Push(ColumnRef(t_, kS, 0)).Push(pattern).Op(op).Op(OP_END);
        p.Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t_, kId, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        uint32_t error = 0;
        Ids ids = RunIds(p, &error);
        EXPECT_EQ(error, 0u);
        return ids;
    }
    TableDescriptor* t_ = nullptr;
};

TEST_P(ExpressionProgramTest, NearMatchesWithCaseWhateverTheLikeOption) {
    for (int32_t ignoreCase : {0, 1}) {
        instance_->IgnoreCaseOnLIKESearch(ignoreCase);
        EXPECT_EQ(Where(TextValue("a%"), OP_NEAR), (Ids{1})) << ignoreCase;
        EXPECT_EQ(Where(TextValue("A%"), OP_NEAR), (Ids{2})) << ignoreCase;
        EXPECT_EQ(Where(NullValue(0), OP_NEAR), (Ids{})) << ignoreCase;
    }
    EXPECT_EQ(Where(TextValue("a%"), OP_LIKE), (Ids{1, 2}));
    EXPECT_EQ(Where(TextValue("a%"), OP_NOT_LIKE), (Ids{3, 4}));
}

// A subselect's result is read without disturbing the host's cursor or its position, whether
// the subselect ran or came from the run's kept results.
TEST_P(ExpressionProgramTest, ASubselectLeavesTheHostsCursorWhereItWas) {
    Program sub(1);
    sub.From({t_}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t_, kK, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    std::vector<uintptr_t> subWords = sub.Terminated();
    TokenRecord subselect{};
    subselect.Type = TK_SUBSELECT;
    subselect.Slot = 1;
    subselect.SubselectCode = subWords.data();
    // WHERE k = ANY (SELECT k FROM t) OR k IN (SELECT k FROM t): the second use finds it kept.
    Program p(1);
    p.From({t_}).Op(OP_RESTRICT_BY_EXPR);
    p.Push(ColumnRef(t_, kK, 0)).Push(subselect).Op(OP_ANY).Op(OP_EQ);
    p.Push(ColumnRef(t_, kK, 0)).Push(subselect).Op(OP_IN).Op(OP_OR).Op(OP_END);
    p.Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t_, kId, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);

    uint32_t error = 0;
    RowSet* host = Run(p, &error);
    ASSERT_EQ(error, 0u);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Nodes.Count, 3u);
    instance_->Cursor = host;
    instance_->CurrentRow = host->Nodes.First->Next;
    EXPECT_EQ(RunIds(p, &error), (Ids{1, 2, 3}));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(instance_->Cursor, host);
    EXPECT_EQ(instance_->CurrentRow, host->Nodes.First->Next);
    instance_->Cursor = nullptr;
    instance_->CurrentRow = nullptr;
    FreeRowSet(host);
}

INSTANTIATE_TEST_SUITE_P(Stores, ExpressionProgramTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
