// A small table for the table store tests, in either store, reached only through the facade:
//   0 ID INT64 (unique), 1 NAME STRING (non-unique), 2 SEQ COUNTER, 3 PRICE DOUBLE, 4 FLAG BOOL,
//   5 DATA BLOB, and a composite unique index over NAME and PRICE.
// Rows are written from and read back into PartRow values, so a test states rows as data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "storage/table_access.h"

namespace qarn::test {

struct PartRow {
    int64_t Id = 0;
    std::optional<std::string> Name;
    double Price = 0;
    bool Flag = false;
    std::optional<std::string> Data;
    uint64_t Seq = 0;  // read back; given to an insert only when nonzero

    bool operator==(const PartRow&) const = default;
};

// The column values of a row; with `update` set, a column the row leaves out is unchanged.
struct PartValues {
    std::vector<ColumnValue> Columns = std::vector<ColumnValue>(kMaxColumns, ColumnValue{nullptr, 0, 0});
    int64_t Id = 0;
    double Price = 0;
    uint64_t Seq = 0;
    std::string Name, Data;
};

class PartsTable {
public:
    // Creates the table in the local or the shared store (which must be open); null on failure.
    static PartsTable* Create(Instance* instance, const char* name, bool shared, int* error);
    static PartsTable Attach(Instance* instance, TableDescriptor* table) { return PartsTable(instance, table); }

    TableDescriptor* Table() const { return table_; }

    StoredRow* Insert(const PartRow& row, int* error = nullptr);
    // Sets the fields that are given; the others stay.
    struct Change {
        std::optional<int64_t> Id;
        std::optional<std::optional<std::string>> Name;
        std::optional<double> Price;
        std::optional<bool> Flag;
    };
    StoredRow* Update(StoredRow* row, const Change& change, int* error = nullptr);
    void Delete(StoredRow* row) { DeleteRow(table_, instance_->TransactionActive != 0, row); }

    PartRow Read(const StoredRow* row) const;
    std::vector<int64_t> WalkIds() const;
    std::vector<int64_t> WalkBackIds() const;  // from LastRow along PrevRow
    std::vector<PartRow> WalkRows() const;
    StoredRow* ById(int64_t id) const;
    // Ids of the rows with the name, in the order the lookup gives them; *error as it reports.
    std::vector<int64_t> IdsByName(const std::string& name, int* error = nullptr) const;
    // Every walked row is found by its id and under its name, and no key finds a row twice.
    void ExpectKeysMatchRows() const;

private:
    PartsTable(Instance* instance, TableDescriptor* table) : instance_(instance), table_(table) {}
    Instance* instance_;
    TableDescriptor* table_;
};

}  // namespace qarn::test
