// The cursor over row sets made by hand, in both row forms: movement, column metadata, every
// getter on every storage class with NULLs, SetNull's update-cursor rule, and the rows a GRAB
// leaves for the cursor to free.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/cursor.h"
#include "instance/database.h"
#include "instance/instance_fixture.h"
#include "platform/object_names.h"
#include "interp/row_set.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/table_access.h"
#include "util/date_ticks.h"

namespace qarn {
namespace {

// P: 0 ID INT, 1 NAME VARCHAR, 2 PRICE DOUBLE, 3 FLAG BOOL, 4 DATA BLOB, 5 DAY DATE, 6 G GUID,
// 7 SEQ COUNTER.
enum : uint32_t { kId, kName, kPrice, kFlag, kData, kDay, kGuid, kSeq, kColumns };

constexpr const char* kGuidText = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        suffix_ = ".cur" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        DropObjectsOfEarlierOpenings(in_);   // as every statement function starts
        table_ = LocalCreateTable("P", &error);
        ASSERT_NE(table_, nullptr);
        const uint32_t classes[kColumns] = {SC_INT64, SC_STRING, SC_DOUBLE, SC_BOOL,
                                            SC_BLOB,  SC_INT64,  SC_STRING, SC_COUNTER};
        const int32_t types[kColumns] = {TK_INT, TK_VARCHAR, TK_DOUBLE, TK_BOOL,
                                         TK_BLOB, TK_DATE, TK_GUID, TK_COUNTER};
        const char* names[kColumns] = {"ID", "NAME", "PRICE", "FLAG", "DATA", "DAY", "G", "SEQ"};
        for (uint32_t c = 0; c < kColumns; ++c) {
            table_->StorageClasses[c] = classes[c];
            table_->TypeKeywords[c] = types[c];
            std::strcpy(table_->ColumnNames[c], names[c]);
        }
        table_->ColumnCount = kColumns;
        table_->KindFlags = TABLE_KIND_SQL;
        AssignFieldOffsets(table_);
    }
    void TearDown() override {
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // A full row (id 1), or one with NULL in every column that can be NULL (id 2). Rows made
    // in a transaction carry a flag bit in their record header, which no getter may show.
    StoredRow* Insert(bool full, bool inTransaction = false) {
        std::vector<ColumnValue> v(kMaxColumns, ColumnValue{nullptr, 0, 0});
        id_ = full ? 1 : 2;
        v[kId] = {&id_, 8, 0};
        if (full) {
            DateRecord d = {2006, 3, 24, 0, 0, 0, 0, 0, 0, 0, 0};
            day_ = DateTimeToTicks(&d);
            v[kName] = {"one", 3, 0};
            v[kPrice] = {&price_, 8, 0};
            v[kFlag] = {&flag_, 1, 0};
            v[kData] = {"\x01\x00\x02", 3, 0};
            v[kDay] = {&day_, 8, 0};
            v[kGuid] = {kGuidText, 38, 0};
        }
        in_->TransactionActive = inTransaction ? 1 : 0;
        int error = 0;
        StoredRow* row = InsertRow(table_, in_->TransactionActive != 0, v.data(), &error);
        in_->TransactionActive = 0;
        EXPECT_NE(row, nullptr) << error;
        return row;
    }

    // A tuple-form result over P's columns, one node per row.
    RowSet* TupleSet(std::vector<StoredRow*> rows) {
        RowSet* set = NewRowSet();
        set->SlotCount = 1;
        set->SlotTables[0] = table_;
        set->ColumnCount = kColumns;
        for (uint32_t c = 0; c < kColumns; ++c) {
            set->ColumnFieldOffsets[c] = table_->FieldOffsets[c];
            set->ColumnSourceColumns[c] = static_cast<int32_t>(c);
            set->ColumnSlots[c] = 0;
            set->ColumnTypes[c] = table_->TypeKeywords[c];
            std::strcpy(set->ColumnNames[c], table_->ColumnNames[c]);
        }
        for (StoredRow* row : rows) {
            RowNode* node = AllocRowNode(set, 8, TuplePayloadBytes(1));
            TupleRows(node)[0] = row;
            ListAppend(&set->Nodes, node);
        }
        return set;
    }

    std::string suffix_;
    Instance* in_ = nullptr;
    TableDescriptor* table_ = nullptr;
    int64_t id_ = 0;
    double price_ = -2.9;
    int64_t day_ = 0;
    bool flag_ = true;
};

TEST_F(CursorTest, MovementWalksBothWaysAndStartsOver) {
    EXPECT_EQ(in_->Next(), 0u);
    EXPECT_EQ(in_->RowCount(), 0);
    StoredRow* a = Insert(true);
    StoredRow* b = Insert(false);
    AttachCursor(in_, TupleSet({a, b}));
    const QARN_ROW first = reinterpret_cast<QARN_ROW>(in_->Results.Set->Nodes.First);
    const QARN_ROW last = reinterpret_cast<QARN_ROW>(in_->Results.Set->Nodes.Last);
    EXPECT_EQ(in_->RowCount(), 2);
    EXPECT_EQ(in_->Next(), first);
    EXPECT_EQ(in_->Next(), last);
    EXPECT_EQ(in_->Next(), 0u);
    EXPECT_EQ(in_->Next(), first);   // after the end, the walk starts over
    EXPECT_EQ(in_->Previous(), 0u);
    EXPECT_EQ(in_->Previous(), last);
    EXPECT_EQ(in_->First(), first);
    EXPECT_EQ(in_->Last(), last);
}

TEST_F(CursorTest, ColumnMetadataAndItsErrors) {
    EXPECT_EQ(in_->GetColumnCount(), -1);
    EXPECT_EQ(in_->GetLastErrorNumber(), 32);
    EXPECT_EQ(in_->GetSqlColumnType(1), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 32);
    AttachCursor(in_, TupleSet({Insert(true)}));
    EXPECT_EQ(in_->GetColumnCount(), static_cast<int32_t>(kColumns));
    EXPECT_EQ(in_->GetColumnIndex("PRICE"), 3);
    EXPECT_EQ(in_->GetColumnIndex("price"), -1);   // names compare exactly
    EXPECT_STREQ(in_->GetColumnName(2), "NAME");
    EXPECT_EQ(in_->GetColumnName(0), nullptr);
    EXPECT_EQ(in_->GetLastErrorNumber(), 33);
    EXPECT_EQ(in_->GetColumnName(kColumns + 1), nullptr);
    EXPECT_EQ(in_->GetLastErrorNumber(), 33);
    const int32_t expected[kColumns] = {3, 5, 4, 1, 6, 2, 7, 3};
    for (uint32_t c = 0; c < kColumns; ++c) EXPECT_EQ(in_->GetSqlColumnType(c + 1), expected[c]) << c;
    EXPECT_EQ(in_->GetSqlColumnTypeByName("DAY"), 2);
    EXPECT_EQ(in_->GetSqlColumnTypeByName("day"), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 34);
    EXPECT_EQ(in_->GetSqlColumnType(0), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 33);
    // Getters need a current row.
    EXPECT_EQ(in_->GetIntVal(1), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 32);
}

TEST_F(CursorTest, TupleRowsReadAsStored) {
    AttachCursor(in_, TupleSet({Insert(true, true), Insert(false, true)}));
    ASSERT_NE(in_->Next(), 0u);
    EXPECT_EQ(in_->GetIntVal(kId + 1), 1);
    EXPECT_EQ(in_->GetIntVal64ByName("ID"), 1);
    uint32_t length = 99;
    EXPECT_STREQ(in_->GetCharVal(kName + 1, &length), "one");
    EXPECT_EQ(length, 3u);
    EXPECT_DOUBLE_EQ(in_->GetDblVal(kPrice + 1), -2.9);
    // A boolean is its bit in the row's map, whatever flags the record's header carries.
    EXPECT_EQ(in_->GetBoolVal(kFlag + 1), 1);
    EXPECT_EQ(in_->GetIntVal(kFlag + 1), 1);
    const auto* data = static_cast<const uint8_t*>(in_->GetBlobVal(kData + 1, &length));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(data, "\x01\x00\x02", 3), 0);
    struct tm when;
    std::memset(&when, 0, sizeof when);
    when.tm_isdst = 5;
    in_->GetDateTimeVal(kDay + 1, &when);
    EXPECT_EQ(when.tm_year, 106);
    EXPECT_EQ(when.tm_mon, 2);
    EXPECT_EQ(when.tm_mday, 24);
    EXPECT_EQ(when.tm_hour, 0);
    EXPECT_EQ(when.tm_wday, 5);   // a Friday
    EXPECT_EQ(when.tm_isdst, 5);
    QARN_DateRecord big;
    in_->GetDateTimeValByNameBig("DAY", &big);
    EXPECT_EQ(big.Year, 2006);
    EXPECT_EQ(big.DayOfYear, 83);
    QARN_GUID guid;
    in_->GetGUIDVal(kGuid + 1, &guid);
    EXPECT_EQ(guid.Data1, 0x0A1B2C3Du);
    EXPECT_EQ(guid.Data4[7], 0xF9);
    EXPECT_STREQ(in_->GetStrGUIDVal(kGuid + 1), kGuidText);
    // A number read as text is no text.
    EXPECT_STREQ(in_->GetCharVal(kId + 1, &length), "");
    EXPECT_EQ(length, 0u);
    for (uint32_t c = 0; c < kColumns; ++c) EXPECT_EQ(in_->IsNull(c + 1), 0) << c;

    ASSERT_NE(in_->Next(), 0u);   // the row of NULLs
    EXPECT_EQ(in_->GetIntVal(kId + 1), 2);
    EXPECT_EQ(in_->GetIntVal(kPrice + 1), 0);
    EXPECT_STREQ(in_->GetCharVal(kName + 1, &length), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(in_->GetBlobVal(kData + 1, &length), nullptr);
    EXPECT_EQ(in_->GetBoolVal(kFlag + 1), 0);
    in_->GetGUIDVal(kGuid + 1, &guid);
    EXPECT_EQ(guid.Data1, 0u);
    for (uint32_t c : {kName, kPrice, kFlag, kData, kDay, kGuid}) EXPECT_EQ(in_->IsNull(c + 1), 1) << c;
    EXPECT_EQ(in_->IsNull(kSeq + 1), 0);   // a counter is never NULL

    EXPECT_EQ(in_->GetIntVal(0), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 33);
    EXPECT_EQ(in_->GetIntValByName("id"), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 34);
}

TEST_F(CursorTest, ProjectedRowsConvertByColumnType) {
    StoredRow* row = Insert(true, true);
    // Columns: an integer, a double, a text, NULL, a comparison's boolean, and the ID, PRICE,
    // NAME and FLAG columns of P by their field addresses.
    const int32_t types[] = {TK_INTEGER_LITERAL, TK_FLOAT_LITERAL, TK_STRING_LITERAL, TK_NULL,
                             TK_BOOLEAN_LITERAL, TK_INT, TK_DOUBLE, TK_VARCHAR, TK_BOOL};
    const int32_t sources[] = {-1, -1, -1, -1, -1, kId, kPrice, kName, kFlag};
    const uint32_t count = sizeof types / sizeof types[0];
    RowSet* set = NewRowSet();
    set->Projected = 1;
    set->SlotCount = 1;
    set->SlotTables[0] = table_;
    set->ColumnCount = count;
    for (uint32_t c = 0; c < count; ++c) {
        set->ColumnTypes[c] = types[c];
        set->ColumnSourceColumns[c] = sources[c];
        set->ColumnFieldOffsets[c] = sources[c] >= 0 ? table_->FieldOffsets[sources[c]] : 0;
        std::snprintf(set->ColumnNames[c], sizeof set->ColumnNames[c], "col%u", c + 1);
    }
    const uint32_t fields = 8 * count;
    const uint32_t textBlock = (5 + 12) & ~7u;   // "hello"
    auto* node = static_cast<RowNode*>(LocalStoreAlloc(sizeof(RowNode) + fields + textBlock));
    uint8_t* payload = NodePayload(node);
    std::memset(payload, 0, fields + textBlock);
    auto put = [&](uint32_t c, uint64_t bits) { std::memcpy(payload + 8 * c, &bits, 8); };
    put(0, static_cast<uint64_t>(int64_t{-7}));
    double d = 3.75;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put(1, bits);
    put(2, fields);
    uint32_t five = 5;
    std::memcpy(payload + fields, &five, 4);
    std::memcpy(payload + fields + 4, "hello", 6);
    put(4, 1);
    for (uint32_t c = 5; c < count; ++c)
        put(c, reinterpret_cast<uintptr_t>(row) + set->ColumnFieldOffsets[c]);
    ListAppend(&set->Nodes, node);
    AttachCursor(in_, set);
    ASSERT_NE(in_->First(), 0u);

    uint32_t length = 0;
    EXPECT_EQ(in_->GetIntVal(1), -7);
    EXPECT_DOUBLE_EQ(in_->GetDblVal(1), -7.0);
    EXPECT_STREQ(in_->GetCharVal(1, &length), "");
    EXPECT_EQ(in_->GetIntVal(2), 3);
    EXPECT_EQ(in_->GetBoolVal(2), 1);
    EXPECT_STREQ(in_->GetCharVal(3, &length), "hello");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(in_->GetIntVal(3), 0);
    EXPECT_EQ(in_->IsNull(4), 1);
    EXPECT_EQ(in_->GetBlobVal(4, &length), nullptr);
    EXPECT_EQ(in_->GetBoolVal(5), 1);
    EXPECT_EQ(in_->GetSqlColumnType(5), 1);
    EXPECT_EQ(in_->GetIntVal(5), 1);
    // A table column of a double type truncates toward zero; of an integer type, widens.
    EXPECT_EQ(in_->GetIntVal(7), -2);
    EXPECT_DOUBLE_EQ(in_->GetDblVal(6), 1.0);
    EXPECT_STREQ(in_->GetCharVal(8, &length), "one");
    EXPECT_EQ(in_->GetBoolVal(9), 1);
    EXPECT_EQ(in_->IsNull(8), 0);
    QARN_DateRecord r;
    std::memset(&r, 0x55, sizeof r);
    in_->GetDateTimeValBig(3, &r);   // a text column writes nothing
    EXPECT_EQ(r.Year, 0x55555555);
}

TEST_F(CursorTest, SetNullChangesTheRowOnlyThroughAnUpdateCursor) {
    StoredRow* row = Insert(true);
    AttachCursor(in_, TupleSet({row}));
    ASSERT_NE(in_->First(), 0u);
    EXPECT_EQ(in_->SetNull(kName + 1), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 806);
    EXPECT_EQ(in_->IsNull(kName + 1), 0);

    in_->Locks.WriteMode = 1;  // a cursor of SELECT ... FOR UPDATE
    EXPECT_EQ(in_->SetNullByName("NAME"), 1);
    EXPECT_EQ(in_->IsNull(kName + 1), 1);
    EXPECT_STREQ(in_->GetCharVal(kName + 1, nullptr), "");
    // The cursor follows the row, which a change of a text's NULL state rebuilds.
    EXPECT_EQ(in_->GetIntVal(kId + 1), 1);
    EXPECT_EQ(TupleRows(in_->Results.Set->Nodes.First)[0], FirstRow(table_));
    EXPECT_EQ(table_->Committed.Count, 1u);
    in_->Locks.WriteMode = 0;
}

TEST_F(CursorTest, RowsTakenOutOfTheirTableAreFreedWithTheCursorOnce) {
    StoredRow* gone = Insert(true);
    StoredRow* kept = Insert(false);
    MarkRowDeleted(table_, in_->TransactionActive != 0, gone);
    ASSERT_EQ(table_->Committed.Count, 1u);
    // The same row in two nodes, as a join makes it.
    RowSet* set = TupleSet({gone, kept, gone});
    set->DeletedRowFlags = DELETED_LOCAL_ROWS;
    AttachCursor(in_, set);
    uint32_t peak, held, before, after;
    GetLocalStoreUsage(&peak, &held, &before);
    FreeCursor(in_);
    GetLocalStoreUsage(&peak, &held, &after);
    EXPECT_LT(after, before);
    EXPECT_EQ(in_->Results.Set, nullptr);
    EXPECT_EQ(FirstRow(table_), kept);
    EXPECT_EQ(kept->RowFlags & ROW_DELETED, 0u);

    // Inside a transaction the row waits on the pending-delete list; the cursor only lets go.
    StoredRow* parked = Insert(true);
    in_->TransactionActive = 1;
    MarkRowDeleted(table_, in_->TransactionActive != 0, parked);
    in_->TransactionActive = 0;
    set = TupleSet({parked});
    set->DeletedRowFlags = DELETED_LOCAL_ROWS;
    AttachCursor(in_, set);
    FreeCursor(in_);
    EXPECT_EQ(parked->RowFlags & ROW_DELETED, 0u);
    EXPECT_NE(parked->RowFlags & ROW_PENDING_DELETE, 0u);
    EXPECT_EQ(table_->PendingDelete.Count, 1u);
}

}  // namespace
}  // namespace qarn
