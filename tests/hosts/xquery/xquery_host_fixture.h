// A host of the exported functions for XQuery and SQL statements: one open instance in a
// namespace of its own, documents imported by QARN_ImportFromMemoryX, and a statement's result
// read back through the cursor as text, one line per row, with the columns' SQL types.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "host_cursor.h"
#include "platform/object_names.h"
#include "qarn.h"
#include "storage/region_journal.h"

namespace qarn::test {

class XqueryHost : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".xh" + std::to_string(ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        h = QARN_Create();
        ASSERT_NE(h, 0u);
        ASSERT_EQ(QARN_Open(h), 1) << QARN_GetLastErrorNumber(h);
        // Every step a statement takes in the shared store must be one its journal can undo.
        SetJournalCheck(true);
    }
    void TearDown() override {
        SetJournalCheck(false);
        QARN_Close(h);
        QARN_Destroy(h);
        platform::SetObjectNameSuffix(nullptr);
    }

    // Creates the XML table and fills it from the text.
    void Load(const char* table, const char* xml) {
        ASSERT_EQ(QARN_ExecXql(h, (std::string("CREATE TABLE ") + table).c_str()), 1)
            << QARN_GetLastErrorNumber(h);
        ASSERT_GT(QARN_ImportFromMemoryX(h, table, xml), 0) << QARN_GetLastErrorNumber(h);
    }

    // "error N", or the column types ("5,3") and then one line per row, fields joined by "|".
    // The cursor is walked from QARN_First to the end and its row count checked against it.
    std::string Run(const std::string& xql) {
        if (QARN_ExecXql(h, xql.c_str()) != 1) return "error " + std::to_string(QARN_GetLastErrorNumber(h));
        int32_t rows = 0;
        std::string out = CursorLines(h, &rows);
        EXPECT_EQ(QARN_RowCount(h), rows) << xql;
        return out;
    }

    // A table of statements and the text Run gives for each.
    struct StatementRows {
        const char* Xql;
        const char* Rows;
    };
    template <size_t N>
    void ExpectRows(const StatementRows (&cases)[N]) {
        for (const auto& c : cases) EXPECT_EQ(Run(c.Xql), c.Rows) << c.Xql;
    }

    std::string suffix_;
    QARN_HANDLE h = 0;
};

// A host whose tests run over XML tables of the store the parameter names: local (false) or
// shared (true). Shared tables outlive the instance, so the ones made are dropped at the end.
class XqueryStoreHost : public XqueryHost, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        for (const std::string& table : shared_) QARN_ExecXql(h, ("DROP TABLE " + table).c_str());
        XqueryHost::TearDown();
    }

    // Creates the XML table in the parameter's store and fills it from the text.
    void LoadInStore(const char* table, const char* xml) {
        const std::string create = std::string(GetParam() ? "CREATE TABLE SHARED " : "CREATE TABLE ") + table;
        ASSERT_EQ(QARN_ExecXql(h, create.c_str()), 1) << QARN_GetLastErrorNumber(h);
        if (GetParam()) shared_.push_back(table);
        ASSERT_GT(QARN_ImportFromMemoryX(h, table, xml), 0) << QARN_GetLastErrorNumber(h);
    }

    std::vector<std::string> shared_;
};

}  // namespace qarn::test
