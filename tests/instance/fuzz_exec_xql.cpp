// libFuzzer target: any bytes as an XQuery statement through ExecXql, parsed, built and run on
// a small database of a persistent local XML table, a shared one and an SQL table, and the
// cursor it leaves walked. A failure must carry its number; nothing may crash or touch memory
// it does not own. A statement that changed the tables has the fixture made again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_instance.h"
#include "instance/instance.h"

namespace {

using namespace qarn;

void MakeTables(Instance* db) {
    if (!db->ExecXql("CREATE TABLE books") || !db->ExecXql("CREATE TABLE SHARED shelf") ||
        !db->ExecSql("CREATE TABLE t (a INT, b VARCHAR(20))") ||
        !db->ExecSql("INSERT INTO t VALUES (1, 'x')"))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    if (!test::FuzzStatementText(data, size, text)) return 0;
    static Instance* db = test::OpenFuzzInstance(".fx");
    static test::FuzzTables tables(db, MakeTables, {"BOOKS", "SHELF", "T"});
    test::CheckOutcome(db, db->ExecXql(text.c_str()));
    test::WalkFuzzCursor(db);
    tables.Keep();
    return 0;
}
