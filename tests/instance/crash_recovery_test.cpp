// A process killed in the middle of a change to shared tables costs the other processes and
// the database file nothing: whatever store it died before, the next process to take the
// mutex (or to open the file) finds tables whose scan and indexes agree, a heap that adds up,
// every committed row, and nothing of the change that was not made whole.
//
// The writer runs as a child process that stops itself before a given store into the region
// (an internal setter of the journal), and with the journal's own check of every step on; the
// parent looks at what is left, as a survivor that had the database open and, for every other
// case, as the next process to open a file that nobody had open any more. Long changes are
// also killed from outside after a random delay of a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "instance/region_invariants.h"
#include "memory_directory.h"
#include "platform/object_names.h"
#include "platform/process_id.h"
#include "storage/region_journal.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace qarn {
namespace {

constexpr uint32_t kRegionSize = 0x200000;

// What a change may leave when its writer dies: the tables as before or as after it (one
// step, or one transaction), a part of it (a change of many rows of S, each whole), always the
// tables as before (a transaction that rolls back), or whole tables only (a change of many
// node rows of X, each whole).
enum class Outcome { BeforeOrAfter, PartOfIt, Before, Whole };

struct Change {
    const char* Name;
    Outcome Leaves;
    // Run in the writer before it can be stopped: what the change needs of this process.
    bool (*Prepare)(Instance* in, const std::string& directory);
    // The change; true when it ran through.
    bool (*Run)(Instance* in, const std::string& directory);
};

bool Exec(Instance* in, const char* sql) { return in->ExecSql(sql) == 1; }
bool NothingToPrepare(Instance*, const std::string&) { return true; }

bool CursorChange(Instance* in, const char* select, bool update) {
    if (!Exec(in, select) || in->First() == 0) return false;
    bool done;
    if (update) {
        in->SetCharVal(2, "through the cursor");
        done = in->Update() == 1;
    } else {
        done = in->Delete() == 1;
    }
    return in->CloseCursor() == 1 && done;
}

// A transaction's insert, update and delete in S.
bool TransactionChanges(Instance* in, const char* insert) {
    return in->BeginTransaction() == 1 && Exec(in, insert) && Exec(in, "UPDATE s SET v = 'changed in' WHERE k = 8") &&
           Exec(in, "DELETE FROM s WHERE k = 9");
}

std::string DataFile(const std::string& directory, const char* name) { return directory + "/" + name; }

const Change kChanges[] = {
    {"an insert", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "INSERT INTO s VALUES (100, 'new')"); }},
    {"an update in place", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "UPDATE s SET v = 'B', k = 20 WHERE k = 2"); }},
    {"an update that rebuilds its row", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "UPDATE s SET v = 'much longer' WHERE k = 3"); }},
    {"a delete", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "DELETE FROM s WHERE k = 4"); }},
    {"a grab", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) {
         return Exec(in, "GRAB * FROM s WHERE k = 5") && in->CloseCursor() == 1;
     }},
    {"an insert through the setters", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) {
         in->SetIntVal(1, 101);
         in->SetCharVal(2, "set");
         return in->Insert("S") == 1;
     }},
    {"an update through a cursor", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return CursorChange(in, "SELECT * FROM s WHERE k = 6 FOR UPDATE", true); }},
    {"a delete through a cursor", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return CursorChange(in, "SELECT * FROM s WHERE k = 7 FOR UPDATE", false); }},
    {"a transaction that commits", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) {
         return TransactionChanges(in, "INSERT INTO s VALUES (102, 'in')") && Exec(in, "INSERT INTO d VALUES (50, 'in')") &&
                in->Commit() == 1;
     }},
    {"a transaction that rolls back", Outcome::Before, NothingToPrepare,
     [](Instance* in, const std::string&) {
         return TransactionChanges(in, "INSERT INTO s VALUES (103, 'in')") && in->Rollback() == 1;
     }},
    {"a table's creation", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "CREATE TABLE SHARED n (a INT UNIQUE, b VARCHAR(10))"); }},
    {"a table's removal", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "DROP TABLE d"); }},
    {"an index over rows", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "CREATE UNIQUE INDEX ON s (v, k)"); }},
    {"an insert of selected rows", Outcome::PartOfIt,
     [](Instance* in, const std::string&) {
         if (!Exec(in, "CREATE TABLE l (k INT, v VARCHAR(20))")) return false;
         for (int k = 200; k < 206; ++k) {
             const std::string sql = "INSERT INTO l VALUES (" + std::to_string(k) + ", 'from l')";
             if (!Exec(in, sql.c_str())) return false;
         }
         return true;
     },
     [](Instance* in, const std::string&) { return Exec(in, "INSERT INTO s SELECT k, v FROM l"); }},
    {"a load", Outcome::PartOfIt, NothingToPrepare,
     [](Instance* in, const std::string& directory) {
         const std::string sql = "LOAD '" + DataFile(directory, "load.txt") + "' INTO s";
         return Exec(in, sql.c_str());
     }},
    {"an import", Outcome::PartOfIt, NothingToPrepare,
     [](Instance* in, const std::string& directory) {
         return in->Import("S", DataFile(directory, "import.txt").c_str(), 0, 0) == 3;
     }},
    {"a delete of every row", Outcome::PartOfIt, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "DELETE FROM s"); }},
    {"a grab of every row", Outcome::PartOfIt, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "GRAB * FROM s WHERE k >= 0") && in->CloseCursor() == 1; }},
    {"a document's load", Outcome::Whole, NothingToPrepare,
     [](Instance* in, const std::string&) {
         return in->ImportFromMemoryX("x", "<more><item>1</item><item a='2'>2</item></more>") > 0;
     }},
    {"a node update", Outcome::Whole, NothingToPrepare,
     [](Instance* in, const std::string&) {
         return in->ExecXql("for $b in x/lib/book replace $b/price/text() with 7") == 1;
     }},
    {"a node update in a transaction that commits", Outcome::BeforeOrAfter, NothingToPrepare,
     [](Instance* in, const std::string&) {
         return in->BeginTransaction() == 1 &&
                in->ExecXql("for $b in x/lib/book where $b/@id = 1 insert '<note>n</note>' into $b") == 1 &&
                in->ExecXql("for $b in x/lib/book replace $b/title/name() with 'name'") == 1 && in->Commit() == 1;
     }},
    {"a node update in a transaction that rolls back", Outcome::Before, NothingToPrepare,
     [](Instance* in, const std::string&) {
         return in->BeginTransaction() == 1 &&
                in->ExecXql("for $b in x/lib/book where $b/@id = 2 replace $b/title with '<name>N</name>'") == 1 &&
                in->Rollback() == 1;
     }},
};
constexpr int kChangeCount = sizeof kChanges / sizeof kChanges[0];

// Changes of a page-file region's tables, numbered after the others.
const Change kPageFileChanges[] = {
    {"a delete of a row larger than the heap keeps on top", Outcome::Whole, NothingToPrepare,
     [](Instance* in, const std::string&) { return Exec(in, "DELETE FROM big"); }},
};

// A child's instance on the database of the parent's object names: the file, or the page-file
// region for "-"; null when it does not open.
Instance* OpenInChild(const std::string& suffix, const std::string& file) {
    platform::SetObjectNameSuffix(suffix.c_str());
    Instance* in = test::NewInstance();
    in->SetMaxSHMemory(kRegionSize);
    return (file == "-" ? in->Open() : in->OpenWithName(file.c_str())) == 1 ? in : nullptr;
}

// The writer: opens the file, prepares, then makes the change with the journal checking each
// step and stopping before the given store (0: never). Writes how many stores it kept.
int WriterRole(const std::vector<std::string>& args) {
    if (args.size() != 7 || args[0] != "crash-writer") return test::kNotThisRole;
    const int index = std::stoi(args[3]);
    const Change& change = index < kChangeCount ? kChanges[index] : kPageFileChanges[index - kChangeCount];
    Instance* in = OpenInChild(args[1], args[2]);
    if (in == nullptr) return 2;
    if (!change.Prepare(in, args[6])) return 3;
    SetJournalCheck(true);
    SetJournalStopAfter(static_cast<uint32_t>(std::stoul(args[4])));
    const bool ran = change.Run(in, args[6]);
    const uint32_t stores = JournalStoresKept();
    SetJournalStopAfter(0);
    SetJournalCheck(false);
    std::ofstream(args[5]) << stores;
    in->Close();
    test::DeleteInstance(in);
    return ran ? 0 : 4;
}

// A long writer, killed from outside at some point of it: once it has made what it needs of
// this process alone, it says so by the file `ready`, and from then on changes S until it is
// killed; one that has made all its changes waits for the kill.
int LongWriterRole(const std::vector<std::string>& args) {
    if (args.size() != 5 || args[0] != "crash-long-writer") return test::kNotThisRole;
    Instance* in = OpenInChild(args[1], args[2]);
    if (in == nullptr) return 2;
    const std::string work = args[3];
    if (work == "insert-select") {
        if (!Exec(in, "CREATE TABLE l (k INT, v VARCHAR(20))")) return 3;
        for (int k = 1000; k < 4000; ++k) {
            in->SetIntVal(1, k);
            in->SetCharVal(2, "from l");
            if (in->Insert("L") != 1) return 4;
        }
    }
    std::ofstream(args[4]) << "ready";
    if (work == "inserts") {
        for (int k = 1000; k < 6000; ++k) {
            const std::string sql = "INSERT INTO s VALUES (" + std::to_string(k) + ", 'row " + std::to_string(k) + "')";
            if (!Exec(in, sql.c_str())) return 3;
        }
    } else if (work == "insert-select") {
        for (int round = 0; round < 100; ++round) {
            if (!Exec(in, "INSERT INTO s SELECT k, v FROM l") || !Exec(in, "DELETE FROM s WHERE k >= 1000")) return 5;
        }
    } else if (work == "transactions") {
        // Blocks of rows, every other one committed.
        for (int round = 0; round < 60; ++round) {
            if (in->BeginTransaction() != 1) return 3;
            for (int k = 1000 + 300 * round; k < 1300 + 300 * round; ++k) {
                in->SetIntVal(1, k);
                in->SetCharVal(2, "in a transaction");
                if (in->Insert("S") != 1) return 4;
            }
            if (!Exec(in, "UPDATE s SET v = 'updated' WHERE k < 1000")) return 5;
            if ((round % 2 == 0 ? in->Commit() : in->Rollback()) != 1) return 6;
        }
    }
    test::WaitForParent();
    return 8;
}

// A process that attaches to the region after a writer died in it, and reads and writes S.
int AttacherRole(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "crash-attacher") return test::kNotThisRole;
    Instance* in = OpenInChild(args[1], args[2]);
    if (in == nullptr) return 2;
    const bool used = Exec(in, "SELECT k FROM s WHERE k = 1") && in->First() != 0 && in->CloseCursor() == 1 &&
                      Exec(in, "INSERT INTO s VALUES (888888, 'attacher')") && Exec(in, "DELETE FROM s WHERE k = 888888");
    in->Close();
    test::DeleteInstance(in);
    return used ? 0 : 3;
}

// A holder of the mutex that dies while a statement of it has rows of X marked (the scratch
// marks of node sets, which are not journaled).
int MarkingRole(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[0] != "crash-marking") return test::kNotThisRole;
    if (OpenInChild(args[1], args[2]) == nullptr) return 2;
    WaitForDatabase();
    TableDescriptor* x = FindTableByName("X", 0);
    if (x == nullptr) return 3;
    for (StoredRow* row = FirstRow(x); row != nullptr; row = NextRow(x, row)) MarkRow(row, true);
    platform::KillThisProcess();
}

[[maybe_unused]] const bool kRanAsWriter = test::RunChildRoleIfAsked(WriterRole);
[[maybe_unused]] const bool kRanAsMarking = test::RunChildRoleIfAsked(MarkingRole);
[[maybe_unused]] const bool kRanAsLongWriter = test::RunChildRoleIfAsked(LongWriterRole);
[[maybe_unused]] const bool kRanAsAttacher = test::RunChildRoleIfAsked(AttacherRole);

class CrashRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".crash" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        // A kill leaves the file's pages in memory: the disk plays no part, and the thousands
        // of flushes the cases make would only wait for it.
        directory_ = (test::MemoryDirectory() / ("qarn-crash" + suffix_)).string();
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        in_ = test::NewInstance();
        in_->SetMaxSHMemory(kRegionSize);
        in_->Settings.QueryTimeOut = 0;
        MakeTemplate();
    }
    void TearDown() override {
        if (in_ != nullptr) {
            in_->Close();
            test::DeleteInstance(in_);
        }
        std::filesystem::remove_all(directory_);
        platform::SetObjectNameSuffix(nullptr);
    }

    std::string Path(const char* name) const { return DataFile(directory_, name); }

    // The database a case works on, a copy of the template (copied anew: mingw's library does
    // not overwrite a file it copies onto).
    void FreshWork() const {
        std::filesystem::remove(Path("work.db"));
        std::filesystem::copy_file(Path("template.db"), Path("work.db"));
    }

    // The database every case starts from, and the files the loads read.
    void MakeTemplate() {
        ASSERT_EQ(in_->OpenWithName(Path("template.db").c_str()), 1);
        for (const char* sql : {"CREATE TABLE SHARED s (k INT UNIQUE, v VARCHAR(20))", "CREATE INDEX ON s (v)",
                                "CREATE TABLE SHARED d (k INT UNIQUE, v VARCHAR(20))",
                                "CREATE TABLE SHARED f (k INT UNIQUE, v VARCHAR(20))"}) {
            ASSERT_EQ(in_->ExecSql(sql), 1) << sql;
        }
        for (int k = 1; k <= 12; ++k) {
            const std::string row = "(" + std::to_string(k) + ", '" + std::string(1, static_cast<char>('a' + k)) + "')";
            ASSERT_EQ(in_->ExecSql(("INSERT INTO s VALUES " + row).c_str()), 1);
            ASSERT_EQ(in_->ExecSql(("INSERT INTO d VALUES " + row).c_str()), 1);
        }
        const std::string load = Path("load.txt");
        for (int k : {300, 301, 302}) {
            ASSERT_EQ(in_->ExecSql(("INSERT INTO f VALUES (" + std::to_string(k) + ", 'loaded')").c_str()), 1);
        }
        ASSERT_EQ(in_->ExecSql(("SAVE f INTO '" + load + "'").c_str()), 1);
        ASSERT_EQ(in_->ExecSql("UPDATE f SET k = k + 100"), 1);
        ASSERT_EQ(in_->ExecSql(("SAVE f INTO '" + Path("import.txt") + "'").c_str()), 1);
        ASSERT_EQ(in_->ExecSql("DROP TABLE f"), 1);
        ASSERT_EQ(in_->ExecXql("CREATE TABLE SHARED x"), 1);
        ASSERT_GT(in_->ImportFromMemoryX("x", "<lib><book id='1'><title>A</title><price>3</price></book>"
                                              "<book id='2'><title>B</title><price>4</price></book></lib>"), 0);
        in_->Close();
    }

    // What a case compares: the rows of the tables, which shared tables the catalog names, and
    // the indexes of S. Locks a dead writer left are cleared first, with its open transaction.
    std::string Tables() {
        for (const char* table : {"S", "D", "N", "X"}) in_->ClearAllLocksOnTable(table);
        in_->GetLastErrorNumber();
        std::string text;
        for (const char* sql : {"SELECT k, v FROM s ORDER BY k", "SELECT k, v FROM d ORDER BY k",
                                "SELECT a, b FROM n ORDER BY a", "SELECT tid, tname FROM qsys_table_info ORDER BY tname"}) {
            text += std::string(sql) + ":";
            if (in_->ExecSql(sql) != 1) {
                text += " error " + std::to_string(in_->GetLastErrorNumber()) + "\n";
                continue;
            }
            for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) {
                text += " " + std::to_string(in_->GetIntVal64(1));
                if (const char* value = in_->GetCharVal(2, nullptr)) text += "/" + std::string(value);
            }
            in_->CloseCursor();
            text += "\n";
        }
        uint32_t length = 0;
        const char* document = in_->ExportToMemoryX("x", &length);
        text += "x: " + (document != nullptr ? std::string(document, length) : "error " + std::to_string(in_->ErrorNumber)) + "\n";
        WaitForDatabase();
        const TableDescriptor* s = FindTableByName("S", 0);
        text += "indexes of s:";
        for (uint32_t i = 0; s != nullptr && i < kCompositeIndexSlots; ++i) text += " " + std::to_string(s->UniqueMasks[i]);
        ReleaseDatabase();
        return text;
    }

    // Runs the writer of a change over a fresh copy of the template: 1 when it ran through, 0
    // when it stopped before store `stop`; the stores it kept.
    int Write(int change, uint32_t stop, bool survivor, uint32_t* stores) {
        const std::string work = Path("work.db");
        FreshWork();
        if (survivor && in_->OpenWithName(work.c_str()) != 1) return -1;
        const std::string result = Path("stores");
        std::filesystem::remove(result);
        test::ChildProcess writer;
        if (!writer.Start({"crash-writer", suffix_, work, std::to_string(change), std::to_string(stop), result, directory_}))
            return -1;
        const int code = writer.Wait();
        std::ifstream(result) >> *stores;
        if (code == 0) return 1;
#ifdef _WIN32
        if (code == 137) return 0;  // the exit code a process ended on the spot has
#else
        if (writer.EndSignal() == SIGKILL) return 0;
#endif
        ADD_FAILURE() << kChanges[change].Name << ": the writer ended with " << code << ", signal " << writer.EndSignal();
        return -1;
    }

    // After the writer: the database as a survivor finds it, or as the next opener of the
    // file finds it (812 first when the writer died with it open), and then, reopened, the same.
    std::string Survey(int ran, bool survivor, const char* what) {
        const std::string work = Path("work.db");
        if (!survivor) {
            if (ran == 0) {
                EXPECT_EQ(in_->OpenWithName(work.c_str()), 0) << what;
                EXPECT_EQ(in_->GetLastErrorNumber(), 812) << what;
            }
            EXPECT_EQ(in_->OpenWithName(work.c_str()), 1) << what << ": error " << in_->GetLastErrorNumber();
        }
        const std::string first = Tables();
        EXPECT_EQ(test::RegionFaults(), "") << what;
        EXPECT_EQ(in_->ExecSql("INSERT INTO s VALUES (999, 'after')"), 1) << what << ": error " << in_->GetLastErrorNumber();
        EXPECT_EQ(in_->ExecSql("DELETE FROM s WHERE k = 999"), 1) << what;
        in_->Close();
        if (survivor && ran == 0) {
            EXPECT_EQ(in_->OpenWithName(work.c_str()), 0) << what;
            EXPECT_EQ(in_->GetLastErrorNumber(), 812) << what;
        }
        EXPECT_EQ(in_->OpenWithName(work.c_str()), 1) << what << ": error " << in_->GetLastErrorNumber();
        EXPECT_EQ(Tables(), first) << what << ": the file reopened";
        EXPECT_EQ(test::RegionFaults(), "") << what << ": the file reopened";
        in_->Close();
        return first;
    }

    static bool Within(const std::string& text, const std::string& from, const std::string& to) {
        // Rows of S as a set: each between what was before and what is after, row by row.
        auto rows = [](const std::string& all) {
            std::string line = all.substr(0, all.find('\n'));
            std::vector<std::string> items;
            for (size_t at = line.find(' '); at != std::string::npos;) {
                size_t next = line.find(' ', at + 1);
                items.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
                at = next;
            }
            std::sort(items.begin(), items.end());
            return items;
        };
        std::vector<std::string> now = rows(text), a = rows(from), b = rows(to), both, either;
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(either));
        return std::includes(now.begin(), now.end(), both.begin(), both.end()) &&
               std::includes(either.begin(), either.end(), now.begin(), now.end());
    }

    // Stops of a change before its stores: before every one (stops 0), or before that many
    // spread over all of them from the first to the last; each with a survivor or without.
    void Sweep(int change, uint32_t stops) {
        const Change& c = kChanges[change];
        uint32_t stores = 0;
        ASSERT_EQ(Write(change, 0, false, &stores), 1) << c.Name;
        ASSERT_GT(stores, 0u) << c.Name;
        const std::string after = Survey(1, false, c.Name);
        FreshWork();
        const std::string before = Survey(1, false, c.Name);
        if (c.Leaves != Outcome::Before) {
            ASSERT_NE(before, after) << c.Name;
        }
        const uint32_t count = stops == 0 || stops > stores ? stores : stops;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t stop = count == 1 ? 1 : 1 + static_cast<uint32_t>(uint64_t{i} * (stores - 1) / (count - 1));
            const bool survivor = i % 2 == 0;
            const std::string what = std::string(c.Name) + ", stopped before store " + std::to_string(stop) +
                                     (survivor ? " with a survivor" : " alone");
            uint32_t kept = 0;
            const int ran = Write(change, stop, survivor, &kept);
            ASSERT_GE(ran, 0) << what;
            const std::string found = Survey(ran, survivor, what.c_str());
            switch (c.Leaves) {
                case Outcome::BeforeOrAfter:
                    EXPECT_TRUE(found == before || found == after) << what << ":\n" << found;
                    break;
                case Outcome::Before:
                    EXPECT_EQ(found, before) << what;
                    break;
                case Outcome::PartOfIt:
                    EXPECT_TRUE(Within(found, before, after)) << what << ":\n" << found;
                    break;
                case Outcome::Whole:
                    break;
            }
            if (HasFailure()) return;
        }
    }

    std::vector<int64_t> KeysOfS() {
        in_->ClearAllLocksOnTable("S");
        return test::QueryColumn(in_, "SELECT k FROM s ORDER BY k");
    }

    std::string suffix_;
    std::string directory_;
    Instance* in_ = nullptr;
};

// A process start costs ten times as much under the sanitizers, and more under Wine: fewer
// stops there. Each stop is a writer's process and a look at what it left; QARN_KILL_SOAK
// (below) makes more of them for a longer run.
#if defined(_WIN32)
constexpr uint32_t kStopsPerChange = 2;
constexpr uint32_t kStopsOfTheInsert = 6;
constexpr int kLongRounds = 1;
#elif defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStopsPerChange = 4;
constexpr uint32_t kStopsOfTheInsert = 0;
constexpr int kLongRounds = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint32_t kStopsPerChange = 4;
constexpr uint32_t kStopsOfTheInsert = 0;
constexpr int kLongRounds = 2;
#else
constexpr uint32_t kStopsPerChange = 10;
constexpr uint32_t kStopsOfTheInsert = 0;
constexpr int kLongRounds = 4;
#endif
#else
constexpr uint32_t kStopsPerChange = 10;
constexpr uint32_t kStopsOfTheInsert = 0;
constexpr int kLongRounds = 4;
#endif

// How many times as many kills the tests make: QARN_KILL_SOAK=n in the environment, for a
// longer run by hand.
int SoakFactor() { return test::FactorFromEnvironment("QARN_KILL_SOAK"); }

// One small statement, stopped before each of its stores in turn (spread stops under Wine).
TEST_F(CrashRecovery, AnInsertStoppedBeforeAnyOfItsStoresLeavesTheTablesAsBeforeOrAfter) { Sweep(0, kStopsOfTheInsert); }

// Every other kind of change, stopped before stores spread over all of it.
TEST_F(CrashRecovery, EveryKindOfChangeStoppedAnywhereLeavesWholeTables) {
    for (int change = 1; change < kChangeCount && !HasFailure(); ++change) Sweep(change, kStopsPerChange * SoakFactor());
}

// What the long writers may leave in S besides its first twelve rows: the rows each insert
// committed, in order; rows of whole INSERT ... SELECT statements and parts of them; blocks of
// whole committed transactions.
bool KeptWhatWasCommitted(const std::string& work, const std::vector<int64_t>& keys) {
    std::vector<int64_t> added;
    for (int64_t k = 1; k <= 12; ++k)
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) return false;
    for (int64_t k : keys)
        if (k > 12) added.push_back(k);
    if (work == "inserts") {
        for (size_t i = 0; i < added.size(); ++i)
            if (added[i] != 1000 + static_cast<int64_t>(i)) return false;
        return true;
    }
    if (work == "insert-select") return added.empty() || (added.front() >= 1000 && added.back() < 4000);
    for (size_t i = 0; i < added.size(); i += 300) {
        const int64_t block = (added[i] - 1000) / 300;
        if (block % 2 != 0 || added.size() < i + 300) return false;
        for (size_t j = 0; j < 300; ++j)
            if (added[i + j] != 1000 + 300 * block + static_cast<int64_t>(j)) return false;
    }
    return true;
}

// Long changes killed from outside after a random delay, with the database open here: what
// the host then does (clear the dead writer's locks, insert, start a process that attaches)
// must find whole tables, and so must the next opener of the file.
TEST_F(CrashRecovery, LongChangesKilledFromOutsideLeaveWholeTablesAndCommittedRows) {
    std::mt19937 random(35);
    const std::string work = Path("work.db");
    const std::string ready = Path("ready");
    for (const char* kind : {"inserts", "insert-select", "transactions"}) {
        for (int round = 0; round < kLongRounds * SoakFactor(); ++round) {
            const std::string what = std::string(kind) + ", round " + std::to_string(round);
            FreshWork();
            std::filesystem::remove(ready);
            ASSERT_EQ(in_->OpenWithName(work.c_str()), 1) << what;
            test::ChildProcess writer;
            ASSERT_TRUE(writer.Start({"crash-long-writer", suffix_, work, kind, ready})) << what;
            for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) test::SleepMilliseconds(5);
            ASSERT_TRUE(std::filesystem::exists(ready)) << what;
            test::SleepMilliseconds(static_cast<int>(1 + random() % 60));
            writer.Kill();
            const int code = writer.Wait();
#ifdef _WIN32
            ASSERT_EQ(code, 137) << what << ": the writer failed";
#else
            ASSERT_EQ(writer.EndSignal(), SIGKILL) << what << ": the writer failed with " << code;
#endif
            const std::vector<int64_t> keys = KeysOfS();
            EXPECT_TRUE(KeptWhatWasCommitted(kind, keys)) << what << ": " << keys.size() << " rows";
            EXPECT_EQ(test::RegionFaults(), "") << what;
            EXPECT_EQ(in_->ExecSql("INSERT INTO s VALUES (999999, 'after')"), 1) << what << ": " << in_->GetLastErrorNumber();
            EXPECT_EQ(test::RunChild({"crash-attacher", suffix_, work}), 0) << what << ": a new process attaching";
            in_->Close();
            if (in_->OpenWithName(work.c_str()) != 1) {
                EXPECT_EQ(in_->GetLastErrorNumber(), 812) << what;
                ASSERT_EQ(in_->OpenWithName(work.c_str()), 1) << what << ": " << in_->GetLastErrorNumber();
            }
            std::vector<int64_t> reopened = KeysOfS();
            reopened.erase(std::remove(reopened.begin(), reopened.end(), 999999), reopened.end());
            EXPECT_EQ(reopened, keys) << what << ": the file reopened";
            EXPECT_EQ(test::RegionFaults(), "") << what << ": the file reopened";
            in_->Close();
            if (HasFailure()) return;
        }
    }
}

// A row whose keys could not be taken away again within one step's undo record is refused in
// the shared store, with 8 and nothing changed, where its insert or its new index could not be
// undone; a local table takes it.
TEST_F(CrashRecovery, ARowWhoseKeysOutgrowTheUndoRecordIsRefusedInTheSharedStoreOnly) {
    FreshWork();
    ASSERT_EQ(in_->OpenWithName(Path("work.db").c_str()), 1);
    constexpr int kColumns = 70;
    const std::string value(230, 'x');
    auto table = [&](const char* name, bool shared, int unique) {
        std::string sql = std::string("CREATE TABLE ") + (shared ? "SHARED " : "") + name + " (";
        for (int c = 0; c < kColumns; ++c)
            sql += (c ? ", c" : "c") + std::to_string(c) + " VARCHAR(255)" + (c < unique ? " UNIQUE" : "");
        return in_->ExecSql((sql + ")").c_str());
    };
    auto insert = [&](const char* name) {
        std::string sql = std::string("INSERT INTO ") + name + " VALUES (";
        for (int c = 0; c < kColumns; ++c) sql += (c ? ", '" : "'") + value + "'";
        return in_->ExecSql((sql + ")").c_str());
    };
    ASSERT_EQ(table("wide", true, kColumns), 1);
    ASSERT_EQ(table("lwide", false, kColumns), 1);
    EXPECT_EQ(insert("wide"), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 8);
    ASSERT_EQ(in_->ExecSql("SELECT c0 FROM wide"), 1);
    EXPECT_EQ(test::CursorTexts(in_), std::vector<std::string>{});
    EXPECT_EQ(insert("lwide"), 1);

    // Half the keys fit; the indexes added one by one stop at the one that would not.
    ASSERT_EQ(table("half", true, kColumns / 2), 1);
    ASSERT_EQ(insert("half"), 1);
    int added = 0;
    for (int c = kColumns / 2; c < kColumns; ++c, ++added) {
        if (in_->ExecSql(("CREATE INDEX ON half (c" + std::to_string(c) + ")").c_str()) == 1) continue;
        EXPECT_EQ(in_->GetLastErrorNumber(), 8) << "index on c" << c;
        break;
    }
    EXPECT_GT(added, 0);
    EXPECT_LT(added, kColumns / 2);
    EXPECT_EQ(test::RegionFaults(), "");
    const std::string last = "SELECT c0 FROM half WHERE c" + std::to_string(kColumns / 2 + added - 1) + " = '" + value + "'";
    ASSERT_EQ(in_->ExecSql(last.c_str()), 1);
    EXPECT_EQ(test::CursorTexts(in_), std::vector<std::string>{value});
    in_->Close();
}

// A delete whose free gives the heap's top pages back to the system, in a page-file region: a
// death after that is undone with every byte of the row.
TEST_F(CrashRecovery, ADeleteThatGivesPagesBackIsUndoneWithEveryByteOfItsRow) {
    in_->SetMaxSHMemory(0x400000);
    ASSERT_EQ(in_->Open(), 1);
    ASSERT_EQ(in_->ExecSql("CREATE TABLE SHARED big (k INT, t TEXT)"), 1);
    std::string text(1500000, ' ');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string result = Path("stores");
    uint32_t stores = 0;
    for (uint32_t stop = 0; stop == 0 || stop <= stores; ++stop) {
        const bool gone = test::QueryColumn(in_, "SELECT k FROM big").empty();
        in_->CloseCursor();
        if (gone) {
            in_->SetIntVal(1, 1);
            in_->SetCharVal(2, text.c_str());
            ASSERT_EQ(in_->Insert("BIG"), 1) << in_->GetLastErrorNumber();
        }
        test::ChildProcess writer;
        ASSERT_TRUE(writer.Start({"crash-writer", suffix_, "-", std::to_string(kChangeCount), std::to_string(stop),
                                  result, directory_}));
        const int code = writer.Wait();
        uint32_t kept = 0;
        std::ifstream(result) >> kept;
        if (stop == 0) {
            ASSERT_EQ(code, 0);
            stores = kept;
            continue;
        }
#ifdef _WIN32
        ASSERT_TRUE(code == 0 || code == 137) << "stopped before store " << stop << ": " << code;
#else
        ASSERT_TRUE(code == 0 || writer.EndSignal() == SIGKILL) << "stopped before store " << stop << ": " << code;
#endif
        in_->ClearAllLocksOnTable("BIG");
        EXPECT_EQ(test::RegionFaults(), "") << "stopped before store " << stop;
        ASSERT_EQ(in_->ExecSql("SELECT t FROM big"), 1);
        const std::vector<std::string> rows = test::CursorTexts(in_);
        EXPECT_TRUE(rows.empty() || rows == std::vector<std::string>{text}) << "stopped before store " << stop;
        if (HasFailure()) return;
    }
}

// Marks a dead holder left on rows are gone before the next statement reads them.
TEST_F(CrashRecovery, MarksOfAHolderThatDiedAreClearedForTheNext) {
    FreshWork();
    const std::string work = Path("work.db");
    ASSERT_EQ(in_->OpenWithName(work.c_str()), 1);
    const char* query = "for $b in x/lib/book where $b/price > 3 return $b/title";
    ASSERT_EQ(in_->ExecXql(query), 1);
    const std::vector<std::string> expected = test::CursorTexts(in_);
    test::ChildProcess marker;
    ASSERT_TRUE(marker.Start({"crash-marking", suffix_, work}));
    marker.Wait();
    ASSERT_EQ(in_->ExecXql(query), 1);
    EXPECT_EQ(test::CursorTexts(in_), expected);
    WaitForDatabase();
    const TableDescriptor* x = FindTableByName("X", 0);
    uint32_t marked = 0;
    for (const StoredRow* row = FirstRow(x); row != nullptr; row = NextRow(x, row))
        if ((row->RowFlags & ROW_MARKED) != 0) ++marked;
    ReleaseDatabase();
    EXPECT_EQ(marked, 0u);
    in_->Close();
}

}  // namespace
}  // namespace qarn
