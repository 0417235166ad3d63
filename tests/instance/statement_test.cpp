// Statements from text to cursor through the statement and cursor functions: catalog queries,
// every getter over every storage class with NULLs, the locks a cursor holds against other
// instances and processes and when they are given back, and a catalog cursor that outlives
// the rows another instance drops.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/shared_region_header.h"
#include "storage/shared_store.h"
#include "util/date_ticks.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

// A child that opens the database and tries to drop a shared table: the exit code is the
// drop's error number (0 when it was dropped).
// A child that keeps the region mapped ("st-keep") until the parent's signal.
int ChildRole(const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[0] != "st-drop" && args[0] != "st-keep")) return test::kNotThisRole;
    platform::SetObjectNameSuffix(args[1].c_str());
    Instance* in = test::NewInstance();
    if (in->Open() != 1) return 100;
    int result = 0;
    if (args[0] == "st-drop") result = in->ExecSql("DROP TABLE s") ? 0 : in->ErrorNumber;
    else std::getchar();
    in->Close();
    test::DeleteInstance(in);
    return result;
}

const bool kRanAsChild = test::RunChildRoleIfAsked(ChildRole);

class Statements : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        suffix_ = ".st" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = test::NewInstance();
        b_ = test::NewInstance();
        ASSERT_EQ(a_->Open(), 1);
        a_->SetQueryTimeOut(2);
        b_->SetQueryTimeOut(2);
        ASSERT_EQ(a_->ExecSql("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10), price DOUBLE, "
                              "flag BOOL, data BLOB, day DATE, g GUID, seq COUNTER, k INT KEY)"),
                  1);
        ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED s (x INT, y TEXT)"), 1);
        t_ = FindTableByName("T", 0);
        s_ = FindTableByName("S", 0);
        ASSERT_NE(t_, nullptr);
        ASSERT_NE(s_, nullptr);
    }
    void TearDown() override {
        a_->Close();
        test::DeleteInstance(a_);
        test::DeleteInstance(b_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // Rows enter through the store until INSERT runs: id, then name/price/flag or NULLs.
    void Insert(TableDescriptor* table, std::vector<ColumnValue> values) {
        values.resize(kMaxColumns, ColumnValue{nullptr, 0, 0});
        int error = 0;
        ASSERT_NE(InsertRow(table, a_->TransactionActive != 0, values.data(), &error), nullptr) << error;
    }
    void InsertT(int64_t id, const char* name, double price, bool flag, int64_t k) {
        ids_.push_back(id);
        prices_.push_back(price);
        ks_.push_back(k);
        DateRecord d = {2006, 3, 24, 10, 30, 0, 0, 0, 0, 0, 0};
        days_.push_back(DateTimeToTicks(&d));
        std::vector<ColumnValue> v = {{&ids_.back(), 8, 0}};
        if (name != nullptr) {
            v.push_back({name, static_cast<uint32_t>(std::strlen(name)), 0});
            v.push_back({&prices_.back(), 8, 0});
            v.push_back({flag ? &ids_.back() : nullptr, 1, 0});
            v.push_back({"\x7f\x00", 2, 0});
            v.push_back({&days_.back(), 8, 0});
            v.push_back({"{00000000-0000-0000-0000-0000000000AB}", 38, 0});
            v.push_back({nullptr, 0, 0});
            v.push_back({&ks_.back(), 8, 0});
        }
        Insert(t_, v);
    }
    // The values of one column over the cursor's rows, read by name as text or as numbers.
    std::vector<std::string> Column(Instance* in, const char* name) {
        std::vector<std::string> out;
        for (QARN_ROW r = in->First(); r != 0; r = in->Next()) {
            int32_t type = in->GetSqlColumnTypeByName(name);
            if (in->IsNullByName(name)) out.push_back("NULL");
            else if (type == 5) out.push_back(in->GetCharValByName(name, nullptr));
            else if (type == 4) out.push_back(std::to_string(in->GetDblValByName(name)));
            else out.push_back(std::to_string(in->GetIntVal64ByName(name)));
        }
        return out;
    }

    std::string suffix_;
    Instance* a_ = nullptr;
    Instance* b_ = nullptr;
    TableDescriptor* t_ = nullptr;
    TableDescriptor* s_ = nullptr;
    std::vector<int64_t> ids_, ks_, days_;
    std::vector<double> prices_;
};

TEST_F(Statements, TheCatalogIsQueriedLikeAnyTable) {
    ASSERT_EQ(a_->ExecSql("SELECT * FROM QSYS_TABLE_INFO"), 1);
    EXPECT_EQ(Column(a_, "TNAME"), (std::vector<std::string>{"T", "S"}));
    EXPECT_EQ(Column(a_, "CCOUNT"), (std::vector<std::string>{"9", "2"}));
    EXPECT_EQ(Column(a_, "TSHARED"), (std::vector<std::string>{"0", "1"}));
    ASSERT_EQ(a_->ExecSql("SELECT CNAME, CTYPE FROM QSYS_COLUMN_INFO WHERE CSIZE = 10"), 1);
    EXPECT_EQ(a_->GetColumnCount(), 2);
    EXPECT_EQ(Column(a_, "CNAME"), std::vector<std::string>{"name"});
    ASSERT_EQ(a_->ExecSql("SELECT CNAME FROM QSYS_COLUMN_INFO WHERE CTYPE = 3 AND CINDEX = 2"), 1);
    EXPECT_EQ(Column(a_, "CNAME"), std::vector<std::string>{"k"});
    EXPECT_EQ(a_->Exist("SELECT * FROM QSYS_COLUMN_INFO WHERE CSHARED = TRUE"), 2);
    EXPECT_EQ(a_->Cursor, nullptr);
}

TEST_F(Statements, GettersReadEveryStorageClassAndItsNulls) {
    InsertT(1, "one", -2.5, true, 7);
    InsertT(2, nullptr, 0, false, 0);
    InsertT(3, "three", 4.25, false, 7);
    ASSERT_EQ(a_->ExecSql("SELECT * FROM t WHERE id <> 3"), 1);
    ASSERT_EQ(a_->RowCount(), 2);
    ASSERT_NE(a_->First(), 0u);
    uint32_t length = 0;
    EXPECT_EQ(a_->GetIntValByName("id"), 1);
    EXPECT_STREQ(a_->GetCharValByName("name", &length), "one");
    EXPECT_EQ(length, 3u);
    EXPECT_DOUBLE_EQ(a_->GetDblValByName("price"), -2.5);
    EXPECT_EQ(a_->GetBoolValByName("flag"), 1);
    EXPECT_NE(a_->GetBlobValByName("data", &length), nullptr);
    EXPECT_EQ(length, 2u);
    QARN_DateRecord when;
    a_->GetDateTimeValByNameBig("day", &when);
    EXPECT_EQ(when.Year, 2006);
    EXPECT_EQ(when.Hour, 10);
    EXPECT_EQ(when.Minute, 30);
    QARN_GUID guid;
    a_->GetGUIDValByName("g", &guid);
    EXPECT_EQ(guid.Data4[7], 0xAB);
    EXPECT_EQ(a_->GetIntValByName("seq"), 1);
    EXPECT_EQ(a_->GetSqlColumnTypeByName("seq"), 3);

    ASSERT_NE(a_->Next(), 0u);
    EXPECT_EQ(a_->GetIntValByName("id"), 2);
    for (const char* c : {"name", "price", "flag", "data", "day", "g", "k"}) {
        EXPECT_EQ(a_->IsNullByName(c), 1) << c;
    }
    EXPECT_STREQ(a_->GetCharValByName("name", &length), "");
    EXPECT_EQ(a_->GetIntValByName("price"), 0);
    EXPECT_EQ(a_->GetBoolValByName("flag"), 0);
    EXPECT_EQ(a_->GetBlobValByName("data", &length), nullptr);
    EXPECT_EQ(a_->Next(), 0u);

    // By the non-unique index and by the double column.
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t WHERE k = 7"), 1);
    EXPECT_EQ(Column(a_, "id"), (std::vector<std::string>{"1", "3"}));
    ASSERT_EQ(a_->ExecSql("SELECT id, name FROM t WHERE price > 0"), 1);
    EXPECT_EQ(Column(a_, "name"), std::vector<std::string>{"three"});
    // A query with no rows leaves a cursor that has none.
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t WHERE name = 'zz'"), 1);
    EXPECT_EQ(a_->RowCount(), 0);
    EXPECT_EQ(a_->First(), 0u);
}

// A statement takes the row set of the cursor it closes for its own result. Results stay
// right through that, and a statement that closes the cursor but runs nothing (its build or
// its values fail) leaves no set held: the memory in use is what it is with no cursor.
TEST_F(Statements, AClosedCursorsSetServesTheNextRunOrGoes) {
    InsertT(1, "one", -2.5, true, 7);
    InsertT(2, "two", 1.5, false, 7);
    InsertT(3, "three", 4.25, false, 8);
    auto inUse = [] {
        uint32_t peak = 0, held = 0, used = 0;
        GetLocalStoreUsage(&peak, &held, &used);
        return used;
    };
    // The working objects are made and a prepared statement is kept before the measure.
    ASSERT_EQ(a_->Prepare("SELECT name FROM t WHERE id = ?"), 1);
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t WHERE k = 7"), 1);
    a_->CloseCursor();
    const uint32_t noCursor = inUse();

    // Over a cursor of two rows, and over one of no rows and no columns.
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t WHERE k = 7"), 1);
    ASSERT_EQ(a_->ExecSql("SELECT name, price FROM t WHERE id = 3"), 1);
    EXPECT_EQ(Column(a_, "name"), std::vector<std::string>{"three"});
    EXPECT_EQ(Column(a_, "price"), std::vector<std::string>{std::to_string(4.25)});
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t WHERE id = 9"), 1);
    EXPECT_EQ(a_->RowCount(), 0);
    ASSERT_EQ(a_->ExecSql("SELECT id, k FROM t WHERE k = 7"), 1);
    EXPECT_EQ(Column(a_, "id"), (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(a_->ExecPrepared("2"), 1);
    EXPECT_EQ(Column(a_, "name"), std::vector<std::string>{"two"});
    a_->CloseCursor();
    EXPECT_EQ(inUse(), noCursor);

    // A build that fails after the cursor closed: a text compared with a number.
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t WHERE k = 7"), 1);
    EXPECT_EQ(a_->ExecSql("SELECT id FROM t WHERE name = 5"), 0);
    EXPECT_NE(a_->ErrorNumber, 0);
    EXPECT_EQ(a_->Cursor, nullptr);
    EXPECT_EQ(inUse(), noCursor);
    // A prepared run whose value cannot be bound runs nothing either.
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t WHERE k = 7"), 1);
    EXPECT_EQ(a_->ExecPrepared("'x'"), 0);
    a_->CloseCursor();
    EXPECT_EQ(inUse(), noCursor);
}

TEST_F(Statements, ACursorHoldsItsLocksUntilItCloses) {
    // A reader's cursor keeps a writer out, until it closes.
    ASSERT_EQ(a_->ExecSql("SELECT x FROM s"), 1);
    EXPECT_EQ(s_->ReaderCount, 1u);
    EXPECT_EQ(b_->ExecSql("SELECT x FROM s FOR UPDATE"), 0);
    EXPECT_EQ(b_->GetLastErrorNumber(), 94);
    EXPECT_EQ(s_->WriterOwner, 0u);
    EXPECT_EQ(a_->CloseCursor(), 1);
    EXPECT_EQ(s_->ReaderCount, 0u);
    ASSERT_EQ(b_->ExecSql("SELECT x FROM s FOR UPDATE"), 1);
    EXPECT_NE(s_->WriterOwner, 0u);
    // A writer keeps the readers out; its next statement closes the cursor and lets go.
    EXPECT_EQ(a_->ExecSql("SELECT x FROM s"), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 93);
    ASSERT_EQ(b_->ExecSql("SELECT id FROM t"), 1);
    EXPECT_EQ(s_->WriterOwner, 0u);
    EXPECT_EQ(t_->ReaderCount, 1u);
    // A statement that fails when it runs gives its locks back.
    EXPECT_EQ(b_->ExecSql("SELECT t.id FROM t JOIN s ON s.x > s.x"), 0);
    EXPECT_EQ(t_->ReaderCount, 0u);
    EXPECT_EQ(s_->ReaderCount, 0u);
    // A self-join takes and gives back one lock on its table.
    ASSERT_EQ(b_->ExecSql("SELECT p.id FROM t p, t q"), 1);
    EXPECT_EQ(t_->ReaderCount, 1u);
    ASSERT_EQ(b_->CloseCursor(), 1);
    EXPECT_EQ(t_->ReaderCount, 0u);
    // A statement done while parsing leaves the cursor open.
    ASSERT_EQ(b_->ExecSql("SELECT id FROM t"), 1);
    ASSERT_EQ(b_->ExecSql("CREATE TABLE u (z INT)"), 1);
    EXPECT_NE(b_->Cursor, nullptr);
    EXPECT_EQ(t_->ReaderCount, 1u);
}

TEST_F(Statements, DestroyAndCloseEndEveryInstancesCursor) {
    ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED w (z INT)"), 1);
    Instance* c = test::NewInstance();
    ASSERT_EQ(c->ExecSql("SELECT x FROM s"), 1);
    EXPECT_EQ(s_->ReaderCount, 1u);
    test::DeleteInstance(c);
    EXPECT_EQ(s_->ReaderCount, 0u);

    // Another process keeps the region, and its shared tables' locks, across the close.
    test::ChildProcess keeper;
    ASSERT_TRUE(keeper.Start({"st-keep", suffix_}));
    ASSERT_TRUE(test::WaitForAttachCount(2));
    ASSERT_EQ(a_->ExecSql("SELECT x FROM s"), 1);
    ASSERT_EQ(b_->ExecSql("SELECT z FROM w FOR UPDATE"), 1);
    a_->Close();
    ASSERT_EQ(a_->Open(), 1);
    // b's cursor belonged to the closed opening: it reads as none.
    EXPECT_EQ(b_->First(), 0u);
    EXPECT_EQ(b_->GetColumnCount(), -1);
    for (const char* name : {"S", "W"}) {
        TableDescriptor* table = FindTableByName(name, 0);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_EQ(table->ReaderCount, 0u) << name;
        EXPECT_EQ(table->WriterOwner, 0u) << name;
    }
    keeper.Signal();
    EXPECT_EQ(keeper.Wait(), 0);
}

TEST_F(Statements, ACatalogCursorKeepsTheRowsAnotherInstanceDrops) {
    ASSERT_EQ(a_->ExecSql("SELECT CNAME FROM QSYS_COLUMN_INFO"), 1);
    std::vector<std::string> before = Column(a_, "CNAME");
    ASSERT_EQ(before.size(), 11u);
    ASSERT_EQ(b_->ExecSql("DROP TABLE t"), 1);
    // New rows would take the memory of freed ones.
    ASSERT_EQ(b_->ExecSql("CREATE TABLE v (aaaaaaaa INT, bbbbbbbb INT, cccccccc INT)"), 1);
    EXPECT_EQ(Column(a_, "CNAME"), before);
    TableDescriptor* columns = FindTableByName(kColumnInfoName, 0);
    EXPECT_EQ(columns->PendingDelete.Count, 9u);
    ASSERT_EQ(a_->CloseCursor(), 1);
    EXPECT_EQ(columns->PendingDelete.Count, 0u);
    ASSERT_EQ(a_->ExecSql("SELECT CNAME FROM QSYS_COLUMN_INFO"), 1);
    EXPECT_EQ(Column(a_, "CNAME"), (std::vector<std::string>{"x", "y", "aaaaaaaa", "bbbbbbbb", "cccccccc"}));
}

TEST_F(Statements, ACursorInOneProcessKeepsADropInAnotherOut) {
    ASSERT_EQ(a_->ExecSql("SELECT x FROM s"), 1);
    EXPECT_EQ(test::RunChild({"st-drop", suffix_}), 95);
    ASSERT_EQ(a_->CloseCursor(), 1);
    EXPECT_EQ(test::RunChild({"st-drop", suffix_}), 0);
    EXPECT_EQ(FindTableByName("S", 0), nullptr);
}

TEST_F(Statements, ATableDroppedWhileAStatementWaitsSendsItBackToItsParse) {
    ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED w (z INT)"), 1);
    ASSERT_EQ(a_->ExecSql("SELECT x FROM s FOR UPDATE"), 1);
    int32_t result = -1, error = -1;
    std::thread waiter([&] {
        b_->SetQueryTimeOut(20000);
        result = b_->ExecSql("SELECT s.x FROM s, w");
        error = b_->GetLastErrorNumber();
    });
    // The waiter holds nothing of w, which another statement may drop meanwhile.
    test::SleepMilliseconds(200);
    ASSERT_EQ(a_->ExecSql("DROP TABLE w"), 1);
    ASSERT_EQ(a_->CloseCursor(), 1);
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, 127);
    EXPECT_EQ(s_->ReaderCount, 0u);
    EXPECT_EQ(s_->WriterOwner, 0u);
}

}  // namespace
}  // namespace qarn
