// A database file after the system stops at any moment of a writing run opens with every
// transaction whose commit returned, and as a whole: the tables as they stood after some call
// from the last commit that returned on.
//
// The model of what the disk holds then. The writer's file is copied at many moments of the
// run: before and after every write to the disk the engine makes, before stores chosen at
// random, and between calls. The system may have written a page back at any moment, so in an
// image of a failure at a given copy each page comes from any copy between the last write to
// the disk that covered it and that copy; pages are chosen one by one. Such an image is opened
// as after a new start of the system (812, then opened), the dead writer's locks cleared with
// its open transaction, and its tables and structures checked. Images made of one copy whole,
// opened in the same start of the system, are what a writer killed at that moment leaves, and
// give the tables as before or after the call it was in. The files lie in memory where they
// can: the model does not depend on the disk's writes, only on where the engine asks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "instance/instance_fixture.h"
#include "instance/region_invariants.h"
#include "memory_directory.h"
#include "platform/boot_stamp.h"
#include "platform/object_names.h"
#include "storage/page_journal.h"
#include "storage/region_journal.h"

namespace qarn {
namespace {

constexpr uint32_t kRunRegion = 0x100000;
constexpr int64_t kRowsOfA = 300;
constexpr uint32_t kImagesOfAnEpoch = 64;
constexpr uint32_t kFilePage = 4096;

// The file's bytes over a run: every version of every page, the copy it was first seen in, and
// the copies taken right after a write to the disk that covered it.
class FileHistory {
public:
    struct Copy {
        int CallsDone;   // calls that had returned
        bool InCall;     // taken inside the next one
        int LastCommit;  // the last of them that was a commit that returned, 0 for none
    };

    void Reset(uint32_t bytes) {
        last_.assign(bytes, 0);
        versions_.assign(bytes / kFilePage, {});
        flushed_.assign(bytes / kFilePage, {0});
        copies_.clear();
        pool_.clear();
    }

    // The file as the mapping holds it now.
    void Take(const uint8_t* view, const Copy& copy) {
        const uint32_t index = static_cast<uint32_t>(copies_.size());
        copies_.push_back(copy);
        for (uint32_t page = 0; page < versions_.size(); ++page) {
            const uint8_t* now = view + uint64_t{page} * kFilePage;
            uint8_t* was = last_.data() + uint64_t{page} * kFilePage;
            if (!versions_[page].empty() && std::memcmp(now, was, kFilePage) == 0) continue;
            std::memcpy(was, now, kFilePage);
            pool_.emplace_back();
            std::memcpy(pool_.back().data(), now, kFilePage);
            versions_[page].push_back({index, static_cast<uint32_t>(pool_.size() - 1)});
        }
    }

    // After a write to the disk of [offset, offset + length), whose copy was just taken.
    void Flushed(uint32_t offset, uint32_t length) {
        const uint32_t index = static_cast<uint32_t>(copies_.size() - 1);
        for (uint32_t page = offset / kFilePage; page < versions_.size() && uint64_t{page} * kFilePage < uint64_t{offset} + length; ++page) {
            flushed_[page].push_back(index);
        }
    }

    uint32_t Copies() const { return static_cast<uint32_t>(copies_.size()); }
    const Copy& CopyAt(uint32_t index) const { return copies_[index]; }

    // The disk after a failure right after copy `at`: each page from a copy no older than the
    // last write that covered it. Whole: every page from that copy.
    std::vector<uint8_t> Image(uint32_t at, bool whole, std::mt19937& random) const {
        std::vector<uint8_t> image(last_.size());
        for (uint32_t page = 0; page < versions_.size(); ++page) {
            const auto& flushes = flushed_[page];
            const uint32_t from = whole ? at : *(std::upper_bound(flushes.begin(), flushes.end(), at) - 1);
            const auto& list = versions_[page];
            // The version the page had at `from`, and those it took on up to `at`.
            size_t first = std::upper_bound(list.begin(), list.end(), from,
                                            [](uint32_t copy, const Version& v) { return copy < v.Copy; }) - list.begin() - 1;
            size_t end = std::upper_bound(list.begin(), list.end(), at,
                                          [](uint32_t copy, const Version& v) { return copy < v.Copy; }) - list.begin();
            size_t pick = first;
            const uint32_t choice = random() % 3;
            if (choice == 1) pick = end - 1;
            else if (choice == 2) pick = first + random() % (end - first);
            std::memcpy(image.data() + uint64_t{page} * kFilePage, pool_[list[pick].Blob].data(), kFilePage);
        }
        return image;
    }

private:
    struct Version {
        uint32_t Copy;
        uint32_t Blob;
    };
    std::vector<uint8_t> last_;
    std::vector<std::vector<Version>> versions_;
    std::vector<std::vector<uint32_t>> flushed_;
    std::vector<Copy> copies_;
    std::vector<std::array<uint8_t, kFilePage>> pool_;
};

// The writer's tables as a reader sees them once a dead writer's transaction is undone: what
// the statements outside transactions and the commits made.
struct Tables {
    std::map<int64_t, std::pair<int64_t, std::string>> A;
    std::map<int64_t, std::string> B;

    std::string Text() const {
        std::string text = "a:";
        for (const auto& [id, row] : A) text += " " + std::to_string(id) + "/" + std::to_string(row.first) + "/" + row.second;
        text += "\nb:";
        for (const auto& [k, v] : B) text += " " + std::to_string(k) + "/" + v;
        return text + "\n";
    }
};

struct Figures {
    uint32_t Built = 0;
    uint32_t Whole = 0;
    uint32_t Refused = 0;
    uint32_t LostACommit = 0;
    uint32_t Damaged = 0;
};

class PowerFailure : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".power" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        directory_ = test::MemoryDirectory() / ("qarn-power" + suffix_);
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        in_ = test::NewInstance();
        in_->SetMaxSHMemory(kRunRegion);
        in_->Settings.QueryTimeOut = 0;
    }
    void TearDown() override {
        SetPageJournalRoom(0);
        SetJournalCheck(false);
        SetJournalStoreHook(nullptr, nullptr, 0);
        SetPageFlushHook(nullptr, nullptr);
        platform::SetBootStampForTests(0);
        in_->Close();
        test::DeleteInstance(in_);
        std::filesystem::remove_all(directory_);
        platform::SetObjectNameSuffix(nullptr);
    }

    std::string Path(const char* name) const { return (directory_ / name).string(); }

    bool Exec(const std::string& sql) {
        const bool done = in_->ExecSql(sql.c_str()) == 1;
        EXPECT_TRUE(done) << sql << ": error " << in_->GetLastErrorNumber();
        return done;
    }

    // The file the run writes: its tables made and closed, so that the run starts from a file
    // that is all on the disk.
    void MakeFile() {
        ASSERT_EQ(in_->OpenWithName(Path("run.db").c_str()), 1);
        for (const char* sql : {"CREATE TABLE SHARED a (id INT UNIQUE, grp INT KEY, val VARCHAR(40) KEY)",
                                "CREATE INDEX ON a (grp, val)", "CREATE TABLE SHARED b (k INT UNIQUE, v VARCHAR(20) KEY)"}) {
            ASSERT_TRUE(Exec(sql));
        }
        for (int64_t id = 1; id <= kRowsOfA; ++id) {
            const std::string value = "v" + std::to_string(id) + std::string(24, 'x');
            ASSERT_TRUE(Exec("INSERT INTO a VALUES (" + std::to_string(id) + ", " + std::to_string(id % 7) + ", '" + value + "')"));
            model_.A[id] = {id % 7, value};
        }
        for (int64_t k = 1; k <= 10; ++k) {
            ASSERT_TRUE(Exec("INSERT INTO b VALUES (" + std::to_string(k) + ", 'w" + std::to_string(k) + "')"));
            model_.B[k] = "w" + std::to_string(k);
        }
        in_->Close();
    }

    void Copy(bool inCall) {
        history_.Take(SharedViewBase, FileHistory::Copy{calls_, inCall, lastCommit_});
    }

    static uint32_t StoreHook(void* context) {
        auto* self = static_cast<PowerFailure*>(context);
        self->Copy(true);
        return 1 + self->random_() % self->storeGap_;
    }
    static void FlushHook(void* context, uint32_t offset, uint32_t length, bool done) {
        auto* self = static_cast<PowerFailure*>(context);
        self->Copy(self->inCall_);
        if (done) self->history_.Flushed(offset, length);
    }

    // One change of the run on a table's rows: an insert, an update or a delete.
    std::string Change(Tables& tables) {
        const int kind = static_cast<int>(random_() % 3);
        const bool onA = random_() % 3 != 0;
        if (kind == 0 || (onA ? tables.A.empty() : tables.B.empty())) {
            const int64_t id = nextId_++;
            const std::string value = "n" + std::to_string(random_() % 1000);
            if (!onA) {
                tables.B[id] = value;
                return "INSERT INTO b VALUES (" + std::to_string(id) + ", '" + value + "')";
            }
            const int64_t grp = random_() % 7;
            tables.A[id] = {grp, value};
            return "INSERT INTO a VALUES (" + std::to_string(id) + ", " + std::to_string(grp) + ", '" + value + "')";
        }
        auto pickA = std::next(tables.A.begin(), static_cast<long>(random_() % std::max<size_t>(tables.A.size(), 1)));
        auto pickB = std::next(tables.B.begin(), static_cast<long>(random_() % std::max<size_t>(tables.B.size(), 1)));
        const std::string key = std::to_string(onA ? pickA->first : pickB->first);
        if (kind == 2) {
            if (onA) tables.A.erase(pickA);
            else tables.B.erase(pickB);
            return onA ? "DELETE FROM a WHERE id = " + key : "DELETE FROM b WHERE k = " + key;
        }
        const std::string value = "u" + std::to_string(random_() % 1000);
        if (!onA) {
            pickB->second = value;
            return "UPDATE b SET v = '" + value + "' WHERE k = " + key;
        }
        const int64_t grp = random_() % 7;
        pickA->second = {grp, value};
        return "UPDATE a SET grp = " + std::to_string(grp) + ", val = '" + value + "' WHERE id = " + key;
    }

    // A call of the run, then the copy after it and the tables a reader would see.
    template <class Call>
    bool Step(Call call, bool commit) {
        inCall_ = true;
        const bool done = call();
        inCall_ = false;
        ++calls_;
        if (commit) lastCommit_ = calls_;
        views_.push_back(model_.Text());
        Copy(false);
        return done;
    }

    // The writing run: transactions that commit or roll back, and changes outside them.
    void Run(int calls) {
        ASSERT_EQ(in_->OpenWithName(Path("run.db").c_str()), 1);
        history_.Reset(TheSharedStore.Mapping.Size);
        views_.assign(1, model_.Text());
        calls_ = lastCommit_ = 0;
        Copy(false);
        SetPageFlushHook(FlushHook, this);
        SetJournalStoreHook(StoreHook, this, 1 + random_() % storeGap_);
        // Every page the run changes without an image ends it. Halves of few images end epochs
        // inside the changes of many rows too.
        SetJournalCheck(true);
        SetPageJournalRoom(kImagesOfAnEpoch);
        while (calls_ < calls && !HasFailure()) {
            if (random_() % 16 == 0) {
                // Every row of A changed in one transaction: changes of more pages than an
                // epoch's images may hold, whose epochs end inside the statement and the commit.
                Tables pending = model_;
                const std::string value = "all" + std::to_string(random_() % 1000);
                for (auto& [id, row] : pending.A) row = {(row.first + 1) % 7, value};
                // Copies as often in its stores as in the run's other calls.
                storeGap_ = 1200;
                Step([&] { return in_->BeginTransaction() == 1; }, false);
                Step([&] { return Exec("UPDATE a SET grp = (grp + 1) % 7, val = '" + value + "'"); }, false);
                model_ = pending;
                Step([&] { return in_->Commit() == 1; }, true);
                storeGap_ = 120;
                continue;
            }
            if (random_() % 2 == 0) {
                Tables changed = model_;
                const std::string sql = Change(changed);
                model_ = changed;
                Step([&] { return Exec(sql); }, false);
                continue;
            }
            Tables pending = model_;
            Step([&] { return in_->BeginTransaction() == 1; }, false);
            for (int n = 1 + static_cast<int>(random_() % 5); n > 0; --n) {
                const std::string sql = Change(pending);
                Step([&] { return Exec(sql); }, false);
            }
            const bool commit = random_() % 5 != 0;
            if (commit) model_ = pending;
            Step([&] { return (commit ? in_->Commit() : in_->Rollback()) == 1; }, commit);
        }
        inCall_ = true;
        in_->Close();
        inCall_ = false;
        SetPageJournalRoom(0);
        SetJournalCheck(false);
        SetJournalStoreHook(nullptr, nullptr, 0);
        SetPageFlushHook(nullptr, nullptr);
    }

    // The tables of an image once opened, or empty when it did not open; and its faults.
    std::string OpenImage(const std::vector<uint8_t>& image, bool newStart, std::string* faults) {
        const std::string file = Path("image.db");
        std::filesystem::remove(file);
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        platform::SetBootStampForTests(newStart ? 0x1234567 : 0);
        Instance* reader = test::NewInstance();
        reader->SetMaxSHMemory(kRunRegion);
        std::string text;
        int opened = reader->OpenWithName(file.c_str());
        int error = opened == 1 ? 0 : reader->GetLastErrorNumber();
        if (error == 812) {
            opened = reader->OpenWithName(file.c_str());
            error = opened == 1 ? 0 : reader->GetLastErrorNumber();
        }
        if (opened == 1) {
            reader->ClearAllLocksOnTable("A");
            reader->ClearAllLocksOnTable("B");
            Tables found;
            if (reader->ExecSql("SELECT id, grp, val FROM a ORDER BY id") == 1) {
                for (QARN_ROW row = reader->First(); row != 0; row = reader->Next()) {
                    found.A[reader->GetIntVal64(1)] = {reader->GetIntVal64(2), reader->GetCharVal(3, nullptr)};
                }
            }
            reader->CloseCursor();
            if (reader->ExecSql("SELECT k, v FROM b ORDER BY k") == 1) {
                for (QARN_ROW row = reader->First(); row != 0; row = reader->Next()) {
                    found.B[reader->GetIntVal64(1)] = reader->GetCharVal(2, nullptr);
                }
            }
            reader->CloseCursor();
            *faults = test::RegionFaults();
            text = found.Text();
            reader->Close();
        } else {
            *faults = "refused with " + std::to_string(error);
        }
        test::DeleteInstance(reader);
        platform::SetBootStampForTests(0);
        return text;
    }

    // What an image is: one of a failure of the system, a whole copy (a killed writer), or a
    // whole copy as a build that kept no flush sequence left it, opened after a new start.
    enum class Kind { SystemStopped, WriterKilled, OlderFileKilled };

    // Images of failures at copies of the run, each judged against the calls it may stand at.
    void Judge(uint32_t images, Kind kind, Figures* figures) {
        const bool whole = kind != Kind::SystemStopped;
        int told = 0;
        auto tell = [&told](const std::string& text) {
            if (++told <= 3) ADD_FAILURE() << text;
        };
        for (uint32_t n = 0; n < images; ++n) {
            const uint32_t at = random_() % history_.Copies();
            const FileHistory::Copy& copy = history_.CopyAt(at);
            std::string faults;
            std::vector<uint8_t> image = history_.Image(at, whole, random_);
            if (kind == Kind::OlderFileKilled) {
                std::memset(image.data() + offsetof(SharedRegionHeader, FlushSequence), 0, 4);
                image.resize(kRunRegion + kJournalBytes);
            }
            const std::string found = OpenImage(image, kind != Kind::WriterKilled, &faults);
            ++figures->Built;
            const int first = whole ? copy.CallsDone : copy.LastCommit;
            // The close after the last call changes no table.
            const int last = std::min<int>(copy.CallsDone + (copy.InCall ? 1 : 0), static_cast<int>(views_.size()) - 1);
            const auto begin = views_.begin();
            const bool fits = std::find(begin + first, begin + last + 1, found) != begin + last + 1;
            const std::string what = std::string(kind == Kind::SystemStopped ? "an image" : kind == Kind::WriterKilled ? "a whole copy" : "an older file's whole copy") + " at copy " + std::to_string(at) +
                                     ", after call " + std::to_string(copy.CallsDone) + (copy.InCall ? " inside the next" : "");
            if (found.empty()) {
                ++figures->Refused;
                tell(what + ": " + faults);
            } else if (!faults.empty() || !fits) {
                const bool older = std::find(begin, begin + first, found) != begin + first;
                ++(older ? figures->LostACommit : figures->Damaged);
                tell(what + (older ? ": lost a commit " : ": damaged ") + faults + "\n" + found);
            } else {
                ++figures->Whole;
            }
        }
    }

    std::string suffix_;
    std::filesystem::path directory_;
    Instance* in_ = nullptr;
    std::mt19937 random_{47};
    uint32_t storeGap_ = 120;
    FileHistory history_;
    Tables model_;
    std::vector<std::string> views_;
    int calls_ = 0;
    int lastCommit_ = 0;
    bool inCall_ = false;
    int64_t nextId_ = 1000;
};

// Under the sanitizers and under Wine a process start and a file cost more: fewer images
// there. QARN_POWER_SOAK=n makes n runs of other seeds, for a long run by hand.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kImages = 40;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr uint32_t kImages = 40;
#else
constexpr uint32_t kImages = 240;
#endif
#else
constexpr uint32_t kImages = 240;
#endif

TEST_F(PowerFailure, AFileOpensWithEveryCommitWhereverTheSystemStopped) {
    Figures power, killed, older;
    uint64_t copies = 0;
    const int runs = test::FactorFromEnvironment("QARN_POWER_SOAK");
    for (int run = 0; run < runs; ++run) {
        random_.seed(47 + run);
        model_ = Tables{};
        std::filesystem::remove(Path("run.db"));
        MakeFile();
        Run(120);
        if (HasFailure()) return;
        copies += history_.Copies();
        Judge(kImages, Kind::SystemStopped, &power);
        Judge(kImages / 8, Kind::WriterKilled, &killed);
        Judge(kImages / 16, Kind::OlderFileKilled, &older);
    }
    if (runs > 1 || power.Whole != power.Built || killed.Whole != killed.Built || older.Whole != older.Built) {
        std::printf("%d runs, %llu copies of their files\n", runs, static_cast<unsigned long long>(copies));
        std::printf("system stopped: %u images, %u whole with every commit, %u refused, %u lost a commit, %u damaged\n",
                    power.Built, power.Whole, power.Refused, power.LostACommit, power.Damaged);
        for (const auto& [what, figures] : {std::pair{"writer killed", killed}, std::pair{"older file's writer killed", older}}) {
            std::printf("%s: %u images, %u whole, %u refused, %u damaged\n", what, figures.Built, figures.Whole,
                        figures.Refused, figures.LostACommit + figures.Damaged);
        }
    }
    EXPECT_EQ(power.Whole, power.Built);
    EXPECT_EQ(killed.Whole, killed.Built);
    EXPECT_EQ(older.Whole, older.Built);
}

}  // namespace
}  // namespace qarn
