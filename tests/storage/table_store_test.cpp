// The table stores through the facade, the same cases against a local and a shared table:
// inserts with every kind of key, updates in place and rebuilt, deletes, the walks, the
// counter, both pending lists committed and rolled back, the table name rules; then the
// failures that need a heap that runs out, on a test space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "child_process.h"
#include "instance/database.h"
#include "platform/object_names.h"
#include "storage/index_keys.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "storage/table_fixture.h"
#include "storage/test_space_fixture.h"
#include "store_session.h"
#include "util/error_list.h"
#include "storage/table_access.h"

namespace qarn {
namespace {

using test::PartRow;
using test::PartsTable;
using Ids = std::vector<int64_t>;

// Rows of one name differ in price unless a test gives one (NAME and PRICE are a unique pair).
PartRow Part(int64_t id, const char* name, double price = -1, const char* data = nullptr) {
    // A test row whose price, unless one is given, is id / 4. For example, id 3 gives 0.75, so
    // rows sharing a name still differ in the composite key.
    PartRow row;
    row.Id = id;
    if (name != nullptr) row.Name = name;
    row.Price = price >= 0 ? price : static_cast<double>(id) / 4;
    // Odd ids get Flag set, which lets a walk check that boolean values are read back.
    row.Flag = id % 2 == 1;
    if (data != nullptr) row.Data = data;
    return row;
}

uint32_t SharedInUse() { return SharedHeapBytesInUse(); }
uint32_t LocalInUse() { return LocalHeapBytesInUse(); }

// Runs with the local store fresh and, for the shared cases, a page-file region of this test's
// own.
class TableStoreTest : public ::testing::TestWithParam<bool> {
protected:
    // Opens an 8 MiB store of the kind the parameter picks, then creates PARTS through the facade.
    // Open reports success as 1.
    void SetUp() override {
        int error = 0;
        ASSERT_EQ(stores_.Open(Shared(), ".ts", 8u << 20, &error), 1) << error;
        instance_.reset(new Instance);
        instance_->Construct();
        parts_.reset(PartsTable::Create(instance_.get(), "PARTS", Shared(), &error));
        ASSERT_NE(parts_, nullptr) << error;
    }
    // Releases in the reverse order of SetUp, so the table facade and the instance are gone before
    // the store closes.
    void TearDown() override {
        parts_.reset();
        instance_.reset();
        stores_.Close();
    }
    bool Shared() const { return GetParam(); }
    uint32_t InUse() const { return Shared() ? SharedInUse() : LocalInUse(); }
    TableDescriptor* Create(const char* name, int* error) {
        return Shared() ? SharedCreateTable(name, error) : LocalCreateTable(name, error);
    }
    TableDescriptor* Find(const char* name) { return Shared() ? SharedFindTable(name) : LocalFindTable(name); }
    int Drop(const char* name) { return Shared() ? SharedDropTable(name) : LocalDropTable(name); }
    // TransactionActive is cleared after the commit because the facade passes TransactionActive !=
    // 0 to the store on each delete. A flag left set would send later changes to the pending
    // lists.
    void Commit() {
        if (Shared()) SharedCommitTable(parts_->Table());
        else LocalCommitTable(parts_->Table());
        instance_->TransactionActive = 0;
    }
    void Rollback() {
        if (Shared()) SharedRollbackTable(parts_->Table());
        else LocalRollbackTable(parts_->Table());
        instance_->TransactionActive = 0;
    }
    // An ASSERT here returns only from this helper, so a failed insert is reported and the test
    // goes on.
    void InsertAll(std::initializer_list<PartRow> rows) {
        for (const PartRow& row : rows) ASSERT_NE(parts_->Insert(row), nullptr) << row.Id;
    }

    test::StoreSession stores_;
    std::unique_ptr<Instance> instance_;
    std::unique_ptr<PartsTable> parts_;
};

TEST_P(TableStoreTest, InsertsAreWalkedAndFoundByEveryKindOfKey) {
    InsertAll({Part(1, "bolt", 1.5, "\x01\x02"), Part(2, "nut", 2.0), Part(3, "bolt", 3.0)});
    // The forward walk gives insertion order, and the backward walk from LastRow gives the
    // reverse.
    EXPECT_EQ(parts_->WalkIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(parts_->WalkBackIds(), (Ids{3, 2, 1}));
    std::vector<PartRow> rows = parts_->WalkRows();
    EXPECT_EQ(rows[0].Data, std::optional<std::string>("\x01\x02"));
    EXPECT_FALSE(rows[1].Data.has_value());
    EXPECT_TRUE(rows[0].Flag);
    EXPECT_FALSE(rows[1].Flag);
    EXPECT_EQ(rows[2].Price, 3.0);

    EXPECT_EQ(parts_->Read(parts_->ById(2)).Name, std::optional<std::string>("nut"));
    EXPECT_EQ(parts_->ById(9), nullptr);
    int error = -1;
    // A found name and a missing name both leave error at 0. A name with no rows gives an empty
    // list, not a failure.
    EXPECT_EQ(parts_->IdsByName("bolt", &error), (Ids{1, 3})) << "oldest first";
    EXPECT_EQ(error, 0);
    EXPECT_EQ(parts_->IdsByName("washer", &error), Ids{});
    EXPECT_EQ(error, 0);

    // Refused inserts: a taken unique id, a taken composite (name, price), a key past 255
    // bytes. None leaves a row, a key or a counter step behind.
    uint32_t before = InUse();
    // The heap usage and the counter are taken before the refusals, so any partial insert would
    // show as a difference.
    uint32_t counter = GetTableCounter(parts_->Table());
    struct Refusal {
        PartRow row;
        int error;
    } refusals[] = {
        {Part(1, "washer"), 10},
        {Part(4, "nut", 2.0), 10},
        {Part(5, std::string(300, 'w').c_str()), 30},
    };
    for (const Refusal& refusal : refusals) {
        error = 0;
        EXPECT_EQ(parts_->Insert(refusal.row, &error), nullptr) << refusal.row.Id;
        EXPECT_EQ(error, refusal.error) << refusal.row.Id;
    }
    EXPECT_EQ(InUse(), before);
    EXPECT_EQ(GetTableCounter(parts_->Table()), counter);
    EXPECT_EQ(parts_->WalkIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(parts_->IdsByName("washer"), Ids{});
    EXPECT_EQ(parts_->ById(4), nullptr);
    parts_->ExpectKeysMatchRows();

    // Groups of the non-unique key: chain heads in the table's own heap, links from its base.
    uint32_t groups = 0;
    uint8_t* base = nullptr;
    error = 0;
    // The scan of column 1 gives one chain head per distinct name. Each DupNode holds Row and Next
    // as links from base, and 0 ends a chain.
    void** heads = ScanIndexGroups(parts_->Table(), 1, &groups, &base, &error);
    ASSERT_NE(heads, nullptr) << error;
    EXPECT_EQ(base, Shared() ? SharedViewBase : LocalStoreSpace().Base);
    ASSERT_EQ(groups, 2u);
    Ids boltIds;
    // The chain is walked from the head's own Row and Next, and each nonzero Next is resolved
    // against base to reach the next node.
    for (Link link = static_cast<DupNode*>(heads[0])->Row, next = static_cast<DupNode*>(heads[0])->Next;;) {
        boltIds.push_back(parts_->Read(reinterpret_cast<StoredRow*>(base + link)).Id);
        if (next == 0) break;
        auto* node = reinterpret_cast<DupNode*>(base + next);
        link = node->Row;
        next = node->Next;
    }
    // A chain holds the newest row first, {3, 1}, while IdsByName gives {1, 3}, so the lookup
    // reverses the chain.
    EXPECT_EQ(boltIds, (Ids{3, 1})) << "newest first along a chain";
    // The head array is freed with the free of whichever store allocated it.
    if (Shared()) SharedStoreFree(heads);
    else LocalStoreFree(heads);
}

TEST_P(TableStoreTest, LookupsWriteNothingIntoTheRegion) {
    InsertAll({Part(1, "bolt"), Part(2, "bolt"), Part(3, "bolt")});
    // The shared heap is checked under both parameters, so a local lookup is shown to leave the
    // shared region untouched as well.
    uint32_t shared = SharedInUse();
    EXPECT_EQ(parts_->IdsByName("bolt"), (Ids{1, 2, 3}));
    EXPECT_EQ(SharedInUse(), shared);
}

TEST_P(TableStoreTest, UpdatesInPlaceKeepTheHandleAndRebuildsMoveTheRow) {
    InsertAll({Part(1, "bolt", 1.0, "blob"), Part(2, "nut", 2.0), Part(3, "bolt", 3.0)});
    StoredRow* first = parts_->ById(1);
    uint64_t seq = parts_->Read(first).Seq;

    // Same length: the row is changed where it stands, its keys follow the value.
    int error = 0;
    // "bolt" and "BOLT" have the same length, so the row keeps its handle, and the name key moves
    // to the new value.
    EXPECT_EQ(parts_->Update(first, {.Name = std::optional<std::string>("BOLT"), .Price = 1.25}, &error), first);
    EXPECT_EQ(parts_->WalkIds(), (Ids{1, 2, 3}));
    EXPECT_EQ(parts_->IdsByName("bolt"), Ids{3});
    EXPECT_EQ(parts_->IdsByName("BOLT"), Ids{1});

    // Another length: a new row at the end under a new handle, every other value kept.
    StoredRow* moved = parts_->Update(first, {.Name = std::optional<std::string>("hex bolt")}, &error);
    ASSERT_NE(moved, nullptr) << error;
    EXPECT_NE(moved, first);
    EXPECT_EQ(parts_->WalkIds(), (Ids{2, 3, 1}));
    PartRow expected = Part(1, "hex bolt", 1.25, "blob");
    expected.Seq = seq;
    EXPECT_EQ(parts_->Read(moved), expected);
    EXPECT_EQ(parts_->ById(1), moved);

    // A text set to NULL and back is a rebuild too.
    StoredRow* cleared = parts_->Update(parts_->ById(2), {.Name = std::optional<std::string>()}, &error);
    ASSERT_NE(cleared, nullptr);
    EXPECT_FALSE(parts_->Read(cleared).Name.has_value());
    EXPECT_EQ(parts_->WalkIds(), (Ids{3, 1, 2}));
    EXPECT_EQ(parts_->IdsByName("nut"), Ids{});
    parts_->ExpectKeysMatchRows();

    // Refused updates, in place and rebuilt, leave every row, value and key as it was.
    std::vector<PartRow> rowsBefore = parts_->WalkRows();
    uint32_t before = InUse();
    StoredRow* third = parts_->ById(3);
    struct Refusal {
        PartsTable::Change change;
        int error;
    } refusals[] = {
        {{.Id = 1}, 10},
        {{.Name = std::optional<std::string>("hex bolt"), .Price = 1.25}, 10},
        {{.Name = std::optional<std::string>(std::string(300, 'x'))}, 30},
    };
    for (size_t i = 0; i < std::size(refusals); ++i) {
        error = 0;
        EXPECT_EQ(parts_->Update(third, refusals[i].change, &error), nullptr) << i;
        EXPECT_EQ(error, refusals[i].error) << i;
        EXPECT_EQ(parts_->WalkRows(), rowsBefore) << i;
        EXPECT_EQ(InUse(), before) << i;
        parts_->ExpectKeysMatchRows();
    }

    // The null row of the table is no row of it.
    StoredRow* nullRow = StoreOf(parts_->Table()).Space().At<StoredRow>(parts_->Table()->TableSideBlock);
    error = 0;
    EXPECT_EQ(parts_->Update(nullRow, {.Id = 5}, &error), nullptr);
    EXPECT_EQ(error, ERR_NO_CURSOR_POSITION);
    parts_->Delete(nullRow);
    MarkRowDeleted(parts_->Table(), instance_->TransactionActive != 0, nullRow);
    EXPECT_EQ(parts_->WalkRows(), rowsBefore);
    EXPECT_EQ(nullRow->RowFlags, 0u);
}

TEST_P(TableStoreTest, DeletesTakeRowsAndKeys) {
    InsertAll({Part(1, "bolt"), Part(2, "nut"), Part(3, "bolt")});
    // Deleting row 2 takes its "nut" key with it. Deleting row 1 leaves only row 3 under "bolt".
    parts_->Delete(parts_->ById(2));
    EXPECT_EQ(parts_->WalkIds(), (Ids{1, 3}));
    EXPECT_EQ(parts_->ById(2), nullptr);
    EXPECT_EQ(parts_->IdsByName("nut"), Ids{});
    parts_->Delete(parts_->ById(1));
    EXPECT_EQ(parts_->IdsByName("bolt"), Ids{3});

    DeleteAllRows(parts_->Table(), instance_->TransactionActive != 0);
    EXPECT_EQ(parts_->WalkIds(), Ids{});
    EXPECT_EQ(parts_->ById(3), nullptr);
    EXPECT_EQ(parts_->IdsByName("bolt"), Ids{});
    // Id 3 can be inserted again after DeleteAllRows, which shows that its unique key was removed.
    InsertAll({Part(3, "bolt")});
    EXPECT_EQ(parts_->WalkIds(), Ids{3});

    // A row marked deleted leaves its table and its keys but stays readable for its row set.
    StoredRow* marked = parts_->ById(3);
    // A marked row leaves the walk and every key but stays readable. It is refused as an update
    // target, and the test frees it, since the table no longer holds it.
    MarkRowDeleted(parts_->Table(), instance_->TransactionActive != 0, marked);
    EXPECT_EQ(parts_->WalkIds(), Ids{});
    EXPECT_EQ(parts_->ById(3), nullptr);
    EXPECT_NE(marked->RowFlags & ROW_DELETED, 0u);
    EXPECT_EQ(parts_->Read(marked).Id, 3);
    int error = 0;
    EXPECT_EQ(parts_->Update(marked, {.Price = 9.0}, &error), nullptr);
    EXPECT_EQ(error, ERR_NO_CURSOR_POSITION);
    StoreOf(parts_->Table()).FreeRow(marked);
}

TEST_P(TableStoreTest, CounterTakesTheNextValueOrTheGivenOne) {
    // A given value of 0 takes the counter plus one; a nonzero value is stored and becomes the
    // counter. The trace is 1, 2, 3; then 10 is given and the next is 11; then 5 is given, which
    // lowers the counter, and the next is 6. So the counter ends at 6.
    std::vector<uint64_t> given = {0, 0, 0, 10, 0, 5, 0};
    std::vector<uint64_t> stored;
    for (size_t i = 0; i < given.size(); ++i) {
        PartRow row = Part(static_cast<int64_t>(i + 1), nullptr);
        row.Seq = given[i];
        StoredRow* inserted = parts_->Insert(row);
        ASSERT_NE(inserted, nullptr);
        stored.push_back(parts_->Read(inserted).Seq);
    }
    EXPECT_EQ(stored, (std::vector<uint64_t>{1, 2, 3, 10, 11, 5, 6}));
    EXPECT_EQ(GetTableCounter(parts_->Table()), 6u);
}

// Transactions: the same few committed rows, a change inside a transaction, the table order
// while it is open, and after commit and after rollback.
struct TransactionCase {
    const char* name;
    std::function<void(PartsTable&, Instance&)> change;
    Ids during;
    Ids committed;
    Ids rolledBack;
};

TEST_P(TableStoreTest, PendingListsCommitAndRollBack) {
    TransactionCase cases[] = {
        {"inserts follow the committed rows",
         [](PartsTable& t, Instance&) {
             for (int64_t id : {4, 5, 6}) t.Insert(Part(id, "new"));
         },
         {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3}},
        {"a deleted row comes back at the end",
         [](PartsTable& t, Instance&) { t.Delete(t.ById(1)); },
         {2, 3}, {2, 3}, {2, 3, 1}},
        {"an update in place moves the row to the pending inserts",
         [](PartsTable& t, Instance&) { t.Update(t.ById(1), {.Price = 7.5}); },
         {2, 3, 1}, {2, 3, 1}, {2, 3, 1}},
        {"a rebuilt row and its before-image",
         [](PartsTable& t, Instance&) { t.Update(t.ById(2), {.Name = std::optional<std::string>("long name")}); },
         {1, 3, 2}, {1, 3, 2}, {1, 3, 2}},
        {"a pending insert updated, rebuilt and deleted",
         [](PartsTable& t, Instance&) {
             StoredRow* row = t.Insert(Part(4, "new"));
             row = t.Update(row, {.Price = 1.0});
             row = t.Update(row, {.Name = std::optional<std::string>("newer")});
             t.Insert(Part(5, "new"));
             t.Delete(row);
         },
         {1, 2, 3, 5}, {1, 2, 3, 5}, {1, 2, 3}},
        {"all rows deleted",
         [](PartsTable& t, Instance& instance) {
             t.Update(t.ById(3), {.Price = 9.0});
             t.Insert(Part(4, "new"));
             DeleteAllRows(t.Table(), instance.TransactionActive != 0);
         },
         {}, {}, {1, 2, 3}},
        // Rows already taken out in the transaction are refused: no list loses a row.
        {"a deleted row deleted, updated and marked again",
         [](PartsTable& t, Instance& instance) {
             // A second Delete of the same row, and an update or mark of a row already deleted,
             // change nothing. Rollback then restores rows 1 and 2 in the order they were deleted.
             StoredRow* first = t.ById(1);
             t.Delete(first);
             t.Delete(first);
             StoredRow* second = t.ById(2);
             t.Delete(second);
             int error = 0;
             EXPECT_EQ(t.Update(second, {.Id = 7}, &error), nullptr);
             EXPECT_EQ(error, ERR_NO_CURSOR_POSITION);
             MarkRowDeleted(t.Table(), instance.TransactionActive != 0, second);
             EXPECT_EQ(second->RowFlags & ROW_DELETED, 0u);
         },
         {3}, {3}, {3, 1, 2}},
        {"the old handle of a rebuilt row",
         [](PartsTable& t, Instance&) {
             // After the rebuild, the old handle is refused by Update, and deleting it leaves the
             // rebuilt row in place.
             StoredRow* old = t.ById(2);
             ASSERT_NE(t.Update(old, {.Name = std::optional<std::string>("long name")}), nullptr);
             int error = 0;
             EXPECT_EQ(t.Update(old, {.Price = 8.0}, &error), nullptr);
             EXPECT_EQ(error, ERR_NO_CURSOR_POSITION);
             t.Delete(old);
         },
         {1, 3, 2}, {1, 3, 2}, {1, 3, 2}},
        {"rows held across a delete of all rows",
         [](PartsTable& t, Instance& instance) {
             // Row 1 is deleted by DeleteAllRows, so the later Delete and Update of its handle
             // change nothing.
             StoredRow* first = t.ById(1);
             t.Update(t.ById(3), {.Price = 9.0});
             DeleteAllRows(t.Table(), instance.TransactionActive != 0);
             t.Delete(first);
             int error = 0;
             EXPECT_EQ(t.Update(first, {.Price = 8.0}, &error), nullptr);
             EXPECT_EQ(error, ERR_NO_CURSOR_POSITION);
         },
         {}, {}, {1, 2, 3}},
    };
    // Each case runs twice, once committed and once rolled back. Each run starts from three rows
    // inserted outside a transaction, after the previous run's rows are cleared.
    for (const TransactionCase& c : cases) {
        for (bool commit : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (commit ? ", committed" : ", rolled back"));
            DeleteAllRows(parts_->Table(), instance_->TransactionActive != 0);
            InsertAll({Part(1, "bolt", 1.0), Part(2, "nut", 2.0), Part(3, "bolt", 3.0)});
            std::vector<PartRow> original = parts_->WalkRows();
            uint32_t before = InUse();

            // The transaction is opened by setting the flag directly; the facade and the cases
            // read it through TransactionActive != 0.
            instance_->TransactionActive = 1;
            c.change(*parts_, *instance_);
            EXPECT_EQ(parts_->WalkIds(), c.during);
            parts_->ExpectKeysMatchRows();
            if (commit) Commit();
            else Rollback();

            EXPECT_EQ(parts_->WalkIds(), commit ? c.committed : c.rolledBack);
            parts_->ExpectKeysMatchRows();
            TableDescriptor* table = parts_->Table();
            // Whichever way it ends, both pending lists are empty and every remaining row has no
            // flags.
            EXPECT_EQ(table->PendingInsert.Count + table->PendingDelete.Count, 0u);
            EXPECT_EQ(table->PendingInsert.First | table->PendingDelete.First, 0u);
            for (StoredRow* row = FirstRow(table); row != nullptr; row = NextRow(table, row)) {
                EXPECT_EQ(row->RowFlags, 0u);
            }
            if (!commit) {
                // Every value and the heap are as they were before the transaction.
                std::vector<PartRow> now = parts_->WalkRows();
                // The rows are sorted by id because a rollback can change their order, as in {2,
                // 3, 1}, but must not change their values.
                std::sort(now.begin(), now.end(), [](auto& a, auto& b) { return a.Id < b.Id; });
                EXPECT_EQ(now, original);
                EXPECT_EQ(InUse(), before);
            }
        }
    }
}

// A row marked deleted in a transaction belongs to the row set that holds it: a commit lets go
// of it without freeing it, a rollback puts it back in the table.
TEST_P(TableStoreTest, RowsMarkedDeletedInATransactionOutliveTheCommit) {
    InsertAll({Part(1, "a"), Part(2, "b"), Part(3, "c")});
    instance_->TransactionActive = 1;
    StoredRow* marked = parts_->ById(1);
    // Marked inside a transaction, row 1 leaves the walk at once. The commit keeps its block
    // allocated, with only ROW_DELETED set and both list links zero.
    MarkRowDeleted(parts_->Table(), instance_->TransactionActive != 0, marked);
    EXPECT_EQ(parts_->WalkIds(), (Ids{2, 3}));
    uint32_t before = InUse();
    Commit();
    EXPECT_EQ(InUse(), before) << "the row is not freed";
    EXPECT_EQ(marked->RowFlags, uint64_t{ROW_DELETED}) << "on no list, the cursor's to free";
    EXPECT_EQ(LinkOfRow(marked)->Next | LinkOfRow(marked)->Prev, 0u);
    EXPECT_EQ(parts_->Read(marked).Id, 1);
    // The next insert gets a different block, so the marked row stays readable until the test
    // frees it.
    StoredRow* fresh = parts_->Insert(Part(9, "z"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, marked) << "its block is not handed out again";
    EXPECT_EQ(parts_->WalkIds(), (Ids{2, 3, 9}));
    EXPECT_EQ(parts_->Read(marked).Id, 1);
    parts_->ExpectKeysMatchRows();
    StoreOf(parts_->Table()).FreeRow(marked);

    instance_->TransactionActive = 1;
    StoredRow* restored = parts_->ById(2);
    // A row marked in a transaction and then rolled back returns at the end, {3, 9, 2}, with its
    // flags cleared and its keys found again.
    MarkRowDeleted(parts_->Table(), instance_->TransactionActive != 0, restored);
    EXPECT_EQ(parts_->ById(2), nullptr);
    Rollback();
    EXPECT_EQ(parts_->WalkIds(), (Ids{3, 9, 2}));
    EXPECT_EQ(restored->RowFlags, 0u) << "a live row again, which the cursor leaves alone";
    EXPECT_EQ(parts_->ById(2), restored);
    parts_->ExpectKeysMatchRows();
}

TEST_P(TableStoreTest, WalksKeepNoStateAndTheLastRowIsCommitted) {
    int error = 0;
    std::unique_ptr<PartsTable> other(PartsTable::Create(instance_.get(), "OTHER", Shared(), &error));
    ASSERT_NE(other, nullptr) << error;
    InsertAll({Part(1, "a"), Part(2, "b")});
    ASSERT_NE(other->Insert(Part(10, "x")), nullptr);
    instance_->TransactionActive = 1;
    InsertAll({Part(3, "c"), Part(4, "d")});
    ASSERT_NE(other->Insert(Part(11, "y")), nullptr);

    // LastRow ignores the pending inserts 3 and 4 and gives the last committed row.
    EXPECT_EQ(parts_->Read(LastRow(parts_->Table())).Id, 2) << "the last committed row";
    Ids outer;
    // A full walk of the other table inside each step leaves this walk undisturbed. FirstRow and
    // NextRow pass from the committed rows into the pending inserts: {1, 2, 3, 4}.
    for (StoredRow* row = FirstRow(parts_->Table()); row != nullptr; row = NextRow(parts_->Table(), row)) {
        outer.push_back(parts_->Read(row).Id);
        EXPECT_EQ(other->WalkIds(), (Ids{10, 11}));
    }
    EXPECT_EQ(outer, (Ids{1, 2, 3, 4}));
    // Stepping back from the first pending insert does not cross into the committed rows.
    EXPECT_EQ(PrevRow(parts_->Table(), parts_->ById(3)), nullptr) << "back from the pending inserts";
    EXPECT_EQ(parts_->Read(PrevRow(parts_->Table(), parts_->ById(2))).Id, 1);
    Rollback();
    EXPECT_EQ(parts_->WalkIds(), (Ids{1, 2}));

    // Marks are cleared along table order from one row up to another.
    for (StoredRow* row = FirstRow(parts_->Table()); row != nullptr; row = NextRow(parts_->Table(), row)) {
        row->RowFlags |= ROW_MARKED;
    }
    // ClearRowMarks clears from the first row up to, but not including, the second. A null end
    // clears to the end of the table.
    ClearRowMarks(parts_->Table(), parts_->ById(1), parts_->ById(2));
    EXPECT_EQ(parts_->ById(1)->RowFlags, 0u);
    EXPECT_EQ(parts_->ById(2)->RowFlags, uint64_t{ROW_MARKED});
    ClearRowMarks(parts_->Table(), parts_->ById(1), nullptr);
    EXPECT_EQ(parts_->ById(2)->RowFlags, 0u);
}

TEST_P(TableStoreTest, TablesAreCreatedFoundAndDroppedByName) {
    EXPECT_EQ(Find("PARTS"), parts_->Table());
    int error = 0;
    // Creating a table under a name that is already taken is refused with the code expected here.
    EXPECT_EQ(Create("PARTS", &error), nullptr);
    EXPECT_EQ(error, 108);

    // Names that could be taken for index keys or name maps are no table names.
    InsertAll({Part(5, "bolt")});
    // Row 5 is inserted so that a key exists, and a name is built from the table id text in the
    // shape of that key.
    std::string keyText = std::string(parts_->Table()->TableIdText) + ".U0.5";
    std::string tooLong(65, 'N');
    // A dotted name, an empty name, the key-shaped name and a 65-character name are each refused
    // with ERR_KEY_NOT_STORABLE, and none of them can be found afterwards.
    for (const char* name : {"A.B", ".", "", keyText.c_str(), tooLong.c_str()}) {
        error = 0;
        EXPECT_EQ(Create(name, &error), nullptr) << name;
        EXPECT_EQ(error, ERR_KEY_NOT_STORABLE) << name;
        EXPECT_EQ(Find(name), nullptr) << name;
    }

    uint32_t before = InUse();
    TableDescriptor* scratch = Create("SCRATCH", &error);
    ASSERT_NE(scratch, nullptr);
    // A new table has no committed rows, a zero counter and no columns. Its null row is allocated
    // with every bit of NullMap words 0 and 3 set.
    EXPECT_EQ(scratch->Committed.First | scratch->Counter | scratch->ColumnCount, 0u);
    auto* nullRow = StoreOf(parts_->Table()).Space().At<StoredRow>(scratch->TableSideBlock);
    ASSERT_NE(nullRow, nullptr);
    EXPECT_EQ(nullRow->NullMap[0] & nullRow->NullMap[3], ~uint64_t{0});
    // Drop returns 1 for a table it removed and 0 for a name it does not know.
    EXPECT_EQ(Drop("PARTS"), 1);
    EXPECT_EQ(Find("PARTS"), nullptr);
    EXPECT_EQ(Drop("PARTS"), 0);
    EXPECT_EQ(Drop("SCRATCH"), 1);
    EXPECT_LT(InUse(), before) << "the dropped table's rows, null row and descriptor are freed";
    // PARTS is created again for TearDown, and id 5 is not found, so the dropped table's keys were
    // removed.
    parts_.reset(PartsTable::Create(instance_.get(), "PARTS", Shared(), &error));
    ASSERT_NE(parts_, nullptr);
    EXPECT_EQ(parts_->ById(5), nullptr) << "no key of the dropped table is left";
}

// The false parameter runs as Local and the true parameter as Shared.
INSTANTIATE_TEST_SUITE_P(Stores, TableStoreTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shared" : "Local";
                         });

// Failures of memory, on a test space that runs out when told.
class TableStoreMemoryTest : public ::testing::Test {
protected:
    // Builds a two-column table by hand on the test space: a unique INT64 column and a STRING
    // column. Field offsets are assigned only after the storage classes are set.
    void SetUp() override {
        int error = 0;
        root_ = Dictionary::Create(space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, &error);
        ASSERT_NE(root_, nullptr);
        table_ = Store().CreateTable("T", &error);
        ASSERT_NE(table_, nullptr);
        table_->ColumnCount = 2;
        table_->StorageClasses[0] = SC_INT64;
        table_->StorageClasses[1] = SC_STRING;
        AssignFieldOffsets(table_);
        ColumnSetAdd(table_->UniqueSet, 0);
        SetTableIdText(table_, space_.Space());
    }
    // A new TableStore over the same space, root and out-of-memory code is made for each call.
    TableStore Store() { return TableStore(space_.Space(), root_, ERR_OUT_OF_LOCAL_MEMORY); }
    StoredRow* Insert(int64_t id, const char* text, int* error) {
        std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
        values[0] = ColumnValue{&id, 8, 0};
        values[1] = ColumnValue{text, static_cast<uint32_t>(std::strlen(text)), 0};
        // Inserts outside a transaction, with the counter taking its next value.
        return Store().InsertRow(table_, false, values.data(), COUNTER_NEXT, error);
    }

    TestSpace space_;
    DictRoot* root_ = nullptr;
    TableDescriptor* table_ = nullptr;
};

TEST_F(TableStoreMemoryTest, ExhaustionIsReportedAndChangesNothing) {
    int error = 0;
    StoredRow* row = Insert(1, "abc", &error);
    ASSERT_NE(row, nullptr);
    uint32_t live = space_.LiveBlocks();

    // FailAfter(0) makes the next allocation fail. The insert is refused with the out-of-memory
    // code.
    space_.FailAfter(0);
    EXPECT_EQ(Insert(2, "def", &error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    // An update in place needs its copy of the row first.
    std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
    int64_t id = 9;
    values[0] = ColumnValue{&id, 8, 0};
    error = 0;
    // The refused update leaves the row first in the table and puts nothing on the pending delete
    // list.
    EXPECT_EQ(Store().UpdateRow(row, table_, true, values.data(), &error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    EXPECT_EQ(Store().FirstRow(table_), row);
    EXPECT_EQ(table_->PendingDelete.Count, 0u);
    // A rebuild needs its new row.
    values[1] = ColumnValue{"longer", 6, 0};
    EXPECT_EQ(Store().UpdateRow(row, table_, false, values.data(), &error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    // The id key still finds the original row after the refused rebuild.
    KeyProbe one{1, 0, nullptr, 0};
    EXPECT_EQ(LookupUniqueKey(Store().Keys(), table_, 0, one), row);
    // A table whose null row cannot be had leaves no name behind.
    space_.FailAfter(1);
    EXPECT_EQ(Store().CreateTable("U", &error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    space_.FailAfter(-1);
    EXPECT_EQ(Store().FindTable("U"), nullptr);
    EXPECT_EQ(space_.LiveBlocks(), live);
    // Once allocations succeed again, the name "U" can still be used.
    EXPECT_NE(Store().CreateTable("U", &error), nullptr);
}

}  // namespace
}  // namespace qarn
