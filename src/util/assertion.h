// Checks of conditions the code relies on but never expects to fail. They are compiled into
// debug builds and into builds that define QARN_CHECKS (the sanitizer builds), and are nothing
// at all elsewhere, so a condition must have no effect the program needs. A failed check
// names the condition and its place on the standard error stream and ends the process.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(QARN_CHECKS)
#define QARN_ASSERTIONS 1
#else
#define QARN_ASSERTIONS 0
#endif

namespace qarn {

[[noreturn]] inline void AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qarn

#if QARN_ASSERTIONS
#define QARN_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::qarn::AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define QARN_ASSERT(condition) static_cast<void>(0)
#endif
