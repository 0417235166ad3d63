// Hosts of two processes on one database, through the exported functions: an open that names
// a database file attaches to the region the other process has open only when that region is
// the image of the same file, however the name reaches it; else it is refused, and the file
// it named is neither made nor changed. A plain open attaches to whatever region there is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/object_names.h"
#include "qarn.h"

namespace {

constexpr int kOtherFileOpen = 11;

// "open-with" suffix directory file table: in the directory, opens the database with the file
// ("-" for none), puts a row of its own into a shared table and closes. Exits with 0, with the
// open's error number, or with 100 and above when a later step failed.
int OpenWithRole(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "open-with") return qarn::test::kNotThisRole;
    if (args.size() != 5) return 90;
    qarn::platform::SetObjectNameSuffix(args[1].c_str());
    std::error_code failed;
    std::filesystem::current_path(args[2], failed);
    if (failed) return 91;
    QARN_HANDLE h = QARN_Create();
    const int opened = args[3] == "-" ? QARN_Open(h) : QARN_OpenWithName(h, args[3].c_str());
    int result = opened == 1 ? 0 : QARN_GetLastErrorNumber(h);
    const std::string create = "CREATE TABLE SHARED " + args[4] + " (s VARCHAR(20))";
    const std::string insert = "INSERT INTO " + args[4] + " VALUES ('from the child')";
    if (result == 0 && QARN_ExecSql(h, create.c_str()) != 1) result = 100;
    if (result == 0 && QARN_ExecSql(h, insert.c_str()) != 1) result = 101;
    QARN_Close(h);
    QARN_Destroy(h);
    return result;
}

const bool kRanAsOpener = qarn::test::RunChildRoleIfAsked(OpenWithRole);

class DatabaseFiles : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kRanAsOpener;
        suffix_ = ".df" + std::to_string(qarn::test::ProcessId());
        qarn::platform::SetObjectNameSuffix(suffix_.c_str());
        directory_ = std::filesystem::path(::testing::TempDir()) / ("qarn-files" + suffix_);
        std::filesystem::create_directories(directory_);
        h_ = QARN_Create();
    }
    void TearDown() override {
        QARN_Close(h_);
        QARN_Destroy(h_);
        std::filesystem::remove_all(directory_);
        qarn::platform::SetObjectNameSuffix(nullptr);
    }
    std::string Path(const char* name) const { return (directory_ / name).string(); }
    int Child(const std::string& file, const std::string& table) {
        return qarn::test::RunChild({"open-with", suffix_, directory_.string(), file, table});
    }
    // The child's row as this process reads it, or the error number.
    std::string ChildRow(const std::string& table) {
        const std::string select = "SELECT s FROM " + table;
        if (QARN_ExecSql(h_, select.c_str()) != 1) return "error " + std::to_string(QARN_GetLastErrorNumber(h_));
        if (QARN_First(h_) == 0) return "no row";
        uint32_t length = 0;
        std::string row = QARN_GetCharVal(h_, 1, &length);
        QARN_CloseCursor(h_);
        return row;
    }

    std::string suffix_;
    std::filesystem::path directory_;
    QARN_HANDLE h_ = 0;
};

TEST_F(DatabaseFiles, AnOpenWithAnotherFileThanTheRegionsIsRefused) {
    struct Case {
        const char* what;
        const char* parentFile;  // null: on the page file
        const char* childFile;
    } cases[] = {
        {"a file while the region is on the page file", nullptr, "keep.qdb"},
        {"another file", "a.qdb", "b.qdb"},
        {"a copy of the region's file", "a.qdb", "copy.qdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int opened = c.parentFile == nullptr ? QARN_Open(h_) : QARN_OpenWithName(h_, Path(c.parentFile).c_str());
        ASSERT_EQ(opened, 1) << QARN_GetLastErrorNumber(h_);
        ASSERT_EQ(QARN_ExecSql(h_, "CREATE TABLE SHARED mine (s VARCHAR(20))"), 1);
        if (std::string(c.childFile) == "copy.qdb") {
            std::filesystem::copy_file(Path(c.parentFile), Path("copy.qdb"));
        }
        const bool existed = std::filesystem::exists(Path(c.childFile));
        const uintmax_t size = existed ? std::filesystem::file_size(Path(c.childFile)) : 0;

        EXPECT_EQ(Child(c.childFile, "theirs"), kOtherFileOpen);
        EXPECT_EQ(std::filesystem::exists(Path(c.childFile)), existed);
        if (existed) {
            EXPECT_EQ(std::filesystem::file_size(Path(c.childFile)), size);
        }
        EXPECT_EQ(ChildRow("theirs"), "error 127") << "the refused open left a table";
        EXPECT_EQ(ChildRow("mine"), "no row");
        QARN_Close(h_);
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
}

TEST_F(DatabaseFiles, TheRegionsFileByAnyNameAndAPlainOpenAttach) {
    const std::string file = Path("a.qdb");
    ASSERT_EQ(QARN_OpenWithName(h_, file.c_str()), 1) << QARN_GetLastErrorNumber(h_);
    struct Case {
        const char* what;
        std::string childFile;
        const char* table;
    };
    std::vector<Case> cases = {
        {"the same path", file, "t1"},
        {"a path relative to the child's directory", "a.qdb", "t2"},
        {"no file", "-", "t3"},
    };
#ifndef _WIN32
    std::filesystem::create_symlink(file, Path("link.qdb"));
    std::filesystem::create_hard_link(file, Path("hard.qdb"));
    cases.push_back({"a symbolic link", "link.qdb", "t4"});
    cases.push_back({"a hard link", Path("hard.qdb"), "t5"});
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(Child(c.childFile, c.table), 0) << c.what;
        EXPECT_EQ(ChildRow(c.table), "from the child") << c.what;
    }
    // The rows are in the file once the last process closed it.
    QARN_Close(h_);
    ASSERT_EQ(QARN_OpenWithName(h_, file.c_str()), 1) << QARN_GetLastErrorNumber(h_);
    for (const Case& c : cases) EXPECT_EQ(ChildRow(c.table), "from the child") << c.what;
}

}  // namespace
