// Transactions over local and shared tables: commit publishes and rollback undoes the pending
// lists of the tables the instance writes, each instance gives back only its own locks, a
// table's locks cleared by name take its writer's pending rows with them, and destroying or
// closing ends every open transaction; a writer process that dies leaves nothing for the next.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/database.h"
#include "instance/instance_fixture.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

// As a writing statement leaves things: the table locked for writing and listed, then a row
// (key, text) inserted with the instance's transaction state; outside a transaction the lock
// is given back at once. 1, or 0 with the instance's error.
int Write(Instance* in, TableDescriptor* table, int64_t key) {
    WaitForDatabase();
    TableDescriptor* tables[2] = {table, nullptr};
    int ok = LockStatementTables(in, tables, true);
    if (ok) {
        if (in->TransactionActive) NoteTransactionWrites(in, tables);
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        values[0] = {&key, 8, 0};
        values[1] = {"row", 3, 0};
        int error = 0;
        if (InsertRow(table, in->TransactionActive != 0, values.data(), &error) == nullptr) ok = in->Fail(error);
        if (!in->TransactionActive) ReleaseLockList(in);
        else in->Locks.LocksHeldForTransaction = 1;
    }
    ReleaseDatabase();
    return ok;
}

int Read(Instance* in, TableDescriptor* table) {
    WaitForDatabase();
    TableDescriptor* tables[2] = {table, nullptr};
    int ok = LockStatementTables(in, tables, false);
    ReleaseDatabase();
    return ok;
}

std::vector<int64_t> Keys(const TableDescriptor* table) {
    std::vector<int64_t> keys;
    for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
        int64_t key;
        std::memcpy(&key, reinterpret_cast<const uint8_t*>(row) + table->FieldOffsets[0], 8);
        keys.push_back(key);
    }
    return keys;
}

class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".txn" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = test::NewInstance();
        b_ = test::NewInstance();
        ASSERT_EQ(a_->Open(), 1);
        MakeTables();
    }
    void TearDown() override {
        a_->Close();
        test::DeleteInstance(a_);
        test::DeleteInstance(b_);
        platform::SetObjectNameSuffix(nullptr);
    }
    void MakeTables() {
        ASSERT_EQ(a_->ExecSql("CREATE TABLE t (k INT PRIMARY KEY, v VARCHAR(10))"), 1);
        ASSERT_EQ(a_->ExecSql("CREATE TABLE SHARED s (k INT PRIMARY KEY, v VARCHAR(10))"), 1);
        local_ = FindTableByName("T", 0);
        shared_ = FindTableByName("S", 0);
        ASSERT_NE(local_, nullptr);
        ASSERT_NE(shared_, nullptr);
        a_->Settings.QueryTimeOut = b_->Settings.QueryTimeOut = 0;
    }

    // A database file of the test's own, with the page-file database closed.
    std::string FreshFile(const char* name) {
        std::string file = (std::filesystem::path(::testing::TempDir()) / (name + suffix_)).string();
        std::filesystem::remove(file);
        a_->Close();
        return file;
    }

    std::string suffix_;
    Instance* a_ = nullptr;
    Instance* b_ = nullptr;
    TableDescriptor* local_ = nullptr;
    TableDescriptor* shared_ = nullptr;
};

TEST_F(Transactions, ASecondBeginIsRefusedAndTheTransactionGoesOn) {
    EXPECT_EQ(a_->InTransaction(), 0);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(Write(a_, local_, 1), 1);
    EXPECT_EQ(a_->BeginTransaction(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 22);
    EXPECT_EQ(a_->InTransaction(), 1);
    EXPECT_EQ(local_->PendingInsert.Count, 1u);
    EXPECT_EQ(a_->Commit(), 1);
    EXPECT_EQ(a_->InTransaction(), 0);
    EXPECT_EQ(Keys(local_), (std::vector<int64_t>{1}));
}

TEST_F(Transactions, CommitPublishesAndRollbackUndoesInBothStores) {
    struct Case {
        bool shared;
        bool commit;
        std::vector<int64_t> after;
    };
    const Case cases[] = {
        {false, true, {1, 2, 3}},
        {false, false, {1}},
        {true, true, {1, 2, 3}},
        {true, false, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shared ? "shared" : "local") + (c.commit ? " commit" : " rollback"));
        TableDescriptor* table = c.shared ? shared_ : local_;
        ASSERT_EQ(Write(a_, table, 1), 1);
        ASSERT_EQ(a_->BeginTransaction(), 1);
        ASSERT_EQ(Write(a_, table, 2), 1);
        ASSERT_EQ(Write(a_, table, 3), 1);
        EXPECT_EQ(table->Committed.Count, 1u);
        EXPECT_EQ(table->PendingInsert.Count, 2u);
        // Another instance waits for the writer and times out.
        EXPECT_EQ(Read(b_, table), 0);
        EXPECT_EQ(b_->GetLastErrorNumber(), 93);

        ASSERT_EQ(c.commit ? a_->Commit() : a_->Rollback(), 1);
        EXPECT_EQ(Keys(table), c.after);
        EXPECT_EQ(table->PendingInsert.Count, 0u);
        EXPECT_EQ(table->WriterOwner, 0u);
        EXPECT_EQ(a_->Locks.LockList[0].Table, nullptr);
        EXPECT_EQ(a_->InTransaction(), 0);
        // The keys follow the rows: a committed key is taken, a rolled-back one free again.
        EXPECT_EQ(Write(b_, table, 2), c.commit ? 0 : 1);
        ASSERT_EQ(Read(b_, table), 1);
        ReleaseLockList(b_);
        WaitForDatabase();
        DeleteAllRows(table, b_->TransactionActive != 0);
        ReleaseDatabase();
    }
}

TEST_F(Transactions, EndingATransactionGivesBackTheInstancesOwnLocksOnly) {
    // A cursor's reader lock from before the transaction goes with the transaction's end.
    ASSERT_EQ(Read(a_, shared_), 1);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(Write(a_, local_, 1), 1);
    ASSERT_EQ(Read(b_, shared_), 1);
    EXPECT_EQ(shared_->ReaderCount, 2u);
    ASSERT_EQ(a_->Rollback(), 1);
    EXPECT_EQ(shared_->ReaderCount, 1u);
    EXPECT_EQ(local_->WriterOwner, 0u);

    // Outside a transaction both end the same way, and leave another instance's writer lock.
    ReleaseLockList(b_);
    ASSERT_EQ(Read(a_, shared_), 1);
    EXPECT_EQ(a_->Commit(), 1);
    EXPECT_EQ(shared_->ReaderCount, 0u);
    ASSERT_EQ(b_->BeginTransaction(), 1);
    ASSERT_EQ(Write(b_, shared_, 7), 1);
    EXPECT_EQ(a_->Commit(), 1);
    EXPECT_EQ(a_->Rollback(), 1);
    EXPECT_EQ(shared_->WriterOwner, b_->Locks.OwnerToken);
    EXPECT_EQ(shared_->PendingInsert.Count, 1u);
    EXPECT_EQ(b_->Commit(), 1);
    EXPECT_EQ(Keys(shared_), (std::vector<int64_t>{7}));
}

TEST_F(Transactions, ClearingATablesLocksUndoesItsWritersPendingRows) {
    ASSERT_EQ(Write(a_, shared_, 1), 1);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(Write(a_, shared_, 2), 1);
    WaitForDatabase();
    DeleteRow(shared_, a_->TransactionActive != 0, FirstRow(shared_));
    ReleaseDatabase();
    ASSERT_EQ(Read(b_, local_), 1);

    // Found whatever the case of the name; its locks are cleared whoever held them.
    EXPECT_EQ(b_->ClearAllLocksOnTable("s"), 1);
    EXPECT_EQ(b_->ClearAllLocksOnTable("t"), 1);
    EXPECT_EQ(shared_->WriterOwner, 0u);
    EXPECT_EQ(local_->ReaderCount, 0u);
    EXPECT_EQ(Keys(shared_), (std::vector<int64_t>{1}));
    EXPECT_EQ(shared_->PendingDelete.Count, 0u);

    // The next writer's commit publishes its own rows only; the first writer's end neither
    // publishes the second's rows nor takes its lock, and tells that its changes are gone.
    ASSERT_EQ(b_->BeginTransaction(), 1);
    ASSERT_EQ(Write(b_, shared_, 3), 1);
    EXPECT_EQ(a_->Commit(), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), ERR_TRANSACTION_LOCKS_CLEARED);
    EXPECT_EQ(a_->InTransaction(), 0);
    EXPECT_EQ(shared_->WriterOwner, b_->Locks.OwnerToken);
    EXPECT_EQ(Keys(shared_), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(shared_->PendingInsert.Count, 1u);
    EXPECT_EQ(b_->Rollback(), 1);
    EXPECT_EQ(Keys(shared_), (std::vector<int64_t>{1}));
}

TEST_F(Transactions, ClearAllLocksOnTableRefusesNamesOfNoTable) {
    const std::string tooLong(65, 'T');
    for (const char* name : {"NOPE", "", static_cast<const char*>(nullptr), tooLong.c_str()}) {
        EXPECT_EQ(a_->ClearAllLocksOnTable(name), 0);
        EXPECT_EQ(a_->GetLastErrorNumber(), 79);
    }
    // The refusals let the mutex go: another thread takes it (the same thread would take it
    // again whatever the count).
    std::promise<int32_t> cleared;
    std::future<int32_t> result = cleared.get_future();
    std::thread other([&] { cleared.set_value(b_->ClearAllLocksOnTable("S")); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the database mutex was left held";
        std::_Exit(1);
    }
    other.join();
    EXPECT_EQ(result.get(), 1);
}

TEST_F(Transactions, DestroyAndCloseRollBackOpenTransactions) {
    Instance* c = test::NewInstance();
    ASSERT_EQ(c->BeginTransaction(), 1);
    ASSERT_EQ(Write(c, shared_, 1), 1);
    test::DeleteInstance(c);
    EXPECT_EQ(Keys(shared_), (std::vector<int64_t>{}));
    EXPECT_EQ(shared_->WriterOwner, 0u);

    // A database file keeps what a close leaves: only committed rows, and no locks.
    const std::string file = FreshFile("txn");
    ASSERT_EQ(a_->OpenWithName(file.c_str()), 1);
    MakeTables();
    ASSERT_EQ(Write(a_, shared_, 1), 1);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(b_->BeginTransaction(), 1);
    ASSERT_EQ(Write(a_, shared_, 2), 1);
    ASSERT_EQ(Write(b_, local_, 3), 1);
    a_->Close();
    EXPECT_EQ(a_->InTransaction(), 0);
    EXPECT_EQ(b_->InTransaction(), 0);
    ASSERT_EQ(a_->OpenWithName(file.c_str()), 1);
    TableDescriptor* s = FindTableByName("S", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Keys(s), (std::vector<int64_t>{1}));
    EXPECT_EQ(s->WriterOwner, 0u);
    a_->Close();
    std::filesystem::remove(file);
    ASSERT_EQ(a_->Open(), 1);
}

// The writer of a database file in a process that ends without closing it: its transaction
// has one pending row in S and its lock.
int AbandonedWriter(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "abandon-transaction") return test::kNotThisRole;
    platform::SetObjectNameSuffix(args[2].c_str());
    Instance* in = test::NewInstance();
    if (in->OpenWithName(args[1].c_str()) != 1 || in->BeginTransaction() != 1) return 2;
    TableDescriptor* s = FindTableByName("S", 0);
    if (s == nullptr || Write(in, s, 2) != 1 || s->PendingInsert.Count != 1) return 3;
    std::fflush(nullptr);
    std::_Exit(0);
}
[[maybe_unused]] const bool kChildRole = test::RunChildRoleIfAsked(AbandonedWriter);

TEST_F(Transactions, AWriterProcessThatDiedLeavesNoRowsForTheNextCommit) {
    const std::string file = FreshFile("txn2");
    ASSERT_EQ(a_->OpenWithName(file.c_str()), 1);
    MakeTables();
    ASSERT_EQ(Write(a_, shared_, 1), 1);
    a_->Close();

    ASSERT_EQ(test::RunChild({"abandon-transaction", file, suffix_}), 0);
    // The first opening after the death reports it; the next one takes the file.
    EXPECT_EQ(a_->OpenWithName(file.c_str()), 0);
    EXPECT_EQ(a_->GetLastErrorNumber(), 812);
    ASSERT_EQ(a_->OpenWithName(file.c_str()), 1);
    TableDescriptor* s = FindTableByName("S", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->WriterOwner, 0u);
    EXPECT_EQ(s->PendingInsert.Count, 0u);
    a_->Settings.QueryTimeOut = 0;
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(Write(a_, s, 3), 1);
    ASSERT_EQ(a_->Commit(), 1);
    EXPECT_EQ(Keys(s), (std::vector<int64_t>{1, 3}));
    a_->Close();
    std::filesystem::remove(file);
    ASSERT_EQ(a_->Open(), 1);
}

}  // namespace
}  // namespace qarn
