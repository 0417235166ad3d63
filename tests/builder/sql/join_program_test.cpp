// Golden listings of join programs: comma and ON forms of each kind, the starred WHERE forms, a
// chain of three tables, two separate pairs, several pairs between two tables, predicate and
// outer joins, and join terms written inside brackets, beside OR groups or in every branch of an
// OR.
#include <gtest/gtest.h>

#include "builder/builder_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kJoinGolden =
#include "builder/sql/join_golden.inc"
    ;

using JoinProgramTest = BuilderTest;

TEST_F(JoinProgramTest, JoinPrograms) { ExpectGolden(kJoinGolden, "join_golden.inc"); }

}  // namespace
}  // namespace qarn::test
