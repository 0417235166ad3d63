// Golden listings of FLWOR statements from their text: queries, and the update statements with
// each form and source of their new nodes and values.
#include <gtest/gtest.h>

#include "builder/xquery/flwor_text_fixture.h"
#include "instance/table_names.h"
#include "storage/table_model.h"

namespace qarn::test {
namespace {

constexpr const char* kFlworTextGolden =
#include "builder/xquery/flwor_text_golden.inc"
    ;

constexpr const char* kUpdateGolden =
#include "builder/xquery/xquery_update_golden.inc"
    ;

TEST_F(FlworTextTest, Statements) {
    ExpectBuiltGolden(kFlworTextGolden, "flwor_text_golden.inc", 10);
}

TEST_F(FlworTextTest, Updates) {
    ExpectBuiltGolden(kUpdateGolden, "xquery_update_golden.inc", 30);
}

// A REPLACE or INSERT that loads nodes from a subselect gets one node table of its own, listed
// with the statement's tables from the moment it is made, so every end of the statement drops
// it.
TEST_F(FlworTextTest, SubselectSourcesGetANodeTableThatTheStatementDrops) {
    for (const char* xql : {"for $b in books/lib/book replace $b with (select * from t)",
                            "for $b in books/lib/book insert (for $s in shelf/row return $s) into $b"}) {
        ASSERT_TRUE(MakeXmlTables());
        ASSERT_EQ(BuildX(xql).rfind("header", 0), 0u) << xql;
        TableDescriptor* table = instance_->TempTableList[0];
        ASSERT_NE(table, nullptr) << xql;
        EXPECT_EQ(instance_->TempTableList[1], nullptr) << xql;
        EXPECT_EQ(table->KindFlags & (TABLE_KIND_XML | TABLE_KIND_PERSISTENT_XML),
                  uint32_t{TABLE_KIND_XML | TABLE_KIND_PERSISTENT_XML});
        EXPECT_EQ(table->ColumnCount, 7u);
        const std::string name(table->Name);
        EXPECT_EQ(name.size(), 9u);
        EXPECT_EQ(name[0], '#');
        EXPECT_EQ(FindTableByName(name.c_str(), 9), table);
        DropStatementTables();
        EXPECT_EQ(FindTableByName(name.c_str(), 9), nullptr) << xql;
        EXPECT_EQ(instance_->TempTableList[0], nullptr);
    }
}

}  // namespace
}  // namespace qarn::test
