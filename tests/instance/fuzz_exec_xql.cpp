// libFuzzer target: any bytes as an XQuery statement through ExecXql, parsed, built and run on
// a small database of a persistent local XML table, a shared one and an SQL table, and the
// cursor it leaves walked. A failure must carry its number; nothing may crash or touch memory
// it does not own. A statement that changed the tables has the fixture made again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_instance.h"
#include "instance/catalog.h"
#include "instance/instance.h"
#include "instance/table_names.h"
#include "platform/object_names.h"

namespace {

using namespace qarn;

Instance* Db = nullptr;
uint32_t FixtureCatalogRows = 0;

uint32_t CatalogRows() {
    TableDescriptor* catalog = FindTableByName(kTableInfoName, 0);
    return catalog ? catalog->Committed.Count + catalog->PendingInsert.Count : 0;
}

void MakeFixture() {
    Db->ExecSql("DROP TABLE ALL");
    Db->ExecSql("DROP TABLE ALL SHARED");
    if (!Db->ExecXql("CREATE TABLE books") || !Db->ExecXql("CREATE TABLE SHARED shelf") ||
        !Db->ExecSql("CREATE TABLE t (a INT, b VARCHAR(20))") ||
        !Db->ExecSql("INSERT INTO t VALUES (1, 'x')"))
        std::abort();
    FixtureCatalogRows = CatalogRows();
}

void WalkCursor() {
    int32_t columns = Db->GetColumnCount();
    int rows = 0;
    for (QARN_ROW r = Db->First(); r != 0 && rows < 1000; r = Db->Next(), ++rows) {
        for (int32_t c = 0; c <= columns + 1; ++c) {
            uint32_t length = 0;
            Db->GetIntVal64(c);
            const char* text = Db->GetCharVal(c, &length);
            if (text == nullptr || std::strlen(text) > length) std::abort();
            Db->IsNull(c);
        }
    }
    Db->CloseCursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    if (Db == nullptr) {
        Db = qarn::test::OpenFuzzInstance(".fx");
        MakeFixture();
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();   // up to the first zero byte, as the host's string ends there
    int32_t ok = Db->ExecXql(text.c_str());
    if (!ok && Db->ErrorNumber == 0) std::abort();
    Db->GetLastErrorNumber();
    WalkCursor();
    if (CatalogRows() != FixtureCatalogRows || FindTableByName("BOOKS", 0) == nullptr ||
        FindTableByName("SHELF", 0) == nullptr || FindTableByName("T", 0) == nullptr)
        MakeFixture();
    return 0;
}
