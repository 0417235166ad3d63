// Row sets: the order of the products that extend tuple sets, null rows for an empty side,
// products of tuple sets (null rows of an earlier outer join included), node blocks and freeing a set whole; the storage class of type codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/interp_fixture.h"
#include "interp/row_access.h"
#include "interp/row_set.h"
#include "interp/slot_rows.h"
#include "parser/token_record.h"
#include "storage/local_heap.h"
#include "storage/local_store.h"

namespace qarn {
namespace {

using test::Row;
using Ids = std::vector<int64_t>;

class RowSetTest : public test::StoreTest {
protected:
    static constexpr uint32_t kPayload = 2 * sizeof(StoredRow*);

    // A set of one tuple per row, rows in slot 0.
    RowSet* TuplesOf(TableDescriptor* table, const std::vector<StoredRow*>& rows) {
        RowSet* set = NewRowSet();
        set->SlotTables[0] = table;
        for (StoredRow* row : rows) {
            RowNode* node = AllocRowNode(set, 4, kPayload);
            TupleRows(node)[0] = row;
            TupleRows(node)[1] = nullptr;
            ListAppend(&set->Nodes, node);
        }
        return set;
    }
    // Per tuple, the ids of slots 0 and 1 (0 for an empty slot, -1 for a null row).
    std::vector<Ids> Tuples(const RowSet* set, TableDescriptor* t0, TableDescriptor* t1) {
        std::vector<Ids> out;
        for (RowNode* n = set->Nodes.First; n != nullptr; n = n->Next) {
            Ids ids;
            TableDescriptor* tables[2] = {t0, t1};
            for (int s = 0; s < 2; ++s) {
                StoredRow* row = TupleRows(n)[s];
                ids.push_back(row == nullptr ? 0 : RowIsNull(row, test::kId) ? -1 : IdOf(tables[s], row));
            }
            out.push_back(ids);
        }
        return out;
    }
    uint32_t LocalInUse() {
        uint32_t peak, held, inUse;
        GetLocalStoreUsage(&peak, &held, &inUse);
        return inUse;
    }
};

TEST_P(RowSetTest, CrossingWithASlotPutsTheFirstRowInPlaceAndTheOthersAfterInReverse) {
    TableDescriptor* a = MakeTable("A");
    TableDescriptor* b = MakeTable("B");
    StoredRow* a1 = Insert(a, Row{1});
    StoredRow* a2 = Insert(a, Row{2});
    std::vector<StoredRow*> bRows;
    for (int64_t id : {11, 12, 13}) bRows.push_back(Insert(b, Row{id}));

    struct Case {
        const char* what;
        bool restricted;
        std::vector<StoredRow*> list;
        std::vector<Ids> expected;
    } cases[] = {
        {"whole table", false, {}, {{1, 11}, {1, 13}, {1, 12}, {2, 11}, {2, 13}, {2, 12}}},
        {"restricted list", true, {bRows[2], bRows[0]}, {{1, 13}, {1, 11}, {2, 13}, {2, 11}}},
        {"empty list", true, {}, {}},
    };
    for (const Case& c : cases) {
        RowSet* set = TuplesOf(a, {a1, a2});
        SlotRowList list{};
        if (c.restricted) {
            list.Table = b;
            for (StoredRow* row : c.list) ASSERT_TRUE(AppendSlotRow(list, row));
        }
        ASSERT_TRUE(CrossTupleSetWithSlot(set, 1, list, b, kPayload));
        EXPECT_EQ(Tuples(set, a, b), c.expected) << c.what;
        EXPECT_EQ(set->Nodes.Count, c.expected.size()) << c.what;
        EXPECT_EQ(set->SlotTables[1], b) << c.what;
        ReleaseSlotRowList(list);
        FreeRowSet(set);
    }
}

// The null rows an outer join left in a set are rows of its result: a product with an empty
// set is empty whatever the mask.
TEST_P(RowSetTest, CrossingTupleSetsIsAProductUnderTheMaskToo) {
    TableDescriptor* a = MakeTable("A");
    TableDescriptor* b = MakeTable("B");
    StoredRow* a1 = Insert(a, Row{1});
    StoredRow* a2 = Insert(a, Row{2});
    StoredRow* b1 = Insert(b, Row{11});
    StoredRow* b2 = Insert(b, Row{12});
    StoredRow* b3 = Insert(b, Row{13});

    struct Case {
        const char* what;
        std::vector<StoredRow*> bRows;
        uint64_t mask;
        std::vector<Ids> expected;
    } cases[] = {
        {"product", {b1, b2, b3}, 0, {{1, 11}, {1, 13}, {1, 12}, {2, 11}, {2, 13}, {2, 12}}},
        {"empty side drops", {}, 0, {}},
        {"product under the mask", {b1, b2}, 1, {{1, 11}, {1, 12}, {2, 11}, {2, 12}}},
        {"empty side under the mask", {}, 1, {}},
    };
    for (const Case& c : cases) {
        RowSet* left = TuplesOf(a, {a1, a2});
        left->NullSlotMask = c.mask;
        RowSet* right = NewRowSet();
        right->SlotTables[1] = b;
        for (StoredRow* row : c.bRows) {
            RowNode* node = AllocRowNode(right, 4, kPayload);
            TupleRows(node)[0] = nullptr;
            TupleRows(node)[1] = row;
            ListAppend(&right->Nodes, node);
        }
        ASSERT_TRUE(CrossTupleSets(left, right, kPayload));
        EXPECT_EQ(Tuples(left, a, b), c.expected) << c.what;
        FreeRowSet(right);
        FreeRowSet(left);
    }
}

TEST_P(RowSetTest, NodesComeFromBlocksAndAFreedSetGivesBackBlocksAndSeparateNodes) {
    TableDescriptor* a = MakeTable("A");
    StoredRow* row = Insert(a, Row{1});
    uint32_t before = LocalInUse();
    RowSet* set = NewRowSet();
    std::vector<RowNode*> nodes;
    for (int i = 0; i < 5; ++i) {
        RowNode* node = AllocRowNode(set, 2, kPayload);
        ASSERT_NE(node, nullptr);
        TupleRows(node)[0] = row;
        TupleRows(node)[1] = reinterpret_cast<StoredRow*>(static_cast<uintptr_t>(i));
        ListAppend(&set->Nodes, node);
        nodes.push_back(node);
    }
    // Two nodes per block: nodes 0-1, 2-3 and 4 share blocks, each block holding its own.
    int blocks = 0;
    for (NodeBlock* b = set->NodeBlocks; b != nullptr; b = b->Previous) ++blocks;
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(nodes[1]) - reinterpret_cast<uint8_t*>(nodes[0]),
              static_cast<ptrdiff_t>(sizeof(RowNode) + kPayload));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TupleRows(nodes[i])[1], reinterpret_cast<StoredRow*>(static_cast<uintptr_t>(i)));

    // A clone is a heap block of its own; a dropped separate node is freed at once.
    RowNode* clone = CloneRowNode(nodes[3], kPayload);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(TupleRows(clone)[1], TupleRows(nodes[3])[1]);
    ListInsertAfter(&set->Nodes, clone, nodes[0]);
    RowNode* dropped = CloneRowNode(nodes[4], kPayload);
    ListAppend(&set->Nodes, dropped);
    DropRowNode(set, dropped);
    DropRowNode(set, nodes[2]);
    EXPECT_EQ(set->Nodes.Count, 5u);
    FreeRowSet(set);
    EXPECT_EQ(LocalInUse(), before);
}

// Blocks of one to three nodes, a block of many, and heap nodes of their own allocated between
// them, so that both kinds share pages: each drop frees exactly the heap nodes, whichever
// block is near, and a node of a block stays usable until the set goes.
TEST_P(RowSetTest, DropsTellNodesOfBlocksFromHeapNodesThatShareTheirPages) {
    uint32_t before = LocalInUse();
    RowSet* set = NewRowSet();
    std::vector<RowNode*> inBlocks, separate;
    RowNode* model = nullptr;
    for (int i = 0; i < 600; ++i) {
        RowNode* node = AllocRowNode(set, i == 300 ? 5000 : 1 + i % 3, kPayload);
        ASSERT_NE(node, nullptr);
        TupleRows(node)[0] = nullptr;
        TupleRows(node)[1] = reinterpret_cast<StoredRow*>(static_cast<uintptr_t>(i));
        ListAppend(&set->Nodes, node);
        inBlocks.push_back(node);
        if (model == nullptr) model = node;
        if (i % 2 == 0 && i < 300) {
            RowNode* clone = CloneRowNode(model, kPayload);
            ASSERT_NE(clone, nullptr);
            ListAppend(&set->Nodes, clone);
            separate.push_back(clone);
        }
    }
    const uint32_t withClones = LocalInUse();
    for (RowNode* clone : separate) DropRowNode(set, clone);
    const uint32_t withoutClones = LocalInUse();
    EXPECT_LE(withoutClones, withClones - separate.size() * (sizeof(RowNode) + kPayload));
    for (size_t i = 0; i < inBlocks.size(); i += 2) DropRowNode(set, inBlocks[i]);
    EXPECT_EQ(LocalInUse(), withoutClones);
    EXPECT_EQ(set->Nodes.Count, inBlocks.size() / 2);
    uintptr_t i = 1;
    for (RowNode* n = set->Nodes.First; n != nullptr; n = n->Next, i += 2)
        EXPECT_EQ(TupleRows(n)[1], reinterpret_cast<StoredRow*>(i));
    FreeRowSet(set);
    EXPECT_EQ(LocalInUse(), before);
}

// A set sized for many nodes takes blocks that stay below the heap's mapping threshold, each
// as full as that allows, so its nodes come from the heap's break.
TEST_P(RowSetTest, ALargeSetTakesBlocksBelowTheMappingThreshold) {
    uint32_t before = LocalInUse();
    RowSet* set = NewRowSet();
    const uint32_t nodeBytes = static_cast<uint32_t>(sizeof(RowNode)) + kPayload;
    const uint32_t perBlock = (kNodeBlockBytes - static_cast<uint32_t>(sizeof(NodeBlock))) / nodeBytes;
    for (uint32_t i = 0; i < perBlock + 1; ++i) ASSERT_NE(AllocRowNode(set, 100000, kPayload), nullptr) << i;
    int blocks = 0;
    for (NodeBlock* b = set->NodeBlocks; b != nullptr; b = b->Previous) {
        ++blocks;
        EXPECT_EQ(static_cast<uint32_t>(b->End - reinterpret_cast<uint8_t*>(b + 1)), perBlock * nodeBytes);
        uint32_t sizeWord;
        std::memcpy(&sizeWord, reinterpret_cast<uint8_t*>(b) - 4, sizeof sizeWord);
        EXPECT_EQ(sizeWord & CHUNK_MAPPED, 0u);
    }
    EXPECT_EQ(blocks, 2);
    FreeRowSet(set);
    EXPECT_EQ(LocalInUse(), before);
}

INSTANTIATE_TEST_SUITE_P(Stores, RowSetTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

TEST(StorageClassOfType, TypeKeywordsAndValueTypesMapToTheirClasses) {
    struct Case {
        int32_t type;
        int32_t expected;
    } cases[] = {
        {TK_VARCHAR, SC_STRING}, {TK_GUID, SC_STRING}, {TK_STRING_LITERAL, SC_STRING},
        {TK_DATETIME, SC_INT64}, {TK_COUNTER, SC_INT64}, {TK_INTEGER_LITERAL, SC_INT64},
        {TK_XML_NODE, SC_INT64}, {TK_YESNO, SC_BOOL}, {TK_BOOLEAN, SC_BOOL},
        {TK_CURRENCY, SC_DOUBLE}, {TK_FLOAT_LITERAL, SC_DOUBLE}, {TK_LONGBINARY, SC_BLOB},
        {TK_NULL, TK_NULL}, {TK_IDENTIFIER, 0}, {TK_BOOLEAN_LITERAL, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StorageClassOfType(c.type), c.expected) << c.type;
}

}  // namespace
}  // namespace qarn
