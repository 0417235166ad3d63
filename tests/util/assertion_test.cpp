// The engine's checks: where they are built in, a failed one ends the process naming its
// condition and place; elsewhere its condition is not even evaluated.
#include <gtest/gtest.h>

#include "util/assertion.h"

namespace qarn {
namespace {

#if QARN_ASSERTIONS
TEST(Assertion, AFailedCheckEndsTheProcessNamingItsCondition) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    int n = 1;
    QARN_ASSERT(n == 1);
    EXPECT_DEATH(QARN_ASSERT(n == 2), "assertion_test\\.cpp:[0-9]+: check failed: n == 2");
}
#else
TEST(Assertion, WithoutChecksTheConditionIsNotEvaluated) {
    int n = 0;
    QARN_ASSERT(++n == 5);
    EXPECT_EQ(n, 0);
}
#endif

}  // namespace
}  // namespace qarn
