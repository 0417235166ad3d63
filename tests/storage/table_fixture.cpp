/*
 * Test helper for a six-column parts table (integer id, text name, counter seq, double price, bool
 * flag, blob data) kept in the shared or the local store. Create builds the table descriptor and
 * its keys; Insert and Update turn PartRow values into ColumnValue arrays; Read decodes a stored
 * row through the descriptor's field offsets. The walks, ById and IdsByName read rows back through
 * that same decoding. ExpectKeysMatchRows checks the id key and the name index against the rows.
 */
#include "storage/table_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"
#include "storage/table_access.h"

namespace qarn::test {
namespace {

// This order must match the class and name arrays in Create and the bit positions used in
// UniqueMasks, NullMap and BoolMap.
enum : uint32_t { kId, kName, kSeq, kPrice, kFlag, kData, kColumns };

// Reads the 8-byte slot at the offset AssignFieldOffsets gave the column; memcpy reads it without
// assuming the row address is aligned.
uint64_t Field(const StoredRow* row, const TableDescriptor* table, uint32_t column) {
    uint64_t field;
    std::memcpy(&field, reinterpret_cast<const uint8_t*>(row) + table->FieldOffsets[column], sizeof(field));
    return field;
}

// For text and blob columns the slot holds an offset from the row start to a block: a 4-byte
// length, then the bytes. Building the string with that length keeps zero bytes such as those in
// Data.
std::optional<std::string> Bytes(const StoredRow* row, const TableDescriptor* table, uint32_t column) {
    if (RowMapHas(row->NullMap, column)) return std::nullopt;
    const auto* block = reinterpret_cast<const uint8_t*>(row) + Field(row, table, column);
    uint32_t length;
    std::memcpy(&length, block, sizeof(length));
    return std::string(reinterpret_cast<const char*>(block + 4), length);
}

// NULL is passed as a null pointer with length 1 and last member 1. A value is copied into keep, a
// PartValues member, so its pointer stays valid until InsertRow or UpdateRow has used it.
void SetText(PartValues& v, uint32_t column, const std::optional<std::string>& text, std::string& keep) {
    if (!text) {
        v.Columns[column] = ColumnValue{nullptr, 1, 1};
        return;
    }
    keep = *text;
    // A value given with no bytes still needs a non-zero length to be a value; the tests use
    // non-empty texts.
    v.Columns[column] = ColumnValue{keep.data(), static_cast<uint32_t>(keep.size()), 0};
}

}  // namespace

// Returns nullptr with error set when the store cannot create the table, otherwise a new object
// that the caller owns. AssignFieldOffsets runs after the storage classes are set. UniqueMasks[0]
// holds the NAME and PRICE bits.
PartsTable* PartsTable::Create(Instance* instance, const char* name, bool shared, int* error) {
    TableDescriptor* table = shared ? SharedCreateTable(name, error) : LocalCreateTable(name, error);
    if (table == nullptr) return nullptr;
    const uint32_t classes[kColumns] = {SC_INT64, SC_STRING, SC_COUNTER, SC_DOUBLE, SC_BOOL, SC_BLOB};
    const char* names[kColumns] = {"ID", "NAME", "SEQ", "PRICE", "FLAG", "DATA"};
    table->ColumnCount = kColumns;
    for (uint32_t c = 0; c < kColumns; ++c) {
        table->StorageClasses[c] = classes[c];
        std::strcpy(table->ColumnNames[c], names[c]);
    }
    AssignFieldOffsets(table);
    ColumnSetAdd(table->UniqueSet, kId);
    ColumnSetAdd(table->MultiSet, kName);
    table->UniqueMasks[0] = (uint64_t{1} << kName) | (uint64_t{1} << kPrice);
    table->Shared = shared ? 1 : 0;
    table->KindFlags = TABLE_KIND_SQL;
    std::strcpy(table->Name, name);
    SetTableIdText(table, shared ? SharedStoreSpace() : LocalStoreSpace());
    return new PartsTable(instance, table);
}

// A Seq of 0 leaves that column unset, so the table counter supplies it: the data set's inserts
// get 1, 2, 3 and so on. The flag is true when its pointer is non-null; &v is only used as a
// non-null address.
StoredRow* PartsTable::Insert(const PartRow& row, int* error) {
    PartValues v;
    v.Id = row.Id;
    v.Price = row.Price;
    v.Seq = row.Seq;
    v.Columns[kId] = ColumnValue{&v.Id, 8, 0};
    SetText(v, kName, row.Name, v.Name);
    if (row.Seq != 0) v.Columns[kSeq] = ColumnValue{&v.Seq, 8, 0};
    v.Columns[kPrice] = ColumnValue{&v.Price, 8, 0};
    v.Columns[kFlag] = ColumnValue{row.Flag ? &v : nullptr, 4, 0};
    SetText(v, kData, row.Data, v.Data);
    int ignored = 0;
    return InsertRow(table_, instance_->TransactionActive != 0, v.Columns.data(), error != nullptr ? error : &ignored);
}

// Only the columns named in change are filled; Seq and Data cannot be changed here.
StoredRow* PartsTable::Update(StoredRow* row, const Change& change, int* error) {
    PartValues v;
    if (change.Id) {
        v.Id = *change.Id;
        v.Columns[kId] = ColumnValue{&v.Id, 8, 0};
    }
    if (change.Name) SetText(v, kName, *change.Name, v.Name);
    if (change.Price) {
        v.Price = *change.Price;
        v.Columns[kPrice] = ColumnValue{&v.Price, 8, 0};
    }
    if (change.Flag) v.Columns[kFlag] = ColumnValue{*change.Flag ? &v : nullptr, 4, 0};
    int ignored = 0;
    return UpdateRow(table_, instance_->TransactionActive != 0, row, v.Columns.data(), error != nullptr ? error : &ignored);
}

// The price slot is copied bit for bit into the double, and the flag comes from the row's BoolMap
// bit.
PartRow PartsTable::Read(const StoredRow* row) const {
    PartRow out;
    out.Id = static_cast<int64_t>(Field(row, table_, kId));
    out.Name = Bytes(row, table_, kName);
    out.Seq = Field(row, table_, kSeq);
    uint64_t bits = Field(row, table_, kPrice);
    std::memcpy(&out.Price, &bits, sizeof(bits));
    out.Flag = RowMapHas(row->BoolMap, kFlag);
    out.Data = Bytes(row, table_, kData);
    return out;
}

std::vector<int64_t> PartsTable::WalkIds() const {
    std::vector<int64_t> ids;
    for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) ids.push_back(Read(row).Id);
    return ids;
}

std::vector<int64_t> PartsTable::WalkBackIds() const {
    std::vector<int64_t> ids;
    for (StoredRow* row = LastRow(table_); row != nullptr; row = PrevRow(table_, row)) ids.push_back(Read(row).Id);
    return ids;
}

std::vector<PartRow> PartsTable::WalkRows() const {
    std::vector<PartRow> rows;
    for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) rows.push_back(Read(row));
    return rows;
}

// Returns nullptr when no row has this id, as for the deleted id 14 in the data set.
StoredRow* PartsTable::ById(int64_t id) const { return LookupUniqueKey(table_, kId, KeyProbe{id, 0, nullptr, 0}); }

// The array from LookupIndexRows is freed here. With count 0 the result is empty, and the failure
// code is reported only when error is given.
std::vector<int64_t> PartsTable::IdsByName(const std::string& name, int* error) const {
    const KeyProbe value{0, 0, name.data(), static_cast<uint32_t>(name.size())};
    uint32_t count = 0;
    int failure = 0;
    StoredRow** rows = LookupIndexRows(table_, kName, value, &count, &failure);
    if (error != nullptr) *error = failure;
    std::vector<int64_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(Read(rows[i]).Id);
    LocalStoreFree(rows);
    return ids;
}

// Rows with a NULL name are only checked by id; a named row must appear exactly once among the ids
// its name finds.
void PartsTable::ExpectKeysMatchRows() const {
    for (StoredRow* row = FirstRow(table_); row != nullptr; row = NextRow(table_, row)) {
        PartRow values = Read(row);
        EXPECT_EQ(ById(values.Id), row) << "id " << values.Id;
        if (!values.Name) continue;
        std::vector<int64_t> named = IdsByName(*values.Name);
        EXPECT_EQ(std::count(named.begin(), named.end(), values.Id), 1) << "id " << values.Id;
    }
}

}  // namespace qarn::test
