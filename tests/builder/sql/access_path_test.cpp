// Access paths: the index kind each column offers, the priority a term earns by its operator
// and that kind, and the order in which the term heap hands terms out.
#include <gtest/gtest.h>

#include <vector>

#include "builder/builder_fixture.h"
#include "builder/sql/access_path.h"

namespace qarn::test {
namespace {

using AccessPath = BuilderTest;

TEST_F(AccessPath, IndexKindOfEachColumn) {
    const struct {
        uint32_t Column;
        int32_t Kind;
    } cases[] = {
        {0, 2},    // unique
        {1, 3},    // non-unique
        {8, 4},    // leads the composite unique key (X, Y)
        {9, 1},    // in that key, not leading
        {10, 5},   // leads the composite index (Z, W)
        {11, 1},
        {7, 1},    // no index
    };
    for (const auto& c : cases) EXPECT_EQ(GetColumnIndexKind(c.Column, t_), c.Kind) << c.Column;
    // A column leading both kinds of composite counts as the unique key's.
    t_->MultiMasks[1] = (1u << 8) | (1u << 11);
    EXPECT_EQ(GetColumnIndexKind(8, t_), 4);
    // Masks hold columns 0 to 63 only: column 70 never matches bit 6.
    t_->MultiMasks[2] = 1u << 6;
    EXPECT_EQ(GetColumnIndexKind(70, t_), 1);
    EXPECT_EQ(GetColumnIndexKind(6, t_), 5);
}

TEST_F(AccessPath, PriorityByOperatorAndIndexKind) {
    TokenRecord text{};
    text.Type = TK_STRING_LITERAL;
    TokenRecord number{};
    number.Type = TK_INTEGER_LITERAL;
    const struct {
        uintptr_t Op;
        uint32_t Column;
        TokenRecord* Other;
        int32_t Priority;
    } cases[] = {
        {OP_EQ, 0, &number, 899}, {OP_EQ, 1, &number, 898}, {OP_EQ, 8, &number, 897},
        {OP_EQ, 10, &number, 896}, {OP_EQ, 7, &number, 877}, {OP_EQ, 7, &text, 878},
        {OP_IN, 0, nullptr, 895},  {OP_IN, 7, nullptr, 867},  {OP_LT, 10, &number, 887},
        {OP_GE, 7, &text, 876},    {OP_BETWEEN, 1, &number, 885}, {OP_BETWEEN, 7, &text, 874},
        {OP_LIKE, 8, &text, 880},  {OP_LIKE, 7, &text, 866},  {OP_NEAR, 1, &text, 999},
        {OP_NEAR, 7, &text, 0},    {OP_NE, 0, &text, 872},    {OP_NOT_BETWEEN, 7, &number, 869},
        {OP_NOT_IN, 0, nullptr, 864}, {OP_NOT_LIKE, 1, &text, 863}, {OP_EQ_LEFT, 0, &number, 0},
    };
    for (const auto& c : cases) {
        TokenRecord column{};
        column.Type = TK_IDENTIFIER;
        column.Descriptor = t_;
        column.Column = c.Column;
        column.ContextName = 1;   // a named step: the rank table decides
        EXPECT_EQ(RankAccessPath(c.Op, &column, c.Other), c.Priority)
            << OpcodeName(c.Op) << " column " << c.Column;
        int32_t kind = GetColumnIndexKind(c.Column, t_);
        EXPECT_EQ(column.IndexKind, kind == 1 ? 0u : static_cast<uint32_t>(kind));

        // A column of an ordinary table has no named step, and an expression no index.
        column.ContextName = 0;
        EXPECT_EQ(RankAccessPath(c.Op, &column, c.Other), 858);
        column.ContextName = 1;
        column.Flags = TF_PATH_NODE;
        EXPECT_EQ(RankAccessPath(c.Op, &column, c.Other), 859);
        column.Flags = TF_COMPUTED;
        EXPECT_EQ(RankAccessPath(c.Op, &column, c.Other), 858);
    }
    TokenRecord a{}, b{};
    a.Type = b.Type = TK_IDENTIFIER;
    a.Descriptor = b.Descriptor = t_;
    EXPECT_EQ(RankAccessPath(OP_EQ, &a, &b), 862);
    b.Flags = TF_COMPUTED;
    EXPECT_EQ(RankAccessPath(OP_EQ, &a, &b), 861);
    a.Flags = TF_COMPUTED;
    EXPECT_EQ(RankAccessPath(OP_LT, &a, &b), 860);
}

TEST_F(AccessPath, HeapPopsByPriorityAndTiesInHeapOrder) {
    const struct {
        std::vector<int32_t> Priorities;
        std::vector<int> Order;   // indexes of the terms as popped
    } cases[] = {
        {{858, 999, 858}, {1, 2, 0}},
        {{858, 858, 858, 858}, {0, 3, 2, 1}},
        {{600, 601, 1000, 857, 899}, {2, 4, 3, 1, 0}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<WhereTerm> terms(c.Priorities.size());
        TermHeapClear(*builder_);
        for (size_t i = 0; i < terms.size(); ++i) {
            terms[i].Priority = c.Priorities[i];
            TermHeapAppend(*builder_, &terms[i]);
        }
        TermHeapBuild(*builder_);
        std::vector<int> order;
        while (WhereTerm* t = TermHeapPopMax(*builder_)) order.push_back(static_cast<int>(t - terms.data()));
        EXPECT_EQ(order, c.Order);
    }
}

}  // namespace
}  // namespace qarn::test
