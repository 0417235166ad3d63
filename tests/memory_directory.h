// A directory for the files of tests whose writes to the disk are many and prove nothing of
// the disk itself: one in memory where the system has such a file system (its writes to the
// disk cost nothing), else the test framework's.
#pragma once

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace qarn::test {

inline std::filesystem::path MemoryDirectory() {
#ifndef _WIN32
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
#endif
    return ::testing::TempDir();
}

}  // namespace qarn::test
