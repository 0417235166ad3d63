// Running out of memory at each allocation a statement makes. For every case (SQL, XQuery,
// delimited and XML imports, transactions, prepared statements) the k-th allocation of the
// local store, and then the k-th of the shared heap, is made to fail, for k = 1, 2, ... until
// the case runs through without meeting the failure. Each failure must come back as an
// out-of-memory number and, once the cursor is closed, leave both heaps' bytes in use where
// they stood, no table locked, the tables as the case allows and the instance working; a case
// that succeeds although an allocation failed must give what a run with all its memory gives.
// A load of many rows runs out of memory at allocations spread over the whole load.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/xquery/xquery_host_fixture.h"
#include "instance/catalog.h"
#include "instance/table_names.h"
#include "storage/allocation_faults.h"
#include "storage/dictionary.h"
#include "storage/local_store.h"
#include "storage/shared_store.h"
#include "storage/table_access.h"
#include "util/error_messages.h"
#include "xml/node_rows_text.h"

namespace qarn::test {
namespace {

enum Call {
    kSql,
    kXql,
    kImport,
    kImportFile,
    kImportX,
    kImportXFile,
    kExport,
    kExportX,
    kPrepare,
    kExecPrepared,
    kBegin,
    kCommit,
    kRollback
};

struct Step {
    Call Api;
    const char* Text = "";   // the statement, the table of an import or export, the values
    const char* Input = "";  // the text or file (in the case's directory) an import reads
};

// What a failed case may leave behind.
enum Leaves {
    kNothing,    // the tables as they were
    kWholeRows,  // some rows changed and others not, each row whole and found by its index;
                 // the XML tables readable
};

struct Case {
    const char* Name;
    std::vector<Step> Steps;
    Leaves Failure = kNothing;
    std::vector<Step> Setup = {};  // run with all memory before the heaps are measured
};

// Two products tables and two documents, one of each in each store.
const char* const kFixture[] = {
    "CREATE TABLE p (id INT, name VARCHAR(20), qty INT, price DOUBLE)",
    "CREATE UNIQUE INDEX ON p (id)",
    "CREATE INDEX ON p (name)",
    "INSERT INTO p VALUES (1, 'bolt', 5, 0.5)",
    "INSERT INTO p VALUES (2, 'nut', 12, 0.1)",
    "INSERT INTO p VALUES (3, 'gear', 2, 7.25)",
    "INSERT INTO p VALUES (4, 'belt', 1, 12)",
    "INSERT INTO p VALUES (5, 'spring', 8, 0.75)",
    "CREATE TABLE SHARED s (id INT, pid INT, note VARCHAR(30))",
    "CREATE INDEX ON s (pid)",
    "INSERT INTO s VALUES (1, 1, 'first')",
    "INSERT INTO s VALUES (2, 1, 'second')",
    "INSERT INTO s VALUES (3, 3, 'third')",
    "INSERT INTO s VALUES (4, 5, 'fourth')",
    "INSERT INTO s VALUES (5, 9, 'fifth')",
    "CREATE TABLE o (id INT, pid INT, n INT)",
    "INSERT INTO o VALUES (1, 2, 3)",
    "INSERT INTO o VALUES (2, 5, 8)",
    "INSERT INTO o VALUES (3, 1, 5)",
};
const char kBooks[] =
    "<lib><book id=\"1\"><title>first</title><price>5</price></book>"
    "<book id=\"2\"><title>beta</title><price>12</price><price>7</price></book>"
    "<book id=\"3\"><title>third</title></book></lib>";
const char kShelf[] = "<shelf><s n=\"1\"><label>L1</label></s><s n=\"2\"><label>L2</label><x>X</x></s></shelf>";
const char kMoreBooks[] = "<lib><book id=\"7\"><title>Omega</title><price>3</price></book></lib>";
// The columns whose index must find every row of their table.
const char* const kIndexed[][2] = {{"p", "id"}, {"p", "name"}, {"s", "pid"}};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // Tables and indexes.
        {"create local table", {{kSql, "CREATE TABLE n (a INT, b VARCHAR(10))"}}},
        {"create shared table", {{kSql, "CREATE TABLE SHARED n (a INT, b VARCHAR(10))"}}},
        {"create index", {{kSql, "CREATE INDEX ON p (qty)"}}},
        {"create shared unique index", {{kSql, "CREATE UNIQUE INDEX ON s (id)"}}},
        {"drop table", {{kSql, "DROP TABLE o"}}},
        {"rename shared table", {{kSql, "RENAME TABLE 's' TO 'r'"}}},
        // Rows.
        {"insert", {{kSql, "INSERT INTO p VALUES (7, 'washer', 9, 0.05)"}}},
        {"insert shared", {{kSql, "INSERT INTO s VALUES (9, 2, 'ninth')"}}},
        {"insert select",
         {{kSql, "INSERT INTO o (id, pid, n) SELECT id + 100, id, qty FROM p WHERE qty > 1"}},
         kWholeRows},
        {"insert select into shared",
         {{kSql, "INSERT INTO s (id, pid, note) SELECT id + 50, id, name FROM p"}},
         kWholeRows},
        {"update", {{kSql, "UPDATE p SET qty = qty + 1, name = 'renamed' WHERE price > 0.2"}}, kWholeRows},
        {"update shared", {{kSql, "UPDATE s SET note = 'changed', pid = pid + 1 WHERE id > 2"}}, kWholeRows},
        {"update to subselect value", {{kSql, "UPDATE p SET qty = (SELECT MAX(id) FROM s) WHERE id < 3"}}, kWholeRows},
        {"update by subselect",
         {{kSql, "UPDATE p x SET qty = 0 WHERE x.id IN (SELECT pid FROM s WHERE s.note <> 'x')"}},
         kWholeRows},
        {"delete", {{kSql, "DELETE FROM p WHERE qty < 6"}}, kWholeRows},
        {"delete shared", {{kSql, "DELETE FROM s WHERE pid = 1"}}, kWholeRows},
        {"grab", {{kSql, "GRAB * FROM s WHERE id > 3"}}, kWholeRows},
        // Queries.
        {"join", {{kSql, "SELECT p.name, s.note FROM p JOIN s ON p.id = s.pid WHERE p.qty > 1 ORDER BY s.note"}}},
        {"left join", {{kSql, "SELECT p.name, s.note FROM p LEFT JOIN s ON p.id = s.pid ORDER BY p.name, s.note"}}},
        {"join without index", {{kSql, "SELECT o.id, p.name FROM o JOIN p ON o.n = p.qty ORDER BY o.id"}}},
        {"three tables",
         {{kSql, "SELECT p.name, o.n FROM p, s, o WHERE p.id = s.pid AND o.pid = p.id + 1 ORDER BY 1"}}},
        {"in subselect",
         {{kSql, "SELECT name FROM p WHERE id IN (SELECT pid FROM s WHERE note LIKE '%i%') ORDER BY name"}}},
        {"correlated exists",
         {{kSql, "SELECT name FROM p WHERE NOT EXISTS (SELECT * FROM s WHERE s.pid = p.id) ORDER BY name"}}},
        {"scalar subselect", {{kSql, "SELECT name, (SELECT note FROM s WHERE s.id = p.id) FROM p ORDER BY name DESC"}}},
        {"grouping",
         {{kSql, "SELECT pid, COUNT(*), SUM(id), MAX(id) FROM s GROUP BY pid HAVING COUNT(*) > 0 ORDER BY pid"}}},
        {"hash grouping",
         {{kSql, "SELECT pid, COUNT(*), UPPER(note) FROM s WHERE id > 1 GROUP BY pid HAVING COUNT(*) > 0 ORDER BY pid"}}},
        {"grouping a join", {{kSql, "SELECT p.qty, COUNT(*), SUM(o.n) FROM p, o WHERE o.pid = p.id GROUP BY p.qty ORDER BY 1"}}},
        {"distinct top", {{kSql, "SELECT DISTINCT TOP 3 qty FROM p ORDER BY qty DESC"}}},
        {"expressions", {{kSql, "SELECT upper(name), qty * price FROM p WHERE name LIKE 'b%' ORDER BY 1"}}},
        // XQuery.
        {"flwor", {{kXql, "for $b in books/lib/book where $b/price > 6 return $b/title order by $b/title"}}},
        {"flwor let", {{kXql, "for $b in books/lib/book let $n := count($b/price) return $n"}}},
        {"flwor constructor", {{kXql, "for $b in books/lib/book return <r>{$b/title}</r>"}}},
        {"flwor node name", {{kXql, "for $b in books/lib/book return $b/title/name()"}}},
        {"flwor sql subselect",
         {{kXql, "for $b in books/lib/book return {(SELECT id FROM p WHERE qty = $b/price/number())}"}}},
        {"flwor two tables",
         {{kXql, "for $b in books/lib/book, $s in shelf/shelf/s where $b/@id = $s/@n return $b/title, $s/label"}}},
        {"flwor document", {{kXql, "for $b in document('{dir}more.xml')/lib/book return $b/title"}}},
        {"flwor document filter", {{kXql, "for $b in document('{dir}more.xml/lib')/book return $b/title"}}},
        {"flwor shared", {{kXql, "for $s in shelf/shelf/s return $s/label"}}},
        {"xml delete", {{kXql, "for $b in books/lib/book where $b/@id = 2 delete $b"}}},
        // A node name, once entered, stays among its table's names; the setups enter the names
        // that the cases give, which a failed run then leaves as it found them.
        {"xml insert",
         {{kXql, "for $b in books/lib/book insert '<note>n</note>' into $b"}},
         kWholeRows,
         {{kXql, "for $b in books/lib/book where $b/@id = 0 insert '<note>n</note>' into $b"}}},
        {"xml replace", {{kXql, "for $b in books/lib/book replace $b/title/text() with 'T'"}}, kWholeRows},
        {"xml rename",
         {{kXql, "for $b in books/lib/book rename $b to 'item'"}},
         kWholeRows,
         {{kXql, "for $b in books/lib/book where $b/@id = 0 rename $b to 'item'"}}},
        {"shared xml insert",
         {{kXql, "for $s in shelf/shelf/s insert '<y>new</y>' after $s/label"}},
         kWholeRows,
         {{kXql, "for $s in shelf/shelf/s where $s/@n = 0 insert '<y>new</y>' after $s/label"}}},
        {"shared xml delete", {{kXql, "for $s in shelf/shelf/s delete $s/label"}}, kWholeRows},
        {"xml insert from subselect",
         {{kXql, "for $b in books/lib/book where $b/@id = 1 insert (for $s in shelf/shelf/s return $s) into $b"}},
         kWholeRows,
         {{kXql, "for $b in books/lib/book where $b/@id = 3 insert (for $s in shelf/shelf/s return $s) into $b"},
          {kXql, "for $b in books/lib/book delete $b/s"}}},
        {"document insert from subselect",
         {{kXql, "insert (for $b in books/lib/book return $b) into shelf"}},
         kWholeRows},
        {"document insert", {{kXql, "INSERT '<lib><book id=\"8\"/></lib>' INTO books"}}, kWholeRows},
        {"document delete", {{kXql, "DELETE FROM shelf"}}},
        {"create xml table", {{kXql, "CREATE TABLE nx"}}},
        {"create shared xml table", {{kXql, "CREATE TABLE SHARED nx"}}},
        {"load", {{kXql, "LOAD '{dir}more.xml' INTO books"}}, kWholeRows},
        {"load shared", {{kXql, "LOAD '{dir}more.xml' INTO shelf"}}, kWholeRows},
        {"save", {{kXql, "SAVE shelf INTO '{dir}saved.xml'"}}},
        // Imports and exports.
        {"import", {{kImport, "p", "20\tdisc\t1\t2.5\r21\tpin\t2\t3\r"}}, kWholeRows},
        {"import shared", {{kImport, "s", "20\t2\ttwentieth\r21\t3\ttwenty-first\r"}}, kWholeRows},
        {"import file", {{kImportFile, "p", "rows.txt"}}, kWholeRows},
        {"import xml", {{kImportX, "books", kMoreBooks}}, kWholeRows},
        {"import xml shared", {{kImportX, "shelf", kMoreBooks}}, kWholeRows},
        {"import xml file", {{kImportXFile, "books", "more.xml"}}, kWholeRows},
        {"export", {{kExport, "s"}}},
        {"export xml", {{kExportX, "books"}}},
        // Transactions: a failure is followed by a rollback, which leaves the tables as they were.
        {"transaction",
         {{kBegin},
          {kSql, "UPDATE p SET qty = 0 WHERE id < 3"},
          {kSql, "INSERT INTO s VALUES (10, 4, 'tenth')"},
          {kSql, "DELETE FROM o"},
          {kCommit}}},
        {"xml transaction",
         {{kBegin},
          {kXql, "for $b in books/lib/book delete $b/price"},
          {kXql, "for $s in shelf/shelf/s replace $s/label/text() with 'L'"},
          {kCommit}}},
        {"rolled back", {{kBegin}, {kSql, "DELETE FROM s"}, {kXql, "DELETE FROM books"}, {kRollback}}},
        // Prepared statements.
        {"prepare", {{kPrepare, "SELECT name FROM p WHERE id = ? OR qty > ?"}}},
        {"prepared insert",
         {{kExecPrepared, "30, 'pp', 1, 2.0"}},
         kNothing,
         {{kPrepare, "INSERT INTO p VALUES (?, ?, ?, ?)"}}},
        {"prepared update",
         {{kExecPrepared, "1"}},
         kWholeRows,
         {{kPrepare, "UPDATE s SET note = 'set' WHERE pid = ?"}}},
        {"prepared join",
         {{kExecPrepared, "1"}},
         kNothing,
         {{kPrepare, "SELECT p.name, s.note FROM p JOIN s ON p.id = s.pid WHERE s.id > ? ORDER BY 2"}}},
    };
    return cases;
}

// Each table's rows as text, sorted, or an XML table's exported text; the catalog's rows under
// the names of its two tables.
using Tables = std::map<std::string, std::vector<std::string>>;

std::string Describe(const Tables& tables) {
    std::string text;
    for (const auto& [name, rows] : tables) {
        text += name + ":\n";
        for (const std::string& row : rows) text += "  " + row + "\n";
    }
    return text;
}

// The case's place in Cases(), and whether the shared heap's allocations fail (else the local
// store's).
using CaseAndStore = std::tuple<size_t, bool>;

class AllocationFailures : public XqueryHost, public ::testing::WithParamInterface<CaseAndStore> {
protected:
    void SetUp() override {
        XqueryHost::SetUp();
        dir_ = std::filesystem::path(::testing::TempDir()) / ("allocfail" + suffix_);
        std::filesystem::create_directories(dir_);
        std::ofstream((dir_ / "more.xml").string(), std::ios::binary) << kMoreBooks;
        std::ofstream((dir_ / "rows.txt").string(), std::ios::binary) << "40\tcog\t3\t1.5\r41\taxle\t4\t9\r";
    }
    void TearDown() override {
        Fault() = {0, 0};
        XqueryHost::TearDown();
        std::filesystem::remove_all(dir_);
    }

    bool Shared() const { return std::get<1>(GetParam()); }
    AllocationFault& Fault() { return Shared() ? SharedAllocationFault() : LocalAllocationFault(); }

    // A new opening of the database (the last close took the shared tables with the region)
    // with the fixture and the case's setup.
    void Reopen(const Case& c) {
        QARN_Close(h);
        QARN_Destroy(h);
        h = QARN_Create();
        ASSERT_EQ(QARN_Open(h), 1) << QARN_GetLastErrorNumber(h);
        for (const char* sql : kFixture)
            ASSERT_EQ(QARN_ExecSql(h, sql), 1) << sql << ": " << QARN_GetLastErrorNumber(h);
        ASSERT_EQ(QARN_ExecXql(h, "CREATE TABLE books"), 1);
        ASSERT_GT(QARN_ImportFromMemoryX(h, "books", kBooks), 0);
        ASSERT_EQ(QARN_ExecXql(h, "CREATE TABLE SHARED shelf"), 1);
        ASSERT_GT(QARN_ImportFromMemoryX(h, "shelf", kShelf), 0);
        std::string out;
        ASSERT_EQ(RunSteps(c.Setup, &out), 0) << c.Name << " setup";
        QARN_CloseCursor(h);
    }

    // The text with "{dir}" made the case's directory.
    std::string InDirectory(const char* text) {
        std::string s = text;
        // With the system's separator: on win32 a "/" after the file's name begins a load filter.
        const std::string prefix = dir_.string() + static_cast<char>(std::filesystem::path::preferred_separator);
        for (size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, prefix);
        return s;
    }

    // Runs the steps in order and writes what each gives to out: 0, or the error number of
    // the first that fails. A transaction the failure leaves open is rolled back.
    int32_t RunSteps(const std::vector<Step>& steps, std::string* out) {
        for (const Step& step : steps) {
            int32_t done = 0;
            const std::string text = InDirectory(step.Text);
            const std::string file = (dir_ / step.Input).string();
            uint32_t length = 0;
            const char* exported = nullptr;
            switch (step.Api) {
                case kSql: done = QARN_ExecSql(h, text.c_str()) == 1; break;
                case kXql: done = QARN_ExecXql(h, text.c_str()) == 1; break;
                case kImport: done = QARN_ImportFromMemory(h, step.Text, step.Input, 0, 0); break;
                case kImportFile: done = QARN_Import(h, step.Text, file.c_str(), 0, 0); break;
                case kImportX: done = QARN_ImportFromMemoryX(h, step.Text, step.Input); break;
                case kImportXFile: done = QARN_ImportX(h, step.Text, file.c_str()); break;
                case kExport: exported = QARN_ExportToMemory(h, step.Text, &length, 0, 0); break;
                case kExportX: exported = QARN_ExportToMemoryX(h, step.Text, &length); break;
                case kPrepare: done = QARN_Prepare(h, step.Text); break;
                case kExecPrepared: done = QARN_ExecPrepared(h, step.Text) == 1; break;
                case kBegin: done = QARN_BeginTransaction(h); break;
                case kCommit: done = QARN_Commit(h); break;
                case kRollback: done = QARN_Rollback(h); break;
            }
            if (step.Api == kExport || step.Api == kExportX) done = exported != nullptr;
            if (done <= 0) {
                const int32_t error = QARN_GetLastErrorNumber(h);
                if (QARN_InTransaction(h)) QARN_Rollback(h);
                return error != 0 ? error : -1;
            }
            if (exported != nullptr) *out += std::string(exported, length) + "\n";
            if (step.Api == kSql || step.Api == kXql || step.Api == kExecPrepared) {
                int32_t rows = 0;
                *out += CursorLines(h, &rows) + "\naffected " + std::to_string(QARN_AffectedRows(h)) + "\n";
            } else {
                *out += std::to_string(done) + "\n";
            }
        }
        return 0;
    }

    // Every table's contents, read with all memory. It ends with a cursor closed, which also
    // frees an export's text, so that the heaps are measured with nothing of it held.
    Tables Contents() {
        Tables tables;
        std::vector<std::pair<std::string, bool>> names;
        EXPECT_EQ(QARN_ExecSql(h, "SELECT TNAME, XML FROM QSYS_TABLE_INFO"), 1) << QARN_GetLastErrorNumber(h);
        for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h))
            names.push_back({FieldText(h, 1), FieldText(h, 2) == "true"});
        names.push_back({"QSYS_TABLE_INFO", false});
        names.push_back({"QSYS_COLUMN_INFO", false});
        for (const auto& [name, xml] : names) {
            std::vector<std::string>& rows = tables[name];
            if (xml) {
                uint32_t length = 0;
                const char* text = QARN_ExportToMemoryX(h, name.c_str(), &length);
                rows.push_back(text != nullptr ? std::string(text, length)
                                               : "export error " + std::to_string(QARN_GetLastErrorNumber(h)));
                continue;
            }
            if (QARN_ExecSql(h, ("SELECT * FROM " + name).c_str()) != 1) {
                rows.push_back("select error " + std::to_string(QARN_GetLastErrorNumber(h)));
                continue;
            }
            // The rows' lines, after the line of column types.
            int32_t count = 0;
            const std::string text = CursorLines(h, &count) + "\n";
            for (size_t start = text.find('\n') + 1, end; (end = text.find('\n', start)) != std::string::npos;
                 start = end + 1)
                rows.push_back(text.substr(start, end - start));
            // The catalog's table and column identities are places in the stores, which a run
            // that met a failed allocation may give otherwise.
            const int identities = name == "QSYS_TABLE_INFO" ? 1 : name == "QSYS_COLUMN_INFO" ? 2 : 0;
            for (std::string& row : rows)
                for (int i = 0; i < identities; ++i) row = row.substr(row.find('|') + 1);
            std::sort(rows.begin(), rows.end());
        }
        EXPECT_EQ(QARN_ExecSql(h, "SELECT TNAME FROM QSYS_TABLE_INFO"), 1);
        EXPECT_EQ(QARN_CloseCursor(h), 1);
        return tables;
    }

    // Every row found through each index of the fixture that its table still has.
    void ExpectIndexesFindEveryRow(const char* name) {
        for (const auto& [table, column] : kIndexed) {
            const std::string all = std::string("SELECT ") + column + " FROM " + table;
            if (QARN_ExecSql(h, all.c_str()) != 1) continue;
            std::map<std::string, int32_t> counts;
            for (QARN_ROW row = QARN_First(h); row != 0; row = QARN_Next(h)) ++counts[FieldText(h, 1)];
            for (const auto& [value, count] : counts) {
                const bool number = std::string(column) != "name";
                const std::string one = std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + column + " = " +
                                        (number ? value : "'" + value + "'");
                ASSERT_EQ(QARN_ExecSql(h, one.c_str()), 1) << one;
                ASSERT_NE(QARN_First(h), 0u);
                EXPECT_EQ(QARN_GetIntVal(h, 1), count) << name << ": " << one;
            }
        }
        QARN_CloseCursor(h);
    }

    // What the tables may hold after a failed case.
    void ExpectLeftAsAllowed(const Case& c, uint32_t k, const Tables& now, const Tables& before, const Tables& after) {
        if (c.Failure == kNothing || now == before) {
            EXPECT_EQ(Describe(now), Describe(before)) << c.Name << ", allocation " << k;
            return;
        }
        EXPECT_EQ(now.size(), before.size()) << c.Name << ", allocation " << k;
        for (const auto& [name, rows] : now) {
            if (!after.count(name) || !before.count(name)) continue;
            const bool xml = rows.size() == 1 && rows[0].rfind("<", 0) == 0;
            if (xml) {
                EXPECT_EQ(rows[0].find("error"), std::string::npos) << c.Name << ", allocation " << k;
                continue;
            }
            std::multiset<std::string> allowed(before.at(name).begin(), before.at(name).end());
            allowed.insert(after.at(name).begin(), after.at(name).end());
            for (const std::string& row : rows)
                EXPECT_TRUE(allowed.count(row)) << c.Name << ", allocation " << k << ": " << name << " holds " << row;
        }
        ExpectIndexesFindEveryRow(c.Name);
    }

    uint64_t LocalBytes() {
        uint32_t peak, held, inUse;
        GetLocalStoreUsage(&peak, &held, &inUse);
        return uint64_t{inUse} + TheLocalStore.Heap.State.MappedBytes;
    }
    uint32_t SharedBytes() {
        uint32_t peak, size, inUse;
        GetSharedHeapUsage(&peak, &size, &inUse);
        return inUse;
    }

    // The numbers a failed allocation may give: the store's own, an XML parser's or loader's,
    // and for a statement that enters a table in the catalog the catalog's failure.
    std::set<int32_t> OutOfMemoryNumbers(const Case& c) {
        std::set<int32_t> numbers = Shared() ? std::set<int32_t>{ERR_OUT_OF_SHARED_MEMORY}
                                             : std::set<int32_t>{ERR_OUT_OF_LOCAL_MEMORY, 813, 1003, 1005};
        for (const Step& step : c.Steps)
            if (std::strstr(step.Text, "CREATE TABLE") != nullptr || std::strstr(step.Text, "RENAME TABLE") != nullptr)
                numbers.insert(ERR_CATALOG_DATA);
        return numbers;
    }

    void RunCase(const Case& c) {
        const std::set<int32_t> outOfMemory = OutOfMemoryNumbers(c);
        // What the case gives and leaves with all its memory.
        Reopen(c);
        std::string due;
        ASSERT_EQ(RunSteps(c.Steps, &due), 0) << c.Name;
        const Tables after = Contents();
        Reopen(c);
        Tables before = Contents();
        for (uint32_t k = 1;; ++k) {
            ASSERT_LT(k, 20000u) << c.Name;
            const uint64_t local = LocalBytes();
            const uint32_t shared = SharedBytes();
            Fault() = {k, 0};
            std::string out;
            const int32_t error = RunSteps(c.Steps, &out);
            const bool failed = Fault().Fired != 0;
            Fault() = {0, 0};
            if (error == 0) {
                EXPECT_EQ(out, due) << c.Name << ", allocation " << k;
                EXPECT_EQ(Describe(Contents()), Describe(after)) << c.Name << ", allocation " << k;
                if (!failed) return;
                Reopen(c);
                before = Contents();
                continue;
            }
            ASSERT_TRUE(failed) << c.Name << ": error " << error << " without a failed allocation";
            EXPECT_TRUE(outOfMemory.count(error)) << c.Name << ", allocation " << k << ": error " << error;
            QARN_CloseCursor(h);
            for (const auto& [name, rows] : before) {
                const TableDescriptor* table = FindTableByName(name.c_str(), 0);
                EXPECT_TRUE(table == nullptr || !IsTableLocked(table))
                    << c.Name << ", allocation " << k << ": " << name;
            }
            const uint64_t localAfter = LocalBytes();
            const uint32_t sharedAfter = SharedBytes();
            const Tables now = Contents();
            // Rows that a failed case changed before it stopped hold other bytes.
            if (now == before) {
                EXPECT_EQ(localAfter, local) << c.Name << ", allocation " << k << ": local bytes in use";
                EXPECT_EQ(sharedAfter, shared) << c.Name << ", allocation " << k << ": shared bytes in use";
            }
            ExpectLeftAsAllowed(c, k, now, before, after);
            if (HasFailure()) return;
            if (now != before) {
                Reopen(c);
                before = Contents();
            }
        }
    }

    std::filesystem::path dir_;
};

TEST_P(AllocationFailures, SurvivesEachFailedAllocation) { RunCase(Cases()[std::get<0>(GetParam())]); }

std::string CaseName(const ::testing::TestParamInfo<CaseAndStore>& info) {
    std::string name = Cases()[std::get<0>(info.param)].Name;
    for (size_t at = 0; at < name.size(); ++at)
        if (name[at] == ' ') name[at] = '_';
    return name + (std::get<1>(info.param) ? "_Shared" : "_Local");
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationFailures,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()), ::testing::Bool()), CaseName);

// Loads into a table that has rows, running out of memory where the cases above do not reach:
// late in a large load, and where a row's key needs the dictionary's pools to grow. Each
// failure must take every row, key and byte of the load back out.
class LoadFailures : public XqueryHost, public ::testing::WithParamInterface<bool> {
protected:
    // The check of every step against its journal reads the region whole at each one; the
    // cases above check a load's steps.
    void SetUp() override {
        XqueryHost::SetUp();
        SetJournalCheck(false);
    }
    void TearDown() override {
        SharedAllocationFault() = LocalAllocationFault() = {0, 0};
        if (GetParam()) QARN_ExecXql(h, "DROP TABLE big");
        XqueryHost::TearDown();
    }
    AllocationFault& Fault() { return GetParam() ? SharedAllocationFault() : LocalAllocationFault(); }
    std::string Bytes() {
        uint32_t peak = 0, held = 0, local = 0, shared = 0;
        GetLocalStoreUsage(&peak, &held, &local);
        GetSharedHeapUsage(&peak, &held, &shared);
        return std::to_string(uint64_t{local} + TheLocalStore.Heap.State.MappedBytes) + " " + std::to_string(shared);
    }
    // The pool blocks of a dictionary, which it keeps once grown.
    static uint32_t Pools(const Dictionary& keys) {
        uint32_t count = 0;
        for (Link list : {keys.Root()->NodePools, keys.Root()->DupPools})
            for (Link pool = list; pool != 0; pool = keys.Space().At<DictPoolBlock>(pool)->Next) ++count;
        return count;
    }
};

// Hides the free nodes of a dictionary, so that the next key a load adds must grow a pool;
// gives them back behind whatever the free lists hold by then.
class HiddenFreeNodes {
public:
    explicit HiddenFreeNodes(Dictionary& keys)
        : keys_(keys), nodes_(keys.Root()->FreeNodes), dups_(keys.Root()->FreeDups) {
        keys.Root()->FreeNodes = keys.Root()->FreeDups = 0;
    }
    ~HiddenFreeNodes() {
        Link* end = &keys_.Root()->FreeNodes;
        while (*end != 0) end = &keys_.Space().At<DictNode>(*end)->Eq;
        *end = nodes_;
        end = &keys_.Root()->FreeDups;
        while (*end != 0) end = &keys_.Space().At<DupNode>(*end)->Next;
        *end = dups_;
    }
    HiddenFreeNodes(const HiddenFreeNodes&) = delete;
    HiddenFreeNodes& operator=(const HiddenFreeNodes&) = delete;

private:
    Dictionary& keys_;
    Link nodes_;
    Link dups_;
};

// Rows of known paths and of new ones, elements and attributes, the first new key a PATH of a
// known name (whose TOKEN key is in by then): each row's keys find no free node in the pools,
// and the allocations that would grow them fail in turn.
TEST_P(LoadFailures, ARowWhoseKeysCannotGrowTheirPoolsIsTakenOut) {
    ASSERT_EQ(QARN_ExecXql(h, GetParam() ? "CREATE TABLE SHARED big" : "CREATE TABLE big"), 1);
    ASSERT_GT(QARN_ImportFromMemoryX(h, "big", "<r><a x=\"1\"><b>v</b></a></r>"), 0);
    TableDescriptor* table = FindTableByName("big", 0);
    ASSERT_NE(table, nullptr);
    TableStore store = StoreOf(table);
    const char text[] = "<r><b>early</b><a x=\"2\"><b>w</b><c/></a><a x=\"3\" y=\"4\"><b/><d z=\"5\">t</d></a></r>";
    const std::string rows = NodeRowsText(table);
    const auto keys = NodeKeyChains(table);
    const int32_t outOfMemory = GetParam() ? ERR_OUT_OF_SHARED_MEMORY : ERR_OUT_OF_LOCAL_MEMORY;
    for (uint32_t k = 1;; ++k) {
        ASSERT_LT(k, 2000u);
        const std::string bytes = Bytes();
        const uint32_t pools = Pools(store.Keys());
        int32_t count = 0;
        bool failed = false;
        {
            HiddenFreeNodes hidden(store.Keys());
            Fault() = {k, 0};
            count = QARN_ImportFromMemoryX(h, "big", text);
            failed = Fault().Fired != 0;
            Fault() = {0, 0};
        }
        if (!failed) {
            ASSERT_GT(count, 0) << QARN_GetLastErrorNumber(h);
            break;
        }
        const int32_t error = QARN_GetLastErrorNumber(h);
        EXPECT_TRUE(error == outOfMemory || error == ERR_XML_LOAD_MEMORY || error == 1005) << k << ": " << error;
        ASSERT_EQ(NodeRowsText(table), rows) << k;
        ASSERT_EQ(NodeKeyChains(table), keys) << k;
        // A pool grown before the failure stays the dictionary's.
        if (Pools(store.Keys()) != pools) continue;
        EXPECT_EQ(Bytes(), bytes) << k;
    }
    const auto loaded = NodeKeyChains(table);
    EXPECT_EQ(loaded, NodeKeyChainsRebuilt(table));
}


TEST_P(LoadFailures, EachLateFailureOfALargeLoadTakesItWholeOut) {
    auto document = [](int first, int names) {
        std::string text = "<doc>";
        for (int copy = 0; copy < 2; ++copy)
            for (int n = first; n < first + names; ++n) {
                const std::string name = "e" + std::to_string(n);
                text += "<" + name + " a=\"" + std::to_string(copy) + "\"><x>text " + std::to_string(n) + "</x><" + name +
                        "/></" + name + ">";
            }
        return text + "</doc>";
    };
    ASSERT_EQ(QARN_ExecXql(h, GetParam() ? "CREATE TABLE SHARED big" : "CREATE TABLE big"), 1);
    ASSERT_GT(QARN_ImportFromMemoryX(h, "big", document(0, 400).c_str()), 0);
    TableDescriptor* table = FindTableByName("big", 0);
    ASSERT_NE(table, nullptr);
    const std::string text = document(200, 700);
    // The store keeps the pool blocks its keys grew for its later keys: a table of the same
    // text, dropped, leaves enough that a failed load's bytes all come back.
    ASSERT_EQ(QARN_ExecXql(h, GetParam() ? "CREATE TABLE SHARED pad" : "CREATE TABLE pad"), 1);
    ASSERT_GT(QARN_ImportFromMemoryX(h, "pad", text.c_str()), 0);
    ASSERT_EQ(QARN_ExecXql(h, "DROP TABLE pad"), 1);
    const std::string rows = NodeRowsText(table);
    const auto keys = NodeKeyChains(table);
    const int32_t outOfMemory = GetParam() ? ERR_OUT_OF_SHARED_MEMORY : ERR_OUT_OF_LOCAL_MEMORY;
    uint32_t failures = 0;
    for (uint32_t k = 1;; k += 61) {
        ASSERT_LT(k, 40000u);
        const std::string bytes = Bytes();
        Fault() = {k, 0};
        const int32_t count = QARN_ImportFromMemoryX(h, "big", text.c_str());
        const bool failed = Fault().Fired != 0;
        Fault() = {0, 0};
        if (!failed) {
            ASSERT_GT(count, 0) << QARN_GetLastErrorNumber(h);
            break;
        }
        ++failures;
        const int32_t error = QARN_GetLastErrorNumber(h);
        EXPECT_TRUE(error == outOfMemory || error == ERR_XML_LOAD_MEMORY || error == 1005) << k << ": " << error;
        ASSERT_EQ(NodeRowsText(table), rows) << k;
        ASSERT_EQ(NodeKeyChains(table), keys) << k;
        EXPECT_EQ(Bytes(), bytes) << k;
    }
    EXPECT_GT(failures, 40u);
    const auto loaded = NodeKeyChains(table);
    EXPECT_EQ(loaded, NodeKeyChainsRebuilt(table));
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadFailures, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Local"; });

}  // namespace
}  // namespace qarn::test
