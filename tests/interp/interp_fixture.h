// Tables for the interpreter tests, in the local or the shared store, filled with
// Instance::InsertRow. Every table has the columns
//   0 ID INT (unique), 1 K INT (non-unique), 2 S VARCHAR (unique), 3 M VARCHAR (non-unique),
//   4 D DOUBLE, 5 B BOOLEAN, 6 L BLOB, 7 C COUNTER
// and a test states its rows as Row values, whose absent fields are NULL, except S: a unique
// key holds one NULL at most, so an absent S is "s" and the id.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "storage/table_model.h"
#include "store_session.h"

namespace qarn::test {

enum Column : uint32_t { kId, kK, kS, kM, kD, kB, kL, kC, kColumnCount };

struct Row {
    int64_t Id = 0;
    std::optional<int64_t> K;
    std::optional<std::string> S;
    std::optional<std::string> M;
    std::optional<double> D;
    std::optional<bool> B;
    std::optional<std::string> L;
};

// Runs each case with the local store and, in the shared cases, with a page-file region of
// the test's own.
class StoreTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override;
    void TearDown() override;
    bool Shared() const { return GetParam(); }

    TableDescriptor* MakeTable(const char* name);
    StoredRow* Insert(TableDescriptor* table, const Row& row);
    void InsertAll(TableDescriptor* table, const std::vector<Row>& rows);
    static int64_t IdOf(const TableDescriptor* table, const StoredRow* row);

    StoreSession stores_;
    std::unique_ptr<Instance> instance_;
};

}  // namespace qarn::test
