// The table and row model: field offsets, row sizes, the null row, composite masks and
// table identities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "storage/table_model.h"
#include "storage/test_space_fixture.h"

namespace qarn {
namespace {

// A column as the row-size tests state it: its storage class and the length of the value that an
// insert would give it.
struct Column {
    uint32_t storageClass;
    uint32_t length;  // of the value; 0 is NULL
};

// Each case sets the column classes and value lengths, then checks the offsets that
// AssignFieldOffsets gives and the size that RowBlockBytes computes. Booleans take offset 0 and
// add nothing, because they live in the row's maps, and the first field starts at 72. In the
// second case the row is the 80 bytes of an all-boolean row, plus two 8-byte fields, plus 8 for
// the 3-byte text block: 104. A NULL text keeps its field but adds no block, which gives 96.
TEST(TableModel, FieldOffsetsAndRowSizes) {
    struct Case {
        const char* what;
        std::vector<Column> columns;
        std::vector<uint32_t> offsets;
        uint64_t rowBytes;
    };
    const Case cases[] = {
        {"only booleans", {{SC_BOOL, 8}, {SC_BOOL, 8}, {SC_BOOL, 8}}, {0, 0, 0}, 80},
        {"integer, boolean, 3-byte text", {{SC_INT64, 8}, {SC_BOOL, 8}, {SC_STRING, 3}}, {72, 0, 80}, 104},
        {"a NULL text adds nothing", {{SC_INT64, 8}, {SC_BOOL, 8}, {SC_STRING, 0}}, {72, 0, 80}, 96},
        {"5-byte binary takes 16", {{SC_BLOB, 5}}, {72}, 8 + 72 + 8 + 16},
        {"4-byte text takes 16", {{SC_STRING, 4}}, {72}, 8 + 72 + 8 + 16},
        {"a counter is never NULL", {{SC_COUNTER, 0}, {SC_DOUBLE, 0}}, {72, 80}, 8 + 72 + 16},
        {"a length near 4 GiB cannot wrap", {{SC_BLOB, 0xFFFFFFFFu}}, {72}, 8 + 72 + 8 + 0x100000008ull},
    };
    // The descriptor starts zeroed, and each value starts with no length, so only the columns a
    // case names count toward the row size.
    for (const Case& c : cases) {
        TableDescriptor table{};
        std::vector<ColumnValue> values(kMaxColumns);
        table.ColumnCount = static_cast<uint32_t>(c.columns.size());
        for (size_t i = 0; i < c.columns.size(); ++i) {
            table.StorageClasses[i] = c.columns[i].storageClass;
            values[i].Length = c.columns[i].length;
        }
        AssignFieldOffsets(&table);
        EXPECT_EQ(std::vector<uint32_t>(table.FieldOffsets, table.FieldOffsets + c.columns.size()), c.offsets)
            << c.what;
        EXPECT_EQ(RowBlockBytes(&table, values.data()), c.rowBytes) << c.what;
    }
    // These are the block sizes behind the cases above: a 3-byte text takes 8 and a 5-byte blob
    // takes 16.
    EXPECT_EQ(StringBlockBytes(3), 8u);
    EXPECT_EQ(BlobBlockBytes(5), 16u);
    // The third member marks the value NULL even though a pointer and a length are set;
    // InsertValueIsNull goes by that mark alone.
    ColumnValue explicitNull{"x", 1, 1};
    EXPECT_TRUE(InsertValueIsNull(SC_STRING, explicitNull));
    EXPECT_FALSE(InsertValueIsNull(SC_STRING, ColumnValue{"x", 1, 0}));
}

TEST(TableModel, NullRowReadsEveryColumnAsNull) {
    // The block is filled with 0xAB first, so every zero the test finds must have been written by
    // InitNullRow.
    std::vector<uint8_t> block(kNullRowBytes, 0xAB);
    InitNullRow(block.data());
    const auto* row = reinterpret_cast<const StoredRow*>(block.data());
    EXPECT_EQ(row->RowFlags, 0u);
    for (uint32_t c = 0; c < kMaxColumns; ++c) {
        EXPECT_TRUE(RowMapHas(row->NullMap, c));
        EXPECT_FALSE(RowMapHas(row->BoolMap, c));
    }
    for (size_t i = kFirstFieldOffset; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
}

// Bits 0 and 63 together give 0x8000000000000001. Any column from 64 up is refused with the
// expected code, and the mask stays as it was.
TEST(TableModel, CompositeMasksRefuseWhatTheyCannotHold) {
    uint64_t mask = 0;
    int error = 0;
    EXPECT_TRUE(CompositeMaskAdd(&mask, 0, &error));
    EXPECT_TRUE(CompositeMaskAdd(&mask, 63, &error));
    EXPECT_EQ(mask, 0x8000000000000001ull);
    for (uint32_t column : {64u, 65u, 128u, 255u}) {
        EXPECT_FALSE(CompositeMaskAdd(&mask, column, &error));
        EXPECT_EQ(error, 123);
        EXPECT_EQ(mask, 0x8000000000000001ull);
    }
    TableDescriptor table{};
    // This loop fills every unique composite slot with a different two-bit mask, so the next
    // unique index has no room.
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        ASSERT_TRUE(AddCompositeIndex(&table, true, uint64_t{3} << i, &error));
    }
    EXPECT_FALSE(AddCompositeIndex(&table, true, 1, &error));
    EXPECT_EQ(error, 166);
    // A non-unique mask of 0 is refused even though the non-unique slots are still empty.
    EXPECT_FALSE(AddCompositeIndex(&table, false, 0, &error));
    EXPECT_EQ(error, 120);
    EXPECT_TRUE(AddCompositeIndex(&table, false, 5, &error));
    uint64_t firstMulti = table.MultiMasks[0];
    // UniqueMasks[5] holds the mask added at i = 5, so the slots fill in the order the indexes are
    // added.
    uint64_t lastUnique = table.UniqueMasks[5];
    EXPECT_EQ(firstMulti, 5u);
    EXPECT_EQ(lastUnique, uint64_t{3} << 5);
}

TEST(TableModel, TableIdTextIsTheOffsetInUpperCaseHex) {
    struct Case {
        Link offset;
        const char* text;
    };
    // The text has no leading zeros, and eight digits plus the terminator fill the 9-byte buffer,
    // as 0xFFFFFFF8 shows.
    for (const Case& c : {Case{0x1A2B38, "1A2B38"}, Case{8, "8"}, Case{0xABCDEF0, "ABCDEF0"},
                          Case{0xFFFFFFF8, "FFFFFFF8"}}) {
        char text[9];
        FormatTableIdText(c.offset, text);
        EXPECT_STREQ(text, c.text);
    }
    TestSpace space;
    // An allocation made first keeps the descriptor from sitting at the first block of the space.
    space.Space().Allocate(40);
    auto* table = static_cast<TableDescriptor*>(space.Space().Allocate(sizeof(TableDescriptor)));
    std::memset(table, 0, sizeof(TableDescriptor));
    // A column name is set beforehand to show that SetTableIdText writes only the id text.
    std::strcpy(table->ColumnNames[0], "FIRST");
    SetTableIdText(table, space.Space());
    char expected[16];
    std::snprintf(expected, sizeof(expected), "%X", static_cast<unsigned>(space.Space().LinkOf(table)));
    EXPECT_STREQ(table->TableIdText, expected);
    EXPECT_STREQ(table->ColumnNames[0], "FIRST");
}

}  // namespace
}  // namespace qarn
