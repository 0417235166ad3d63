// libFuzzer target: any bytes as a statement through the statement function, SQL and XQuery,
// on a small database of a local and a shared table of every column type with indexes and
// rows and a local and a shared XML table with a document each, and the cursor it leaves
// walked with every getter. A failure must carry its number; nothing may crash or touch
// memory it does not own, and no XQuery statement leaves a table of its own behind. A
// statement that changed the tables (a DROP, a RENAME, a new table) has the fixture made
// again before the next input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz_instance.h"
#include "instance/catalog.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "parser/query_parser.h"
#include "platform/object_names.h"
#include "storage/table_access.h"

namespace {

using namespace qarn;

Instance* Db = nullptr;
uint32_t FixtureCatalogRows = 0;

uint32_t CatalogRows() {
    TableDescriptor* catalog = FindTableByName(kTableInfoName, 0);
    return catalog ? catalog->Committed.Count + catalog->PendingInsert.Count : 0;
}

void Exec(const char* sql) {
    if (!Db->ExecSql(sql)) std::abort();
}

void Fill(const char* name, int rows) {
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
        if (Db->InsertRow(table, v.data(), &error) == nullptr) std::abort();
    }
}

void MakeFixture() {
    Db->ExecSql("DROP TABLE ALL");
    Db->ExecSql("DROP TABLE ALL SHARED");
    Exec("CREATE TABLE t (a INT PRIMARY KEY, b VARCHAR(20), c BOOL, d DOUBLE, e DATE, f BLOB, "
         "g GUID, h COUNTER, KEY (b, a))");
    Exec("CREATE TABLE SHARED u (a INT, b TEXT, c BOOLEAN, d FLOAT, UNIQUE (a, d))");
    Exec("CREATE INDEX ON u (b)");
    Fill("T", 6);
    Fill("U", 5);
    if (!Db->ExecXql("CREATE TABLE x") || !Db->ExecXql("CREATE TABLE SHARED y")) std::abort();
    const char* document = "<lib><book id='1'><title>A</title><price>5</price></book>"
                           "<book id='2'><title>B</title><price>12</price></book></lib>";
    if (!Db->ImportFromMemoryX("X", document) || !Db->ImportFromMemoryX("Y", document)) std::abort();
    FixtureCatalogRows = CatalogRows();
}

void WalkCursor() {
    int32_t columns = Db->GetColumnCount();
    int rows = 0;
    for (QARN_ROW r = Db->First(); r != 0 && rows < 1000; r = Db->Next(), ++rows) {
        for (int32_t c = 0; c <= columns + 1; ++c) {
            uint32_t length = 0;
            Db->GetIntVal64(c);
            Db->GetDblVal(c);
            const char* text = Db->GetCharVal(c, &length);
            if (text == nullptr || std::strlen(text) > length) std::abort();
            Db->GetBlobVal(c, &length);
            Db->GetBoolVal(c);
            Db->IsNull(c);
            struct tm when;
            Db->GetDateTimeVal(c, &when);
            QARN_GUID guid;
            Db->GetGUIDVal(c, &guid);
            Db->GetSqlColumnType(c);
            if (const char* name = Db->GetColumnName(c)) Db->GetIntValByName(name);
        }
    }
    Db->Last();
    Db->Previous();
    Db->CloseCursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    if (Db == nullptr) {
        Db = qarn::test::OpenFuzzInstance(".fz");
        MakeFixture();
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();   // up to the first zero byte, as the host's string ends there
    int32_t ok = Db->ExecSql(text.c_str());
    if (!ok && Db->ErrorNumber == 0) std::abort();
    Db->GetLastErrorNumber();
    WalkCursor();
    ok = Db->ExecXql(text.c_str());
    if (!ok && Db->ErrorNumber == 0) std::abort();
    if (Db->Parser != nullptr && Db->Parser->StatementTableCount != 0) std::abort();
    if (Db->TempTableList[0] != nullptr) std::abort();
    Db->GetLastErrorNumber();
    WalkCursor();
    if (CatalogRows() != FixtureCatalogRows || FindTableByName("T", 0) == nullptr ||
        FindTableByName("U", 0) == nullptr || FindTableByName("X", 0) == nullptr ||
        FindTableByName("Y", 0) == nullptr)
        MakeFixture();
    return 0;
}
