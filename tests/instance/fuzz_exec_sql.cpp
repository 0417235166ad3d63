// libFuzzer target: any bytes as a statement through the statement function, SQL and XQuery,
// on a small database of a local and a shared table of every column type with indexes and
// rows and a local and a shared XML table with a document each, and the cursor it leaves
// walked with every getter. A failure must carry its number; nothing may crash or touch
// memory it does not own, and no XQuery statement leaves a table of its own behind. A
// statement that changed the tables (a DROP, a RENAME, a new table) has the fixture made
// again before the next input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_instance.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "parser/query_parser.h"
#include "storage/table_access.h"

namespace {

using namespace qarn;

void Exec(Instance* db, const char* sql) {
    if (!db->ExecSql(sql)) std::abort();
}

void Fill(Instance* db, const char* name, int rows) {
    TableDescriptor* table = FindTableByName(name, 0);
    if (table == nullptr) std::abort();
    std::vector<ColumnValue> v(kMaxColumns, ColumnValue{nullptr, 0, 0});
    for (int64_t i = 0; i < rows; ++i) {
        for (auto& c : v) c = ColumnValue{nullptr, 0, 0};
        static int64_t ints[16];
        static double doubles[16];
        static std::string texts[16];
        ints[i] = i * 7 - 3;
        doubles[i] = static_cast<double>(i) / 4.0 - 1.0;
        texts[i] = "v" + std::to_string(i);
        for (uint32_t c = 0; c < table->ColumnCount; ++c) {
            if (i == 3 && c > 0) continue;   // a row of NULLs
            switch (table->StorageClasses[c]) {
                case SC_INT64: v[c] = {&ints[i], 8, 0}; break;
                case SC_DOUBLE: v[c] = {&doubles[i], 8, 0}; break;
                case SC_STRING: case SC_BLOB:
                    v[c] = {texts[i].data(), static_cast<uint32_t>(texts[i].size()), 0};
                    break;
                case SC_BOOL: v[c] = {i % 2 ? &ints[i] : nullptr, 1, 0}; break;
                default: break;
            }
        }
        int error = 0;
        if (InsertRow(table, db->TransactionActive != 0, v.data(), &error) == nullptr) std::abort();
    }
}

void MakeTables(Instance* db) {
    Exec(db, "CREATE TABLE t (a INT PRIMARY KEY, b VARCHAR(20), c BOOL, d DOUBLE, e DATE, f BLOB, "
             "g GUID, h COUNTER, KEY (b, a))");
    Exec(db, "CREATE TABLE SHARED u (a INT, b TEXT, c BOOLEAN, d FLOAT, UNIQUE (a, d))");
    Exec(db, "CREATE INDEX ON u (b)");
    Fill(db, "T", 6);
    Fill(db, "U", 5);
    if (!db->ExecXql("CREATE TABLE x") || !db->ExecXql("CREATE TABLE SHARED y")) std::abort();
    const char* document = "<lib><book id='1'><title>A</title><price>5</price></book>"
                           "<book id='2'><title>B</title><price>12</price></book></lib>";
    if (!db->ImportFromMemoryX("X", document) || !db->ImportFromMemoryX("Y", document)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    if (!test::FuzzStatementText(data, size, text)) return 0;
    static Instance* db = test::OpenFuzzInstance(".fz");
    static test::FuzzTables tables(db, MakeTables, {"T", "U", "X", "Y"});
    test::CheckOutcome(db, db->ExecSql(text.c_str()));
    test::WalkFuzzCursor(db);
    test::CheckOutcome(db, db->ExecXql(text.c_str()));
    if (db->Parser != nullptr && db->Parser->StatementTableCount != 0) std::abort();
    if (db->TempTableList[0] != nullptr) std::abort();
    test::WalkFuzzCursor(db);
    tables.Keep();
    return 0;
}
