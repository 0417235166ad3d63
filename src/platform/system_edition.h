// What the system says about its edition: the version word and the product suites the
// registry lists. The namespace probe decides from them whether kernel object names take the
// machine-wide prefix.
#pragma once

#include <cstdint>

namespace qarn {

// The version in GetVersion's layout: major version in the low byte, the top bit set on the
// Windows 95 family. 0 where the system has no such version (POSIX).
int32_t QuerySystemVersion(uint32_t* version);

// The registry value that lists the product suites: zero-ended strings of Size bytes in all,
// followed by two zero bytes the value itself may lack.
struct ProductSuiteList {
    char* Data;
    uint32_t Size;
};

// 1 and the list when the value exists, holds a list of strings and is not empty, else 0.
int32_t ReadProductSuites(ProductSuiteList* list);
void ReleaseProductSuites(ProductSuiteList* list);

}  // namespace qarn
