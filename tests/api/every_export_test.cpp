// Every exported function answers with what it does, never with "not available in this
// build": each is called once with the database closed and once open, over SQL and XML tables
// with a cursor, a prepared statement and a transaction about, and the error number it leaves
// is read after each call. The table of calls is checked against the export table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "qarn.h"

namespace {

// NotAvailable compares the error number left after each call with this value; its address also
// feeds Suffix.
constexpr int32_t kNotAvailable = 99;

// The export table, one name per entry; TheTableOfCallsNamesEachExportOnce checks it against the
// names in kCalls.
const char* const kExportNames[] = {
#include "export_names.inc"
};

// Computed once per process (a function-local static), so every later T(), X(), File() and
// XmlFile() call names the same table or file, and the final drops and removes reach what the
// calls created. The two parts are joined without a separator: a time of 1234567 gives 34567, an
// address ending in 890 gives 890, so the suffix is "34567890".
std::string Suffix() {
    static const std::string suffix = std::to_string(static_cast<unsigned long>(std::time(nullptr)) % 100000) +
                                      std::to_string(reinterpret_cast<uintptr_t>(&kNotAvailable) % 1000);
    return suffix;
}
// The name is rebuilt from the cached suffix on each call; the SQL table the open test creates and
// the setter entries index into.
std::string T() { return "every_t" + Suffix(); }
// The XML table the open test creates and fills with one book before the calls run.
std::string X() { return "every_x" + Suffix(); }
// Written by QARN_Export and read back by QARN_Import, which follows it in kCalls; removed at the
// end of the open test.
std::string File() { return "every_export_" + Suffix() + ".txt"; }
std::string XmlFile() { return "every_export_" + Suffix() + ".xml"; }

// One entry per export. Run's own return is ignored: only the error number it leaves is judged,
// and a Run may make helper calls before the named one.
struct Call {
    const char* Name;
    void (*Run)(QARN_HANDLE h);
};

// tm counts years from 1900 and months from 0, so 126 and 11 are 2026 and December: the same day
// as SomeDate, at 07:00. Fields not set stay zero.
tm SomeTime() {
    tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 7;
    return t;
}
// Only the date fields are set; the value-initialised rest stay zero.
QARN_DateRecord SomeDate() {
    QARN_DateRecord d{};
    d.Year = 2026;
    d.Month = 12;
    d.Day = 16;
    return d;
}
// The same GUID as kGuidText. Data1 = 1 prints as 00000001, Data2 and Data3 as 0002 and 0003, and
// the eight bytes as 0405-060708090A0B.
const QARN_GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
const char* const kGuidText = "{00000001-0002-0003-0405-060708090A0B}";

// The setters fill the values of an insert into the SQL table, whose columns are, in order:
// id, s, d, b, g, dt, bl.
const Call kCalls[] = {
    {"QARN_Create", [](QARN_HANDLE) { QARN_Destroy(QARN_Create()); }},
    {"QARN_Destroy", [](QARN_HANDLE) { QARN_Destroy(0); }},
    {"QARN_Open", [](QARN_HANDLE h) { if (QARN_IsOpen(h) == 0) { QARN_Open(h); QARN_Close(h); } }},
    {"QARN_OpenWithName", [](QARN_HANDLE h) { if (QARN_IsOpen(h) == 0 && QARN_OpenWithName(h, nullptr) != 0) QARN_Close(h); }},
    {"QARN_IsOpen", [](QARN_HANDLE h) { QARN_IsOpen(h); }},
    {"QARN_Close", [](QARN_HANDLE h) { if (QARN_IsOpen(h) == 0) QARN_Close(h); }},
    {"QARN_ExecSql", [](QARN_HANDLE h) { QARN_ExecSql(h, ("SELECT * FROM " + T() + " WHERE id > 0").c_str()); }},
    {"QARN_ExecXql", [](QARN_HANDLE h) { QARN_ExecXql(h, ("for $b in " + X() + "/lib/book return $b/title").c_str()); }},
    {"QARN_Exist", [](QARN_HANDLE h) { QARN_Exist(h, ("SELECT id FROM " + T() + " WHERE id = 1").c_str()); }},
    {"QARN_Prepare", [](QARN_HANDLE h) { QARN_Prepare(h, ("SELECT * FROM " + T() + " WHERE id = ?").c_str()); }},
    {"QARN_ExecPrepared", [](QARN_HANDLE h) { QARN_ExecPrepared(h, "1"); }},
    {"QARN_SetQueryTimeOut", [](QARN_HANDLE h) { QARN_SetQueryTimeOut(h, 3); }},
    {"QARN_BeginTransaction", [](QARN_HANDLE h) { QARN_BeginTransaction(h); }},
    {"QARN_InTransaction", [](QARN_HANDLE h) { QARN_InTransaction(h); }},
    {"QARN_Rollback", [](QARN_HANDLE h) { QARN_Rollback(h); }},
    {"QARN_Commit", [](QARN_HANDLE h) { QARN_BeginTransaction(h); QARN_GetLastErrorNumber(h); QARN_Commit(h); }},
    {"QARN_ClearAllLocksOnTable", [](QARN_HANDLE h) { QARN_ClearAllLocksOnTable(h, T().c_str()); }},
    {"QARN_First", [](QARN_HANDLE h) { QARN_First(h); }},
    {"QARN_Last", [](QARN_HANDLE h) { QARN_Last(h); }},
    {"QARN_Previous", [](QARN_HANDLE h) { QARN_Previous(h); }},
    {"QARN_Next", [](QARN_HANDLE h) { QARN_Next(h); }},
    {"QARN_RowCount", [](QARN_HANDLE h) { QARN_RowCount(h); }},
    {"QARN_AffectedRows", [](QARN_HANDLE h) { QARN_AffectedRows(h); }},
    {"QARN_GetColumnCount", [](QARN_HANDLE h) { QARN_GetColumnCount(h); }},
    {"QARN_GetColumnIndex", [](QARN_HANDLE h) { QARN_GetColumnIndex(h, "s"); }},
    {"QARN_GetColumnName", [](QARN_HANDLE h) { QARN_GetColumnName(h, 1); }},
    {"QARN_GetSqlColumnType", [](QARN_HANDLE h) { QARN_GetSqlColumnType(h, 1); }},
    {"QARN_GetSqlColumnTypeByName", [](QARN_HANDLE h) { QARN_GetSqlColumnTypeByName(h, "id"); }},
    {"QARN_GetIntVal", [](QARN_HANDLE h) { QARN_GetIntVal(h, 1); }},
    {"QARN_GetIntValByName", [](QARN_HANDLE h) { QARN_GetIntValByName(h, "id"); }},
    {"QARN_GetIntVal64", [](QARN_HANDLE h) { QARN_GetIntVal64(h, 1); }},
    {"QARN_GetIntVal64ByName", [](QARN_HANDLE h) { QARN_GetIntVal64ByName(h, "id"); }},
    {"QARN_GetUIntVal", [](QARN_HANDLE h) { QARN_GetUIntVal(h, 1); }},
    {"QARN_GetUIntValByName", [](QARN_HANDLE h) { QARN_GetUIntValByName(h, "id"); }},
    {"QARN_GetDblVal", [](QARN_HANDLE h) { QARN_GetDblVal(h, 3); }},
    {"QARN_GetDblValByName", [](QARN_HANDLE h) { QARN_GetDblValByName(h, "d"); }},
    {"QARN_GetCharVal", [](QARN_HANDLE h) { uint32_t n; QARN_GetCharVal(h, 2, &n); }},
    {"QARN_GetCharValByName", [](QARN_HANDLE h) { uint32_t n; QARN_GetCharValByName(h, "s", &n); }},
    {"QARN_GetBlobVal", [](QARN_HANDLE h) { uint32_t n; QARN_GetBlobVal(h, 7, &n); }},
    {"QARN_GetBlobValByName", [](QARN_HANDLE h) { uint32_t n; QARN_GetBlobValByName(h, "bl", &n); }},
    {"QARN_GetBoolVal", [](QARN_HANDLE h) { QARN_GetBoolVal(h, 4); }},
    {"QARN_GetBoolValByName", [](QARN_HANDLE h) { QARN_GetBoolValByName(h, "b"); }},
    {"QARN_GetDateTimeVal", [](QARN_HANDLE h) { tm t; QARN_GetDateTimeVal(h, 6, &t); }},
    {"QARN_GetDateTimeValByName", [](QARN_HANDLE h) { tm t; QARN_GetDateTimeValByName(h, "dt", &t); }},
    {"QARN_GetDateTimeValBig", [](QARN_HANDLE h) { QARN_DateRecord d; QARN_GetDateTimeValBig(h, 6, &d); }},
    {"QARN_GetDateTimeValByNameBig", [](QARN_HANDLE h) { QARN_DateRecord d; QARN_GetDateTimeValByNameBig(h, "dt", &d); }},
    {"QARN_GetGUIDVal", [](QARN_HANDLE h) { QARN_GUID g; QARN_GetGUIDVal(h, 5, &g); }},
    {"QARN_GetGUIDValByName", [](QARN_HANDLE h) { QARN_GUID g; QARN_GetGUIDValByName(h, "g", &g); }},
    {"QARN_GetStrGUIDVal", [](QARN_HANDLE h) { QARN_GetStrGUIDVal(h, 5); }},
    {"QARN_GetStrGUIDValByName", [](QARN_HANDLE h) { QARN_GetStrGUIDValByName(h, "g"); }},
    {"QARN_IsNull", [](QARN_HANDLE h) { QARN_IsNull(h, 2); }},
    {"QARN_IsNullByName", [](QARN_HANDLE h) { QARN_IsNullByName(h, "s"); }},
    {"QARN_SetNull", [](QARN_HANDLE h) { QARN_SetNull(h, 2); }},
    {"QARN_SetNullByName", [](QARN_HANDLE h) { QARN_SetNullByName(h, "s"); }},
    {"QARN_SetIntVal", [](QARN_HANDLE h) { QARN_SetIntVal(h, 1, 7); }},
    {"QARN_SetIntValByName", [](QARN_HANDLE h) { QARN_SetIntValByName(h, "id", 7); }},
    {"QARN_SetUIntVal", [](QARN_HANDLE h) { QARN_SetUIntVal(h, 1, 7); }},
    {"QARN_SetUIntValByName", [](QARN_HANDLE h) { QARN_SetUIntValByName(h, "id", 7); }},
    {"QARN_SetIntVal64", [](QARN_HANDLE h) { QARN_SetIntVal64(h, 1, 8); }},
    {"QARN_SetIntVal64ByName", [](QARN_HANDLE h) { QARN_SetIntVal64ByName(h, "id", 8); }},
    {"QARN_SetDblVal", [](QARN_HANDLE h) { QARN_SetDblVal(h, 3, 1.5); }},
    {"QARN_SetDblValByName", [](QARN_HANDLE h) { QARN_SetDblValByName(h, "d", 1.5); }},
    {"QARN_SetCharVal", [](QARN_HANDLE h) { QARN_SetCharVal(h, 2, "x"); }},
    {"QARN_SetCharValByName", [](QARN_HANDLE h) { QARN_SetCharValByName(h, "s", "x"); }},
    {"QARN_SetStrGUIDVal", [](QARN_HANDLE h) { QARN_SetStrGUIDVal(h, 5, kGuidText); }},
    {"QARN_SetStrGUIDValByName", [](QARN_HANDLE h) { QARN_SetStrGUIDValByName(h, "g", kGuidText); }},
    {"QARN_SetBlobVal", [](QARN_HANDLE h) { QARN_SetBlobVal(h, 7, "ab", 2); }},
    {"QARN_SetBlobValByName", [](QARN_HANDLE h) { QARN_SetBlobValByName(h, "bl", "ab", 2); }},
    {"QARN_SetBoolVal", [](QARN_HANDLE h) { QARN_SetBoolVal(h, 4, 1); }},
    {"QARN_SetBoolValByName", [](QARN_HANDLE h) { QARN_SetBoolValByName(h, "b", 1); }},
    {"QARN_SetDateVal", [](QARN_HANDLE h) { tm t = SomeTime(); QARN_SetDateVal(h, 6, &t); }},
    {"QARN_SetDateValByName", [](QARN_HANDLE h) { tm t = SomeTime(); QARN_SetDateValByName(h, "dt", &t); }},
    {"QARN_SetTimeVal", [](QARN_HANDLE h) { tm t = SomeTime(); QARN_SetTimeVal(h, 6, &t); }},
    {"QARN_SetTimeValByName", [](QARN_HANDLE h) { tm t = SomeTime(); QARN_SetTimeValByName(h, "dt", &t); }},
    {"QARN_SetDateValBig", [](QARN_HANDLE h) { QARN_DateRecord d = SomeDate(); QARN_SetDateValBig(h, 6, &d); }},
    {"QARN_SetDateValByNameBig", [](QARN_HANDLE h) { QARN_DateRecord d = SomeDate(); QARN_SetDateValByNameBig(h, "dt", &d); }},
    {"QARN_SetTimeValBig", [](QARN_HANDLE h) { QARN_DateRecord d = SomeDate(); QARN_SetTimeValBig(h, 6, &d); }},
    {"QARN_SetTimeValByNameBig", [](QARN_HANDLE h) { QARN_DateRecord d = SomeDate(); QARN_SetTimeValByNameBig(h, "dt", &d); }},
    {"QARN_SetDateTimeVal", [](QARN_HANDLE h) { tm t = SomeTime(); QARN_SetDateTimeVal(h, 6, &t); }},
    {"QARN_SetDateTimeValByName", [](QARN_HANDLE h) { tm t = SomeTime(); QARN_SetDateTimeValByName(h, "dt", &t); }},
    {"QARN_SetDateTimeValBig", [](QARN_HANDLE h) { QARN_DateRecord d = SomeDate(); QARN_SetDateTimeValBig(h, 6, &d); }},
    {"QARN_SetDateTimeValByNameBig", [](QARN_HANDLE h) { QARN_DateRecord d = SomeDate(); QARN_SetDateTimeValByNameBig(h, "dt", &d); }},
    {"QARN_SetGUIDVal", [](QARN_HANDLE h) { QARN_SetGUIDVal(h, 5, &kGuid); }},
    {"QARN_SetGUIDValByName", [](QARN_HANDLE h) { QARN_SetGUIDValByName(h, "g", &kGuid); }},
    {"QARN_Insert", [](QARN_HANDLE h) { QARN_SetIntVal(h, 1, 50); QARN_Insert(h, T().c_str()); }},
    {"QARN_Update", [](QARN_HANDLE h) {
         // Opens an updatable cursor on the row with id 2, which the open test inserts.
         QARN_ExecSql(h, ("SELECT * FROM " + T() + " WHERE id = 2 FOR UPDATE").c_str());
         // Reading the number resets it, so the number NotAvailable reads afterwards belongs to
         // the later calls and not to this statement.
         QARN_GetLastErrorNumber(h);
         QARN_First(h);
         QARN_SetCharVal(h, 2, "changed");
         // The cursor stays open for the next entry, QARN_Delete, which deletes its first row and
         // then closes it. The order of kCalls matters here.
         QARN_Update(h);
     }},
    {"QARN_Delete", [](QARN_HANDLE h) { QARN_First(h); QARN_Delete(h); QARN_CloseCursor(h); }},
    {"QARN_CloseCursor", [](QARN_HANDLE h) { QARN_CloseCursor(h); }},
    {"QARN_Export", [](QARN_HANDLE h) { QARN_Export(h, T().c_str(), File().c_str(), 0, 0, ';', '\n'); }},
    {"QARN_Import", [](QARN_HANDLE h) { QARN_Import(h, T().c_str(), File().c_str(), ';', '\n'); }},
    {"QARN_ExportToMemory", [](QARN_HANDLE h) { uint32_t n; QARN_ExportToMemory(h, T().c_str(), &n, ';', '\n'); }},
    {"QARN_ImportFromMemory", [](QARN_HANDLE h) { QARN_ImportFromMemory(h, T().c_str(), "60;s\n", ';', '\n'); }},
    {"QARN_ExportX", [](QARN_HANDLE h) { QARN_ExportX(h, X().c_str(), XmlFile().c_str(), 0); }},
    {"QARN_ImportX", [](QARN_HANDLE h) { QARN_ImportX(h, X().c_str(), XmlFile().c_str()); }},
    {"QARN_ExportToMemoryX", [](QARN_HANDLE h) { uint32_t n; QARN_ExportToMemoryX(h, X().c_str(), &n); }},
    {"QARN_ImportFromMemoryX", [](QARN_HANDLE h) { QARN_ImportFromMemoryX(h, X().c_str(), "<lib><book><title>B</title></book></lib>"); }},
    {"QARN_Serialize", [](QARN_HANDLE h) {
         // Gives QARN_Serialize a query result to write; the XML table holds one book with a
         // title.
         QARN_ExecXql(h, ("for $b in " + X() + "/lib/book return $b/title").c_str());
         // Resets the number left by the query, so only QARN_Serialize's number is judged.
         QARN_GetLastErrorNumber(h);
         uint32_t n;
         QARN_Serialize(h, &n, 1, "titles");
     }},
    {"QARN_SetOutputDateFormat", [](QARN_HANDLE h) { QARN_SetOutputDateFormat(h, "YYYY-MM-DD"); }},
    {"QARN_SetOutputDateTimeFormat", [](QARN_HANDLE h) { QARN_SetOutputDateTimeFormat(h, "YYYY-MM-DD hh:mm"); }},
    {"QARN_SetOutputTimeFormat", [](QARN_HANDLE h) { QARN_SetOutputTimeFormat(h, "hh:mm"); }},
    {"QARN_SetInputDateFormat", [](QARN_HANDLE h) { QARN_SetInputDateFormat(h, 2); }},
    {"QARN_SetXmlFormat", [](QARN_HANDLE h) { QARN_SetXmlFormat(h, 1); }},
    {"QARN_IgnoreCaseOnLIKESearch", [](QARN_HANDLE h) { QARN_IgnoreCaseOnLIKESearch(h, 0); }},
    {"QARN_IgnoreCaseOnXMLNodes", [](QARN_HANDLE h) { QARN_IgnoreCaseOnXMLNodes(h, 0); }},
    {"QARN_SetMaxLMemory", [](QARN_HANDLE h) { QARN_SetMaxLMemory(h, 0); }},
    {"QARN_SetMaxSHMemory", [](QARN_HANDLE h) { QARN_SetMaxSHMemory(h, 0); }},
    {"QARN_GetLMemoryUsed", [](QARN_HANDLE h) { QARN_GetLMemoryUsed(h); }},
    {"QARN_GetSHMemoryUsed", [](QARN_HANDLE h) { QARN_GetSHMemoryUsed(h); }},
    {"QARN_GetLastErrorNumber", [](QARN_HANDLE h) { QARN_GetLastErrorNumber(h); }},
    {"QARN_GetErrorDescription", [](QARN_HANDLE h) { QARN_GetErrorDescription(h, 20); }},
};

// Both directions are checked: a name listed twice fails the insert, and a missing or extra name
// makes the two sets differ.
TEST(EveryExport, TheTableOfCallsNamesEachExportOnce) {
    std::set<std::string> exports(std::begin(kExportNames), std::end(kExportNames));
    std::set<std::string> called;
    for (const Call& c : kCalls) EXPECT_TRUE(called.insert(c.Name).second) << c.Name << " twice";
    EXPECT_EQ(called, exports);
}

// The number each call leaves, by name, where it is "not available".
std::vector<std::string> NotAvailable(QARN_HANDLE h) {
    // Names of the calls that left kNotAvailable, in kCalls order; an empty vector means every
    // export answered.
    std::vector<std::string> found;
    for (const Call& c : kCalls) {
        // Clears the number the previous entry left, since reading resets it, so each entry is
        // judged only on what it sets itself.
        QARN_GetLastErrorNumber(h);
        c.Run(h);
        if (QARN_GetLastErrorNumber(h) == kNotAvailable) found.push_back(c.Name);
    }
    return found;
}

// The handle is never opened. Each call must fail, or do nothing, with its own number rather than
// kNotAvailable. The Open entries open and close again, so the handle ends closed.
TEST(EveryExport, NoneAnswersNotAvailableWithTheDatabaseClosed) {
    QARN_HANDLE h = QARN_Create();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(NotAvailable(h), std::vector<std::string>{});
    QARN_Destroy(h);
}

// The Open, OpenWithName and Close entries act only while the handle is closed, so the database
// stays open through the whole list.
TEST(EveryExport, NoneAnswersNotAvailableWithTheDatabaseOpen) {
    QARN_HANDLE h = QARN_Create();
    ASSERT_NE(h, 0u);
    ASSERT_EQ(QARN_Open(h), 1) << QARN_GetLastErrorNumber(h);
    // The column order matters: the setter and getter entries address columns by index, id as 1
    // through bl as 7.
    const std::string create = "CREATE TABLE " + T() +
                               " (id INT, s VARCHAR(20), d DOUBLE, b BOOLEAN, g GUID, dt DATETIME, bl BLOB)";
    ASSERT_EQ(QARN_ExecSql(h, create.c_str()), 1) << QARN_GetLastErrorNumber(h);
    // The third row leaves s, d and b NULL, and no row sets g, dt or bl, so the getters also meet
    // NULL values.
    for (const char* values : {"1, 'one', 1.5, TRUE", "2, 'two', 2.5, FALSE", "3, NULL, NULL, NULL"})
        ASSERT_EQ(QARN_ExecSql(h, ("INSERT INTO " + T() + " (id, s, d, b) VALUES (" + values + ")").c_str()), 1)
            << values << ": " << QARN_GetLastErrorNumber(h);
    ASSERT_EQ(QARN_ExecXql(h, ("CREATE TABLE " + X()).c_str()), 1) << QARN_GetLastErrorNumber(h);
    // The import answers nonzero on success; the book gives the XQuery entries a node to find.
    ASSERT_NE(QARN_ImportFromMemoryX(h, X().c_str(), "<lib><book id=\"1\"><title>A</title></book></lib>"), 0)
        << QARN_GetLastErrorNumber(h);
    // The calls run on live tables, cursors, a prepared statement and transactions, in kCalls
    // order. Entries that leave state behind, such as the update cursor, shape the ones after
    // them.
    EXPECT_EQ(NotAvailable(h), std::vector<std::string>{});
    // Cleanup results are not checked. The drops remove the tables, and the removes delete the
    // files that QARN_Export and QARN_ExportX wrote under the same suffix.
    QARN_ExecSql(h, ("DROP TABLE " + T()).c_str());
    QARN_ExecXql(h, ("DROP TABLE " + X()).c_str());
    QARN_Close(h);
    QARN_Destroy(h);
    std::remove(File().c_str());
    std::remove(XmlFile().c_str());
}

}  // namespace
