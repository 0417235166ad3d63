// Delimited text in and out of tables: export then import gives the same rows for every
// storage class and NULLs in both stores, by file and by memory; the reading rules of fields
// and lines; chunked file reading with lines across chunks and lines too long for the buffer;
// every error number; and the table locks and transactions that imports and exports join.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/database.h"
#include "instance/instance_fixture.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "interp/row_access.h"
#include "parser/token_record.h"
#include "platform/object_names.h"
#include "storage/table_access.h"
#include "util/date_ticks.h"

namespace qarn {
namespace {

// Eleven columns, one per storage class, in the order FillAllColumns fills its values: indexes 0
// to 9 are the ordinary columns and index 10 is the COUNTER, which the NULL row leaves unset.
constexpr const char* kColumns =
    "(i INT, s VARCHAR(20), c CHAR(5), d DOUBLE, b BOOL, x BLOB, dt DATE, tm TIME, ts DATETIME, g GUID, "
    "n COUNTER)";
// With its braces the text is 38 characters, which is the length the GUID column is given when it
// is filled.
constexpr const char* kGuid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// Binary mode keeps CR and LF bytes as the export wrote them, so the comparisons against expected
// text are byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates any earlier contents, and writes in binary so a lone CR or LF reaches the file
// untranslated.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Only the first five record fields come from the arguments; every other field is zero, so each
// value lands on a whole minute.
int64_t Ticks(int year, int month, int day, int hour, int minute) {
    DateRecord r = {year, month, day, hour, minute, 0, 0, 0, 0, 0, 0};
    return DateTimeToTicks(&r);
}

class DelimitedText : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the suffix keeps the platform object names and the temporary directory
        // apart when test processes run side by side.
        suffix_ = ".dlm" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        other_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
        // Neither instance waits on a lock, so a call blocked by another instance's lock fails at
        // once with 93 rather than stalling the test.
        in_->QueryTimeOut = other_->QueryTimeOut = 0;
        // Table k (n, s, x) is the target of most tests; its columns give the header "n s x" and
        // rows such as "1 a 0102".
        ASSERT_EQ(in_->ExecSql("CREATE TABLE k (n INT, s VARCHAR(10), x BLOB)"), 1);
        dir_ = std::filesystem::path(::testing::TempDir()) / ("dlm" + suffix_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The instance is closed before it is freed, and the name suffix is reset only after both
        // instances are gone.
        in_->Close();
        test::DeleteInstance(in_);
        test::DeleteInstance(other_);
        std::filesystem::remove_all(dir_);
        platform::SetObjectNameSuffix(nullptr);
    }
    std::string File(const char* name) const { return (dir_ / name).string(); }

    // The table's rows as memory export writes them (TAB, CR LF), or "error N".
    std::string Rows(const char* table) {
        // Starts at 99 so the check below fails unless the export really wrote the length; an
        // empty table must set it to 0.
        uint32_t length = 99;
        const char* text = in_->ExportToMemory(table, &length, 0, 0);
        // Returning the failure as text lets the lock test compare a blocked export with "error
        // 93" as it would compare rows.
        if (text == nullptr) return "error " + std::to_string(in_->GetLastErrorNumber());
        EXPECT_EQ(length, std::strlen(text));
        return text;
    }
    void Empty(const char* name) {
        WaitForDatabase();
        // Deletes through the storage layer under the database lock, so no SQL statement or cursor
        // is involved; the flag follows whether a transaction is active.
        DeleteAllRows(FindTableByName(name, 0), in_->TransactionActive != 0);
        ReleaseDatabase();
    }

    // The three rows of the round trip: every column set, every column NULL (the counter has
    // a value always), and the edges of the numbers and texts.
    void FillAllColumns(TableDescriptor* table) {
        // The values of one row, typed as the columns store them; ColumnValue entries point into
        // this struct, so it must outlive InsertRow.
        struct Row {
            int64_t i;
            const char* s;
            const char* c;
            double d;
            int b;
            const char* x;
            uint32_t xLength;
            int64_t dt, tm, ts;
            const char* g;
            int64_t n;
        } rows[] = {
            {7, "one", "ab", -2.5, 1, "\x0F\xA0", 2, Ticks(2006, 3, 24, 0, 0), Ticks(1971, 1, 1, 10, 30),
             Ticks(2006, 3, 24, 10, 30), kGuid, 5},
            {0, nullptr, nullptr, 0, -1, nullptr, 0, 0, 0, 0, nullptr, 0},
            {INT64_MIN, "  lead", "abcde", 0x1p100, 0, "\x00\xFF", 2, Ticks(1999, 12, 31, 0, 0),
             Ticks(1971, 1, 1, 0, 0), Ticks(1999, 12, 31, 11, 59), kGuid, 0},
        };
        WaitForDatabase();
        for (Row& r : rows) {
            std::vector<ColumnValue> v(kMaxColumns, ColumnValue{nullptr, 0, 0});
            // A null s marks the all-NULL row: entries 0 to 9 keep the null pointer and zero
            // length that the table stores as NULL.
            if (r.s != nullptr) {
                v[0] = {&r.i, 8, 0};
                v[1] = {r.s, static_cast<uint32_t>(std::strlen(r.s)), 0};
                v[2] = {r.c, static_cast<uint32_t>(std::strlen(r.c)), 0};
                v[3] = {&r.d, 8, 0};
                // A null pointer with length 1 stores false, which the third row exports as 0;
                // only the zero-length entry of the NULL row exports empty.
                v[4] = {r.b ? &r.b : nullptr, 1, 0};
                // The blob length is explicit because the third row's bytes start with a zero
                // byte, where strlen would give 0.
                v[5] = {r.x, r.xLength, 0};
                v[6] = {&r.dt, 8, 0};
                v[7] = {&r.tm, 8, 0};
                v[8] = {&r.ts, 8, 0};
                v[9] = {r.g, 38, 0};
            }
            // With n zero the counter is left for the table to assign: the first row sets 5, then
            // the second and third rows get 6 and 7.
            if (r.n != 0) v[10] = {&r.n, 8, 0};
            int error = 0;
            EXPECT_NE(InsertRow(table, in_->TransactionActive != 0, v.data(), &error), nullptr) << error;
        }
        ReleaseDatabase();
    }

    std::string suffix_;
    std::filesystem::path dir_;
    Instance* in_ = nullptr;
    Instance* other_ = nullptr;
};

TEST_F(DelimitedText, ExportThenImportGivesTheSameRowsInBothStoresAndForms) {
    // Memory export trims CHAR to "ab", writes DOUBLE with six decimals (0x1p100 is 2^100 =
    // 1267650600228229401496703205376), TIME as hours and minutes, blobs as upper-case hex, and
    // ends each line with CR LF.
    const std::string memoryText =
        "7\tone\tab\t-2.500000\t1\t0FA0\t03/24/2006\t10:30\t03/24/2006 10:30\t" + std::string(kGuid) + "\t5\r\n"
        "\t\t\t\t\t\t\t\t\t\t6\r\n"
        "-9223372036854775808\t  lead\tabcde\t1267650600228229401496703205376.000000\t0\t00FF\t12/31/1999\t00:00\t12/31/1999 11:59\t" +
        kGuid + "\t7\r\n";
    struct Case {
        bool shared;
        bool file;
    };
    // Each pair of stores (local, shared) and forms (memory, file) gets new tables p and q, which
    // are dropped at the end of the pass.
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.shared ? "shared" : "local") + (c.file ? " file" : " memory"));
        std::string make = std::string("CREATE TABLE ") + (c.shared ? "SHARED " : "");
        ASSERT_EQ(in_->ExecSql((make + "p " + kColumns).c_str()), 1);
        ASSERT_EQ(in_->ExecSql((make + "q " + kColumns).c_str()), 1);
        // Only P is filled directly; Q gets its rows solely from the import, so matching exports
        // prove the round trip.
        FillAllColumns(FindTableByName("P", 0));

        // Reading a value never writes into its row: a second export is the same text.
        EXPECT_EQ(Rows("P"), memoryText);
        EXPECT_EQ(Rows("P"), memoryText);
        if (c.file) {
            std::string from = File("p.txt"), to = File("q.txt");
            // Export returns the number of rows written.
            ASSERT_EQ(in_->Export("p", from.c_str(), 0, 0, 0, 0), 3);
            // Fixed-width texts are written at their width to files.
            std::string text = ReadFile(from);
            // CHAR(5) "ab" is padded with three blanks in the file, unlike the trimmed memory
            // form.
            EXPECT_NE(text.find("\tab   \t"), std::string::npos);
            EXPECT_EQ(text.find("\tab\t"), std::string::npos);
            EXPECT_EQ(in_->Import("q", from.c_str(), 0, 0), 3);
            ASSERT_EQ(in_->Export("q", to.c_str(), 0, 0, 0, 0), 3);
            // Re-exporting q gives the same bytes, so the import took the padded text back without
            // adding to it.
            EXPECT_EQ(ReadFile(to), text);
        } else {
            EXPECT_EQ(in_->ImportFromMemory("q", memoryText.c_str(), 0, 0), 3);
        }
        // The imported counter values 5, 6 and 7 are kept as read rather than assigned anew.
        EXPECT_EQ(Rows("Q"), memoryText);

        // The NULL row came back NULL in every column but the counter, and the bytes whole.
        TableDescriptor* q = FindTableByName("Q", 0);
        // The second row in table order is the all-NULL one.
        StoredRow* second = NextRow(q, FirstRow(q));
        for (uint32_t col = 0; col < 10; ++col) EXPECT_TRUE(RowIsNull(second, col)) << col;
        uint32_t length = 0;
        // Field 5 is the BLOB x; its hex text "0FA0" must come back as the two raw bytes.
        const char* bytes = RowGetVarData(FirstRow(q), q->FieldOffsets[5], &length);
        EXPECT_EQ(std::string(bytes, length), std::string("\x0F\xA0", 2));
        // The table counter ends at the highest value imported, 7.
        EXPECT_EQ(q->Counter, 7u);
        ASSERT_EQ(in_->ExecSql("DROP TABLE p"), 1);
        ASSERT_EQ(in_->ExecSql("DROP TABLE q"), 1);
    }
}

TEST_F(DelimitedText, LinesAndFieldsAreReadByTheFormatsRules) {
    struct Case {
        const char* name;
        std::string text;
        char separator, lineEnd;
        // When the import fails, `rows` is what the table holds afterwards, so rows kept from
        // before the failing line show up there.
        int32_t inserted;  // 0: the import fails with `error`
        int error;
        const char* rows;
    };
    // The line has 257 separators, so it reads as 258 fields; the import stops on it with error 50
    // and keeps the row before it.
    const std::string wide = [] {
        std::string line;
        for (int f = 0; f < 257; ++f) line += "1\t";
        return line + "\r";
    }();
    // First case: trailing blanks are cut and leading ones kept; lower-case hex reads and exports
    // upper case; the odd digit of "0fA" is dropped, giving 0F; CR and CR LF both end a line. The
    // second case's "1;a;;x" has four fields for three columns.
    const Case cases[] = {
        {"blanks, hex digits, CR and CR LF", "1\t  ab  \t0fa0\r2\t\t0fA\r\n3\tz\t\r", 0, 0, 3, 0,
         "1\t  ab\t0FA0\r\n2\t\t0F\r\n3\tz\t\r\n"},
        {"a line with a field too many is skipped", "1;a;;x\r2;b;\r", ';', 0, 1, 0, "2\tb\t\r\n"},
        {"LF alone ends no line", "1\ta\t\n2\tb\t\n", 0, 0, 0, 59, ""},
        {"text after the last line end", "1,a,00|2,b,01", ',', '|', 1, 0, "1\ta\t00\r\n"},
        {"LF given means CR", "1\ta\t\r\n", 0, '\n', 1, 0, "1\ta\t\r\n"},
        {"a 257th field", "1\ta\t\r" + wide + "2\tb\t\r", 0, 0, 0, 50, "1\ta\t\r\n"},
        {"memory stores texts at any length", "1\tlonger than ten\t\r", 0, 0, 1, 0, "1\tlonger than ten\t\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separator or line end of 0 selects the defaults, TAB and CR.
        EXPECT_EQ(in_->ImportFromMemory("k", c.text.c_str(), c.separator, c.lineEnd), c.inserted);
        // Checked on success too: a good import leaves the error number at 0.
        EXPECT_EQ(in_->GetLastErrorNumber(), c.error);
        EXPECT_EQ(Rows("K"), c.rows);
        // Each case starts from an empty k.
        Empty("K");
    }
}

TEST_F(DelimitedText, FileExportReplacesOrAppendsWithItsHeaderAndLineEnd) {
    ASSERT_EQ(in_->ImportFromMemory("k", "1\ta\t0102\r", 0, 0), 1);
    const std::string path = File("out.txt");
    // The file already holds text, so the first step shows that append 0 replaces it.
    WriteFile(path, "old\r\n");
    struct Step {
        int32_t append, header;
        char separator, lineEnd;
        const char* file;
    };
    // The header names the columns with the step's separator and line end. A line end of 0 or '\n'
    // writes CR LF, '\r' writes CR alone, and any other character is written as it is, like '|'.
    const Step steps[] = {
        {0, 1, 0, 0, "n\ts\tx\r\n1\ta\t0102\r\n"},
        {1, 0, ',', '|', "n\ts\tx\r\n1\ta\t0102\r\n1,a,0102|"},
        {1, 1, ';', '\n', "n\ts\tx\r\n1\ta\t0102\r\n1,a,0102|n;s;x\r\n1;a;0102\r\n"},
        {0, 0, 0, '\r', "1\ta\t0102\r"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(in_->Export("K", path.c_str(), step.append, step.header, step.separator, step.lineEnd), 1);
        EXPECT_EQ(ReadFile(path), step.file);
    }
}

TEST_F(DelimitedText, DatesThatDoNotReadAreStoredInvalidAndTheImportGoesOn) {
    ASSERT_EQ(in_->ExecSql("CREATE TABLE e (n INT, d DATE)"), 1);
    // The import returns 2: the unreadable date does not stop the import, although it leaves an
    // error number set.
    EXPECT_EQ(in_->ImportFromMemory("e", "1\tnot a date\r2\t3/24/2006\r", 0, 0), 2);
    EXPECT_NE(in_->GetLastErrorNumber(), 0);
    TableDescriptor* e = FindTableByName("E", 0);
    // The unreadable field is stored as INVALID_TICKS rather than NULL.
    EXPECT_EQ(RowGetInt64(FirstRow(e), e->FieldOffsets[1]), INVALID_TICKS);
    EXPECT_EQ(RowGetInt64(NextRow(e, FirstRow(e)), e->FieldOffsets[1]), Ticks(2006, 3, 24, 0, 0));
}

TEST_F(DelimitedText, FileImportReadsAcrossChunksAndRefusesLinesLongerThanItsBuffer) {
    ASSERT_EQ(in_->ExecSql("CREATE TABLE w (n INT, s TEXT, x BLOB)"), 1);
    // 0x100000 bytes, one MiB, the file reader's chunk and buffer size.
    const size_t chunk = 0x100000;
    // Line 2 crosses the first chunk's end; line 3's CR is the chunk's last byte and its LF the
    // next chunk's first.
    std::string first = "1\t" + std::string(chunk / 2, 'a') + "\t\r\n";
    std::string second = "2\t" + std::string(chunk / 2, 'b') + "\t\r\n";
    std::string third = "3\t" + std::string(chunk - second.size() - 4, 'c') + "\t\r\n";
    std::string path = File("chunks.txt");
    WriteFile(path, first + second + third + "4\td\t\r");
    // The second buffer starts with the carried line 2.
    ASSERT_EQ(second.size() + third.size(), chunk + 1);
    // Four rows, the last read from text that ends with CR and no LF.
    EXPECT_EQ(in_->Import("w", path.c_str(), 0, 0), 4);
    TableDescriptor* w = FindTableByName("W", 0);
    uint32_t length = 0;
    StoredRow* row = NextRow(w, NextRow(w, FirstRow(w)));
    RowGetVarData(row, w->FieldOffsets[1], &length);
    EXPECT_EQ(length, third.size() - 5);
    EXPECT_EQ(RowGetInt64(NextRow(w, row), w->FieldOffsets[0]), 4);

    // A line that does not end within the buffer fails the import; rows before it stay.
    Empty("W");
    WriteFile(path, "1\ta\t\r2\t" + std::string(chunk + 10, 'z') + "\t\r3\tb\t\r");
    // The import returns 0 even though row 1 was inserted and kept.
    EXPECT_EQ(in_->Import("w", path.c_str(), 0, 0), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 819);
    EXPECT_EQ(Rows("W"), "1\ta\t\r\n");
    // A file that ends in a buffer's worth of text without a line end just has no last line.
    Empty("W");
    WriteFile(path, "1\ta\t\r" + std::string(chunk - 5, 'z'));
    EXPECT_EQ(in_->Import("w", path.c_str(), 0, 0), 1);
}

// The memory import copies the host's text a 64 KB piece at a time: lines crossing a piece's
// end, a CR LF split between two pieces, and lines longer than a piece all read whole.
TEST_F(DelimitedText, MemoryImportReadsAcrossPiecesAndTakesLinesOfAnyLength) {
    ASSERT_EQ(in_->ExecSql("CREATE TABLE w (n INT, s TEXT, x BLOB)"), 1);
    // 0x10000 is 65536 bytes, the size of the pieces copied from the host's text.
    const size_t piece = 0x10000;
    auto line = [](int n, size_t bytes, char fill) {
        return std::to_string(n) + "\t" + std::string(bytes, fill) + "\t\r\n";
    };
    // Line 2 crosses the first piece's end and starts the second buffer, whose last byte is
    // line 3's CR.
    const std::string first = line(1, piece / 2, 'a');
    const std::string second = line(2, piece / 2, 'b');
    const size_t thirdBytes = piece + 1 - second.size() - 5;
    struct Case {
        const char* name;
        std::string text;
        std::vector<size_t> lengths;  // of column s, row by row
    };
    const Case cases[] = {
        {"lines across pieces, CR LF split", first + second + line(3, thirdBytes, 'c') + line(4, 1, 'd'),
         {piece / 2, piece / 2, thirdBytes, 1}},
        {"lines of several pieces", line(1, 3 * piece + 7, 'e') + line(2, 2, 'f') + line(3, 5 * piece, 'g'),
         {3 * piece + 7, 2, 5 * piece}},
        {"a long text without a last line end", line(1, 3, 'h') + "2\t" + std::string(2 * piece, 'i'), {3}},
    };
    ASSERT_EQ(second.size() + thirdBytes + 5, piece + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count returned is the number of rows expected, so unended text after the last line
        // end adds no row.
        EXPECT_EQ(in_->ImportFromMemory("w", c.text.c_str(), 0, 0), static_cast<int32_t>(c.lengths.size()));
        TableDescriptor* w = FindTableByName("W", 0);
        StoredRow* row = FirstRow(w);
        for (size_t i = 0; i < c.lengths.size(); ++i, row = NextRow(w, row)) {
            ASSERT_NE(row, nullptr);
            // Rows keep the order of their lines: n runs 1, 2, 3 as read.
            EXPECT_EQ(RowGetInt64(row, w->FieldOffsets[0]), static_cast<int64_t>(i + 1));
            uint32_t length = 0;
            RowGetVarData(row, w->FieldOffsets[1], &length);
            EXPECT_EQ(length, c.lengths[i]) << i;
        }
        // After the expected rows the walk must reach the table's end, so no extra row was made.
        EXPECT_EQ(row, nullptr);
        Empty("W");
    }
}

TEST_F(DelimitedText, EveryFailureHasItsNumber) {
    int error = 0;
    // XT is made straight through the storage layer and marked XML by its kind flags, without
    // running an XQuery statement.
    TableDescriptor* xml = CreateTableByName(0, "XT", 0, &error);
    ASSERT_NE(xml, nullptr);
    xml->KindFlags = TABLE_KIND_XML;
    // VARCHAR(3) makes "abcd" in long.txt too long for a file import, while memory import stores
    // texts at any length.
    ASSERT_EQ(in_->ExecSql("CREATE TABLE v (n INT, s VARCHAR(3))"), 1);
    const std::string good = File("good.txt"), empty = File("empty.txt"), missing = File("missing.txt");
    const std::string longText = File("long.txt"), out = File("out.txt");
    // The directory "none" is never made, so the export cannot create its file. never.txt is only
    // named by an export that fails on its table.
    const std::string noDirectory = (dir_ / "none" / "out.txt").string(), never = File("never.txt");
    WriteFile(good, "1\ta\r");
    WriteFile(empty, "");
    WriteFile(longText, "1\tabcd\r");
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int error;
    };
    const Case cases[] = {
        {"import: no table name", [&] { return in_->Import(nullptr, good.c_str(), 0, 0); }, 48},
        {"import: no file name", [&] { return in_->Import("v", nullptr, 0, 0); }, 49},
        {"import: no such table", [&] { return in_->Import("nope", good.c_str(), 0, 0); }, 51},
        {"import: the table comes before the file", [&] { return in_->Import("nope", missing.c_str(), 0, 0); }, 51},
        {"import: a catalog table", [&] { return in_->Import("qsys_table_info", good.c_str(), 0, 0); }, 821},
        {"import: an XML table", [&] { return in_->Import("xt", good.c_str(), 0, 0); }, 83},
        {"import: no such file", [&] { return in_->Import("v", missing.c_str(), 0, 0); }, 47},
        {"import: an empty file", [&] { return in_->Import("v", empty.c_str(), 0, 0); }, 59},
        {"import: a text longer than its column", [&] { return in_->Import("v", longText.c_str(), 0, 0); }, 818},
        {"memory import: no table name", [&] { return in_->ImportFromMemory(nullptr, "1\ta\r", 0, 0); }, 48},
        {"memory import: no text", [&] { return in_->ImportFromMemory("v", nullptr, 0, 0); }, 86},
        {"memory import: a catalog table", [&] { return in_->ImportFromMemory("QSYS_COLUMN_INFO", "1\ta\r", 0, 0); }, 821},
        {"memory import: an XML table", [&] { return in_->ImportFromMemory("xt", "1\ta\r", 0, 0); }, 88},
        {"memory import: no line", [&] { return in_->ImportFromMemory("v", "", 0, 0); }, 59},
        {"export: no table name", [&] { return in_->Export(nullptr, out.c_str(), 0, 0, 0, 0); }, 52},
        {"export: no file name", [&] { return in_->Export("v", nullptr, 0, 0, 0, 0); }, 53},
        {"export: no such table", [&] { return in_->Export("nope", never.c_str(), 0, 0, 0, 0); }, 54},
        {"export: the file cannot be made", [&] { return in_->Export("v", noDirectory.c_str(), 0, 0, 0, 0); }, 55},
        {"export: no rows", [&] { return in_->Export("v", out.c_str(), 0, 1, ';', '|'); }, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every failing call returns 0, and the error number tells the causes apart: an XML table
        // is 83 for file import, 88 for memory import and 87 for memory export.
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(in_->GetLastErrorNumber(), c.error);
    }
    // The header line is written even when no row follows it.
    EXPECT_EQ(ReadFile(out), "n;s|");

    // Set to 7 so the empty export has to write 0.
    uint32_t length = 7;
    EXPECT_EQ(in_->ExportToMemory(nullptr, &length, 0, 0), nullptr);
    EXPECT_EQ(in_->GetLastErrorNumber(), 52);
    EXPECT_EQ(in_->ExportToMemory("nope", &length, 0, 0), nullptr);
    EXPECT_EQ(in_->GetLastErrorNumber(), 54);
    EXPECT_EQ(in_->ExportToMemory("xt", &length, 0, 0), nullptr);
    EXPECT_EQ(in_->GetLastErrorNumber(), 87);
    // Memory export of a table without rows succeeds with an empty text, where file export fails
    // with 56.
    const char* text = in_->ExportToMemory("v", &length, 0, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0u);
    // A failed export leaves no file.
    EXPECT_FALSE(std::filesystem::exists(never));

    // With the instance closed, each of the four calls fails with 20. It is opened again so
    // TearDown closes an open instance.
    in_->Close();
    EXPECT_EQ(in_->Import("v", good.c_str(), 0, 0), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 20);
    EXPECT_EQ(in_->ImportFromMemory("v", "1\ta\r", 0, 0), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 20);
    EXPECT_EQ(in_->Export("v", out.c_str(), 0, 0, 0, 0), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 20);
    EXPECT_EQ(in_->ExportToMemory("v", &length, 0, 0), nullptr);
    EXPECT_EQ(in_->GetLastErrorNumber(), 20);
    ASSERT_EQ(in_->Open(), 1);
}

TEST_F(DelimitedText, ImportAndExportTakeTheTableLockAndJoinTheTransaction) {
    TableDescriptor* k = FindTableByName("K", 0);
    // Another instance's writer lock: both wait and time out, and see none of its rows.
    ASSERT_EQ(other_->BeginTransaction(), 1);
    // Lock calls are made under the database lock, as the engine's own callers make them.
    WaitForDatabase();
    TableDescriptor* list[2] = {k, nullptr};
    // The flag true asks for the writer lock, held by other_'s transaction until its rollback.
    ASSERT_EQ(LockStatementTables(other_, list, true), 1);
    ReleaseDatabase();
    EXPECT_EQ(in_->ImportFromMemory("k", "1\ta\t\r", 0, 0), 0);
    EXPECT_EQ(in_->GetLastErrorNumber(), 93);
    // An export is blocked by another instance's writer lock, just as an import is.
    EXPECT_EQ(Rows("K"), "error 93");
    ASSERT_EQ(other_->Rollback(), 1);

    // Outside a transaction the lock lasts for the call; the instance's own reader lock (an
    // open cursor's) is kept, and is back to a reader lock after an import.
    EXPECT_EQ(in_->ImportFromMemory("k", "1\ta\t\r", 0, 0), 1);
    EXPECT_EQ(Rows("K"), "1\ta\t\r\n");
    // After a call outside a transaction, no reader, no writer and no entry in in_'s lock list
    // remain.
    EXPECT_EQ(k->ReaderCount, 0u);
    EXPECT_EQ(k->WriterOwner, 0u);
    EXPECT_EQ(in_->LockList[0].Table, nullptr);
    WaitForDatabase();
    // The flag false takes a reader lock for in_, standing in for an open cursor's.
    ASSERT_EQ(LockStatementTables(in_, list, false), 1);
    ReleaseDatabase();
    EXPECT_EQ(in_->ImportFromMemory("k", "2\tb\t\r", 0, 0), 1);
    EXPECT_EQ(Rows("K"), "1\ta\t\r\n2\tb\t\r\n");
    // The import needs more than a reader lock, yet afterwards in_ again holds just one reader
    // lock.
    EXPECT_EQ(k->ReaderCount, 1u);
    EXPECT_EQ(k->WriterOwner, 0u);
    EXPECT_EQ(in_->LockList[0].Mode, LOCKED_FOR_READ);
    // Dropped so the transaction passes start with no lock held.
    ReleaseLockList(in_);

    // Inside a transaction the imported rows are the transaction's: pending until its end,
    // under the writer lock it holds till then.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ASSERT_EQ(in_->BeginTransaction(), 1);
        EXPECT_EQ(in_->ImportFromMemory("k", "3\tc\t\r", 0, 0), 1);
        // The row is counted as a pending insert of the table, not yet final.
        EXPECT_EQ(k->PendingInsert.Count, 1u);
        EXPECT_EQ(k->WriterOwner, in_->OwnerToken);
        // in_ sees its own pending row in its exports.
        EXPECT_EQ(Rows("K"), "1\ta\t\r\n2\tb\t\r\n3\tc\t\r\n");
        uint32_t length = 0;
        // other_ is refused with 93 while in_'s transaction holds the writer lock.
        EXPECT_EQ(other_->ExportToMemory("k", &length, 0, 0), nullptr);
        EXPECT_EQ(other_->GetLastErrorNumber(), 93);
        ASSERT_EQ(commit ? in_->Commit() : in_->Rollback(), 1);
        EXPECT_EQ(k->WriterOwner, 0u);
        // Rollback removes the pending row 3; commit keeps it.
        EXPECT_EQ(Rows("K"), commit ? "1\ta\t\r\n2\tb\t\r\n3\tc\t\r\n" : "1\ta\t\r\n2\tb\t\r\n");
    }
}

}  // namespace
}  // namespace qarn
