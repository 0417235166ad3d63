// Programs of statements with subselects and expressions: the main program, then each
// subselect's program at the code address its token names, for uncorrelated and correlated
// subselects at two levels; builtins and expression forms of the select list and of OR.
#include <gtest/gtest.h>

#include "builder/builder_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kSubselectGolden =
#include "builder/sql/subselect_golden.inc"
    ;

TEST_F(BuilderTest, SubselectAndExpressionPrograms) { ExpectGolden(kSubselectGolden, "subselect_golden.inc"); }

}  // namespace
}  // namespace qarn::test
