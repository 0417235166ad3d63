// Whether kernel object names take the "Global\" prefix: where Terminal Services run, a
// plain name is seen only by the processes of one logon, and the database's mutex and region
// must be seen by every process of the machine.
#pragma once

#include <cstdint>

namespace qarn {

constexpr const char* kTerminalServerSuite = "Terminal Server";

// 1 when the names take the prefix on this system, else 0. No on POSIX.
int32_t IsTerminalServer();
// 1 when the registry lists the product suite of that name (compared exactly), else 0.
int32_t ProductSuiteContains(const char* suiteName);

// The decision itself, over a version word in GetVersion's layout and the product suites
// (size bytes of zero-ended strings, null when there are none): 0 on the Windows 95 family,
// 1 from major version 5 on, else whether "Terminal Server" is listed.
int32_t IsTerminalServerFor(uint32_t version, const char* suites, uint32_t size);
// 1 when one of the zero-ended strings in the size bytes equals name. The walk never reads
// past size bytes, whether or not the last string has its zero byte.
int32_t SuiteListContains(const char* suites, uint32_t size, const char* name);

}  // namespace qarn
