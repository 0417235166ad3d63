// The decision behind the "Global\" prefix, and what this system answers.
#include <gtest/gtest.h>

#include <string>

#include "util/namespace_probe.h"

namespace qarn {
namespace {

// GetVersion's layout: major version in the low byte, minor in the next, the top bit on the
// Windows 95 family.
constexpr uint32_t kWindowsNT4 = 0x05650004u;
constexpr uint32_t kWindows2000 = 0x08930005u;
constexpr uint32_t kWindows98 = 0xC0000A04u;

TEST(NamespaceProbe, VersionDecidesFromWindows2000OnAndOnThe95Family) {
    const std::string suites("Terminal Server\0", 16);
    EXPECT_EQ(IsTerminalServerFor(kWindows2000, nullptr, 0), 1);
    EXPECT_EQ(IsTerminalServerFor(0x0A, nullptr, 0), 1);
    EXPECT_EQ(IsTerminalServerFor(kWindows98, suites.data(), static_cast<uint32_t>(suites.size())), 0);
}

TEST(NamespaceProbe, NT4AsksTheProductSuites) {
    const struct { std::string suites; int32_t result; } cases[] = {
        {std::string("Terminal Server\0\0", 17), 1},
        {std::string("Small Business\0Terminal Server\0\0", 32), 1},
        {std::string("terminal server\0\0", 17), 0},             // compared exactly
        {std::string("Terminal Server Extra\0\0", 23), 0},
        {std::string("Terminal\0\0", 10), 0},
        {std::string("\0Terminal Server\0\0", 18), 0},           // the empty string ends the list
        {std::string("Terminal Server", 15), 1},                 // no zero byte: the size ends it
        {std::string("Small Business\0Terminal Serv", 28), 0},
    };
    EXPECT_EQ(IsTerminalServerFor(kWindowsNT4, nullptr, 0), 0);
    for (const auto& c : cases)
        EXPECT_EQ(IsTerminalServerFor(kWindowsNT4, c.suites.data(), static_cast<uint32_t>(c.suites.size())), c.result)
            << c.suites.size();
}

TEST(NamespaceProbe, TheWalkStopsAtTheValueSize) {
    // The bytes after the size hold the name; a walk that ignored the size would find it.
    const char bytes[] = "Small\0Terminal Server";
    EXPECT_EQ(SuiteListContains(bytes, 6, kTerminalServerSuite), 0);
    EXPECT_EQ(SuiteListContains(bytes, 10, kTerminalServerSuite), 0);
    EXPECT_EQ(SuiteListContains(bytes, sizeof bytes - 1, kTerminalServerSuite), 1);
    EXPECT_EQ(SuiteListContains(bytes, 0, "Small"), 0);
}

TEST(NamespaceProbe, ThisSystemAnswers) {
#ifdef _WIN32
    // Every Windows this builds for has the global namespace.
    EXPECT_EQ(IsTerminalServer(), 1);
#else
    EXPECT_EQ(IsTerminalServer(), 0);
    EXPECT_EQ(ProductSuiteContains(kTerminalServerSuite), 0);
#endif
}

}  // namespace
}  // namespace qarn
