// Prepared statements end to end: "?" in every place a value may stand, for each statement
// kind, run again with new values; the order values bind in; each pair of argument and value
// type and its refusals; NULL values and the types arguments take back; tables that go or
// change name between runs; and the locks and cursor a run leaves, as a statement's.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "builder/code_builder.h"
#include "instance/instance_fixture.h"
#include "parser/query_parser.h"
#include "parser/token_record.h"
#include "platform/object_names.h"

namespace qarn {
namespace {

// Fixture shared by every prepared-statement test. Only a_ is opened here. b_ is the second
// instance that holds locks, drops tables or runs its own prepared query against the same
// database. Both start with a timeout of 2, so a run that meets a held lock is refused quickly
// rather than left waiting.
class Prepared : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the suffix gives each test process its own set of named platform
        // objects. The record-changes fixture does the same with ".rc".
        suffix_ = ".pp" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        a_ = test::NewInstance();
        b_ = test::NewInstance();
        ASSERT_EQ(a_->Open(), 1);
        a_->SetQueryTimeOut(2);
        b_->SetQueryTimeOut(2);
        // Format 2 is the setting the year-first date texts of the type test are read under. The
        // date-order test switches the same instance to 3 and then 1 after its Prepare.
        a_->SetInputDateFormat(2);
        // t has a primary key, so inserting an id that is already there is refused. u exists only
        // to be joined, subselected, dropped or made anew by the table-change tests.
        ASSERT_EQ(a_->ExecSql("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10), price DOUBLE, k INT)"), 1)
            << a_->ErrorNumber;
        ASSERT_EQ(a_->ExecSql("CREATE TABLE u (id INT, t_id INT)"), 1) << a_->ErrorNumber;
        // SetUp fills t with the same five rows that Refill restores between cases.
        Refill();
    }
    void TearDown() override {
        a_->Close();
        test::DeleteInstance(a_);
        test::DeleteInstance(b_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // Rows 1 to 5: name "n<id>", price id + 0.5, k = 10 * id.
    void Refill() {
        // Every row is deleted first, so each case starts from exactly rows 1 to 5, whatever an
        // earlier case inserted, updated or deleted.
        ASSERT_EQ(a_->ExecSql("DELETE FROM t"), 1);
        for (int id = 1; id <= 5; ++id) {
            char sql[96];
            // For id 3 this formats "INSERT INTO t VALUES (3, 'n3', 3.5, 30)". The 96-byte buffer
            // holds the longest such line with room to spare.
            std::snprintf(sql, sizeof sql, "INSERT INTO t VALUES (%d, 'n%d', %d.5, %d)", id, id, id, 10 * id);
            ASSERT_EQ(a_->ExecSql(sql), 1) << a_->ErrorNumber;
        }
    }

    // The cursor's first column as integers, or the run's error negated as the only entry; the
    // cursor is left on its first row.
    std::vector<int64_t> Run(const char* values, Instance* in = nullptr) {
        // With no instance given, the statement prepared on a_ is run.
        if (in == nullptr) in = a_;
        // A refusal comes back as one negated number, for example error 44 as {-44}. All ids and
        // values the tests expect are zero or positive, so the two cannot be confused.
        if (in->ExecPrepared(values) != 1) return {-static_cast<int64_t>(in->ErrorNumber)};
        std::vector<int64_t> rows;
        // Column 1 is read as a 64-bit integer for every row until First or Next returns the zero
        // row handle. A text or NULL in that column reads as 0 here.
        for (QARN_ROW row = in->First(); row != 0; row = in->Next()) rows.push_back(in->GetIntVal64(1));
        // Rewinding lets a test read other columns of the first row after Run returns, as the
        // tests for a select's values and for argument types do.
        in->First();
        return rows;
    }

    std::string suffix_;
    Instance* a_ = nullptr;
    Instance* b_ = nullptr;
};

using Rows = std::vector<int64_t>;

TEST_F(Prepared, ASelectRunsAgainWithEachNewValue) {
    ASSERT_EQ(a_->Prepare("SELECT * FROM t WHERE id = ?"), 1);
    // The same prepared statement is rerun with three values. The value 7 matches no row and
    // yields an empty result, and the statement stays usable for the run after it.
    EXPECT_EQ(Run("5"), Rows{5});
    EXPECT_EQ(Run("7"), Rows{});
    EXPECT_EQ(Run("2"), Rows{2});
    // Run left the cursor on the single row of the last run. Its second and third columns show the
    // whole row came back: price 2.5 is id + 0.5 from Refill.
    ASSERT_NE(a_->First(), 0u);
    uint32_t length = 0;
    EXPECT_STREQ(a_->GetCharVal(2, &length), "n2");
    EXPECT_DOUBLE_EQ(a_->GetDblVal(3), 2.5);
}

TEST_F(Prepared, ParametersStandWhereverAValueMay) {
    struct Case {
        const char* Statement;
        const char* Values;
        const char* Check;   // read after the run; null: the run's own cursor
        Rows Expected;
        int32_t Affected;
    };
    // The expected rows follow the binding order of the next test. Under BETWEEN, "4, 2" binds 4
    // to the upper bound and 2 to the lower, so prices 2.5 and 3.5 give ids 2 and 3. In "SELECT ?,
    // id ... WHERE id = ?", "2, 40" puts 2 in the WHERE and 40 in the select list, so column 1
    // reads 40. In the UPDATE with an IN list, "4, 2, 1, 'x'" gives ids 4 and 2, then k + 1 and
    // name 'x', so k becomes 21 and 41.
    const Case cases[] = {
        {"SELECT id FROM t WHERE id IN (?, ?, ?) ORDER BY id", "5, 1, 3", nullptr, {1, 3, 5}, 0},
        {"SELECT id FROM t WHERE price BETWEEN ? AND ? ORDER BY id", "4, 2", nullptr, {2, 3}, 0},
        {"SELECT id FROM t WHERE name = ? OR k > ?", "'n1', 40", nullptr, {1, 5}, 0},
        {"SELECT ?, id FROM t WHERE id = ?", "2, 40", nullptr, {40}, 0},
        {"SELECT k + ? FROM t WHERE id = ?", "1, 3", nullptr, {13}, 0},
        {"SELECT COUNT(*) FROM t WHERE k >= ?", "20", nullptr, {4}, 0},
        {"UPDATE t SET k = ? WHERE id = ?", "3, 99", "SELECT k FROM t WHERE id = 3", {99}, 1},
        {"UPDATE t SET k = k + ?, name = ? WHERE id IN (?, ?)", "4, 2, 1, 'x'",
         "SELECT k FROM t WHERE name = 'x' ORDER BY id", {21, 41}, 2},
        {"INSERT INTO t (id, k, name) VALUES (?, ?, ?)", "6, 60, 'six'", "SELECT k FROM t WHERE name = 'six'",
         {60}, 1},
        {"INSERT INTO t VALUES (?, ?, ?, ?)", "7, 'seven', 7.25, 70", "SELECT id FROM t WHERE price = 7.25", {7}, 1},
        {"DELETE FROM t WHERE id BETWEEN ? AND ?", "4, 2", "SELECT id FROM t ORDER BY id", {1, 5}, 3},
        {"DELETE FROM t WHERE id NOT IN (?, ?)", "5, 1", "SELECT id FROM t ORDER BY id", {1, 5}, 3},
    };
    // The cases run against one shared statement slot: each Prepare replaces the previous case's
    // statement.
    for (const Case& c : cases) {
        // Refill restores the five rows before each case, because the UPDATE, INSERT and DELETE
        // cases change t.
        Refill();
        ASSERT_EQ(a_->Prepare(c.Statement), 1) << c.Statement << " " << a_->ErrorNumber;
        // Queries are checked through the run's own cursor. Statements that change rows are
        // checked through AffectedRows and a separate query, since their run leaves no rows to
        // read.
        if (c.Check == nullptr) {
            EXPECT_EQ(Run(c.Values), c.Expected) << c.Statement;
            continue;
        }
        EXPECT_EQ(a_->ExecPrepared(c.Values), 1) << c.Statement << " " << a_->ErrorNumber;
        EXPECT_EQ(a_->AffectedRows(), c.Affected) << c.Statement;
        EXPECT_EQ(test::QueryColumn(a_, c.Check), c.Expected) << c.Statement;
    }
}

// Where each value goes: the text position (1 = the first "?") of the argument that the n-th
// value binds to. A WHERE binds before SET and before the select list, an IN list from its
// last value, BETWEEN from its upper bound, the statement before its subselects.
TEST_F(Prepared, ArgumentsBindInTheBuildersOrder) {
    struct Case {
        const char* Statement;
        std::vector<int> Order;
    };
    const Case cases[] = {
        {"UPDATE t SET name = ?, price = ? WHERE id = ? AND k = ?", {3, 4, 1, 2}},
        {"UPDATE t SET price = price + ? WHERE id BETWEEN ? AND ?", {3, 2, 1}},
        {"SELECT id FROM t WHERE id IN (?, ?, ?)", {3, 2, 1}},
        {"SELECT id FROM t WHERE price BETWEEN ? AND ?", {2, 1}},
        {"SELECT ?, id, ? FROM t WHERE id = ?", {3, 1, 2}},
        {"SELECT id FROM t WHERE name = ? OR price > ? AND id < ?", {1, 2, 3}},
        {"INSERT INTO t (price, id) VALUES (?, ?)", {1, 2}},
        {"DELETE FROM t WHERE id NOT IN (?, ?) AND name <> ?", {2, 1, 3}},
        {"SELECT t.id FROM t, u WHERE u.t_id = t.id AND u.id = ? AND t.price > ?", {1, 2}},
        {"SELECT id FROM t WHERE id = (SELECT id FROM u WHERE t_id = ?) AND price < ?", {2, 1}},
        {"SELECT id FROM t WHERE ? < id", {1}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(a_->Prepare(c.Statement), 1) << c.Statement << " " << a_->ErrorNumber;
        // Prepared.Arguments lists the argument tokens in the order values are bound to them.
        const PreparedStatement& p = a_->Prepared;
        // Sorting the pointers gives the order of the tokens in the statement's record array. The
        // test takes that as their order in the text.
        std::vector<const TokenRecord*> byPosition(p.Arguments, p.Arguments + p.ArgumentCount);
        std::sort(byPosition.begin(), byPosition.end());
        std::vector<int> order;
        // For the i-th value bound, its argument's 1-based position in the text is found. In
        // "UPDATE t SET name = ?, price = ? WHERE id = ? AND k = ?", the first value goes to the
        // third "?" (id), which gives {3, 4, 1, 2}.
        for (int32_t i = 0; i < p.ArgumentCount; ++i)
            order.push_back(static_cast<int>(std::find(byPosition.begin(), byPosition.end(), p.Arguments[i]) -
                                             byPosition.begin()) + 1);
        EXPECT_EQ(order, c.Order) << c.Statement;
    }
}

// Each argument type (the column's, or none in a select list) with each value type.
TEST_F(Prepared, EachValueTypeBindsByTheArgumentsTypeOrIsRefused) {
    // v has one column of each argument type under test. The id column lets each case read back
    // only the row it inserted.
    ASSERT_EQ(a_->ExecSql("CREATE TABLE v (id INT, i INT, f DOUBLE, b BOOL, s VARCHAR(8), d DATE, "
                          "tm TIME, dt DATETIME)"),
              1);
    // Row 0 is the one row the select-list cases run "SELECT ? FROM v WHERE id = 0" against.
    ASSERT_EQ(a_->ExecSql("INSERT INTO v (id) VALUES (0)"), 1);
    struct Case {
        const char* Column;   // null: a "?" of the select list, which no column types
        const char* Value;
        int32_t Error;
        const char* Read;     // the value read back, as text
    };
    // An Error of 0 means the value is accepted. A null Read means it is accepted but not read
    // back. The cases show the conversions: 2.75 into INT reads 2, 3 into DOUBLE reads 3, and 0
    // and 7 into BOOL read 0 and 1. The quoted '12' and the 1.0 into BOOL are refused with 45, and
    // the out-of-range date and time texts are refused with 172 to 179.
    const Case cases[] = {
        {"i", "-5", 0, "int -5"},
        {"i", "2.75", 0, "int 2"},
        {"i", "NULL", 0, "NULL"},
        {"i", "TRUE", 45, nullptr},
        {"i", "'12'", 45, nullptr},
        {"f", "2.5", 0, "double 2.5"},
        {"f", "3", 0, "double 3"},
        {"f", "NULL", 0, "NULL"},
        {"f", "FALSE", 45, nullptr},
        {"f", "'2.5'", 45, nullptr},
        {"b", "TRUE", 0, "bool 1"},
        {"b", "FALSE", 0, "bool 0"},
        {"b", "0", 0, "bool 0"},
        {"b", "7", 0, "bool 1"},
        {"b", "1.0", 45, nullptr},
        {"b", "'yes'", 45, nullptr},
        {"s", "'a''b'", 0, "text a'b"},
        {"s", "NULL", 0, "NULL"},
        {"s", "5", 45, nullptr},
        {"s", "TRUE", 45, nullptr},
        {"d", "'2024-01-05'", 0, "date 2024-1-5 0:0"},
        {"d", "'2024-13-05'", 172, nullptr},
        {"d", "'Monday'", 170, nullptr},
        {"tm", "'10:30'", 0, "date 1971-1-1 10:30"},
        {"tm", "'25:00'", 176, nullptr},
        {"dt", "'2024-02-29 23:59'", 0, "date 2024-2-29 23:59"},
        {"dt", "'2024-02-30 10:00'", 179, nullptr},
        {"d", "2.5", 0, nullptr},
        {"d", "NULL", 0, "NULL"},
        {nullptr, "'x'", 0, "text x"},
        {nullptr, "12", 0, "int 12"},
        {nullptr, "1.5", 0, "double 1.5"},
        {nullptr, "TRUE", 0, "int 1"},
    };
    // Each column case inserts with a fresh id, so the read-back SELECT finds exactly that case's
    // row.
    int id = 0;
    for (const Case& c : cases) {
        std::string label = std::string(c.Column ? c.Column : "?") + " <- " + c.Value;
        std::string read;
        char values[64];
        if (c.Column != nullptr) {
            ++id;
            // Each column case prepares a two-argument INSERT, whose values bind in text order:
            // first the id, then the column under test.
            std::string insert = std::string("INSERT INTO v (id, ") + c.Column + ") VALUES (?, ?)";
            ASSERT_EQ(a_->Prepare(insert.c_str()), 1) << label << " " << a_->ErrorNumber;
            std::snprintf(values, sizeof values, "%d, %s", id, c.Value);
            const int32_t ok = a_->ExecPrepared(values);
            // ExecPrepared returning nonzero counts as error 0, so an accepted value compares
            // against a case Error of 0.
            EXPECT_EQ(ok != 0 ? 0 : a_->ErrorNumber, c.Error) << label;
            // Nothing is read back after a refusal, or when the case gives no text to compare.
            if (!ok || c.Read == nullptr) continue;
            std::string select = std::string("SELECT ") + c.Column + " FROM v WHERE id = " + std::to_string(id);
            ASSERT_EQ(a_->ExecSql(select.c_str()), 1) << label;
        } else {
            // Select-list cases have a single argument, so the case's value is the whole value
            // list.
            ASSERT_EQ(a_->Prepare("SELECT ? FROM v WHERE id = 0"), 1) << label;
            const int32_t ok = a_->ExecPrepared(c.Value);
            EXPECT_EQ(ok != 0 ? 0 : a_->ErrorNumber, c.Error) << label;
            if (!ok) continue;
        }
        // The cursor is the read-back SELECT for a column case and the prepared query itself for a
        // select-list case. Either way, column 1 holds the value.
        ASSERT_NE(a_->First(), 0u) << label;
        // The kind is the text of Read before its first space, for example "date" from "date
        // 2024-1-5 0:0". It picks the getter below.
        const std::string kind = std::string(c.Read).substr(0, std::string(c.Read).find(' '));
        char text[64] = "";
        // NULL is checked before the kind, so a NULL case is read the same way for every column
        // type.
        if (a_->IsNull(1)) {
            std::snprintf(text, sizeof text, "NULL");
        } else if (kind == "bool") {
            std::snprintf(text, sizeof text, "bool %d", a_->GetBoolVal(1));
        } else if (kind == "date") {
            QARN_DateRecord r{};
            a_->GetDateTimeValBig(1, &r);
            // The fields are printed without zero padding, so '2024-01-05' reads "2024-1-5 0:0". A
            // TIME value reads with the date part 1971-1-1.
            std::snprintf(text, sizeof text, "date %d-%d-%d %d:%d", r.Year, r.Month, r.Day, r.Hour, r.Minute);
        } else if (kind == "text") {
            uint32_t length = 0;
            std::snprintf(text, sizeof text, "text %s", a_->GetCharVal(1, &length));
        } else if (kind == "double") {
            std::snprintf(text, sizeof text, "double %g", a_->GetDblVal(1));
        } else {
            // Every remaining kind, "int" included, is read as a 64-bit integer.
            std::snprintf(text, sizeof text, "int %lld", static_cast<long long>(a_->GetIntVal64(1)));
        }
        read = text;
        EXPECT_EQ(read, c.Read) << label;
    }
}

TEST_F(Prepared, DateTextIsReadInTheInstancesDateOrder) {
    ASSERT_EQ(a_->ExecSql("CREATE TABLE w (id INT, d DATE)"), 1);
    ASSERT_EQ(a_->Prepare("INSERT INTO w VALUES (?, ?)"), 1);
    // The format is changed after Prepare, so the date text is read with the instance's format at
    // run time, not at prepare time.
    a_->SetInputDateFormat(3);   // day, month, year
    // Read as day, month, year, '05/01/2024' is 5 January.
    ASSERT_EQ(a_->ExecPrepared("1, '05/01/2024'"), 1) << a_->ErrorNumber;
    a_->SetInputDateFormat(1);   // month, day, year
    // Read as month, day, year, the same text is 1 May.
    ASSERT_EQ(a_->ExecPrepared("2, '05/01/2024'"), 1) << a_->ErrorNumber;
    // Month 13 is refused with 172, the same number the type test gives an out-of-range month.
    EXPECT_EQ(a_->ExecPrepared("3, '13/01/2024'"), 0);
    EXPECT_EQ(a_->ErrorNumber, 172);
    ASSERT_EQ(a_->ExecSql("SELECT d FROM w ORDER BY id"), 1);
    QARN_DateRecord r{};
    ASSERT_NE(a_->First(), 0u);
    a_->GetDateTimeValBig(1, &r);
    // Day * 100 + Month packs the day and month together: 5 January gives 501, and 1 May gives
    // 105.
    EXPECT_EQ(r.Day * 100 + r.Month, 501);
    ASSERT_NE(a_->Next(), 0u);
    a_->GetDateTimeValBig(1, &r);
    EXPECT_EQ(r.Day * 100 + r.Month, 105);
    // Only two rows exist, because the third run was refused and inserted nothing.
    EXPECT_EQ(a_->Next(), 0u);
}

TEST_F(Prepared, RefusalsKeepTheStatementForTheNextRun) {
    // With nothing prepared yet, a run is refused with 43.
    EXPECT_EQ(a_->ExecPrepared("1"), 0);
    EXPECT_EQ(a_->ErrorNumber, 43);
    ASSERT_EQ(a_->Prepare("SELECT id FROM t WHERE id = ? OR name = ?"), 1);
    std::string many;
    // The text holds 257 values, each "1".
    for (int i = 0; i < 257; ++i) many += i == 0 ? "1" : ", 1";
    struct Case {
        std::string Values;
        int32_t Error;
    };
    // The statement's arguments bind in text order: id, then name. Too few values give 44. A
    // number for the name argument, or a text for id, gives 45. 257 values give 46. A bare word, a
    // missing comma, an open bracket or a trailing comma each give the listed parse number.
    const Case cases[] = {
        {"", 44},
        {"4", 44},
        {"4, 5", 45},
        {"'n2', 4", 45},
        {many, 46},
        {"4, five", 147},
        {"4 'n2'", 117},
        {"4, ('n2'", 147},
        {"4, 'n2',", 147},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a_->ExecPrepared(c.Values.c_str()), 0) << c.Values;
        EXPECT_EQ(a_->ErrorNumber, c.Error) << c.Values;
        // After each refusal the same statement still runs with "4, 'n2'", matching id 4 and name
        // n2. The refusal has not discarded or half-bound it.
        EXPECT_EQ(Run("4, 'n2'"), (Rows{2, 4})) << "after " << c.Values;
    }
    // More values than arguments: the rest are not bound.
    EXPECT_EQ(Run("3, 'n1', 7"), (Rows{1, 3}));
}

TEST_F(Prepared, StatementsThatCannotBePreparedSayWhy) {
    EXPECT_EQ(a_->Prepare("CREATE TABLE x (a INT)"), 0);
    EXPECT_EQ(a_->ErrorNumber, 808);
    EXPECT_EQ(test::QueryColumn(a_, "SELECT a FROM x"), Rows{});
    // The refused Prepare leaves nothing prepared, so a run is refused with 43.
    EXPECT_EQ(a_->ExecPrepared(""), 0);
    EXPECT_EQ(a_->ErrorNumber, 43);

    // 256 arguments are held; one more is refused.
    auto inLists = [](int count) {
        // A new "OR k IN (" list is started at every 200th argument. For 256 arguments this makes
        // an id list of 200 and a k list of 56.
        std::string sql = "SELECT id FROM t WHERE id IN (?";
        for (int i = 1; i < count; ++i) sql += i % 200 == 0 ? ") OR k IN (?" : ", ?";
        return sql + ")";
    };
    EXPECT_EQ(a_->Prepare(inLists(256).c_str()), 1) << a_->ErrorNumber;
    EXPECT_EQ(a_->Prepared.ArgumentCount, 256);
    // Each of them takes its value: the last of the id list and the last of the k list pick
    // their rows; one value short is missing one, one too many is refused.
    auto values = [](int count) {
        std::string text;
        // Value 199 is 4 and value 255 is 10; every other value is 0, which matches no id and no
        // k. Values 0 to 199 fill the id list and 200 to 255 the k list, so 4 picks id 4 and 10
        // picks k = 10 of row 1.
        for (int i = 0; i < count; ++i) text += std::string(i ? ", " : "") + (i == 199 ? "4" : i == 255 ? "10" : "0");
        return text;
    };
    EXPECT_EQ(Run(values(256).c_str()), (Rows{1, 4}));
    // One value short is refused with 44 and one too many with 46, the same numbers as the
    // two-argument statement.
    EXPECT_EQ(Run(values(255).c_str()), Rows{-44});
    EXPECT_EQ(Run(values(257).c_str()), Rows{-46});
    // 257 arguments are refused at Prepare with 42. The refusal also drops the 256-argument
    // statement, as the next run's 43 shows.
    EXPECT_EQ(a_->Prepare(inLists(257).c_str()), 0);
    EXPECT_EQ(a_->ErrorNumber, 42);
    EXPECT_EQ(a_->ExecPrepared("1"), 0);
    EXPECT_EQ(a_->ErrorNumber, 43);

    // A statement that does not parse or build leaves no prepared statement behind either.
    ASSERT_EQ(a_->Prepare("SELECT id FROM t WHERE id = ?"), 1);
    // A table that does not exist makes Prepare fail, and the statement prepared just before is
    // gone too.
    EXPECT_EQ(a_->Prepare("SELECT id FROM nowhere WHERE id = ?"), 0);
    EXPECT_NE(a_->ErrorNumber, 0);
    EXPECT_EQ(a_->ExecPrepared("1"), 0);
    EXPECT_EQ(a_->ErrorNumber, 43);

    // After Close, Prepare and run are both refused with 20 rather than 43.
    a_->Close();
    EXPECT_EQ(a_->Prepare("SELECT id FROM t WHERE id = ?"), 0);
    EXPECT_EQ(a_->ErrorNumber, 20);
    EXPECT_EQ(a_->ExecPrepared("1"), 0);
    EXPECT_EQ(a_->ErrorNumber, 20);
    // What was prepared in an earlier opening is gone with it.
    ASSERT_EQ(a_->Open(), 1);
    EXPECT_EQ(a_->ExecPrepared("1"), 0);
    EXPECT_EQ(a_->ErrorNumber, 43);
}

TEST_F(Prepared, ANullValueIsTheEqualsNullTestWhateverTheArgumentHeld) {
    // Rows 4 and 5 get a NULL k. The other rows keep k = 10 * id.
    ASSERT_EQ(a_->ExecSql("UPDATE t SET k = NULL WHERE id > 3"), 1);
    ASSERT_EQ(a_->Prepare("SELECT id FROM t WHERE k = ? ORDER BY id"), 1);
    EXPECT_EQ(Run("1"), Rows{});     // the argument's integer is 1 now
    // A NULL value turns k = ? into the = NULL test, which matches the rows whose k is NULL, even
    // though the previous run left the integer 1 in the argument.
    EXPECT_EQ(Run("NULL"), (Rows{4, 5}));
    EXPECT_EQ(Run("20"), Rows{2});
    // After a run with the integer 20, NULL still gives the null test again.
    EXPECT_EQ(Run("NULL"), (Rows{4, 5}));

    ASSERT_EQ(a_->Prepare("UPDATE t SET name = ? WHERE id = ?"), 1);
    // The WHERE binds before SET, so "1, NULL" means id = 1 and name = NULL.
    ASSERT_EQ(a_->ExecPrepared("1, NULL"), 1);
    ASSERT_EQ(a_->ExecPrepared("2, 'two'"), 1);
    // The = NULL test finds row 1, whose name the prepared update set to NULL.
    EXPECT_EQ(test::QueryColumn(a_, "SELECT id FROM t WHERE name = NULL"), Rows{1});
    EXPECT_EQ(test::QueryColumn(a_, "SELECT id FROM t WHERE name = 'two'"), Rows{2});
}

TEST_F(Prepared, EveryArgumentGetsItsTypeBackAfterEveryRun) {
    ASSERT_EQ(a_->Prepare("SELECT ?, ? FROM t WHERE id = ?"), 1);
    // The WHERE binds first, so "1, 5, 'a'" means id = 1, first column 5 and second column 'a'.
    EXPECT_EQ(Run("1, 5, 'a'"), Rows{5});
    uint32_t length = 0;
    EXPECT_STREQ(a_->GetCharVal(2, &length), "a");
    // This time the first select-list argument takes the text 'b' and the second the integer 6.
    // Each argument takes the type of its new value. Run reads the text column as 0.
    EXPECT_EQ(Run("1, 'b', 6"), Rows{0});
    EXPECT_STREQ(a_->GetCharVal(1, &length), "b");
    EXPECT_EQ(a_->GetIntVal64(2), 6);
    // A failed binding (the third value) leaves the first two arguments typed for no run.
    EXPECT_EQ(Run("1, 7, 8, 9"), (Rows{7}));
    // The text 'x' for the id argument is refused with 45.
    EXPECT_EQ(Run("'x', 7, 8"), Rows{-45});
    // The run after the refusal binds its own types: 'c' as text and 2.5 as a double in column 2.
    EXPECT_EQ(Run("1, 'c', 2.5"), Rows{0});
    EXPECT_DOUBLE_EQ(a_->GetDblVal(2), 2.5);
    // A NULL in the select list reads back as NULL. Run's integer read of that column gives 0.
    EXPECT_EQ(Run("1, NULL, 3"), Rows{0});
    EXPECT_EQ(a_->IsNull(1), 1);
    // A NULL for the WHERE argument matches no id, so only the select-list value 4 of row... the
    // result comes back as {4}.
    EXPECT_EQ(Run("1, 4, NULL"), Rows{4});
}

TEST_F(Prepared, ATableDroppedRenamedOrMadeAnewEndsTheStatement) {
    struct Case {
        // The "b:" prefix is stripped before b_ runs the statement.
        std::vector<const char*> Between;   // run by a_ unless they start with "b:" (by b_)
        int32_t Error;                      // 0: the statement still runs
    };
    // Dropping t or u, making either anew with the same columns, or renaming t away and back each
    // end the statement with 43. This holds whichever instance made the change, and for DROP TABLE
    // ALL. Making, renaming and dropping a table the statement does not use leaves it running.
    const Case cases[] = {
        {{"DROP TABLE t"}, 43},
        {{"DROP TABLE t", "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10), price DOUBLE, k INT)"}, 43},
        {{"RENAME TABLE 't' TO 'tt'"}, 43},
        {{"RENAME TABLE 't' TO 'tt'", "RENAME TABLE 'tt' TO 't'"}, 43},
        {{"b:DROP TABLE t"}, 43},
        {{"DROP TABLE u", "CREATE TABLE u (id INT, t_id INT)"}, 43},
        {{"CREATE TABLE x (a INT)", "RENAME TABLE 'x' TO 'y'", "DROP TABLE y"}, 0},
        {{"b:CREATE TABLE SHARED x (a INT)", "b:DROP TABLE x"}, 0},
        {{"DROP TABLE ALL"}, 43},
    };
    for (const Case& c : cases) {
        // The previous case's cursor is closed so the drops below are not held up by a_'s own
        // read.
        a_->CloseCursor();
        // These drops are not checked, because not every name exists at the start of each case.
        for (const char* name : {"t", "tt", "u"}) a_->ExecSql((std::string("DROP TABLE ") + name).c_str());
        ASSERT_EQ(a_->ExecSql("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10), price DOUBLE, k INT)"), 1)
            << a_->ErrorNumber;
        ASSERT_EQ(a_->ExecSql("CREATE TABLE u (id INT, t_id INT)"), 1) << a_->ErrorNumber;
        Refill();
        // The statement joins t and u, so a change to either of its tables counts.
        ASSERT_EQ(a_->Prepare("SELECT t.id FROM t, u WHERE t.id = ? OR t.id = u.t_id"), 1) << a_->ErrorNumber;
        // The u row is added after Prepare. Run("2") then returns 2 from the id test and 4 from
        // the join with u.t_id = 4.
        ASSERT_EQ(a_->ExecSql("INSERT INTO u VALUES (1, 4)"), 1);
        EXPECT_EQ(Run("2"), (Rows{2, 4}));
        // The run's cursor is closed so that the drops and renames between runs are not refused by
        // a_'s own lock.
        ASSERT_EQ(a_->CloseCursor(), 1);
        std::string label;
        for (const char* sql : c.Between) {
            label += std::string(sql) + "; ";
            // The statement goes to b_ only when it starts with "b:". b_ then runs the text after
            // those two characters.
            const bool other = std::string(sql).rfind("b:", 0) == 0;
            Instance* in = other ? b_ : a_;
            EXPECT_EQ(in->ExecSql(other ? sql + 2 : sql), 1) << sql << " " << in->ErrorNumber;
        }
        if (c.Error != 0) {
            // A second run is refused with the same number: once ended, the statement stays ended.
            EXPECT_EQ(Run("2"), Rows{-c.Error}) << label;
            EXPECT_EQ(Run("3"), Rows{-c.Error}) << label;
        } else {
            // A statement that survived runs with the new value: id 3, plus 4 from the join.
            EXPECT_EQ(Run("3"), (Rows{3, 4})) << label;
        }
    }
    // Prepared again, it runs against the table as it is now.
    a_->CloseCursor();
    // The remade t has different columns. The statement prepared on it reads t.k, and t.id = 3
    // gives k 30.
    ASSERT_EQ(a_->ExecSql("CREATE TABLE t (id INT, k INT)"), 1);
    ASSERT_EQ(a_->ExecSql("CREATE TABLE u (id INT, t_id INT)"), 1);
    ASSERT_EQ(a_->ExecSql("INSERT INTO t VALUES (3, 30)"), 1);
    ASSERT_EQ(a_->ExecSql("INSERT INTO u VALUES (1, 9)"), 1);
    ASSERT_EQ(a_->Prepare("SELECT t.k FROM t, u WHERE t.id = ? OR t.id = u.t_id"), 1) << a_->ErrorNumber;
    // Only t's row 3 matches: the id test hits it, and u.t_id = 9 matches no row of t.
    EXPECT_EQ(Run("3"), Rows{30});
}

TEST_F(Prepared, TheTablesOfSubselectsCountToo) {
    ASSERT_EQ(a_->ExecSql("INSERT INTO u VALUES (1, 2)"), 1);
    // In each statement u appears only inside a subselect, or in the value of a SET.
    const char* statements[] = {
        "SELECT id FROM t WHERE id IN (SELECT t_id FROM u WHERE id = ?)",
        "SELECT id FROM t WHERE k > ? AND EXISTS (SELECT id FROM u WHERE t_id = t.id)",
        "UPDATE t SET k = (SELECT MAX(id) FROM u) WHERE id = ?",
    };
    for (const char* sql : statements) {
        a_->CloseCursor();
        // The result is not checked, because on the first pass u already exists from SetUp. Later
        // passes make it anew after the drop below.
        a_->ExecSql("CREATE TABLE u (id INT, t_id INT)");
        a_->ExecSql("INSERT INTO u VALUES (1, 2)");
        ASSERT_EQ(a_->Prepare(sql), 1) << sql << " " << a_->ErrorNumber;
        EXPECT_EQ(a_->ExecPrepared("1"), 1) << sql << " " << a_->ErrorNumber;
        a_->CloseCursor();
        // The cursor is closed first so the drop is not refused, and the drop then has to end the
        // statement.
        ASSERT_EQ(a_->ExecSql("DROP TABLE u"), 1);
        EXPECT_EQ(a_->ExecPrepared("1"), 0) << sql;
        EXPECT_EQ(a_->ErrorNumber, 43) << sql;
    }
}

TEST_F(Prepared, MoreChangesThanTheRecordHoldsEndTheStatementToo) {
    // The statement uses only t. Every change below is to an unrelated table x.
    ASSERT_EQ(a_->Prepare("SELECT id FROM t WHERE id = ?"), 1);
    for (int i = 0; i < 45; ++i) {
        ASSERT_EQ(a_->ExecSql("CREATE TABLE x (a INT)"), 1);
        ASSERT_EQ(a_->ExecSql("DROP TABLE x"), 1);
        if (i == 5) {
            // A run after the sixth create-and-drop pair still works.
            EXPECT_EQ(Run("1"), Rows{1});   // a run brings the statement's count up to date
            a_->CloseCursor();
        }
    }
    // After the 39 pairs that follow, the run is refused with 43, though t itself never changed.
    EXPECT_EQ(Run("1"), Rows{-43});
}

// A run waiting for a lock lets the mutex go; a drop meanwhile ends it with 43 when the table
// is one of its own, and sends it back to wait when it is not.
TEST_F(Prepared, ADropWhileTheRunWaitsForItsLocks) {
    // A third instance makes and drops tables while a_ waits and b_ holds the lock.
    Instance* c = test::NewInstance();
    for (const bool own : {false, true}) {
        a_->CloseCursor();
        // The result is not checked: u is only missing on a pass after an earlier pass dropped it.
        a_->ExecSql("CREATE TABLE u (id INT, t_id INT)");
        ASSERT_EQ(a_->ExecSql("INSERT INTO u VALUES (1, 2)"), 1);
        ASSERT_EQ(a_->Prepare("SELECT t.id FROM t, u WHERE t.id = u.t_id AND t.id > ?"), 1);
        // b_'s open transaction writes row 5 of t and keeps the write lock, so a_'s run has to
        // wait for it.
        ASSERT_EQ(b_->BeginTransaction(), 1);
        ASSERT_EQ(b_->ExecSql("UPDATE t SET k = 0 WHERE id = 5"), 1);
        // The long timeout keeps a_'s run waiting through both sleeps until b_ commits.
        a_->SetQueryTimeOut(5000);
        Rows rows;
        // Run executes on its own thread and stores the rows it got, or the negated error, in
        // rows.
        std::thread run([&] { rows = Run("1"); });
        // The 50 ms sleeps give the run time to reach its wait, and the drop time to happen while
        // it waits.
        test::SleepMilliseconds(50);
        ASSERT_EQ(c->ExecSql("CREATE TABLE x (a INT)"), 1);
        // On the own pass c drops u, one of the statement's tables. Otherwise c drops x, which the
        // statement does not use.
        EXPECT_EQ(c->ExecSql(own ? "DROP TABLE u" : "DROP TABLE x"), 1) << c->ErrorNumber;
        test::SleepMilliseconds(50);
        // The commit frees the lock, so the waiting run ends one way or the other.
        ASSERT_EQ(b_->Commit(), 1);
        run.join();
        // When the dropped table was not its own, the run goes back to waiting, takes its locks
        // and joins u's row (1, 2) with t.id > 1, giving 2.
        EXPECT_EQ(rows, own ? Rows{-43} : Rows{2}) << (own ? "own table" : "other table");
        // On the own pass x was made but not dropped, so it is dropped here before the next pass
        // or the end of the test.
        c->ExecSql("DROP TABLE x");
    }
    test::DeleteInstance(c);
}

TEST_F(Prepared, LocksAndCursorAreAStatements) {
    // Prepare closes no cursor and locks nothing.
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t ORDER BY id"), 1);
    ASSERT_NE(a_->First(), 0u);
    ASSERT_EQ(a_->Prepare("UPDATE t SET k = ? WHERE id = ?"), 1);
    // After Prepare the same cursor moves on to row 2, so Prepare did not close it.
    ASSERT_NE(a_->Next(), 0u);
    EXPECT_EQ(a_->GetIntVal64(1), 2);
    EXPECT_EQ(a_->CloseCursor(), 1);
    // b_ can write t, so neither the closed cursor nor the Prepare left a lock.
    EXPECT_EQ(b_->ExecSql("UPDATE t SET k = 0 WHERE id = 5"), 1);

    // A run closes the earlier cursor and gives its locks back.
    ASSERT_EQ(a_->ExecSql("SELECT id FROM t"), 1);
    // The WHERE binds first: "1, 11" sets k = 11 on row 1.
    ASSERT_EQ(a_->ExecPrepared("1, 11"), 1) << a_->ErrorNumber;
    // The run closed the open SELECT cursor, and an update leaves no rows, so First finds none.
    EXPECT_EQ(a_->First(), 0u);
    EXPECT_EQ(b_->ExecSql("UPDATE t SET k = 0 WHERE id = 5"), 1);

    // A prepared query's cursor holds its read lock as a statement's does.
    ASSERT_EQ(b_->Prepare("SELECT id FROM t WHERE id > ?"), 1);
    // b_'s prepared query leaves its cursor open on rows 4 and 5, holding its read lock on t.
    EXPECT_EQ(Run("3", b_), (Rows{4, 5}));
    // While b_'s cursor is open, a_'s prepared update is refused with 94 and a drop of t with 95.
    EXPECT_EQ(a_->ExecPrepared("2, 22"), 0);
    EXPECT_EQ(a_->ErrorNumber, 94);
    EXPECT_EQ(a_->ExecSql("DROP TABLE t"), 0);
    EXPECT_EQ(a_->ErrorNumber, 95);
    EXPECT_EQ(b_->CloseCursor(), 1);
    // Once b_'s cursor is closed, the same prepared update runs: "2, 22" sets k = 22 on row 2.
    ASSERT_EQ(a_->ExecPrepared("2, 22"), 1) << a_->ErrorNumber;
    EXPECT_EQ(test::QueryColumn(a_, "SELECT k FROM t WHERE id < 3 ORDER BY id"), (Rows{11, 22}));

    // In a transaction the locks stay to its end, and a rollback takes the rows back.
    ASSERT_EQ(a_->Prepare("INSERT INTO t (id, k) VALUES (?, ?)"), 1);
    ASSERT_EQ(a_->BeginTransaction(), 1);
    ASSERT_EQ(a_->ExecPrepared("8, 80"), 1) << a_->ErrorNumber;
    // The write lock is kept until the transaction ends, so b_'s read is refused with 93.
    EXPECT_EQ(b_->ExecSql("SELECT id FROM t"), 0);
    EXPECT_EQ(b_->ErrorNumber, 93);
    ASSERT_EQ(a_->Rollback(), 1);
    // The rollback removed row 8 and released the lock, so b_ can read t again.
    EXPECT_EQ(test::QueryColumn(b_, "SELECT id FROM t WHERE id = 8"), Rows{});
}

// The program's operands are the statement's own records: none is the builder's scratch, which
// the next statement's build writes over, and the program runs the same after other statements.
TEST_F(Prepared, TheProgramOutlivesOtherStatementsBuilds) {
    ASSERT_EQ(a_->ExecSql("INSERT INTO u VALUES (1, 2)"), 1);
    ASSERT_EQ(a_->ExecSql("INSERT INTO u VALUES (2, 4)"), 1);
    struct Case {
        const char* Statement;
        const char* Values;
        Rows Expected;
    };
    const Case cases[] = {
        {"SELECT t.id FROM t, u WHERE t.id = u.t_id AND u.id > ? ORDER BY t.id", "0", {2, 4}},
        {"SELECT t.id FROM t LEFT JOIN u ON t.id = u.t_id WHERE t.k > ? ORDER BY t.id DESC", "30", {5, 4}},
        {"SELECT k, COUNT(*) FROM t WHERE price > ? GROUP BY k HAVING COUNT(*) > 0 ORDER BY k",
         "2", {20, 30, 40, 50}},
        {"SELECT MAX(k) FROM t WHERE id < ?", "4", {30}},
        {"SELECT DISTINCT k - k FROM t WHERE id IN (SELECT t_id FROM u WHERE id >= ?)", "1", {0}},
        {"SELECT id FROM t WHERE k = (SELECT MAX(t_id) * 10 FROM u WHERE id <= ?)", "2", {4}},
        {"SELECT TOP 2 id FROM t WHERE id > ? ORDER BY k DESC", "1", {5, 4}},
        {"SELECT id FROM t WHERE name IS NULL OR id * 2 = ?", "6", {3}},
        {"SELECT id FROM t WHERE NOT (id BETWEEN ? AND ?) ORDER BY id", "4, 2", {1, 5}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(a_->Prepare(c.Statement), 1) << c.Statement << " " << a_->ErrorNumber;
        const PreparedStatement& p = a_->Prepared;
        // Prepare was the last build, so the builder's word kinds still describe the prepared
        // program word for word.
        const CodeBuilder* builder = a_->Work.Builder;
        // Each word the builder marked as a token operand has to point into the statement's own
        // token array p.Tokens, never into the builder's scratch.
        for (int32_t w = 0; w < builder->WrittenWords(); ++w) {
            if (builder->WordKinds[w] != WK_TOKEN) continue;
            auto* token = reinterpret_cast<const TokenRecord*>(p.Program[w]);
            EXPECT_TRUE(token >= p.Tokens && token < p.Tokens + kTokenArraySize) << c.Statement << " word " << w;
        }
        EXPECT_EQ(Run(c.Values), c.Expected) << c.Statement;
        // Another statement's build runs between the two runs. On Refill's rows it gives k 10 for
        // id 1 (AND binds tighter) and k 20 for the row whose k + 1 is 21.
        EXPECT_EQ(test::QueryColumn(a_, "SELECT k FROM t WHERE id = 1 AND name IS NOT NULL OR k + 1 = 21"),
                  (Rows{10, 20}));
        // The second run of the same program, after that build, has to give the same rows as the
        // first.
        EXPECT_EQ(Run(c.Values), c.Expected) << c.Statement << " again";
    }
}

TEST_F(Prepared, RunsLeaveNoMemoryBehind) {
    ASSERT_EQ(a_->Prepare("SELECT name FROM t WHERE name = ? OR id IN (?, ?)"), 1);
    // One run comes before the baseline, so whatever the first run sets up is already counted in
    // it.
    ASSERT_EQ(a_->ExecPrepared("'n3', 1, 2"), 1);
    a_->CloseCursor();
    // The cursor is closed first, so the baseline holds no result rows.
    const uint32_t used = a_->GetLMemoryUsed();
    for (int i = 0; i < 50; ++i) {
        // Each round runs with a longer text value, then makes a run that is refused with too few
        // values, then prepares the statement again.
        ASSERT_EQ(a_->ExecPrepared("'a string of some length', 4, 5"), 1);
        EXPECT_EQ(a_->ExecPrepared("4, 5"), 0);
        ASSERT_EQ(a_->Prepare("SELECT name FROM t WHERE name = ? OR id IN (?, ?)"), 1);
    }
    a_->CloseCursor();
    // After 50 rounds of runs, refusals and fresh Prepares, memory use is back at the baseline.
    EXPECT_EQ(a_->GetLMemoryUsed(), used);
}

// The prepared program has the statement buffer's room: the longest condition that a statement
// runs is prepared and runs too, and one term more is refused by both alike.
TEST_F(Prepared, EveryProgramAStatementRunsCanBePrepared) {
    std::string sql = "SELECT id FROM t WHERE id = 1";
    std::string longest;
    // The condition grows by one OR term per pass until ExecSql refuses it. longest keeps the last
    // text that ran.
    for (int terms = 1; terms < 400; ++terms) {
        if (a_->ExecSql(sql.c_str()) != 1) break;
        longest = sql;
        // The ids cycle 2, 3, 4, 5, 1 as terms goes 1 to 5, so once four terms are added every row
        // of t matches.
        sql += " OR id = " + std::to_string(terms % 5 + 1);
    }
    ASSERT_FALSE(longest.empty());
    // The comma operator runs the statement that is one term too long, then reads the error it
    // left.
    const int32_t error = (a_->ExecSql(sql.c_str()), a_->ErrorNumber);
    ASSERT_NE(error, 0) << "no statement was too long";
    ASSERT_EQ(a_->Prepare(longest.c_str()), 1) << a_->ErrorNumber;
    // The longest statement has no "?", so it runs with an empty value list and returns all five
    // rows.
    EXPECT_EQ(Run(""), (Rows{1, 2, 3, 4, 5}));
    // One term more is refused by Prepare with the same number that ExecSql gave.
    EXPECT_EQ(a_->Prepare(sql.c_str()), 0);
    EXPECT_EQ(a_->ErrorNumber, error);

    std::string withArguments = longest;
    // The only digits in longest are the single-digit ids 1 to 5, so replacing them turns every
    // term's value into an argument.
    for (char& c : withArguments)
        if (c >= '1' && c <= '5') c = '?';
    ASSERT_EQ(a_->Prepare(withArguments.c_str()), 1) << a_->ErrorNumber;
    std::string values = "2";
    // One "2" per argument makes every term id = 2, so only row 2 comes back.
    for (int32_t i = 1; i < a_->Prepared.ArgumentCount; ++i) values += ", 2";
    EXPECT_EQ(Run(values.c_str()), Rows{2});
}

}  // namespace
}  // namespace qarn
