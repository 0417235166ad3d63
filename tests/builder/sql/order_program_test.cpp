// Programs that sort: ORDER BY as the section run after the select list's, behind plain and
// computed lists, grouped and DISTINCT results, with TOP cutting the sorted rows.
#include <gtest/gtest.h>

#include "builder/builder_fixture.h"

namespace qarn::test {
namespace {

constexpr const char* kOrderGolden =
#include "builder/sql/order_golden.inc"
    ;

TEST_F(BuilderTest, SortPrograms) { ExpectGolden(kOrderGolden, "order_golden.inc"); }

}  // namespace
}  // namespace qarn::test
