// ORDER BY on an exhausted local heap: the sort fails with 7 whether the first key's entries
// or the copy of a long run that a later key sorts cannot be had, the result keeps the order
// it had, and nothing the sort took stays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/interp_fixture.h"
#include "interp/order_by.h"
#include "interp/sort_kernels.h"
#include "storage/local_store.h"

namespace qarn {
namespace {

using OrderByMemoryTest = test::StoreTest;

constexpr uint32_t kNodes = 40000;

// A projected result of one computed integer column: 2 in the first half of the rows, 1 in the
// second, so that a second key sorts two long runs.
RowSet* FallingResult() {
    RowSet* set = NewRowSet();
    if (set == nullptr) return nullptr;
    set->Projected = 1;
    set->ColumnCount = 1;
    set->ColumnTypes[0] = TK_INTEGER_LITERAL;
    set->ColumnSourceColumns[0] = -1;
    for (uint32_t i = 0; i < kNodes; ++i) {
        auto* node = static_cast<RowNode*>(LocalStoreAlloc(sizeof(RowNode) + 8));
        if (node == nullptr) return set;
        int64_t value = i < kNodes / 2 ? 2 : 1;
        std::memcpy(NodePayload(node), &value, 8);
        ListAppend(&set->Nodes, node);
    }
    return set;
}

std::vector<int64_t> Values(const RowSet* set) {
    std::vector<int64_t> values;
    for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next) {
        int64_t value;
        std::memcpy(&value, NodePayload(node), 8);
        values.push_back(value);
    }
    return values;
}

// Takes blocks from the local heap until none of 64 KiB is left, the large ones first.
std::vector<void*> ExhaustLocalHeap() {
    std::vector<void*> blocks;
    for (size_t size : {size_t{1} << 20, size_t{1} << 16})
        while (void* block = LocalStoreAlloc(size)) blocks.push_back(block);
    return blocks;
}

TEST_P(OrderByMemoryTest, ExhaustedHeapFailsWith7AndKeepsTheOrder) {
    RowSet* set = FallingResult();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->Nodes.Count, kNodes);
    const std::vector<int64_t> before = Values(set);
    TokenRecord position = test::IntValue(1);
    position.Flags = TF_ASCENDING;
    // Nothing free: the first key's entries fail. One megabyte free: the first key's entries
    // fit, the copy of a run for the second key does not.
    for (bool roomForOne : {false, true}) {
        std::vector<void*> blocks = ExhaustLocalHeap();
        ASSERT_FALSE(blocks.empty());
        if (roomForOne) {
            LocalStoreFree(blocks.front());
            blocks.erase(blocks.begin());
            void* entries = LocalStoreAlloc(kNodes * sizeof(SortEntry));
            ASSERT_NE(entries, nullptr);
            LocalStoreFree(entries);
        }
        uint32_t peak, held, inUse, inUseAfter;
        GetLocalStoreUsage(&peak, &held, &inUse);
        interp_->ResultSet = set;
        interp_->RunError = 0;
        interp_->StackTop = interp_->ValueStack;
        ASSERT_TRUE(interp_->PushValue(reinterpret_cast<uintptr_t>(&position)));
        ASSERT_TRUE(interp_->PushValue(reinterpret_cast<uintptr_t>(&position)));
        EXPECT_EQ(OpOrderBy(*interp_), 0) << roomForOne;
        EXPECT_EQ(interp_->RunError, 7u) << roomForOne;
        GetLocalStoreUsage(&peak, &held, &inUseAfter);
        EXPECT_EQ(inUseAfter, inUse) << roomForOne;
        EXPECT_EQ(Values(set), before) << roomForOne;
        for (void* block : blocks) LocalStoreFree(block);
    }
    interp_->ResultSet = nullptr;
    FreeRowSet(set);
}

INSTANTIATE_TEST_SUITE_P(Stores, OrderByMemoryTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Local"; });

}  // namespace
}  // namespace qarn
