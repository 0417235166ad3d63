// Result columns over tuples and projected rows: names, types and field offsets of columns
// and of "*", the 256-column limit, the projected field layout of numbers, texts, NULL,
// booleans and stored columns, and an empty input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interp/interp_fixture.h"
#include "interp/row_access.h"
#include "parser/opcode_table.h"
#include "util/error_list.h"

namespace qarn {
namespace {

using namespace test;

// Table T holds two rows: ids 1 and 2, K 5 and 6, S apple and banana. The K values are confirmed
// by the id + 4 check further down.
class ProjectionTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        t_ = MakeTable("T");
        Insert(t_, Row{1, 5, "apple"});
        Insert(t_, Row{2, 6, "banana"});
    }
    TableDescriptor* t_ = nullptr;
};

// The result columns come off the stack last pushed first. S, pushed after *, therefore lands at
// column 0, and the star's kColumnCount columns fill 1..kColumnCount in table order.
TEST_P(ProjectionTest, ResultColumnsOverTuplesAndTheirLimit) {
    Program p(1);
    p.From({t_}).Op(OP_BUILD_TUPLE_SET);
    p.Push(ColumnRef(t_, kAllColumns, 0)).Push(ColumnRef(t_, kS, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    // Error starts at 1, so the check for 0 shows that Run wrote it.
    uint32_t error = 1;
    RowSet* set = Run(p, &error);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(set->ColumnCount, 1 + static_cast<int32_t>(kColumnCount));
    EXPECT_STREQ(set->ColumnNames[0], "S");
    EXPECT_EQ(set->ColumnSourceColumns[0], static_cast<int32_t>(kS));
    EXPECT_EQ(set->ColumnTypes[0], TK_VARCHAR);
    EXPECT_EQ(set->ColumnFieldOffsets[0], t_->FieldOffsets[kS]);
    EXPECT_STREQ(set->ColumnNames[1 + kD], "D");
    EXPECT_EQ(set->ColumnTypes[1 + kB], TK_BOOLEAN);
    // Defining result columns leaves the nodes as tuples, not projected rows, so Projected stays
    // 0. The node count matches the two rows of T.
    EXPECT_EQ(set->Projected, 0u);
    EXPECT_EQ(set->Nodes.Count, 2u);
    FreeRowSet(set);

    // 32 stars of 8 columns fill the 256 columns; one column more fails with 183.
    for (int extra : {0, 1}) {
        Program q(1);
        q.From({t_}).Op(OP_BUILD_TUPLE_SET);
        for (int i = 0; i < 32; ++i) q.Push(ColumnRef(t_, kAllColumns, 0));
        for (int i = 0; i < extra; ++i) q.Push(ColumnRef(t_, kId, 0));
        q.Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
        RowSet* s = Run(q, &error);
        // With extra 1 there are 32 * 8 + 1 = 257 columns. The run then reports the limit error
        // and returns no set.
        EXPECT_EQ(error, extra == 0 ? ERR_NONE : ERR_PROJECTION_COLUMNS_EXCEEDED) << extra;
        EXPECT_EQ(s == nullptr, extra == 1) << extra;
        if (s != nullptr) {
            EXPECT_EQ(s->ColumnCount, 256);
        }
        FreeRowSet(s);
    }
}

TEST_P(ProjectionTest, ProjectedRowsHoldNumbersTextsNullsBooleansAndFieldAddresses) {
    // SELECT ID, 7, 2.5, 'hi', '', NULL, K = 5, * FROM T: the item block pushes the last item first.
    Program p(1);
    // The item block is closed by the two ends after the items. Its items are pushed in reverse,
    // so ID ends up at column 0 and * at the tail.
    p.From({t_}).Op(OP_BUILD_TUPLE_SET).Op(OP_PROJECT_ROWS).Op(OP_END);
    p.Push(ColumnRef(t_, kAllColumns, 0));
    p.Push(ColumnRef(t_, kK, 0)).Push(IntValue(5)).Op(OP_EQ);
    p.Push(NullValue(0)).Push(TextValue("")).Push(TextValue("hi")).Push(FloatValue(2.5)).Push(IntValue(7));
    p.Push(ColumnRef(t_, kId, 0)).Op(OP_END).Op(OP_END);
    uint32_t error = 1;
    RowSet* set = Run(p, &error);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(set->Projected, 1u);
    // The seven listed items plus the star's columns, for example 7 + 8 = 15.
    const int32_t columns = 7 + static_cast<int32_t>(kColumnCount);
    ASSERT_EQ(set->ColumnCount, columns);
    // Only the first nine columns are checked. Literals take the name colN from their 1-based
    // position, and the star's columns start at index 7 with ID and K.
    const char* names[] = {"ID", "col2", "col3", "col4", "col5", "col6", "col7", "ID", "K"};
    const int32_t types[] = {TK_INT, TK_INTEGER_LITERAL, TK_FLOAT_LITERAL, TK_STRING_LITERAL, TK_STRING_LITERAL,
                             TK_NULL, TK_INTEGER_LITERAL, TK_INT, TK_INT};
    for (int c = 0; c < 9; ++c) {
        EXPECT_STREQ(set->ColumnNames[c], names[c]) << c;
        EXPECT_EQ(set->ColumnTypes[c], types[c]) << c;
    }
    // A literal has no source column, so it reads -1.
    EXPECT_EQ(set->ColumnSourceColumns[1], -1);
    ASSERT_EQ(set->Nodes.Count, 2u);

    // Ids run 1, 2 along the list, so the nodes come in insertion order.
    int64_t id = 1;
    for (RowNode* node = set->Nodes.First; node != nullptr; node = node->Next, ++id) {
        const uint8_t* fields = NodePayload(node);
        // Each column occupies an 8-byte slot of the payload. Copying it out avoids any alignment
        // assumption.
        auto field = [&](int c) {
            uint64_t v;
            std::memcpy(&v, fields + 8 * c, 8);
            return v;
        };
        // A stored column's slot holds the address of its field inside the stored row. Subtracting
        // that column's field offset gives back the row itself.
        auto rowOf = [&](int c) {
            return reinterpret_cast<const StoredRow*>(static_cast<uintptr_t>(field(c)) - set->ColumnFieldOffsets[c]);
        };
        // A text slot holds an offset from the payload start to a block made of a 4-byte length,
        // the bytes, and a terminator. A nonzero terminator appends "?" so that the comparison
        // fails.
        auto text = [&](int c) {
            const uint8_t* block = fields + field(c);
            uint32_t length;
            std::memcpy(&length, block, 4);
            return std::string(reinterpret_cast<const char*>(block + 4), length) + (block[4 + length] == 0 ? "" : "?");
        };
        EXPECT_EQ(IdOf(t_, rowOf(0)), id);
        EXPECT_EQ(field(1), 7u);
        double d;
        uint64_t bits = field(2);
        std::memcpy(&d, &bits, 8);
        EXPECT_EQ(d, 2.5);
        EXPECT_EQ(text(3), "hi");
        EXPECT_EQ(text(4), "");
        // For "hi" the block needs 4 + 2 + 1 = 7 bytes, which rounds up to 8.
        EXPECT_EQ(field(4) - field(3), 8u) << "a block of 4 + length + 1 bytes, rounded up to 8";
        // NULL is stored as zero.
        EXPECT_EQ(field(5), 0u);
        // K = 5 holds only for row 1, whose K is 5; the result is stored as 1 or 0.
        EXPECT_EQ(field(6), id == 1 ? 1u : 0u);
        EXPECT_EQ(IdOf(t_, rowOf(7)), id);
        EXPECT_EQ(RowGetInt64(rowOf(8), t_->FieldOffsets[kK]), id + 4);
    }
    FreeRowSet(set);

    // Over no rows: an empty cursor with its columns, and the program goes on after the block.
    TableDescriptor* empty = MakeTable("E");
    Program q(1);
    q.From({empty}).Op(OP_BUILD_TUPLE_SET).Op(OP_PROJECT_ROWS).Op(OP_END);
    q.Push(IntValue(1)).Op(OP_END).Op(OP_END);
    // This instruction after the block still runs, which shows that the block was stepped over
    // rather than ending the program.
    q.Push(ColumnRef(empty, kId, 0)).Op(OP_DEFINE_RESULT_COLUMNS).Op(OP_END);
    set = Run(q, &error);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(set->Nodes.Count, 0u);
    FreeRowSet(set);
}

// Each test runs twice, once for each store parameter value, and the instance names carry Local or
// Shared.
INSTANTIATE_TEST_SUITE_P(Stores, ProjectionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn
