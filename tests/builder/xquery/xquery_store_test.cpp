// FLWOR builds over tables in the stores of an open database: a name compared with a string
// becomes the name's number in the path's table, and a build that fails drops the statement's
// temporary and LET tables and removes the names it made statement-scoped.
#include <gtest/gtest.h>

#include "builder/xquery/xquery_fixture.h"
#include "instance/table_names.h"
#include "platform/object_names.h"
#include "storage/table_access.h"
#include "xml/xml_table.h"

namespace qarn::test {
namespace {

class XqueryStoreTest : public XqueryBuilderTest {
protected:
    void SetUp() override {
        suffix_ = ".xs" + std::to_string(ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        XqueryBuilderTest::SetUp();
        ASSERT_EQ(instance_->Open(), 1);
        int error = 0;
        library_ = CreateXmlTableByName(0, "XLIBRARY", 0, 1, &error);
        temp_ = CreateXmlTableByName(0, "XTEMP", 0, 0, &error);
        ASSERT_NE(library_, nullptr);
        ASSERT_NE(temp_, nullptr);
        ASSERT_EQ(instance_->ExecSql("CREATE TABLE xlet (value INT)"), 1);
        let_ = FindTableByName("XLET", 4);
        ASSERT_NE(let_, nullptr);
    }
    void TearDown() override {
        instance_->Close();
        XqueryBuilderTest::TearDown();
        platform::SetObjectNameSuffix(nullptr);
    }

    // for $b in xlibrary/1 where $b/name() = 'title' ... with the statement's closing sections
    // naming the temporary, persistent and LET tables, and the given binding.
    Postfix Program(TokenRecord* b, TokenRecord* literal, const Postfix& binding) {
        Postfix where;
        where << Path(b, 0, ".5", TF_PATH_NAME, 5) << literal << OP_EQ;
        Postfix closing;
        closing << MK_DROP_TABLES << temp_ << MK_DROP_TABLES_END << MK_DROP_NAME_KEYS << library_
                << MK_DROP_NAME_KEYS_END << MK_REGISTER_TABLES << let_ << MK_REGISTER_TABLES_END;
        Postfix items;
        items << Path(b, 0, "") << OP_RETURN_ROWS;
        return Flwor({b}, where, {binding}, Return(items), {}, closing);
    }

    std::string suffix_;
    TableDescriptor* library_ = nullptr;
    TableDescriptor* temp_ = nullptr;
    TableDescriptor* let_ = nullptr;
};

TEST_F(XqueryStoreTest, ANameComparesAsItsNumberInThePathsTable) {
    TokenRecord* b = Variable("b", library_, -1, TF_SOURCE_DOCUMENT, "1", 1);
    TokenRecord* literal = Str("title");
    Postfix binding;
    binding << b;
    std::string listing = BuildWords(Program(b, literal, binding));
    ASSERT_EQ(listing.rfind("error", 0), std::string::npos) << listing;
    uint32_t id = LookupNodeName(library_, "title");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(literal->IntValue, static_cast<int64_t>(id));
    EXPECT_NE(listing.find("xml type 7"), std::string::npos) << listing;
}

TEST_F(XqueryStoreTest, AFailedBuildDropsTheStatementsTablesAndNames) {
    TokenRecord* b = Variable("b", library_, -1, TF_SOURCE_DOCUMENT, "1", 1);
    // The binding fails after the WHERE made 'chapter' a name of the persistent table.
    Postfix binding;
    binding << b << Bracket(b, 0) << OP_FILTER_NODES_BY_SUBTREE << Path(b, 0, ".4", 0, 4) << Int(1)
            << OP_EQ << Path(b, 0, ".5", 0, 5) << Int(2) << OP_EQ << OP_OR << OP_AND;
    EXPECT_EQ(BuildWords(Program(b, Str("chapter"), binding)), "error 540");
    EXPECT_EQ(FindTableByName("XTEMP", 5), nullptr);
    EXPECT_EQ(FindTableByName("XLET", 4), nullptr);
    EXPECT_NE(FindTableByName("XLIBRARY", 8), nullptr);
    EXPECT_EQ(LookupNodeName(library_, "chapter"), 0u);
}

}  // namespace
}  // namespace qarn::test
