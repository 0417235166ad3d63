// The typed setters and the record changes they feed, through the instance methods behind the
// exports: values of every storage class inserted and read back, NULLs and empty texts, COUNTER
// results, every refusal with its number and the slots it leaves empty, locks on shared tables
// and in transactions, the insert table that other instances and processes drop or rename,
// and Update and Delete on FOR UPDATE cursors with the movement after a delete.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "instance/database.h"
#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "interp/row_access.h"
#include "interp/row_set.h"
#include "parser/token_record.h"
#include "platform/object_names.h"
#include "util/date_ticks.h"
#include "util/guid_text.h"

namespace qarn {
namespace {

// A child that opens the database and runs one statement: the exit code is its error number
// (0 when it ran).
int ChildRole(const std::vector<std::string>& args) {
    // Any other argument list means this process is not the child role, and the caller goes on as
    // usual.
    if (args.size() != 3 || args[0] != "rc-exec") return test::kNotThisRole;
    // The child takes the parent's suffix, so it reaches the same named objects and therefore the
    // same database.
    platform::SetObjectNameSuffix(args[1].c_str());
    Instance* in = test::NewInstance();
    // Exit code 100 marks an Open that failed, as opposed to a refused statement.
    if (in->Open() != 1) return 100;
    // ExecSql's nonzero result counts as success and exits 0. A refusal exits with the instance's
    // error number.
    int result = in->ExecSql(args[2].c_str()) ? 0 : in->ErrorNumber;
    in->Close();
    test::DeleteInstance(in);
    return result;
}

// Computed during static initialization, before any test runs, so a process started with the
// child's arguments takes its role here.
const bool kRanAsChild = test::RunChildRoleIfAsked(ChildRole);

// The two trailing DateRecord fields are zero. The tick values it returns are the expected stored
// values for the date, time and datetime columns.
DateTimeTicks Ticks(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
                    int32_t ms = 0, int32_t us = 0, int32_t ns = 0) {
    DateRecord r = {y, mo, d, h, mi, s, ms, us, ns, 0, 0};
    return DateTimeToTicks(&r);
}

// struct tm counts years from 1900 and months from 0, so Tm(2006, 3, 24, ...) stores tm_year 106
// and tm_mon 2.
struct tm Tm(int y, int mo, int d, int h, int mi, int s) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

class RecordChanges : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        // suffix_ is kept so the child processes can be given the same suffix and open the same
        // database.
        suffix_ = ".rc" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = test::NewInstance();
        b_ = test::NewInstance();
        ASSERT_EQ(a_->Open(), 1);
        a_->SetQueryTimeOut(2);
        b_->SetQueryTimeOut(2);
        // v: 1 n INT, 2 big LONG, 3 price DOUBLE, 4 name VARCHAR, 5 data BLOB, 6 flag BOOL,
        // 7 day DATE, 8 at TIME, 9 stamp DATETIME, 10 g GUID, 11 seq COUNTER, 12 code INT.
        ASSERT_EQ(a_->ExecSql("CREATE TABLE v (n INT, big LONG, price DOUBLE, name VARCHAR(20), data BLOB, "
                              "flag BOOL, day DATE, at TIME, stamp DATETIME, g GUID, seq COUNTER, code INT)"),
                  1);
        // u's unique key lets a second insert of the same k be refused. m's two NOT NULL columns
        // test the missing-value refusal, and s is shared.
        ASSERT_EQ(a_->ExecSql("CREATE TABLE u (k INT UNIQUE)"), 1);
        ASSERT_EQ(a_->ExecSql("CREATE TABLE m (id INT NOT NULL, note TEXT NOT NULL, extra INT)"), 1);
        ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED s (x INT, y TEXT)"), 1);
    }
    void TearDown() override {
        a_->Close();
        test::DeleteInstance(a_);
        test::DeleteInstance(b_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // On failure QueryColumn returns the negated error as the only entry, as the transaction
    // test's {-93} shows.
    std::vector<int64_t> Ints(Instance* in, const char* sql, int column = 1) {
        return test::QueryColumn(in, sql, column);
    }
    // Texts returns "error N" when the query is refused and "NULL" for a null value. The length
    // from GetCharVal bounds the copied text.
    std::vector<std::string> Texts(Instance* in, const char* sql, int column = 1) {
        std::vector<std::string> out;
        if (in->ExecSql(sql) != 1) return {"error " + std::to_string(in->ErrorNumber)};
        for (QARN_ROW r = in->First(); r != 0; r = in->Next()) {
            uint32_t length = 0;
            const char* text = in->GetCharVal(column, &length);
            out.push_back(in->IsNull(column) ? "NULL" : std::string(text, length));
        }
        // Closing the cursor leaves no read lock behind for the inserts and updates that follow.
        in->CloseCursor();
        return out;
    }
    int32_t RowsIn(Instance* in, const char* table) {
        // RowsIn returns a refused query as the negated error, and otherwise the cursor's row
        // count.
        if (in->ExecSql((std::string("SELECT * FROM ") + table).c_str()) != 1) return -in->ErrorNumber;
        int32_t rows = in->RowCount();
        in->CloseCursor();
        return rows;
    }
    // The rows of m as "id/note/extra".
    std::vector<std::string> RowsOfM(Instance* in) {
        std::vector<std::string> out;
        if (in->ExecSql("SELECT * FROM m") != 1) return {"error " + std::to_string(in->ErrorNumber)};
        // GetCharVal is called with a null length pointer here, and only the text is used.
        for (QARN_ROW r = in->First(); r != 0; r = in->Next())
            out.push_back(std::to_string(in->GetIntVal(1)) + "/" + in->GetCharVal(2, nullptr) + "/" +
                          (in->IsNull(3) ? "NULL" : std::to_string(in->GetIntVal(3))));
        in->CloseCursor();
        return out;
    }
    // InsertM sets only id and note, so m's extra column is left NULL. The table parameter lets a
    // test insert under a renamed or upper-case name.
    int32_t InsertM(Instance* in, int32_t id, const char* note, const char* table = "m") {
        in->SetIntVal(1, id);
        in->SetCharVal(2, note);
        return in->Insert(table);
    }

    std::string suffix_;
    Instance* a_ = nullptr;
    Instance* b_ = nullptr;
};

// --- Setters and Insert ------------------------------------------------------------------

TEST_F(RecordChanges, EveryStorageClassIsInsertedAndReadBack) {
    const struct tm when = Tm(2006, 3, 24, 10, 30, 15);
    // The GUID's fields come back in the textual form checked below.
    const QARN_GUID guid = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    a_->SetIntVal(1, -7);
    a_->SetIntVal64(2, int64_t{1} << 40);
    a_->SetDblVal(3, 2.5);
    a_->SetCharVal(4, "widget");
    // The length 3 keeps the zero byte in the middle of the blob, as the memcmp checks.
    a_->SetBlobVal(5, "\x01\x00\x02", 3);
    a_->SetBoolVal(6, 1);
    a_->SetDateVal(7, &when);
    a_->SetTimeVal(8, &when);
    a_->SetDateTimeVal(9, &when);
    a_->SetGUIDVal(10, &guid);
    EXPECT_EQ(a_->Insert("v"), 1);   // the first counter value
    EXPECT_EQ(a_->ErrorNumber, 0);

    const QARN_DateRecord big = {2001, 2, 3, 4, 5, 6, 7, 8, 900, 0, 0};
    // The column names are given in mixed case ("N", "Big", "PRICE"), and the values read back
    // show the by-name setters found them.
    a_->SetIntValByName("N", static_cast<int32_t>(0xFFFFFFFFu));   // as QARN_SetUIntVal passes it
    a_->SetIntVal64ByName("Big", -5);
    a_->SetDblValByName("PRICE", -0.25);
    a_->SetCharValByName("name", "x");
    a_->SetBlobValByName("data", "zz", 2);
    a_->SetBoolValByName("flag", 0x100);   // only the low byte counts
    a_->SetDateValByNameBig("day", &big);
    a_->SetTimeValByNameBig("at", &big);
    a_->SetDateTimeValByNameBig("stamp", &big);
    // The null GUID pointer makes column 10 NULL.
    a_->SetGUIDValByName("g", nullptr);
    // The upper-case table name "V" finds the same table v.
    EXPECT_EQ(a_->Insert("V"), 2) << a_->ErrorNumber;

    ASSERT_EQ(a_->ExecSql("SELECT * FROM v"), 1);
    ASSERT_EQ(a_->RowCount(), 2);
    ASSERT_NE(a_->First(), 0u);
    uint32_t length = 0;
    EXPECT_EQ(a_->GetIntVal(1), -7);
    EXPECT_EQ(a_->GetIntVal64(2), int64_t{1} << 40);
    EXPECT_EQ(a_->GetDblVal(3), 2.5);
    EXPECT_STREQ(a_->GetCharVal(4, &length), "widget");
    EXPECT_EQ(length, 6u);
    const void* bytes = a_->GetBlobVal(5, &length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(bytes, "\x01\x00\x02", 3), 0);
    EXPECT_EQ(a_->GetBoolVal(6), 1);
    // A DATE column keeps only the date, so it reads the ticks of midnight on that day.
    EXPECT_EQ(a_->GetIntVal64(7), Ticks(2006, 3, 24));
    // A TIME column keeps only the time, on the date 1971-01-01.
    EXPECT_EQ(a_->GetIntVal64(8), Ticks(1971, 1, 1, 10, 30, 15));
    EXPECT_EQ(a_->GetIntVal64(9), Ticks(2006, 3, 24, 10, 30, 15));
    EXPECT_STREQ(a_->GetStrGUIDVal(10), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(a_->GetIntVal(11), 1);
    EXPECT_EQ(a_->IsNull(12), 1);

    ASSERT_NE(a_->Next(), 0u);
    // 0xFFFFFFFF passed as int32_t is stored and read as -1.
    EXPECT_EQ(a_->GetIntVal64(1), -1);
    EXPECT_EQ(a_->GetIntVal64(2), -5);
    EXPECT_EQ(a_->GetDblVal(3), -0.25);
    EXPECT_STREQ(a_->GetCharVal(4, nullptr), "x");
    EXPECT_EQ(a_->IsNull(6), 0);
    EXPECT_EQ(a_->GetBoolVal(6), 0);
    EXPECT_EQ(a_->GetIntVal64(7), Ticks(2001, 2, 3));
    // The "Big" setters keep the milliseconds, microseconds and nanoseconds of the record.
    EXPECT_EQ(a_->GetIntVal64(8), Ticks(1971, 1, 1, 4, 5, 6, 7, 8, 900));
    EXPECT_EQ(a_->GetIntVal64(9), Ticks(2001, 2, 3, 4, 5, 6, 7, 8, 900));
    EXPECT_EQ(a_->IsNull(10), 1);   // no GUID given
    EXPECT_EQ(a_->GetIntVal(11), 2);
}

TEST_F(RecordChanges, MissingAndEmptyValuesAreNullAndALaterSlotWins) {
    const struct tm bad = Tm(2006, 14, 1, 0, 0, 0);   // month 14: stored unchecked, as invalid
    a_->SetCharVal(4, "");
    a_->SetCharVal(1, nullptr);   // a text into an INT column would mismatch; this one is replaced
    a_->SetIntVal(1, 3);
    // The by-name slot for n comes after the two by-number slots. Read back, n is 4, so the later
    // slot wins.
    a_->SetIntValByName("n", 4);
    a_->SetDateTimeVal(9, &bad);
    a_->SetDateVal(7, nullptr);
    // The class check runs over every slot, the replaced ones too.
    EXPECT_EQ(a_->Insert("v"), 0);
    // The mismatch of the replaced text slot still refuses the insert.
    EXPECT_EQ(a_->GetLastErrorNumber(), 68);

    a_->SetCharVal(4, "");
    a_->SetIntVal(1, 3);
    a_->SetIntValByName("n", 4);
    a_->SetDateTimeVal(9, &bad);
    a_->SetDateVal(7, nullptr);
    // Without the text slot for column 1, the same values are accepted.
    EXPECT_EQ(a_->Insert("v"), 1);
    EXPECT_EQ(Ints(a_, "SELECT n FROM v"), std::vector<int64_t>{4});
    // The empty text stored in name reads back as NULL.
    EXPECT_EQ(Texts(a_, "SELECT name FROM v"), std::vector<std::string>{"NULL"});
    // Month 14 is stored as INVALID_TICKS rather than refused.
    EXPECT_EQ(Ints(a_, "SELECT stamp FROM v"), std::vector<int64_t>{INVALID_TICKS});
    ASSERT_EQ(a_->ExecSql("SELECT * FROM v"), 1);
    ASSERT_NE(a_->First(), 0u);
    // Every column with no value, or with a null date pointer, is NULL. Column 9 holds the invalid
    // ticks, column 11 the counter and column 1 the number 4.
    for (int32_t c : {2, 3, 4, 5, 6, 7, 8, 10, 12}) EXPECT_EQ(a_->IsNull(c), 1) << c;
}

TEST_F(RecordChanges, TwoHundredFiftySixSlotsAreInsertedAndTheNextIsRefused) {
    std::string sql = "CREATE TABLE wide (";
    // The list is "c1 INT, c2 INT, ..., c256 INT", one column per value slot.
    for (int c = 1; c <= 256; ++c) sql += (c > 1 ? ", c" : "c") + std::to_string(c) + " INT";
    ASSERT_EQ(a_->ExecSql((sql + ")").c_str()), 1);
    // 256 setter calls fill all 256 slots without an error.
    for (int c = 1; c <= 256; ++c) a_->SetIntVal(c, c * 10);
    EXPECT_EQ(a_->ErrorNumber, 0);
    // A 257th slot is refused with 35 even though column 1 is valid. The limit is the number of
    // slots, not the column number, and the count stays at 256.
    a_->SetIntVal(1, -1);
    EXPECT_EQ(a_->GetLastErrorNumber(), 35);
    EXPECT_EQ(a_->Pending.ValueSlotCount, 256);
    // The insert uses all 256 slots and then empties them.
    EXPECT_EQ(a_->Insert("wide"), 1);
    EXPECT_EQ(a_->Pending.ValueSlotCount, 0);
    // Column 1 reads 10, not -1, because the refused setter added no slot.
    EXPECT_EQ(Ints(a_, "SELECT * FROM wide", 1), std::vector<int64_t>{10});
    EXPECT_EQ(Ints(a_, "SELECT * FROM wide", 256), std::vector<int64_t>{2560});
}

TEST_F(RecordChanges, SettersRefuseColumnNumbersOutsideOneTo256) {
    // Each number outside 1 to 256, INT32_MIN included, is refused by both setters with 35, and no
    // slot is added.
    for (int32_t column : {0, -1, -300, 257, INT32_MIN}) {
        a_->SetIntVal(column, 1);
        EXPECT_EQ(a_->GetLastErrorNumber(), 35) << column;
        a_->SetCharVal(column, "x");
        EXPECT_EQ(a_->GetLastErrorNumber(), 35) << column;
        EXPECT_EQ(a_->Pending.ValueSlotCount, 0) << column;
    }
}

// set fills the value slots before the insert; a null table means Insert gets no name. error is
// the number the refused Insert must leave.
struct InsertRefusal {
    const char* what;
    void (*set)(Instance*);
    const char* table;
    int32_t error;
};

// Column 13 is past v's 12 columns and is refused at insert with 69, not by the setter. The
// duplicate-key case first inserts k = 1, then sets 1 again, and the second insert is refused with
// 10. An over-long name is refused with 38, like an unknown one.
const InsertRefusal kInsertRefusals[] = {
    {"an integer into a DOUBLE", [](Instance* in) { in->SetIntVal(3, 1); }, "v", 68},
    {"a text into a BLOB", [](Instance* in) { in->SetCharVal(5, "ab"); }, "v", 68},
    {"a double into an INT", [](Instance* in) { in->SetDblValByName("n", 1.0); }, "v", 68},
    {"a name the table lacks", [](Instance* in) { in->SetIntValByName("nothere", 1); }, "v", 69},
    {"a null name", [](Instance* in) { in->SetIntValByName(nullptr, 1); }, "v", 69},
    {"a number past the columns", [](Instance* in) { in->SetIntVal(13, 1); }, "v", 69},
    {"the last number of all", [](Instance* in) { in->SetIntVal(256, 1); }, "v", 69},
    {"a COUNTER column", [](Instance* in) { in->SetIntVal(11, 5); }, "v", 520},
    {"a COUNTER by name", [](Instance* in) { in->SetIntValByName("SEQ", 5); }, "v", 520},
    {"a NOT NULL column left out", [](Instance* in) { in->SetIntVal(1, 1); }, "m", 41},
    {"a NOT NULL column given an empty text",
     [](Instance* in) { in->SetIntVal(1, 1); in->SetCharVal(2, ""); }, "m", 41},
    {"no table name", [](Instance* in) { in->SetIntVal(1, 1); }, nullptr, 58},
    {"an unknown table", [](Instance* in) { in->SetIntVal(1, 1); }, "nosuch", 38},
    {"a name longer than a table's", [](Instance* in) { in->SetIntVal(1, 1); },
     "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv", 38},
    {"a catalog table", [](Instance* in) { in->SetIntVal(1, 1); }, "QSYS_TABLE_INFO", 821},
    {"a duplicate unique key",
     [](Instance* in) { in->SetIntVal(1, 1); in->Insert("u"); in->SetIntVal(1, 1); }, "u", 10},
};

TEST_F(RecordChanges, InsertRefusalsChangeNothingAndEmptyTheSlots) {
    for (const InsertRefusal& refusal : kInsertRefusals) {
        SCOPED_TRACE(refusal.what);
        // v and u are emptied each round, so the duplicate-key case always starts from an empty u.
        ASSERT_EQ(a_->ExecSql("DELETE FROM v"), 1);
        ASSERT_EQ(a_->ExecSql("DELETE FROM u"), 1);
        const int32_t before = RowsIn(a_, "v");
        refusal.set(a_);
        EXPECT_EQ(a_->Insert(refusal.table), 0);
        EXPECT_EQ(a_->GetLastErrorNumber(), refusal.error);
        // Every refusal empties the slots, so nothing is carried into the next case.
        EXPECT_EQ(a_->Pending.ValueSlotCount, 0);
        EXPECT_EQ(RowsIn(a_, "v"), before);
        // Only the duplicate-key case keeps its first insert in u.
        EXPECT_EQ(RowsIn(a_, "u"), refusal.error == 10 ? 1 : 0);
        // The locks the insert took went with it.
        EXPECT_EQ(a_->Locks.LockList[0].Table, nullptr);
    }
    // Neither NOT NULL case put a row into m.
    EXPECT_EQ(RowsOfM(a_), std::vector<std::string>{});
}

TEST_F(RecordChanges, InsertWithACursorOpenIsRefused) {
    ASSERT_EQ(a_->ExecSql("SELECT * FROM v"), 1);
    // An open cursor makes Insert refuse with 807, and the slots InsertM set are emptied.
    EXPECT_EQ(InsertM(a_, 1, "a"), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 807);
    EXPECT_EQ(a_->Pending.ValueSlotCount, 0);
    ASSERT_EQ(a_->CloseCursor(), 1);
    // After the cursor is closed, InsertM has to set both values again; the insert then succeeds
    // with extra NULL.
    EXPECT_EQ(InsertM(a_, 1, "a"), 1);
    EXPECT_EQ(RowsOfM(a_), std::vector<std::string>{"1/a/NULL"});
}

TEST_F(RecordChanges, CounterResultsFollowTheTable) {
    // The first two inserts get counter values 1 and 2 from v's COUNTER column.
    EXPECT_EQ(a_->Insert("v"), 1);
    EXPECT_EQ(a_->Insert("v"), 2);
    ASSERT_EQ(a_->ExecSql("INSERT INTO v (n) VALUES (9)"), 1);
    // The SQL insert took counter 3, so the next Insert returns 4.
    EXPECT_EQ(a_->Insert("v"), 4);
    // Without a COUNTER column every insert gives 1.
    EXPECT_EQ(InsertM(a_, 1, "a"), 1);
    EXPECT_EQ(InsertM(a_, 2, "b"), 1);
}

TEST_F(RecordChanges, InsertOutsideADatabaseIsRefused) {
    // This instance is never opened.
    Instance* closed = test::NewInstance();
    // a_ is closed too, and reopened at the end so TearDown can close it.
    a_->Close();
    // Insert, Update and Delete are each refused with 20 when the instance is not open, and the
    // insert's slots are emptied.
    EXPECT_EQ(InsertM(closed, 1, "a"), 0);
    EXPECT_EQ(closed->GetLastErrorNumber(), 20);
    EXPECT_EQ(closed->Pending.ValueSlotCount, 0);
    EXPECT_EQ(closed->Update(), 0);
    EXPECT_EQ(closed->GetLastErrorNumber(), 20);
    EXPECT_EQ(closed->Delete(), 0);
    EXPECT_EQ(closed->GetLastErrorNumber(), 20);
    test::DeleteInstance(closed);
    ASSERT_EQ(a_->Open(), 1);
}

// --- Locks, shared tables and transactions -----------------------------------------------

TEST_F(RecordChanges, SharedTablesTakeTheWriteLockForTheCallOnly) {
    a_->SetIntVal(1, 5);
    a_->SetCharValByName("Y", "five");
    EXPECT_EQ(a_->Insert("s"), 1);
    // Outside a transaction, the shared table's write lock is released when the call returns.
    EXPECT_EQ(a_->Locks.LockList[0].Table, nullptr);
    EXPECT_EQ(Texts(b_, "SELECT y FROM s"), std::vector<std::string>{"five"});

    // A reader elsewhere keeps the insert out until the retries run out.
    ASSERT_EQ(b_->ExecSql("SELECT * FROM s"), 1);
    a_->SetIntVal(1, 6);
    // With a timeout of 2, the insert's retries run out and it is refused with 94.
    EXPECT_EQ(a_->Insert("s"), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 94);
    ASSERT_EQ(b_->CloseCursor(), 1);
    // The descriptor shows no writer and no reader, so the refused insert left no lock behind once
    // b_ closed its cursor.
    TableDescriptor* s = FindTableByName("S", 0);
    EXPECT_EQ(s->WriterOwner, 0u);
    EXPECT_EQ(s->ReaderCount, 0u);
    // The refusal emptied the slots, so the value is set again.
    a_->SetIntVal(1, 6);
    EXPECT_EQ(a_->Insert("s"), 1);
    EXPECT_EQ(Ints(b_, "SELECT x FROM s"), (std::vector<int64_t>{5, 6}));
}

TEST_F(RecordChanges, ATransactionKeepsTheLockUntilItEnds) {
    ASSERT_EQ(a_->BeginTransaction(), 1);
    EXPECT_EQ(InsertM(a_, 1, "kept"), 1);
    EXPECT_EQ(InsertM(a_, 2, "also"), 1);
    // Both inserts into m share one lock entry held for write, so the second list entry stays
    // empty.
    EXPECT_EQ(a_->Locks.LockList[0].Mode, LOCKED_FOR_WRITE);
    EXPECT_EQ(a_->Locks.LockList[1].Table, nullptr);
    // While a_'s transaction holds the write lock on m, b_'s read is refused with 93.
    EXPECT_EQ(Ints(b_, "SELECT id FROM m"), std::vector<int64_t>{-93});
    // b_'s insert is refused with 93 too, and its slots are emptied.
    EXPECT_EQ(InsertM(b_, 5, "refused"), 0);
    EXPECT_EQ(b_->GetLastErrorNumber(), 93);
    EXPECT_EQ(b_->Pending.ValueSlotCount, 0);
    ASSERT_EQ(a_->Commit(), 1);
    EXPECT_EQ(RowsOfM(b_), (std::vector<std::string>{"1/kept/NULL", "2/also/NULL"}));

    ASSERT_EQ(a_->BeginTransaction(), 1);
    a_->SetIntVal(1, 9);
    EXPECT_EQ(a_->Insert("s"), 1);
    EXPECT_EQ(InsertM(a_, 3, "gone"), 1);
    // The rollback takes back the insert into the shared table s as well as the one into m.
    ASSERT_EQ(a_->Rollback(), 1);
    EXPECT_EQ(Ints(b_, "SELECT x FROM s"), std::vector<int64_t>{});
    EXPECT_EQ(RowsOfM(b_).size(), 2u);
    // No writer is left on s after the rollback.
    EXPECT_EQ(FindTableByName("S", 0)->WriterOwner, 0u);
}

// The instance keeps the table it inserted into last, found again by the exact (upper-case)
// name of its descriptor: the calls here use that name.
TEST_F(RecordChanges, TheInsertTableIsLookedUpAgainAfterADropOrRename) {
    EXPECT_EQ(InsertM(a_, 1, "a", "M"), 1);
    // Another instance drops and makes the table anew, with other columns.
    ASSERT_EQ(b_->ExecSql("DROP TABLE m"), 1);
    EXPECT_EQ(InsertM(a_, 2, "b", "M"), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 38);
    // The new m has its columns swapped. Slots set by number follow the new layout: note is column
    // 1 and id is column 2.
    ASSERT_EQ(b_->ExecSql("CREATE TABLE m (note TEXT, id INT)"), 1);
    a_->SetCharVal(1, "c");
    a_->SetIntVal(2, 3);
    EXPECT_EQ(a_->Insert("M"), 1);
    EXPECT_EQ(Texts(b_, "SELECT note FROM m"), std::vector<std::string>{"c"});

    // A rename takes the name away from the table the instance used last.
    ASSERT_EQ(b_->ExecSql("RENAME TABLE 'm' TO 'r'"), 1);
    a_->SetIntVal(2, 4);
    EXPECT_EQ(a_->Insert("M"), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 38);
    a_->SetIntVal(2, 4);
    EXPECT_EQ(a_->Insert("R"), 1);
    EXPECT_EQ(Ints(b_, "SELECT id FROM r"), (std::vector<int64_t>{3, 4}));
}

TEST_F(RecordChanges, ASharedTableDroppedByAnotherProcessIsNotUsed) {
    a_->SetIntVal(1, 1);
    EXPECT_EQ(a_->Insert("S"), 1);
    // A child process drops the shared s. a_'s next insert is refused with 38 and does not use the
    // dropped table.
    EXPECT_EQ(test::RunChild({"rc-exec", suffix_, "DROP TABLE s"}), 0);
    a_->SetIntVal(1, 2);
    EXPECT_EQ(a_->Insert("S"), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 38);
    // The child makes s anew with x as column 2, so a_ sets column 2 for x.
    EXPECT_EQ(test::RunChild({"rc-exec", suffix_, "CREATE TABLE SHARED s (y TEXT, x INT)"}), 0);
    a_->SetIntVal(2, 3);
    EXPECT_EQ(a_->Insert("S"), 1);
    EXPECT_EQ(Ints(a_, "SELECT x FROM s"), std::vector<int64_t>{3});
}

TEST_F(RecordChanges, AnInsertThatWaitsThroughADropLooksItsTableUpAgain) {
    // w exists only to be dropped while b_'s insert is waiting.
    ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED w (z INT)"), 1);
    // a_'s FOR UPDATE cursor on s makes b_'s insert into s wait.
    ASSERT_EQ(a_->ExecSql("SELECT * FROM s FOR UPDATE"), 1);
    int32_t result = -1;
    std::thread waiter([&] {
        // The long timeout keeps b_ waiting through both sleeps.
        b_->SetQueryTimeOut(20000);
        b_->SetIntVal(1, 7);
        result = b_->Insert("s");
    });
    // 200 ms gives b_'s insert time to start waiting before the drop.
    test::SleepMilliseconds(200);
    // A table changes while the insert waits. When the insert wakes, it looks s up again, still
    // finds it and inserts.
    ASSERT_EQ(a_->ExecSql("DROP TABLE w"), 1);
    test::SleepMilliseconds(50);
    // Closing the cursor frees s, so b_'s insert goes ahead with x = 7.
    ASSERT_EQ(a_->CloseCursor(), 1);
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Ints(a_, "SELECT x FROM s"), std::vector<int64_t>{7});
}

// --- Update ------------------------------------------------------------------------------

TEST_F(RecordChanges, UpdateWritesTheCurrentRowOfAnUpdateCursor) {
    for (int32_t id : {1, 2, 3}) ASSERT_EQ(InsertM(a_, id, "old"), 1);
    // The cursor holds rows 2 and 3, and First puts it on row 2.
    ASSERT_EQ(a_->ExecSql("SELECT * FROM m WHERE id >= 2 FOR UPDATE"), 1);
    ASSERT_NE(a_->First(), 0u);
    // A longer text rebuilds the row elsewhere; the cursor follows it.
    a_->SetCharValByName("NOTE", "much longer");
    a_->SetIntVal(3, 30);
    // Update writes row 2 and empties the slots. The cursor then reads the new values.
    EXPECT_EQ(a_->Update(), 1);
    EXPECT_EQ(a_->Pending.ValueSlotCount, 0);
    EXPECT_STREQ(a_->GetCharVal(2, nullptr), "much longer");
    EXPECT_EQ(a_->GetIntVal(3), 30);
    // The cursor moves on to row 3.
    ASSERT_NE(a_->Next(), 0u);
    // An empty text leaves its column as it was.
    a_->SetCharVal(2, "");
    a_->SetIntValByName("extra", 31);
    EXPECT_EQ(a_->Update(), 1);
    EXPECT_STREQ(a_->GetCharVal(2, nullptr), "old");
    ASSERT_EQ(a_->CloseCursor(), 1);
    // Row 2 now comes after row 3 in b_'s read, because the update rebuilt it elsewhere in the
    // table.
    EXPECT_EQ(RowsOfM(b_), (std::vector<std::string>{"1/old/NULL", "3/old/31", "2/much longer/30"}));
}

TEST_F(RecordChanges, UpdateInATransactionIsUndoneByRollback) {
    ASSERT_EQ(InsertM(a_, 1, "old"), 1);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(a_->ExecSql("SELECT * FROM m FOR UPDATE"), 1);
    ASSERT_NE(a_->First(), 0u);
    a_->SetCharVal(2, "new");
    a_->SetIntVal(3, 5);
    EXPECT_EQ(a_->Update(), 1);
    // Within the transaction a_ already reads its own update.
    EXPECT_EQ(RowsOfM(a_), std::vector<std::string>{"1/new/5"});
    ASSERT_EQ(a_->Rollback(), 1);
    // The rollback restores the old note and the NULL extra.
    EXPECT_EQ(RowsOfM(a_), std::vector<std::string>{"1/old/NULL"});
}

struct CursorRefusal {
    const char* what;
    // deleteError 0 means Delete is not tried, because on such a cursor it would succeed and
    // remove the row.
    const char* sql;   // the cursor; null for none
    void (*set)(Instance*);
    int32_t updateError;
    int32_t deleteError;
};

// A cursor past its end is refused with 32 by both calls. A computed cursor gives 40 for Update
// and 57 for Delete. The catalog table gives 821 for both. The rest are refused by Update alone,
// for the slot given.
const CursorRefusal kCursorRefusals[] = {
    {"no cursor", nullptr, [](Instance* in) { in->SetIntVal(1, 1); }, 806, 806},
    {"a cursor without FOR UPDATE", "SELECT * FROM m", [](Instance* in) { in->SetIntVal(1, 1); }, 806, 806},
    {"a GRAB cursor", "GRAB * FROM m", [](Instance* in) { in->SetIntVal(1, 1); }, 806, 806},
    {"an update cursor past its end", "SELECT * FROM m WHERE id > 5 FOR UPDATE",
     [](Instance* in) { in->SetIntVal(1, 1); }, 32, 32},
    {"a computed update cursor", "SELECT id + 1 FROM m FOR UPDATE",
     [](Instance* in) { in->SetIntVal(1, 1); }, 40, 57},
    {"a name the table lacks", "SELECT * FROM m FOR UPDATE",
     [](Instance* in) { in->SetIntValByName("nothere", 1); }, 39, 0},
    {"a number past the columns", "SELECT * FROM m FOR UPDATE",
     [](Instance* in) { in->SetIntVal(4, 1); }, 39, 0},
    {"a type mismatch", "SELECT * FROM m FOR UPDATE",
     [](Instance* in) { in->SetDblVal(1, 1.5); }, 67, 0},
    {"a COUNTER column", "SELECT * FROM v FOR UPDATE",
     [](Instance* in) { in->SetIntValByName("seq", 1); }, 536, 0},
    {"a duplicate unique key", "SELECT * FROM u WHERE k = 1 FOR UPDATE",
     [](Instance* in) { in->SetIntVal(1, 2); }, 10, 0},
    {"a catalog table", "SELECT * FROM QSYS_TABLE_INFO FOR UPDATE",
     [](Instance* in) { in->SetCharValByName("TNAME", "X"); }, 821, 821},
};

TEST_F(RecordChanges, UpdateAndDeleteRefuseWhatNoUpdateCursorRowIs) {
    for (const CursorRefusal& refusal : kCursorRefusals) {
        SCOPED_TRACE(refusal.what);
        // m, v and u are emptied each round, so every case starts from the same rows.
        ASSERT_EQ(a_->ExecSql("DELETE FROM m"), 1);
        ASSERT_EQ(a_->ExecSql("DELETE FROM v"), 1);
        ASSERT_EQ(a_->ExecSql("DELETE FROM u"), 1);
        ASSERT_EQ(InsertM(a_, 1, "a"), 1);
        // v gets one row with every column but the counter NULL, for the COUNTER case's cursor.
        ASSERT_NE(a_->Insert("v"), 0);
        for (int32_t k : {1, 2}) {
            a_->SetIntVal(1, k);
            ASSERT_EQ(a_->Insert("u"), 1);
        }
        if (refusal.sql != nullptr) {
            ASSERT_EQ(a_->ExecSql(refusal.sql), 1);
            // First's result is not checked, because the past-end cursor has no row to move to.
            a_->First();
        }
        refusal.set(a_);
        EXPECT_EQ(a_->Update(), 0);
        EXPECT_EQ(a_->GetLastErrorNumber(), refusal.updateError);
        // A refused Update empties the slots.
        EXPECT_EQ(a_->Pending.ValueSlotCount, 0);
        if (refusal.deleteError != 0) {
            EXPECT_EQ(a_->Delete(), 0);
            EXPECT_EQ(a_->GetLastErrorNumber(), refusal.deleteError);
        }
        a_->CloseCursor();
        // The row check is skipped only for the GRAB case.
        if (refusal.sql == nullptr || std::strncmp(refusal.sql, "GRAB", 4) != 0) {
            EXPECT_EQ(RowsOfM(a_), std::vector<std::string>{"1/a/NULL"});
            EXPECT_EQ(Ints(a_, "SELECT k FROM u"), (std::vector<int64_t>{1, 2}));
            EXPECT_EQ(Texts(a_, "SELECT TNAME FROM QSYS_TABLE_INFO").size(), 4u);
        }
    }
}

TEST_F(RecordChanges, ALaterQueryOfTheTransactionIsNoUpdateCursor) {
    ASSERT_EQ(InsertM(a_, 1, "a"), 1);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(a_->ExecSql("INSERT INTO m (id, note) VALUES (2, 'b')"), 1);
    ASSERT_EQ(a_->ExecSql("SELECT * FROM m"), 1);
    ASSERT_NE(a_->First(), 0u);
    a_->SetIntVal(1, 9);
    // The INSERT gave the transaction a lock on m, but the later plain SELECT is still no update
    // cursor, so both calls are refused with 806.
    EXPECT_EQ(a_->Update(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 806);
    EXPECT_EQ(a_->Delete(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 806);
    ASSERT_EQ(a_->Commit(), 1);
    EXPECT_EQ(RowsOfM(a_), (std::vector<std::string>{"1/a/NULL", "2/b/NULL"}));
}

// --- Delete ------------------------------------------------------------------------------

TEST_F(RecordChanges, DeleteMakesThePreviousRowCurrent) {
    for (int32_t id : {1, 2, 3, 4}) ASSERT_EQ(InsertM(a_, id, "r"), 1);
    a_->SetIntVal(3, 77);   // Delete leaves the slots alone
    ASSERT_EQ(a_->ExecSql("SELECT * FROM m FOR UPDATE"), 1);
    ASSERT_NE(a_->First(), 0u);
    // Row 1 is deleted. The cursor now has three rows, and Next moves to row 2.
    EXPECT_EQ(a_->Delete(), 1);
    EXPECT_EQ(a_->RowCount(), 3);
    ASSERT_NE(a_->Next(), 0u);
    EXPECT_EQ(a_->GetIntVal(1), 2);   // the former second row
    ASSERT_NE(a_->Next(), 0u);
    EXPECT_EQ(a_->Delete(), 1);       // row 3: row 2 is current again
    EXPECT_EQ(a_->GetIntVal(1), 2);
    ASSERT_NE(a_->Next(), 0u);
    EXPECT_EQ(a_->GetIntVal(1), 4);
    // Previous from row 4 lands on row 2, because row 3 is gone.
    ASSERT_NE(a_->Previous(), 0u);
    EXPECT_EQ(a_->GetIntVal(1), 2);
    // The slot set before the cursor was opened is still there, because Delete leaves the slots
    // alone.
    EXPECT_EQ(a_->Pending.ValueSlotCount, 1);
    ASSERT_EQ(a_->CloseCursor(), 1);
    EXPECT_EQ(RowsOfM(b_), (std::vector<std::string>{"2/r/NULL", "4/r/NULL"}));
}

TEST_F(RecordChanges, TheNullRowOfATableIsNeverChanged) {
    // An outer join puts a table's null row in a tuple for a missing partner: made by hand
    // here, as no update cursor holds two tables.
    ASSERT_EQ(InsertM(a_, 1, "a"), 1);
    // The hand-made result set has one table slot for m, one INT column named id, and one tuple
    // whose only row is m's null row.
    TableDescriptor* m = FindTableByName("M", 0);
    RowSet* set = NewRowSet();
    set->SlotCount = 1;
    set->SlotTables[0] = m;
    set->ColumnCount = 1;
    std::strcpy(set->ColumnNames[0], "id");
    set->ColumnTypes[0] = TK_INT;
    RowNode* node = AllocRowNode(set, 1, TuplePayloadBytes(1));
    TupleRows(node)[0] = NullRowOf(m);
    ListAppend(&set->Nodes, node);
    // The set becomes the instance's cursor. WriteMode 1 lets Update and Delete treat it as an
    // update cursor.
    a_->Results.Set = set;
    a_->Locks.WriteMode = 1;
    ASSERT_NE(a_->First(), 0u);
    a_->SetIntVal(1, 5);
    EXPECT_EQ(a_->Update(), 0);
    // Both calls are refused with 32 on the null row, and the cursor keeps its one tuple.
    EXPECT_EQ(a_->GetLastErrorNumber(), 32);
    EXPECT_EQ(a_->Delete(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 32);
    EXPECT_EQ(a_->RowCount(), 1);
    EXPECT_EQ(a_->CloseCursor(), 1);
    // The real row of m is unchanged.
    EXPECT_EQ(RowsOfM(a_), std::vector<std::string>{"1/a/NULL"});
}

TEST_F(RecordChanges, DeleteInATransactionIsUndoneByRollback) {
    ASSERT_EQ(InsertM(a_, 1, "a"), 1);
    ASSERT_EQ(InsertM(a_, 2, "b"), 1);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(a_->ExecSql("SELECT * FROM m FOR UPDATE"), 1);
    // The cursor starts on the last row, id 2. Deleting it makes row 1 current.
    ASSERT_NE(a_->Last(), 0u);
    EXPECT_EQ(a_->Delete(), 1);
    EXPECT_EQ(a_->GetIntVal(1), 1);
    EXPECT_EQ(a_->Delete(), 1);
    EXPECT_EQ(a_->RowCount(), 0);
    // With no rows left, a third Delete is refused with 32.
    EXPECT_EQ(a_->Delete(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 32);
    ASSERT_EQ(a_->Rollback(), 1);
    // The rollback brings back both deleted rows.
    EXPECT_EQ(Ints(a_, "SELECT id FROM m ORDER BY id"), (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace qarn
