// The frame seen from a host: instance lifetime, error numbers, settings and descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qarn.h"

namespace {

class Frame : public ::testing::Test {
protected:
    // Each test gets its own instance and releases it in TearDown; a zero handle from QARN_Create
    // stops the test before any call uses it.
    void SetUp() override { h = QARN_Create(); ASSERT_NE(h, 0u); }
    void TearDown() override { QARN_Destroy(h); }
    QARN_HANDLE h = 0;
};

TEST_F(Frame, LastErrorNumberIsReadOnceThenZero) {
    EXPECT_EQ(QARN_ExecSql(h, "SELECT 1"), 0);
    // ExecSql returned 0 for a query and left 20; the first read returns it and clears it, so the
    // second read gives 0.
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 20);
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 0);
}

// None of the setter or cursor calls between ExecSql and the read replaces the 20, whatever each
// returns itself.
TEST_F(Frame, CallsThatSucceedKeepAnEarlierNumber) {
    QARN_ExecSql(h, "SELECT 1");
    QARN_SetQueryTimeOut(h, 5);
    QARN_SetInputDateFormat(h, 2);
    QARN_SetOutputDateFormat(h, "YYYY-MM-DD");
    EXPECT_EQ(QARN_First(h), 0u);
    EXPECT_EQ(QARN_CloseCursor(h), 1);
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 20);
}

TEST_F(Frame, StatementFunctionsResetTheNumberFirst) {
    // An earlier cursor error is replaced by the statement's own outcome, not added to.
    EXPECT_EQ(QARN_GetColumnCount(h), -1);
    EXPECT_EQ(QARN_Exist(h, "SELECT 1"), 0);
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 20);
}

TEST_F(Frame, WithoutACursorTheCursorFunctionsSayNoPosition) {
    // The length starts at 77 so the test sees GetCharVal write 0 into it rather than leave it
    // alone.
    uint32_t length = 77;
    EXPECT_STREQ(QARN_GetCharVal(h, 1, &length), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 32);
    EXPECT_EQ(QARN_GetColumnIndex(h, "A"), -1);
    // Because the read on the line above cleared the first 32, this 32 comes from GetColumnIndex
    // itself.
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 32);
    EXPECT_EQ(QARN_GetColumnName(h, 1), nullptr);
    EXPECT_EQ(QARN_Next(h), 0u);
    EXPECT_EQ(QARN_Previous(h), 0u);
    EXPECT_EQ(QARN_RowCount(h), 0);
}

TEST_F(Frame, MemoryFiguresAreZeroWhileClosed) {
    // Setting both limits while no database is open leaves the used figures at zero.
    QARN_SetMaxSHMemory(h, 0x200000);
    QARN_SetMaxLMemory(h, 0x800000);
    EXPECT_EQ(QARN_GetLMemoryUsed(h), 0u);
    EXPECT_EQ(QARN_GetSHMemoryUsed(h), 0u);
    EXPECT_EQ(QARN_IsOpen(h), 0);
}

TEST_F(Frame, InstancesKeepTheirOwnErrorNumbers) {
    QARN_HANDLE other = QARN_Create();
    ASSERT_NE(other, 0u);
    QARN_ExecSql(h, "SELECT 1");
    // The other handle reads 0 although h holds 20.
    EXPECT_EQ(QARN_GetLastErrorNumber(other), 0);
    EXPECT_EQ(QARN_GetLastErrorNumber(h), 20);
    QARN_Destroy(other);
}

TEST(FrameLifetime, DestroyOfZeroDoesNothing) {
    // A zero handle is ignored, and Create still works afterwards.
    QARN_Destroy(0);
    QARN_HANDLE h = QARN_Create();
    ASSERT_NE(h, 0u);
    QARN_Destroy(h);
}

struct DescriptionCase {
    int32_t number;
    const char* text;
};

// Across every band, numbers that share a text, and the numbers without one.
const DescriptionCase kDescriptions[] = {
    {0, "No error"},
    {1, "Error: Database already open"},
    {15, "Error: Can not create file mapping -> shared memory size to large ?"},
    {61, "Error: Can not create file mapping -> shared memory size to large ?"},
    {22, "Error: Transaction already active, use a 2nd QARN instance"},
    {30, "Error: Column data to large for index (max = 255) "},
    {43, "Error: No prepared statement available"},
    {808, "Error: No prepared statement available"},
    {206, "Syntax Error: Expected closing parenthesis on document name (use ' to enclose the name instead of \" !)"},
    {552, "Error: ERR_OPT_NEED_STRING_ON_XML_CREATE"},
    {809, "ERROR: Pending transaction, can not close the cursor (use Commit or Rollback instead"},
    {1027, "X-Error: Internal parser error"},
    {2, "Unknown Error code"},
    {1030, "Unknown Error code"},
    {-1, "Unknown Error code"},
    {5000, "Unknown Error code"},
};

TEST(ErrorDescription, GivesTheFixedTextOfEachNumber) {
    for (const DescriptionCase& c : kDescriptions) {
        // Handle 0 is passed, so the text depends only on the number.
        EXPECT_STREQ(QARN_GetErrorDescription(0, c.number), c.text) << "number " << c.number;
    }
}

TEST(ErrorDescription, OneBufferThatTheNextCallOverwrites) {
    const char* first = QARN_GetErrorDescription(0, 1);
    const char* second = QARN_GetErrorDescription(0, 0);
    // Both calls return the same pointer, so a caller must copy a text before asking for the next
    // one.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "No error");
    // The rest of the buffer is zero after a short text, whatever stood there before.
    QARN_GetErrorDescription(0, 206);
    const char* text = QARN_GetErrorDescription(0, 0);
    // Number 206 writes a long text; the short "No error" is 8 characters, so bytes 8 to 255 must
    // all be cleared.
    for (int i = 8; i < 256; ++i) ASSERT_EQ(text[i], '\0') << "byte " << i;
}

}  // namespace
