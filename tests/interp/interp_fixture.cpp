#include "interp/interp_fixture.h"

#include <cstring>

#include "interp/row_access.h"
#include "parser/token_record.h"
#include "storage/local_store.h"
#include "storage/local_tables.h"
#include "storage/shared_store.h"
#include "storage/shared_tables.h"

namespace qarn::test {

void StoreTest::SetUp() {
    int error = 0;
    ASSERT_EQ(stores_.Open(Shared(), ".it", 16u << 20, &error), 1) << error;
    instance_.reset(new Instance);
    instance_->Construct();
}

void StoreTest::TearDown() {
    instance_.reset();
    stores_.Close();
}

TableDescriptor* StoreTest::MakeTable(const char* name) {
    int error = 0;
    TableDescriptor* table = Shared() ? SharedCreateTable(name, &error) : LocalCreateTable(name, &error);
    EXPECT_NE(table, nullptr) << error;
    if (table == nullptr) return nullptr;
    const uint32_t classes[kColumnCount] = {SC_INT64, SC_INT64, SC_STRING, SC_STRING,
                                            SC_DOUBLE, SC_BOOL, SC_BLOB, SC_COUNTER};
    const int32_t types[kColumnCount] = {TK_INT, TK_INT, TK_VARCHAR, TK_VARCHAR,
                                         TK_DOUBLE, TK_BOOLEAN, TK_BLOB, TK_COUNTER};
    const char* names[kColumnCount] = {"ID", "K", "S", "M", "D", "B", "L", "C"};
    table->ColumnCount = kColumnCount;
    for (uint32_t c = 0; c < kColumnCount; ++c) {
        table->StorageClasses[c] = classes[c];
        table->TypeKeywords[c] = types[c];
        table->DeclaredSizes[c] = kUnsizedText;
        std::strcpy(table->ColumnNames[c], names[c]);
    }
    AssignFieldOffsets(table);
    ColumnSetAdd(table->UniqueSet, kId);
    ColumnSetAdd(table->MultiSet, kK);
    ColumnSetAdd(table->UniqueSet, kS);
    ColumnSetAdd(table->MultiSet, kM);
    table->Shared = Shared() ? 1 : 0;
    table->KindFlags = TABLE_KIND_SQL;
    std::strcpy(table->Name, name);
    SetTableIdText(table, Shared() ? SharedStoreSpace() : LocalStoreSpace());
    return table;
}

StoredRow* StoreTest::Insert(TableDescriptor* table, const Row& row) {
    std::vector<ColumnValue> values(kMaxColumns, ColumnValue{nullptr, 0, 0});
    const ColumnValue null{nullptr, 1, 1};
    int64_t id = row.Id, k = row.K.value_or(0);
    double d = row.D.value_or(0);
    values[kId] = ColumnValue{&id, 8, 0};
    values[kK] = row.K ? ColumnValue{&k, 8, 0} : null;
    std::string s = row.S.value_or("s" + std::to_string(row.Id));
    values[kS] = ColumnValue{s.data(), static_cast<uint32_t>(s.size()), 0};
    values[kM] = row.M ? ColumnValue{row.M->data(), static_cast<uint32_t>(row.M->size()), 0} : null;
    values[kD] = row.D ? ColumnValue{&d, 8, 0} : null;
    values[kB] = row.B ? ColumnValue{*row.B ? &id : nullptr, 4, 0} : null;
    values[kL] = row.L ? ColumnValue{row.L->data(), static_cast<uint32_t>(row.L->size()), 0} : null;
    int error = 0;
    StoredRow* stored = instance_->InsertRow(table, values.data(), &error);
    EXPECT_NE(stored, nullptr) << "row " << row.Id << ": error " << error;
    return stored;
}

void StoreTest::InsertAll(TableDescriptor* table, const std::vector<Row>& rows) {
    for (const Row& row : rows) Insert(table, row);
}

int64_t StoreTest::IdOf(const TableDescriptor* table, const StoredRow* row) {
    return RowGetInt64(row, table->FieldOffsets[kId]);
}

}  // namespace qarn::test
