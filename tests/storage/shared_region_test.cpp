// The shared region across processes: page-file regions shared and gone with the last close,
// database files kept, cut and grown, an unclean end reported once, attachers that behave as
// the region says (one that names another file than the region's is refused), and files that
// are not database images refused untouched. Child roles run this program again (see child_process.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "memory_directory.h"
#include "platform/boot_stamp.h"
#include "platform/database_mutex.h"
#include "platform/object_names.h"
#include "storage/page_journal.h"
#include "storage/region_journal.h"
#include "storage/shared_store.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_objects.h"
#endif

namespace qarn {
namespace {

constexpr uint32_t kMegabyte = 1u << 20;

SharedRegionHeader* Header() { return reinterpret_cast<SharedRegionHeader*>(SharedViewBase); }

// Opens and closes the store as the database does: under the database mutex.
class Session {
public:
    // 0 when the store is open, else the error number.
    int Open(const char* file, uint32_t size) {
        char name[platform::kObjectNameSize];
        platform::FormObjectName(false, platform::kMutexDigit, name);
        if (!platform::OpenDatabaseMutex(name, &mutex_)) return 3;
        platform::WaitDatabaseMutex(&mutex_);
        int error = 0;
        int opened = OpenSharedStore(file, size, &error);
        platform::ReleaseDatabaseMutex(&mutex_);
        if (opened == 0) {
            platform::CloseDatabaseMutex(&mutex_);
            return error == 0 ? -1 : error;
        }
        return 0;
    }
    template <class F>
    void Locked(F work) {
        platform::WaitDatabaseMutex(&mutex_);
        work();
        platform::ReleaseDatabaseMutex(&mutex_);
    }
    void Close() {
        Locked([] { CloseSharedStore(); });
        platform::CloseDatabaseMutex(&mutex_);
    }

private:
    platform::DatabaseMutexHandle mutex_ = {};
};

const char* FileArgument(const std::string& text) { return text == "-" ? nullptr : text.c_str(); }

// Child roles. Each exits with 0 when all went as expected, else with the number of the step
// that went wrong.
int RunRole(const std::vector<std::string>& args) {
    if (args.size() < 2) return 90;
    platform::SetObjectNameSuffix(args[1].c_str());
    const std::string& role = args[0];
    Session session;
    if (role == "attach" && args.size() == 7) {
        // offset, text to find, reply, requested size, file name or "-"
        uint32_t offset = static_cast<uint32_t>(std::stoul(args[2]));
        if (session.Open(FileArgument(args[6]), static_cast<uint32_t>(std::stoul(args[5]))) != 0) return 1;
        int result = 0;
        session.Locked([&] {
            if (Header()->AttachCount != 2) result = 2;
            else if (TheSharedStore.Mapping.Kind != platform::RegionKind::PageFile) result = 3;
            else if (Header()->RegionSize != kMegabyte) result = 6;
            else if (std::strcmp(reinterpret_cast<char*>(SharedViewBase + offset), args[3].c_str()) != 0) result = 4;
            if (result != 0) return;
            std::strcpy(reinterpret_cast<char*>(SharedViewBase + offset + 64), args[4].c_str());
            // Growth in this process commits pages of the region as the creator's would.
            auto* big = static_cast<uint8_t*>(SharedHeapAlloc(300000));
            if (big == nullptr) {
                result = 5;
                return;
            }
            std::memset(big, 0x5A, 300000);
        });
        session.Close();
        return result;
    }
    if (role == "crash" && args.size() == 3) {
        if (session.Open(FileArgument(args[2]), kMegabyte) != 0) return 1;
        session.Locked([] {
            auto* block = static_cast<char*>(SharedHeapAlloc(100));
            if (block != nullptr) std::strcpy(block, "left behind");
        });
        std::_Exit(0);
    }
    if (role == "open-file" && args.size() == 3) {
        // Opens a database file and closes it again: the error number, 0 when it opened.
        int error = session.Open(args[2].c_str(), kMegabyte);
        if (error == 0) session.Close();
        return error;
    }
    if (role == "hold" && args.size() == 2) {
        if (session.Open(nullptr, kMegabyte) != 0) return 1;
        if (TheSharedStore.Mapping.Kind != platform::RegionKind::File) return 2;
        test::WaitForParent();
        int result = 0;
        session.Locked([&] {
            auto* block = static_cast<uint8_t*>(SharedHeapAlloc(200000));
            if (block == nullptr) result = 3;
            else std::memset(block, 0x33, 200000);
        });
        session.Close();
        return result;
    }
    return 91;
}

const bool kRanAsChild = test::RunChildRoleIfAsked(RunRole);

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SharedRegionHeader HeaderOfFile(const std::string& path) {
    SharedRegionHeader header = {};
    std::vector<uint8_t> bytes = ReadFile(path);
    if (bytes.size() >= sizeof header) std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

class SharedRegion : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsChild;
        suffix_ = ".t" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        directory_ = std::filesystem::path(::testing::TempDir()) / ("qarn-region" + suffix_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override {
        platform::SetBootStampForTests(0);
        SetSharedRegionContent({});
        if (SharedStoreIsOpen()) CloseSharedStore();
        std::filesystem::remove_all(directory_);
#ifndef _WIN32
        char name[platform::kObjectNameSize];
        char objectName[64];
        platform::FormObjectName(false, platform::kMutexDigit, name);
        platform::PosixObjectName(name, objectName);
        shm_unlink(objectName);
#endif
        platform::SetObjectNameSuffix(nullptr);
    }
    std::string File(const char* name) const { return (directory_ / name).string(); }
    std::vector<std::string> Args(std::initializer_list<std::string> rest) const {
        std::vector<std::string> args(rest);
        args.insert(args.begin() + 1, suffix_);
        return args;
    }
    // Whether the named objects of a page-file region still exist.
    bool RegionObjectsExist() const {
#ifdef _WIN32
        return false;
#else
        char name[platform::kObjectNameSize];
        char objectName[64];
        for (char digit : {platform::kRegionDigit, platform::kControlDigit}) {
            platform::FormObjectName(false, digit, name);
            platform::PosixObjectName(name, objectName);
            int fd = shm_open(objectName, O_RDONLY, 0);
            if (fd >= 0) {
                close(fd);
                return true;
            }
        }
        return false;
#endif
    }

    std::string suffix_;
    std::filesystem::path directory_;
};

TEST_F(SharedRegion, PageFileRegionIsSharedAndGoesWithTheLastClose) {
    Session session;
    ASSERT_EQ(session.Open(nullptr, kMegabyte), 0);
    EXPECT_EQ(Header()->AttachCount, 1u);
    EXPECT_EQ(Header()->RegionSize, kMegabyte);
    auto* block = static_cast<char*>(SharedHeapAlloc(128));
    ASSERT_NE(block, nullptr);
    std::strcpy(block, "from the parent");
    uint32_t offset = SharedStoreSpace().LinkOf(block);
    uint32_t breakBefore = Header()->Break;

    // The second process asks for more; it gets the region as it is. One that names a file
    // is refused: the region is not that file's image.
    std::string never = File("never-made.db");
    EXPECT_EQ(test::RunChild(Args({"attach", std::to_string(offset), "from the parent", "from the child",
                                   std::to_string(2 * kMegabyte), "-"})),
              0);
    EXPECT_EQ(test::RunChild(Args({"open-file", never})), 11);
    EXPECT_FALSE(std::filesystem::exists(never)) << "an attacher made its own file";
    session.Locked([&] {
        EXPECT_STREQ(block + 64, "from the child");
        EXPECT_EQ(Header()->AttachCount, 1u);
        EXPECT_EQ(Header()->RegionSize, kMegabyte);
        EXPECT_GT(Header()->Break, breakBefore);
    });
    session.Close();
    EXPECT_FALSE(SharedStoreIsOpen());
    EXPECT_FALSE(RegionObjectsExist());

    ASSERT_EQ(session.Open(nullptr, kMegabyte), 0);
    EXPECT_EQ(Header()->Break, kSharedHeapStart) << "the region outlived its last process";
    session.Close();
}

TEST_F(SharedRegion, FileRegionKeepsItsContentAndIsCutAtTheBreak) {
    std::string path = File("keep.db");
    Session session;
    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    // The region and its change journal and page journal, mapped after it.
    EXPECT_EQ(std::filesystem::file_size(path), kMegabyte + kRegionTail);
    auto* block = static_cast<char*>(SharedHeapAlloc(5000));
    ASSERT_NE(block, nullptr);
    std::strcpy(block, "kept in the file");
    uint32_t offset = SharedStoreSpace().LinkOf(block);
    ASSERT_EQ(FlushSharedStore(), 1);
    uint32_t brk = Header()->Break;
    session.Close();

    SharedRegionHeader stored = HeaderOfFile(path);
    EXPECT_EQ(std::filesystem::file_size(path), brk);
    EXPECT_EQ(brk % 4096, 0u);
    EXPECT_EQ(stored.Break, brk);
    EXPECT_EQ(stored.AttachCount, 0u);
    EXPECT_TRUE(SharedHeap::CheckImage(ReadFile(path).data(), brk));

    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    EXPECT_EQ(TheSharedStore.Mapping.Kind, platform::RegionKind::File);
    EXPECT_STREQ(reinterpret_cast<char*>(SharedViewBase + offset), "kept in the file");
    EXPECT_EQ(Header()->AttachCount, 1u);
    session.Close();
}

TEST_F(SharedRegion, ALargerRequestGrowsTheRegionASmallerOneKeepsIt) {
    std::string path = File("grow.db");
    Session session;
    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    EXPECT_EQ(SharedHeapAlloc(1500000), nullptr) << "a file-backed heap passed its region";
    session.Close();

    ASSERT_EQ(session.Open(path.c_str(), 2 * kMegabyte), 0);
    EXPECT_EQ(Header()->RegionSize, 2 * kMegabyte);
    EXPECT_NE(SharedHeapAlloc(1500000), nullptr);
    session.Close();

    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    EXPECT_EQ(Header()->RegionSize, 2 * kMegabyte);
    EXPECT_EQ(TheSharedStore.Mapping.Size, 2 * kMegabyte + kRegionTail);
    session.Close();
}

TEST_F(SharedRegion, AnUncleanEndIsReportedOnceAndNeverTrusted) {
    // A database file: 812 once, the file released and cut, then it opens with its content.
    std::string path = File("crash.db");
    ASSERT_EQ(test::RunChild(Args({"crash", path})), 0);
    EXPECT_NE(HeaderOfFile(path).AttachCount, 0u);
    Session session;
    EXPECT_EQ(session.Open(path.c_str(), kMegabyte), 812);
    EXPECT_FALSE(SharedStoreIsOpen());
    SharedRegionHeader stored = HeaderOfFile(path);
    EXPECT_EQ(stored.AttachCount, 0u);
    EXPECT_EQ(std::filesystem::file_size(path), stored.Break);
    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(SharedViewBase + kSharedFirstChunk + 8), "left behind");
    session.Close();

    // A page-file region whose only process ended without closing is not attached to.
    ASSERT_EQ(test::RunChild(Args({"crash", "-"})), 0);
    ASSERT_EQ(session.Open(nullptr, kMegabyte), 0);
    EXPECT_EQ(Header()->Break, kSharedHeapStart);
    EXPECT_EQ(Header()->AttachCount, 1u);
    session.Close();
    EXPECT_FALSE(RegionObjectsExist());
}

TEST_F(SharedRegion, AnAttacherThatClosesLastCutsTheRegionsFile) {
    std::string path = File("shared.db");
    Session session;
    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    test::ChildProcess child;
    ASSERT_TRUE(child.Start(Args({"hold"})));
    bool attached = false;
    for (int i = 0; i < 2000 && !attached; ++i) {
        session.Locked([&] { attached = Header()->AttachCount == 2; });
        if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(attached);
    session.Close();
    EXPECT_EQ(std::filesystem::file_size(path), kMegabyte + kRegionTail) << "cut while another process held it";
    child.Signal();
    EXPECT_EQ(child.Wait(), 0);
    SharedRegionHeader stored = HeaderOfFile(path);
    EXPECT_EQ(stored.AttachCount, 0u);
    EXPECT_GT(stored.Break, 200000u);
    EXPECT_EQ(std::filesystem::file_size(path), stored.Break);
    EXPECT_TRUE(SharedHeap::CheckImage(ReadFile(path).data(), stored.Break));
}

// A process that finds no region under its own object names (another user's, or another
// suffix) must not take a file that some process has mapped for one left open by a crash.
TEST_F(SharedRegion, AFileMappedUnderOtherObjectNamesIsRefusedAndNeverCut) {
    std::string path = File("mapped.db");
    Session session;
    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    char* block = nullptr;
    session.Locked([&] { block = static_cast<char*>(SharedHeapAlloc(5000)); });
    ASSERT_NE(block, nullptr);
    std::strcpy(block, "still mapped");
    const std::string otherNames = suffix_ + "o";
    auto removeOtherMutex = [&] {
#ifndef _WIN32
        platform::SetObjectNameSuffix(otherNames.c_str());
        char name[platform::kObjectNameSize];
        char objectName[64];
        platform::FormObjectName(false, platform::kMutexDigit, name);
        platform::PosixObjectName(name, objectName);
        shm_unlink(objectName);
        platform::SetObjectNameSuffix(suffix_.c_str());
#endif
    };

    EXPECT_EQ(test::RunChild({"open-file", otherNames, path}), 12);
    removeOtherMutex();
    EXPECT_EQ(std::filesystem::file_size(path), kMegabyte + kRegionTail) << "cut while mapped";
    EXPECT_EQ(Header()->AttachCount, 1u);
    EXPECT_STREQ(block, "still mapped");
    block[kMegabyte / 2] = 1;  // the whole region is still there to be written
    session.Close();

    // Once nobody maps it, it opens under any names.
    SharedRegionHeader stored = HeaderOfFile(path);
    EXPECT_EQ(stored.AttachCount, 0u);
    EXPECT_EQ(std::filesystem::file_size(path), stored.Break);
    EXPECT_EQ(test::RunChild({"open-file", otherNames, path}), 0);
    removeOtherMutex();
    EXPECT_EQ(HeaderOfFile(path).AttachCount, 0u);
}

TEST_F(SharedRegion, AFileThatIsNotADatabaseImageIsRefusedAndLeftAsItWas) {
    // A real image to damage.
    std::string good = File("good.db");
    Session session;
    ASSERT_EQ(session.Open(good.c_str(), kMegabyte), 0);
    ASSERT_NE(SharedHeapAlloc(3000), nullptr);
    session.Close();
    std::vector<uint8_t> image = ReadFile(good);

    std::mt19937 random(11);
    std::vector<uint8_t> noise(8192);
    for (auto& byte : noise) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> nonzeroCount = image;
    nonzeroCount[1068] = 1;
    nonzeroCount[0] = 0x10;  // break no longer on a page
    std::vector<uint8_t> badTop = image;
    badTop[40] = 0x10;
    badTop[41] = 0;
    std::vector<uint8_t> truncated(image.begin(), image.begin() + 2000);
    // Bin 13 lists a "chunk" of huge size inside the dictionary root's block.
    std::vector<uint8_t> fakeChunk = image;
    auto set = [&fakeChunk](uint32_t offset, uint32_t value) { std::memcpy(&fakeChunk[offset], &value, 4); };
    const uint32_t fake = kSharedFirstChunk + 24;
    const uint32_t bin13 = kSharedBinsAsChunks + 8 * 13;
    set(fake + 4, 0x7FFF0001u);
    set(fake + 8, bin13);
    set(fake + 12, bin13);
    set(bin13 + 8, fake);
    set(bin13 + 12, fake);
    const std::string text = "name;value\n1;2\n";

    struct Case { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"a short text file", std::vector<uint8_t>(text.begin(), text.end())},
        {"a header's worth of zeros", std::vector<uint8_t>(1076, 0)},
        {"noise", noise},
        {"an image whose break is off a page, left open", nonzeroCount},
        {"an image whose top is outside the heap", badTop},
        {"an image cut short", truncated},
        {"an image whose bin lists no free chunk", fakeChunk},
    };
    for (const Case& c : cases) {
        std::string path = File("not-a-database");
        WriteFile(path, c.bytes);
        EXPECT_EQ(session.Open(path.c_str(), kMegabyte), 14) << c.what;
        EXPECT_FALSE(SharedStoreIsOpen()) << c.what;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.what << " was changed";
        EXPECT_FALSE(RegionObjectsExist()) << c.what;
    }
    ASSERT_EQ(session.Open(nullptr, kMegabyte), 0);
    session.Close();
}

TEST_F(SharedRegion, FailuresLeaveTheStoreClosed) {
    Session session;
    std::string missingDirectory = File("no-such-directory/x.db");
    EXPECT_EQ(session.Open(missingDirectory.c_str(), kMegabyte), 12);
    EXPECT_EQ(session.Open(nullptr, 100), 15);
    EXPECT_FALSE(SharedStoreIsOpen());
#ifndef _WIN32
    // A control object that others could write to is not this user's region.
    char name[platform::kObjectNameSize];
    char objectName[64];
    platform::FormObjectName(false, platform::kControlDigit, name);
    platform::PosixObjectName(name, objectName);
    int fd = shm_open(objectName, O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);
    EXPECT_EQ(session.Open(nullptr, kMegabyte), 13);
    // Held by a live process but saying nothing sensible: refused as well.
    fchmod(fd, 0600);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    ASSERT_EQ(ftruncate(fd, 8192), 0);
    EXPECT_EQ(session.Open(nullptr, kMegabyte), 13);
    close(fd);
    shm_unlink(objectName);
#endif
    EXPECT_FALSE(SharedStoreIsOpen());
    ASSERT_EQ(session.Open(nullptr, kMegabyte), 0);
    session.Close();
}

int BuildRoot(int*) {
    void* root = SharedHeapAlloc(524);
    if (root == nullptr) return 0;
    std::memset(root, 0, 524);
    Header()->DictRoot = SharedStoreSpace().LinkOf(root);
    return 1;
}

int RefuseToBuild(int* error) {
    *error = 8;
    return 0;
}

TEST_F(SharedRegion, ANewRegionIsBuiltByTheStoresBuilder) {
    std::string path = File("built.db");
    Session session;
    SetSharedRegionContent({BuildRoot, nullptr, nullptr});
    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    EXPECT_EQ(Header()->DictRoot, kSharedFirstChunk + 8);
    EXPECT_EQ(TheSharedStore.DictRoot, SharedViewBase + kSharedFirstChunk + 8);
    session.Close();
    SetSharedRegionContent({RefuseToBuild, nullptr, nullptr});
    // An existing image is not built again.
    ASSERT_EQ(session.Open(path.c_str(), kMegabyte), 0);
    EXPECT_EQ(TheSharedStore.DictRoot, SharedViewBase + kSharedFirstChunk + 8);
    session.Close();

    std::string fresh = File("unbuilt.db");
    EXPECT_EQ(session.Open(fresh.c_str(), kMegabyte), 8);
    EXPECT_EQ(std::filesystem::file_size(fresh), 0u);
    EXPECT_EQ(session.Open(nullptr, kMegabyte), 8);
    EXPECT_FALSE(SharedStoreIsOpen());
    EXPECT_FALSE(RegionObjectsExist());
}

#ifndef _WIN32
// A hold of the mutex that grows the heap page by page commits pages ahead of it; what the
// heap has not grown into when the hold ends goes back, as do the pages a shrink gave back.
TEST_F(SharedRegion, PagesCommittedPastTheBreakGoBackWhenTheHoldEnds) {
    Session session;
    ASSERT_EQ(session.Open(nullptr, 16 * kMegabyte), 0);
    auto committed = [] {
        struct stat st = {};
        EXPECT_EQ(fstat(TheSharedStore.Mapping.RegionFd, &st), 0);
        return static_cast<uint64_t>(st.st_blocks) * 512;
    };
    auto needed = [] {
        return uint64_t{(Header()->Break + kSharedPageSize - 1) & ~(kSharedPageSize - 1)} + kRegionTail;
    };
    std::vector<void*> blocks;
    for (int hold = 0; hold < 2; ++hold) {
        session.Locked([&] {
            ASSERT_TRUE(BeginSharedWork());
            for (int i = 0; i < 3000; ++i) blocks.push_back(SharedHeapAlloc(1000));
            EndSharedWork();
        });
        EXPECT_LE(committed(), needed()) << "after growing, hold " << hold;
    }
    ASSERT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);
    const uint32_t grown = Header()->Break;
    session.Locked([&] {
        ASSERT_TRUE(BeginSharedWork());
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) SharedHeapFree(*it);
        EndSharedWork();
    });
    EXPECT_LT(Header()->Break, grown / 2);
    EXPECT_LE(committed(), needed()) << "after the heap gave its pages back";
    session.Close();
}
#endif

// A file left open as the disk may hold it after the system stopped inside a change, repaired
// on a private copy: the images of the pages the change stored into give back the words as the
// last flush left them, up to the first image that fails its check; a change that stored into
// more pages than the page journal holds before its step ended leaves a file that is refused.
TEST_F(SharedRegion, PageImagesGiveBackTheLastFlushOrRefuseAFileTheyCannotRepair) {
    const std::string path = (test::MemoryDirectory() / ("qarn-images" + suffix_ + ".db")).string();
    std::filesystem::remove(path);
    Session session;
    ASSERT_EQ(session.Open(path.c_str(), 2 * kMegabyte), 0);
    std::vector<uint32_t*> words;
    session.Locked([&] {
        ASSERT_TRUE(BeginSharedWork());
        for (int i = 0; i < 400; ++i) {
            words.push_back(static_cast<uint32_t*>(SharedHeapAlloc(4000)));
            *words.back() = 0x1000u + i;
        }
        EndSharedWork();
    });
    // Stores into the pages of that many words in one step, then the file's bytes as they are.
    auto changed = [&](int count, uint32_t base) {
        std::vector<uint8_t> image;
        session.Locked([&] {
            EXPECT_EQ(FlushSharedStore(), 1);
            ASSERT_TRUE(BeginSharedWork());
            {
                ChangeScope step;
                for (int i = 0; i < count; ++i) Put(*words[i], base + i);
                std::ifstream file(path, std::ios::binary);
                image.resize(std::filesystem::file_size(path));
                file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
            }
            EndSharedWork();
        });
        return image;
    };
    auto word = [&](const std::vector<uint8_t>& image, int i) {
        uint32_t value;
        std::memcpy(&value, image.data() + SharedStoreSpace().LinkOf(words[i]), sizeof value);
        return value;
    };
    // The repair in a new start of the system.
    auto restore = [](std::vector<uint8_t>& image) {
        platform::SetBootStampForTests(0x5A5A);
        const PageRestore done = RestorePageImages(image.data(), image.size());
        platform::SetBootStampForTests(0);
        return done;
    };

    std::vector<uint8_t> image = changed(100, 0xA000u);
    ASSERT_EQ(restore(image), PageRestore::Restored);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(word(image, i), 0x1000u + i) << "word " << i;

    // One byte of the tenth image torn: the images before it are put back, none from it on.
    image = changed(100, 0xB000u);
    const SharedRegionHeader header = *reinterpret_cast<const SharedRegionHeader*>(image.data());
    auto* half = reinterpret_cast<PageJournalHalf*>(image.data() + header.RegionSize + kJournalBytes +
                                                    (header.FlushSequence & 1) * kHalfBytes);
    ASSERT_GT(half->Count, 10u);
    image[reinterpret_cast<uint8_t*>(half) - image.data() + kImageBytes * 11 + 100] ^= 1;
    const uint32_t tenth = half->Tags[10].Page;
    ASSERT_EQ(restore(image), PageRestore::Restored);
    for (int i = 0; i < 100; ++i) {
        const uint32_t page = SharedStoreSpace().LinkOf(words[i]) / kImageBytes;
        bool before = false;
        for (uint32_t t = 0; t < 10; ++t) before = before || half->Tags[t].Page == page;
        if (before) {
            EXPECT_EQ(word(image, i), 0xA000u + i) << "word " << i;
        } else if (page == tenth) {
            EXPECT_EQ(word(image, i), 0xB000u + i) << "word " << i;
        }
    }

    image = changed(400, 0xC000u);
    EXPECT_EQ(restore(image), PageRestore::Refused);
    // In the same start of the system nothing is put back: the system's cache held every store.
    EXPECT_EQ(RestorePageImages(image.data(), image.size()), PageRestore::Nothing);
    session.Close();
}

TEST_F(SharedRegion, SharedStoreSpaceAndStatistics) {
    uint32_t peak = 1, size = 1, used = 1;
    GetSharedHeapUsage(&peak, &size, &used);
    EXPECT_EQ(peak + size + used, 0u) << "statistics of a closed store";
    EXPECT_EQ(SharedHeapAlloc(10), nullptr);

    Session session;
    ASSERT_EQ(session.Open(nullptr, kMegabyte), 0);
    StoreSpace space = SharedStoreSpace();
    EXPECT_EQ(space.Base, SharedViewBase);
    auto* block = static_cast<uint8_t*>(space.Allocate(1000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(space.At<uint8_t>(space.LinkOf(block)), block);
    GetSharedHeapUsage(&peak, &size, &used);
    EXPECT_EQ(size, Header()->Break - kSharedHeapStart);
    EXPECT_EQ(used, 1008u + 4u);
    EXPECT_EQ(Header()->BytesInUse, used);
    space.Release(block);
    GetSharedHeapUsage(&peak, &size, &used);
    EXPECT_EQ(used, 4u);
    EXPECT_GE(peak, size);
    session.Close();
}

}  // namespace
}  // namespace qarn
