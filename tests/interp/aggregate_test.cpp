// Aggregates over expressions and the handlers' bookkeeping, in programs written by hand: an
// argument's code runs again per row with the items before it on the stack left alone, HAVING
// re-runs its own aggregates' code, a failed run leaves the program's words as they were, the
// sets grouping replaces are freed, and projected DISTINCT takes a NULL text as NULL.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "instance/statement_context.h"
#include "interp/distinct_top.h"
#include "interp/interp_fixture.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "util/error_list.h"

namespace qarn {
namespace {

using namespace test;

class AggregateTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        t_ = MakeTable("T");
        // K = 5 holds for ids 1 and 3; M groups ids 1 and 2 ("x") and ids 3 and 4 ("y").
        InsertAll(t_, {Row{1, 5, {}, "x"}, Row{2, 6, {}, "x"}, Row{3, 5, {}, "y"}, Row{4, {}, {}, "y"}});
    }
    // K = value: a truth value per row, which the aggregates count as 1 or 0.
    Program& KEquals(Program& p, int64_t value) {
        return p.Push(ColumnRef(t_, kK, 0)).Push(IntValue(value)).Op(OP_EQ);
    }
    // The numbers of the result's projected rows, by column.
    static std::vector<std::vector<double>> Numbers(RowSet* set) {
        std::vector<std::vector<double>> rows;
        for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next) {
            std::vector<double> row;
            for (int32_t c = 0; c < set->ColumnCount; ++c) {
                uint64_t field;
                std::memcpy(&field, NodePayload(node) + 8 * c, sizeof field);
                double d;
                std::memcpy(&d, &field, sizeof d);
                int64_t i = static_cast<int64_t>(field);
                // A stored column's field is the address of the row's own field.
                if (set->ColumnSourceColumns[c] >= 0 && field != 0)
                    std::memcpy(&i, reinterpret_cast<const void*>(static_cast<uintptr_t>(field)), sizeof i);
                row.push_back(set->ColumnTypes[c] == TK_FLOAT_LITERAL ? d : static_cast<double>(i));
            }
            rows.push_back(row);
        }
        return rows;
    }
    TableDescriptor* t_ = nullptr;
};

TEST_P(AggregateTest, ExpressionArgumentsRunPerRowAndLeaveTheOtherItemsAlone) {
    // SELECT SUM(K = 5), MIN(K = 6), 7, AVG(K = 5), MAX(K = 6): the item block holds the last
    // item first, so the 7 lies on the stack, and in MIN's re-run code, while MIN runs.
    Program p(1);
    p.From({t_}).Op(OP_BUILD_TUPLE_SET).Op(OP_PROJECT_ROWS).Op(OP_END);
    KEquals(p, 6).Op(OP_MAX);
    KEquals(p, 5).Op(OP_AVG);
    p.Push(IntValue(7));
    KEquals(p, 6).Op(OP_MIN);
    KEquals(p, 5).Op(OP_SUM).Op(OP_END).Op(OP_END);
    uint32_t error = 1;
    RowSet* set = Run(p, &error);
    ASSERT_NE(set, nullptr) << error;
    EXPECT_EQ(Numbers(set), (std::vector<std::vector<double>>{{2.0, 0, 7, 0.5, 1}}));
    EXPECT_EQ(set->ColumnTypes[0], TK_FLOAT_LITERAL);
    EXPECT_EQ(set->ColumnTypes[1], TK_INTEGER_LITERAL);
    FreeRowSet(set);
}

TEST_P(AggregateTest, HavingRerunsItsAggregatesFromItsOwnBlock) {
    // SELECT ID, SUM(K = 5) FROM T GROUP BY M HAVING SUM(K = 6) = 0: group "x" holds K = 6,
    // "y" does not. The HAVING code runs before any select list has set a start.
    const uint32_t before = LocalInUse();
    for (uintptr_t grouping : {uintptr_t{OP_GROUP_BY_HAVING}, uintptr_t{OP_GROUP_BY_INDEX_HAVING}}) {
        Program p(1);
        p.From({t_}).Op(OP_BUILD_TUPLE_SET);
        p.Push(ColumnRef(t_, grouping == OP_GROUP_BY_HAVING ? kM : kK, 0)).Op(grouping);
        KEquals(p, 6).Op(OP_SUM).Push(IntValue(0)).Op(OP_EQ).Op(OP_END);
        p.Op(OP_PROJECT_ROWS).Op(OP_END);
        KEquals(p, 5).Op(OP_SUM).Push(ColumnRef(t_, kId, 0)).Op(OP_END).Op(OP_END).Op(OP_END);
        uint32_t error = 1;
        RowSet* set = Run(p, &error);
        ASSERT_NE(set, nullptr) << error;
        // By M: "y" (ids 3 and 4) alone has no K = 6; its row is its later one's. By the index
        // on K: the NULL key and K = 5 (ids 3 and 1, newest first) qualify, K = 6 does not.
        auto expected = grouping == OP_GROUP_BY_HAVING ? std::vector<std::vector<double>>{{4, 1}}
                                                        : std::vector<std::vector<double>>{{4, 0}, {3, 2}};
        EXPECT_EQ(Numbers(set), expected) << grouping;
        EXPECT_EQ(set->ColumnCount, 2) << grouping;
        FreeRowSet(set);
        // The groups, the buckets, the index's group array and the replaced sets are gone.
        EXPECT_EQ(LocalInUse(), before) << grouping;
    }
}

TEST_P(AggregateTest, AFailedRunLeavesTheProgramWholeAndEveryRunFreesWhatItTook) {
    // SELECT M, SUM(ID / (K - 5)) FROM T GROUP BY M, with 130 items before the argument: a
    // group holds its first row last, so the item block runs on a row whose K is not 5, and
    // the re-run of the argument's code divides by zero on the other. The aggregate's own
    // word, which stands as OP_END while its code re-runs, must be back after the failure, or
    // the next run would end the item block there.
    auto grouped = [&](int items, bool dividing) {
        Program p(1);
        p.From({t_}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t_, kM, 0)).Op(OP_GROUP_BY);
        p.Op(OP_PROJECT_ROWS).Op(OP_END);
        for (int i = 0; i < items; ++i) p.Push(ColumnRef(t_, kId, 0));
        if (dividing)
            p.Push(ColumnRef(t_, kId, 0)).Push(ColumnRef(t_, kK, 0)).Push(IntValue(5)).Op(OP_SUB).Op(OP_DIV);
        else
            KEquals(p, 5);
        p.Op(OP_SUM).Push(ColumnRef(t_, kM, 0)).Op(OP_END).Op(OP_END).Op(OP_END);
        return p;
    };
    const uint32_t before = LocalInUse();
    Program failing = grouped(130, true);
    std::vector<uintptr_t> words = failing.Terminated();
    const std::vector<uintptr_t> built = words;
    for (int run = 0; run < 2; ++run) {
        uint32_t error = 0;
        RowSet* cursor = reinterpret_cast<RowSet*>(1);
        EXPECT_EQ(interp_->RunProgram(words.data(), &error, &cursor, nullptr, ContextOf(instance_.get())), 0) << run;
        EXPECT_EQ(error, static_cast<uint32_t>(ERR_DIVISION_BY_ZERO)) << run;
        EXPECT_EQ(cursor, nullptr) << run;
        EXPECT_EQ(words, built) << run;
        EXPECT_EQ(LocalInUse(), before) << run;
    }
    // The same shape with fewer items runs, twice, to the same groups.
    Program fits = grouped(20, false);
    std::vector<uintptr_t> fitting = fits.Terminated();
    for (int run = 0; run < 2; ++run) {
        uint32_t error = 1;
        RowSet* cursor = nullptr;
        ASSERT_EQ(interp_->RunProgram(fitting.data(), &error, &cursor, nullptr, ContextOf(instance_.get())), 1) << "error " << error;
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->Nodes.Count, 2u) << run;
        EXPECT_EQ(cursor->ColumnCount, 22) << run;
        FreeRowSet(cursor);
        EXPECT_EQ(LocalInUse(), before) << run;
    }
}

TEST_P(AggregateTest, AggregateResultsAreBoundedPerGroup) {
    // HAVING COUNT(ID) = COUNT(ID) AND ... 129 times: 258 aggregate results in one group, of
    // which 256 fit.
    const uint32_t before = LocalInUse();
    for (int pairs : {128, 129}) {
        Program p(1);
        p.From({t_}).Op(OP_BUILD_TUPLE_SET).Push(ColumnRef(t_, kM, 0)).Op(OP_GROUP_BY_HAVING);
        for (int i = 0; i < pairs; ++i) {
            p.Push(ColumnRef(t_, kId, 0)).Op(OP_COUNT).Push(ColumnRef(t_, kId, 0)).Op(OP_COUNT).Op(OP_EQ);
            if (i > 0) p.Op(OP_AND);
        }
        p.Op(OP_END).Push(ColumnRef(t_, kM, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END).Op(OP_END);
        uint32_t error = 1;
        RowSet* set = Run(p, &error);
        EXPECT_EQ(error, pairs == 128 ? ERR_NONE : ERR_TEMPORARIES_EXHAUSTED) << pairs;
        EXPECT_EQ(set != nullptr, pairs == 128) << pairs;
        FreeRowSet(set);
        EXPECT_EQ(LocalInUse(), before) << pairs;
    }
}

TEST_P(AggregateTest, ProjectedDistinctTakesANullTextAsNull) {
    // Texts NULL, "", "x", NULL, "x", "": one row each of NULL, "" and "x" survives, in input
    // order (all six hash into bucket 0 of six). A NULL's offset 0 is no text block.
    RowSet* set = NewRowSet();
    ASSERT_NE(set, nullptr);
    set->Projected = 1;
    set->ColumnCount = 2;
    set->ColumnSourceColumns[0] = set->ColumnSourceColumns[1] = -1;
    set->ColumnTypes[0] = TK_STRING_LITERAL;
    set->ColumnTypes[1] = TK_INTEGER_LITERAL;
    const char* texts[] = {nullptr, "", "x", nullptr, "x", ""};
    for (int i = 0; i < 6; ++i) {
        auto* node = static_cast<RowNode*>(LocalStoreAlloc(sizeof(RowNode) + 32));
        ASSERT_NE(node, nullptr);
        std::memset(NodePayload(node), 0, 32);
        uint64_t offset = texts[i] == nullptr ? 0 : 16, id = static_cast<uint64_t>(i);
        std::memcpy(NodePayload(node), &offset, 8);
        std::memcpy(NodePayload(node) + 8, &id, 8);
        if (texts[i] != nullptr) {
            uint32_t length = static_cast<uint32_t>(std::strlen(texts[i]));
            std::memcpy(NodePayload(node) + 16, &length, 4);
            std::memcpy(NodePayload(node) + 20, texts[i], length);
        }
        ListAppend(&set->Nodes, node);
    }
    interp_->ResultSet = set;
    interp_->StackTop = interp_->ValueStack;
    // Keyed on the text column alone (index 0), then on both columns, where every row differs.
    TokenRecord first = IntValue(0);
    ASSERT_TRUE(interp_->PushValue(reinterpret_cast<uintptr_t>(&first)));
    ASSERT_EQ(OpDistinctRows(*interp_), 1);
    std::vector<double> ids;
    for (const auto& row : Numbers(set)) ids.push_back(row[1]);
    EXPECT_EQ(ids, (std::vector<double>{0, 1, 2}));
    ASSERT_EQ(OpDistinctRows(*interp_), 1);
    EXPECT_EQ(set->Nodes.Count, 3u);
    interp_->ResultSet = nullptr;
    FreeRowSet(set);
}

INSTANTIATE_TEST_SUITE_P(Stores, AggregateTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
