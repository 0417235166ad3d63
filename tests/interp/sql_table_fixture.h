// Statements through text over tables of the interpreter tests' columns (id, k, s, m, d, b, l,
// c), in the local or the shared store by the test's parameter, filled with InsertRow.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/instance_fixture.h"
#include "interp/interp_fixture.h"
#include "platform/object_names.h"
#include "storage/local_tables.h"
#include "storage/region_journal.h"
#include "storage/shared_tables.h"

namespace qarn::test {

class SqlTableTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        suffix_ = ".sq" + std::to_string(ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        // Every step a statement takes in the shared store must be one its journal can undo.
        SetJournalCheck(GetParam());
    }
    void TearDown() override {
        SetJournalCheck(false);
        in_->Close();
        DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }
    // Creates the table (name in lower case) and inserts the rows.
    void MakeTable(const char* name, const std::vector<Row>& rows) {
        std::string create = std::string("CREATE TABLE ") + (GetParam() ? "SHARED " : "") + name +
                             " (id INT, k INT, s VARCHAR(20), m VARCHAR(20), d DOUBLE, b BOOLEAN, "
                             "l LONGBINARY, c COUNTER)";
        ASSERT_EQ(in_->ExecSql(create.c_str()), 1) << create << ": " << in_->ErrorNumber;
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        TableDescriptor* table = GetParam() ? SharedFindTable(upper.c_str()) : LocalFindTable(upper.c_str());
        ASSERT_NE(table, nullptr) << name;
        for (const Row& row : rows) ASSERT_NE(InsertRow(in_, table, row), nullptr);
    }
    // The first result column of every row, sorted, or the error number negated.
    std::vector<int64_t> Query(const std::string& sql) {
        if (in_->ExecSql(sql.c_str()) != 1) return {-in_->ErrorNumber};
        std::vector<int64_t> ids;
        for (QARN_ROW row = in_->First(); row != 0; row = in_->Next()) ids.push_back(in_->GetIntVal64(1));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

}  // namespace qarn::test
