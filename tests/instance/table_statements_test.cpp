// The table statements run through the statement function: CREATE TABLE with every column type
// and key, CREATE INDEX on empty and filled tables, DROP and RENAME, what each leaves in the
// descriptors, the index keys and the catalog, that every failure leaves nothing behind, and
// the programs LOAD and SAVE write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "instance/catalog.h"
#include "instance/catalog_rows.h"
#include "instance/instance.h"
#include "instance/instance_fixture.h"
#include "instance/table_names.h"
#include "parser/postfix_program.h"
#include "parser/query_parser.h"
#include "parser/token_record.h"
#include "platform/object_names.h"
#include "storage/local_store.h"
#include "storage/table_access.h"
#include "instance/statement_context.h"

namespace qarn {
namespace {

using test::ColumnNamesOf;
using test::ColumnRowsOf;
using test::Rows;
using test::TableNames;

// Each test gets a newly opened instance, with object names suffixed by ".ddl" and the process id.
// TearDown clears the suffix again after deleting the instance, so later tests start from a plain
// name.
class TableStatements : public ::testing::Test {
protected:
    void SetUp() override {
        suffix_ = ".ddl" + std::to_string(test::ProcessId());
        platform::SetObjectNameSuffix(suffix_.c_str());
        in_ = test::NewInstance();
        ASSERT_EQ(in_->Open(), 1);
    }
    void TearDown() override {
        // The transaction test sets this flag by hand. Clearing it here means that test still
        // closes with no transaction marked even if an assertion stopped it before it reset the
        // flag.
        in_->TransactionActive = 0;
        in_->Close();
        test::DeleteInstance(in_);
        platform::SetObjectNameSuffix(nullptr);
    }

    // "ok", or the number and position the instance keeps for the host.
    std::string Run(const std::string& sql) {
        // A statement that returns 1 but leaves an error number reads as "ok with an error", so a
        // case expecting "ok" catches it instead of passing.
        if (in_->ExecSql(sql.c_str()) == 1) return in_->ErrorNumber == 0 ? "ok" : "ok with an error";
        // The position counts tokens from 0. For "CREATE TABLE SELECT (a INT)", CREATE is 0, TABLE
        // is 1 and SELECT is 2, hence "error 107 at 2".
        return "error " + std::to_string(in_->ErrorNumber) + " at " + std::to_string(in_->ErrorPosition);
    }

    // Values in column order: integers as 8 bytes, texts as their bytes.
    struct Value {
        // Used only when Text is null; the column then gets these 8 bytes.
        int64_t Int;
        const char* Text;
    };
    // Rows go straight into the store, with no SQL statement, so the index and duplicate tests can
    // fill a table before CREATE INDEX runs.
    StoredRow* Insert(TableDescriptor* table, std::vector<Value> values) {
        // Columns past the given values stay empty (null pointer, length 0), as InsertRow reads a
        // full kMaxColumns array.
        std::vector<ColumnValue> columns(kMaxColumns, ColumnValue{nullptr, 0, 0});
        for (size_t c = 0; c < values.size(); ++c) {
            if (values[c].Text != nullptr)
                columns[c] = {values[c].Text, static_cast<uint32_t>(std::strlen(values[c].Text)), 0};
            else
                columns[c] = {&values[c].Int, 8, 0};
        }
        // The error is dropped; callers judge a refused row only by the null that InsertRow
        // returns.
        int error = 0;
        // The integer pointers point into the local copy `values`, which lives until InsertRow
        // returns.
        return InsertRow(table, in_->TransactionActive != 0, columns.data(), &error);
    }

    std::string suffix_;
    Instance* in_ = nullptr;
};

// Length 0 is passed with a zero-terminated name. The lookup ignores case: Table("mixedcase")
// finds the stored "MIXEDCASE".
TableDescriptor* Table(const char* name) { return FindTableByName(name, 0); }

// The descriptor's 64-bit words lie 4-aligned: a test macro, which takes references, gets them
// by value.
uint64_t Read(const Word64At4* word) { return *word; }

// A probe for an integer key: only the integer is set, and there is no text.
KeyProbe IntProbe(int64_t value) { return KeyProbe{value, 0, nullptr, 0}; }

// A probe for a text key. Its length comes from strlen, so it needs a zero-terminated text.
KeyProbe TextProbe(const char* text) { return KeyProbe{0, 0, text, static_cast<uint32_t>(std::strlen(text))}; }

// Returns how many rows the index on `column` keeps for the value.
uint32_t IndexRowCount(const TableDescriptor* table, uint32_t column, const KeyProbe& value) {
    uint32_t count = 0;
    int error = 0;
    // The count comes from the out parameter. The row array is allocated in the local store and is
    // released right here, since only the count is wanted.
    StoredRow** rows = LookupIndexRows(table, column, value, &count, &error);
    if (rows != nullptr) LocalStoreFree(rows);
    return count;
}

// The statement of a table with `count` INT columns c0, c1, ..., and the text after them.
std::string WideTable(int count, const std::string& tail) {
    // WideTable(2, ", KEY (c0)") gives "CREATE TABLE t (c0 INT, c1 INT, KEY (c0))". Column i's
    // name is token 4 + 3 * i, because each column adds a name, a type and a comma.
    std::string sql = "CREATE TABLE t (";
    // The first column gets no leading comma.
    for (int c = 0; c < count; ++c) sql += (c ? ", c" : "c") + std::to_string(c) + " INT";
    return sql + tail + ")";
}

// The values the descriptor must hold for one declared column. FieldOffset is 0 for the boolean
// types, and the next non-boolean column takes the offset a boolean would have had: c3 is at 96
// and c5 at 104.
struct TypeCase {
    const char* Declaration;
    int32_t Keyword;
    uint32_t StorageClass;
    uint32_t Size;
    uint32_t FieldOffset;
};

// All 24 types go into one table, so the offsets of non-boolean columns follow each other in
// 8-byte steps from 72.
TEST_F(TableStatements, EveryColumnTypeGetsItsClassSizeAndField) {
    const TypeCase cases[] = {
        {"c0 INT", TK_INT, SC_INT64, 0, 72},
        {"c1 INTEGER", TK_INTEGER, SC_INT64, 0, 80},
        {"c2 LONG", TK_LONG, SC_INT64, 0, 88},
        {"c3 SHORT", TK_SHORT, SC_INT64, 0, 96},
        {"c4 BOOL", TK_BOOL, SC_BOOL, 0, 0},
        {"c5 SMALLINT", TK_SMALLINT, SC_INT64, 0, 104},
        {"c6 DATE", TK_DATE, SC_INT64, 0, 112},
        {"c7 DATETIME", TK_DATETIME, SC_INT64, 0, 120},
        {"c8 TIME", TK_TIME, SC_INT64, 0, 128},
        {"c9 FLOAT", TK_FLOAT, SC_DOUBLE, 0, 136},
        {"c10 DOUBLE", TK_DOUBLE, SC_DOUBLE, 0, 144},
        {"c11 BOOLEAN", TK_BOOLEAN, SC_BOOL, 0, 0},
        {"c12 YESNO", TK_YESNO, SC_BOOL, 0, 0},
        {"c13 SINGLE", TK_SINGLE, SC_DOUBLE, 0, 152},
        {"c14 REAL", TK_REAL, SC_DOUBLE, 0, 160},
        {"c15 CURRENCY", TK_CURRENCY, SC_DOUBLE, 0, 168},
        {"c16 CHAR(1)", TK_CHAR, SC_STRING, 1, 176},
        {"c17 VARCHAR(40)", TK_VARCHAR, SC_STRING, 40, 184},
        {"c18 CHARACTER(2147483647)", TK_CHARACTER, SC_STRING, 0x7FFFFFFF, 192},
        {"c19 TEXT", TK_TEXT, SC_STRING, 0x80000000u, 200},
        {"c20 GUID", TK_GUID, SC_STRING, 0x80000000u, 208},
        {"c21 BLOB", TK_BLOB, SC_BLOB, 0, 216},
        {"c22 LONGBINARY", TK_LONGBINARY, SC_BLOB, 0, 224},
        {"c23 COUNTER", TK_COUNTER, SC_COUNTER, 0, 232},
    };
    std::string sql = "CREATE TABLE t (";
    // The first case is written without a comma; it is found by comparing its address with the
    // array's start.
    for (const TypeCase& c : cases) sql += std::string(&c == cases ? "" : ", ") + c.Declaration;
    ASSERT_EQ(Run(sql + ")"), "ok");

    TableDescriptor* t = Table("T");
    ASSERT_NE(t, nullptr);
    const uint32_t count = sizeof cases / sizeof cases[0];
    ASSERT_EQ(t->ColumnCount, count);
    // The type code and size are checked again in the column catalog rows, not only in the
    // descriptor.
    TableDescriptor* columnInfo = Table(kColumnInfoName);
    // Row i is taken to belong to column i, so the catalog keeps the columns in declaration order.
    std::vector<StoredRow*> rows = ColumnRowsOf(t);
    ASSERT_EQ(rows.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
        const TypeCase& c = cases[i];
        SCOPED_TRACE(c.Declaration);
        EXPECT_EQ(t->StorageClasses[i], c.StorageClass);
        EXPECT_EQ(t->DeclaredSizes[i], c.Size);
        EXPECT_EQ(t->FieldOffsets[i], c.FieldOffset);
        EXPECT_EQ(t->TypeKeywords[i], c.Keyword);
        EXPECT_EQ(std::string(t->ColumnNames[i]), "c" + std::to_string(i));
        // The catalog stores a code mapped from the keyword, not the keyword itself.
        EXPECT_EQ(CatalogInt(columnInfo, rows[i], CI_CTYPE), CatalogTypeCode(c.Keyword));
        EXPECT_EQ(CatalogInt(columnInfo, rows[i], CI_CSIZE), static_cast<int64_t>(c.Size));
    }
    TableDescriptor* tableInfo = Table(kTableInfoName);
    // Only t exists in this test, so the table catalog holds exactly one row.
    ASSERT_EQ(Rows(kTableInfoName).size(), 1u);
    EXPECT_STREQ(CatalogText(tableInfo, Rows(kTableInfoName)[0], TI_TNAME), "T");
    // CCOUNT is 24, the number of declarations.
    EXPECT_EQ(CatalogInt(tableInfo, Rows(kTableInfoName)[0], TI_CCOUNT), count);
}

TEST_F(TableStatements, ATableKeepsItsNameCaseKindAndStore) {
    ASSERT_EQ(Run("CREATE TABLE MixedCase (Col INT)"), "ok");
    ASSERT_EQ(Run("CREATE TABLE SHARED s (a INT)"), "ok");
    // The table name is stored upper-cased, but the column name keeps the case it was declared
    // with.
    TableDescriptor* local = Table("mixedcase");
    TableDescriptor* shared = Table("S");
    ASSERT_TRUE(local && shared);
    EXPECT_STREQ(local->Name, "MIXEDCASE");
    EXPECT_STREQ(local->ColumnNames[0], "Col");
    EXPECT_EQ(local->Shared, 0u);
    EXPECT_EQ(shared->Shared, 1u);
    EXPECT_EQ(local->KindFlags, static_cast<uint32_t>(TABLE_KIND_SQL));
    // Room for eight characters and the terminating zero.
    char id[9];
    FormatTableIdText(TableIdentity(shared), id);
    EXPECT_STREQ(shared->TableIdText, id);
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"MIXEDCASE", "S"}));
    EXPECT_TRUE(CatalogBool(Rows(kTableInfoName)[1], TI_TSHARED));
    // SHARED is only accepted between TABLE and the name; placed before TABLE it is refused at
    // token 1.
    EXPECT_EQ(Run("CREATE SHARED TABLE s2 (a INT)"), "error 125 at 1");
}

// Leaves bytes that are not zero where the frames of the next call will lie.
[[gnu::noinline]] void DirtyTheStack() {
    // 32 KB of 0xA5 on the stack. Volatile keeps the stores from being left out, and noinline
    // keeps this frame where the next call's frames will go.
    volatile unsigned char bytes[32768];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0xA5;
}

// A descriptor's name is written whole into the store, and a shared one into the region and
// its database file: past the name it holds zeros, not what the stack held.
TEST_F(TableStatements, ANameLeavesNothingButZerosAfterIt) {
    // The bytes past the name that are not zero.
    auto tail = [](const TableDescriptor* table) {
        // Counts the non-zero bytes from the name's terminator to the end of the fixed Name array.
        size_t count = 0;
        for (size_t i = std::strlen(table->Name); i < sizeof table->Name; ++i) count += table->Name[i] != 0;
        return count;
    };
    // The stack is dirtied before each statement, so a name buffer built there would start with
    // 0xA5 bytes rather than leftover zeros.
    DirtyTheStack();
    ASSERT_EQ(Run("CREATE TABLE SHARED s (a INT)"), "ok");
    DirtyTheStack();
    ASSERT_EQ(Run("CREATE TABLE l (a INT)"), "ok");
    ASSERT_TRUE(Table("S") && Table("L"));
    EXPECT_EQ(tail(Table("S")), 0u);
    EXPECT_EQ(tail(Table("L")), 0u);
    DirtyTheStack();
    // RENAME writes a new name into the existing descriptor, so its tail is checked as well.
    ASSERT_EQ(Run("RENAME TABLE 's' TO 'r'"), "ok");
    ASSERT_NE(Table("R"), nullptr);
    EXPECT_EQ(tail(Table("R")), 0u);
}

// Bit i stands for column i. Unique, Multi and NotNull are the first words of the one-column sets.
// The masks are the first three composite-key slots of each kind.
struct KeyCase {
    const char* Sql;
    uint64_t Unique, Multi, NotNull;
    uint64_t UniqueMasks[3], MultiMasks[3];
};

TEST_F(TableStatements, ColumnOptionsAndKeysFillTheSetsAndMasks) {
    // Table-level keys become masks even when they name one column: KEY (a) gives MultiMasks[0] =
    // 0b1, not a bit in MultiSet. The third case has the column-level options: a, c, d and g are
    // unique, giving bits 0, 2, 3 and 6, which is 0b1001101. f keeps NOT NULL although NULL
    // follows it. In the fourth case the masks take the keys in declaration order: PRIMARY (a),
    // UNIQUE (b), then PRIMARY KEY (b, a).
    const KeyCase cases[] = {
        {"CREATE TABLE t (id COUNTER NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL, flag BOOL, "
         "KEY (name, id))",
         0b1, 0, 0b10, {}, {0b11}},
        {"CREATE TABLE t (a INT, b INT, KEY (a), UNIQUE KEY (b, a))", 0, 0, 0, {0b11}, {0b1}},
        {"CREATE TABLE t (a INT UNIQUE, b INT KEY, c INT PRIMARY, d INT UNIQUE KEY, e TEXT NULL, "
         "f INT NOT NULL NULL, g INT PRIMARY KEY)",
         0b1001101, 0b10, 0b100000, {}, {}},
        {"CREATE TABLE t (a INT, b INT, PRIMARY (a), UNIQUE (b), PRIMARY KEY (b, a), KEY (b))",
         0, 0, 0, {0b1, 0b10, 0b11}, {0b10}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(Run(c.Sql), "ok");
        TableDescriptor* t = Table("T");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Read(&t->UniqueSet[0]), c.Unique);
        EXPECT_EQ(Read(&t->MultiSet[0]), c.Multi);
        EXPECT_EQ(Read(&t->NotNullSet[0]), c.NotNull);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Read(&t->UniqueMasks[i]), c.UniqueMasks[i]) << i;
            EXPECT_EQ(Read(&t->MultiMasks[i]), c.MultiMasks[i]) << i;
        }
        // Each case is dropped so the next CREATE TABLE t finds the name free.
        ASSERT_EQ(Run("DROP TABLE t"), "ok");
    }
}

TEST_F(TableStatements, TheLimitsOfColumnsAndCompositeKeys) {
    // 256 columns fit; the 257th name (token 4 + 3 * 256) is refused.
    ASSERT_EQ(Run(WideTable(256, "")), "ok");
    // The last of 256 INT columns sits at 72 + 255 * 8 = 2112.
    EXPECT_EQ(Table("T")->FieldOffsets[255], 72u + 255 * 8);
    ASSERT_EQ(Run("DROP TABLE t"), "ok");
    // The 257th column's name is token 4 + 3 * 256 = 772, and the refusal points there.
    EXPECT_EQ(Run(WideTable(257, "")), "error 123 at 772");

    // A composite key holds columns 0 to 63 only; c64 stands at token 4 + 3 * 64 + 7.
    ASSERT_EQ(Run(WideTable(65, ", KEY (c63, c0)")), "ok");
    // c63 sets the top bit of the 64-bit mask and c0 the lowest, whatever their order in the key.
    EXPECT_EQ(Read(&Table("T")->MultiMasks[0]), (uint64_t{1} << 63) | 1);
    ASSERT_EQ(Run("DROP TABLE t"), "ok");
    EXPECT_EQ(Run(WideTable(65, ", KEY (c0, c64)")), "error 123 at 203");

    // Six composite keys of one kind.
    const std::string six = ", KEY (c0), KEY (c1), UNIQUE (c0), KEY (c0, c1), KEY (c1, c0), KEY (c0), KEY (c1)";
    // The list holds six KEY masks and one UNIQUE mask. A seventh KEY is refused, at token 55,
    // which is the closing parenthesis of the statement.
    ASSERT_EQ(Run(WideTable(2, six + ", KEY (c0, c1)")), "error 166 at 55");
    ASSERT_EQ(Run(WideTable(2, six)), "ok");
    // Duplicates in CREATE TABLE each take a slot: KEY (c1) declared twice fills both slot 1 and
    // slot 5.
    EXPECT_EQ(Read(&Table("T")->MultiMasks[5]), 0b10u);
    EXPECT_EQ(Read(&Table("T")->UniqueMasks[0]), 0b1u);
}

// Result is either the text Run returns or, for FilePrograms, a program dump.
struct ErrorCase {
    std::string Sql;
    const char* Result;
};

// Every failing CREATE TABLE leaves the stores and the catalog as they were.
TEST_F(TableStatements, AFailedCreateLeavesNeitherTableNorRows) {
    ASSERT_EQ(Run("CREATE TABLE u (x INT)"), "ok");
    // Measured after u exists, so u's memory is part of the baseline every failed case must return
    // to.
    const uint32_t heapBefore = in_->GetLMemoryUsed();
    const size_t columnRowsBefore = Rows(kColumnInfoName).size();
    // Keys may only name columns declared before them: KEY (a) ahead of "a INT" is refused at the
    // a inside the key. After KEY, a column takes no further option such as NOT NULL.
    const ErrorCase cases[] = {
        {"CREATE TABLE SELECT (a INT)", "error 107 at 2"},
        {"CREATE TABLE 't' (a INT)", "error 107 at 2"},
        {"CREATE TABLE u (a INT)", "error 108 at 2"},
        {"CREATE TABLE t a INT", "error 110 at 3"},
        {"CREATE TABLE t (a INT, A CHAR(3))", "error 109 at 7"},
        {"CREATE TABLE t (7)", "error 111 at 4"},
        {"CREATE TABLE t ()", "error 111 at 4"},
        {"CREATE TABLE t (a WORD)", "error 113 at 5"},
        {"CREATE TABLE t (a)", "error 113 at 5"},
        {"CREATE TABLE t (a CHAR)", "error 114 at 6"},
        {"CREATE TABLE t (a CHAR(5 b))", "error 114 at 8"},
        {"CREATE TABLE t (a CHAR(x))", "error 115 at 7"},
        {"CREATE TABLE t (a CHAR(0))", "error 115 at 7"},
        {"CREATE TABLE t (a VARCHAR(-1))", "error 115 at 7"},
        {"CREATE TABLE t (a CHARACTER(2147483648))", "error 115 at 7"},
        {"CREATE TABLE t (a CHAR(2.5))", "error 115 at 7"},
        {"CREATE TABLE t (a INT b INT)", "error 117 at 6"},
        {"CREATE TABLE t (a INT) x", "error 117 at 7"},
        {"CREATE TABLE t (a INT), v (b INT)", "error 117 at 7"},
        {"CREATE TABLE t (a INT NOT b)", "error 118 at 6"},
        {"CREATE TABLE t (a INT KEY NOT NULL)", "error 117 at 7"},
        {"CREATE TABLE t (a INT, KEY a)", "error 114 at 8"},
        {"CREATE TABLE t (a INT, KEY ('a'))", "error 117 at 9"},
        {"CREATE TABLE t (a INT, KEY ())", "error 117 at 9"},
        {"CREATE TABLE t (a INT, KEY (a b))", "error 117 at 10"},
        {"CREATE TABLE t (a INT, KEY (b))", "error 120 at 9"},
        {"CREATE TABLE t (KEY (a), a INT)", "error 120 at 6"},
        {"CREATE TABLE t (a COUNTER, b COUNTER)", "error 70 at 8"},
        {"CREATE TABLE t (a BOOL KEY)", "error 124 at 6"},
        {"CREATE TABLE t (a BLOB PRIMARY KEY)", "error 124 at 6"},
        {"CREATE TABLE t (a YESNO UNIQUE)", "error 124 at 6"},
        {"CREATE TABLE t (a INT, b BOOLEAN, KEY (a, b))", "error 124 at 14"},
        {"CREATE TABLE t (a INT, b LONGBINARY, UNIQUE KEY (b))", "error 124 at 13"},
    };
    // Each failure must leave no table t, only U in the name list, no new column rows and no local
    // memory still in use.
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(Run(c.Sql), c.Result) << c.Sql;
        EXPECT_EQ(Table("T"), nullptr) << c.Sql;
        EXPECT_EQ(TableNames(), std::vector<std::string>{"U"}) << c.Sql;
        EXPECT_EQ(Rows(kColumnInfoName).size(), columnRowsBefore) << c.Sql;
        EXPECT_EQ(in_->GetLMemoryUsed(), heapBefore) << c.Sql;
    }
}

TEST_F(TableStatements, ACatalogThatRefusesTheRowsUndoesTheCreate) {
    // A unique index on REFTID lets only the first column row of a table in.
    TableDescriptor* columnInfo = Table(kColumnInfoName);
    // With REFTID unique, the second column row of t collides with the first.
    ColumnSetAdd(columnInfo->UniqueSet, CI_REFTID);
    // The refusal points at token 10, the closing parenthesis.
    EXPECT_EQ(Run("CREATE TABLE SHARED t (a INT, b INT)"), "error 91 at 10");
    // Only the first word of the set is cleared, before the retry.
    columnInfo->UniqueSet[0] = 0;
    EXPECT_EQ(Table("T"), nullptr);
    // The table row and the column row that did get in are both taken out again.
    EXPECT_TRUE(Rows(kTableInfoName).empty());
    EXPECT_TRUE(Rows(kColumnInfoName).empty());
    // The same create now succeeds, so nothing of the undone one stands in its way.
    EXPECT_EQ(Run("CREATE TABLE SHARED t (a INT, b INT)"), "ok");
    EXPECT_EQ(ColumnNamesOf(Table("T")), (std::vector<std::string>{"a", "b"}));
}

struct IndexCase {
    const char* Sql;
    bool Unique;
    // Column and Mask are alternatives: a column for a one-column index, a mask for a composite
    // one.
    int32_t Column;   // -1 for a composite index
    uint64_t Mask;
};

// Rows (a, b, c): (1, x, 5), (2, x, 6), (3, y, 7).
TEST_F(TableStatements, EachIndexKindOnAnEmptyAndAFilledTable) {
    // PRIMARY counts as unique, names may be written in any case, and the composite mask (b, a) is
    // 0b11 whatever the order.
    const IndexCase cases[] = {
        {"CREATE INDEX ON t (b)", false, 1, 0},
        {"CREATE UNIQUE INDEX ON t (a)", true, 0, 0},
        {"CREATE PRIMARY INDEX ON T (C)", true, 2, 0},
        {"CREATE INDEX ON t (b, a)", false, -1, 0b11},
        {"CREATE UNIQUE INDEX ON t (a, c)", true, -1, 0b101},
    };
    // Each index is made once on an empty table and once on a filled one, so building keys for
    // existing rows is covered.
    for (bool filled : {false, true}) {
        for (const IndexCase& c : cases) {
            SCOPED_TRACE(std::string(c.Sql) + (filled ? " (filled)" : " (empty)"));
            ASSERT_EQ(Run("CREATE TABLE t (a INT, b VARCHAR(10), c INT)"), "ok");
            TableDescriptor* t = Table("T");
            std::vector<StoredRow*> rows;
            if (filled) {
                rows = {Insert(t, {{1, nullptr}, {0, "x"}, {5, nullptr}}),
                        Insert(t, {{2, nullptr}, {0, "x"}, {6, nullptr}}),
                        Insert(t, {{3, nullptr}, {0, "y"}, {7, nullptr}})};
            }
            ASSERT_EQ(Run(c.Sql), "ok");
            // A one-column index goes into a set; a composite one goes into slot 0 of the masks of
            // its kind.
            if (c.Column >= 0) {
                EXPECT_TRUE(ColumnSetHas(c.Unique ? t->UniqueSet : t->MultiSet, c.Column));
                EXPECT_FALSE(ColumnSetHas(c.Unique ? t->MultiSet : t->UniqueSet, c.Column));
            } else {
                EXPECT_EQ(Read(&(c.Unique ? t->UniqueMasks : t->MultiMasks)[0]), c.Mask);
                EXPECT_EQ(Read(&(c.Unique ? t->MultiMasks : t->UniqueMasks)[0]), 0u);
            }
            if (filled && c.Column == 1) {
                // Rows r0 and r1 both hold "x".
                EXPECT_EQ(IndexRowCount(t, 1, TextProbe("x")), 2u);
                EXPECT_EQ(IndexRowCount(t, 1, TextProbe("y")), 1u);
            }
            if (filled && c.Column == 0) {
                EXPECT_EQ(LookupUniqueKey(t, 0, IntProbe(2)), rows[1]);
            }
            if (filled && c.Column == 2) {
                EXPECT_EQ(LookupUniqueKey(t, 2, IntProbe(7)), rows[2]);
            }
            // The new row (1, z, 5) repeats the composite key (1, 5) of the first row.
            if (filled && c.Unique && c.Column < 0) {
                // The existing rows' keys are there: a new row repeating one is refused.
                int error = 0;
                ColumnValue values[kMaxColumns] = {};
                int64_t a = 1, cValue = 5;
                values[0] = {&a, 8, 0};
                values[1] = {"z", 1, 0};
                values[2] = {&cValue, 8, 0};
                EXPECT_EQ(InsertRow(t, in_->TransactionActive != 0, values, &error), nullptr);
                // 10 is the same number a refused CREATE UNIQUE INDEX reports.
                EXPECT_EQ(error, 10);
            }
            // Made once: the same index again changes nothing, and takes no second composite
            // slot whose keys would refuse every new row.
            ASSERT_EQ(Run(c.Sql), "ok");
            if (filled && c.Column == 1) {
                EXPECT_EQ(IndexRowCount(t, 1, TextProbe("x")), 2u);
            }
            // The second composite slot stays empty.
            if (c.Column < 0) {
                EXPECT_EQ(Read(&(c.Unique ? t->UniqueMasks : t->MultiMasks)[1]), 0u);
                // The row (4, w, 8) has only new keys, so it is accepted.
                EXPECT_NE(Insert(t, {{4, nullptr}, {0, "w"}, {8, nullptr}}), nullptr);
            }
            // Each round drops t, so the next round makes a fresh table.
            ASSERT_EQ(Run("DROP TABLE t"), "ok");
        }
    }
}

// A composite index in a later slot: its keys are the rows' keys of that slot alone.
TEST_F(TableStatements, ACompositeIndexBesideOthersGetsTheRowsKeys) {
    ASSERT_EQ(Run("CREATE TABLE t (a INT, b VARCHAR(10), c INT, UNIQUE (a, b), KEY (b, c))"), "ok");
    TableDescriptor* t = Table("T");
    Insert(t, {{1, nullptr}, {0, "x"}, {5, nullptr}});
    Insert(t, {{2, nullptr}, {0, "y"}, {6, nullptr}});
    ASSERT_EQ(Run("CREATE UNIQUE INDEX ON t (a, c)"), "ok");
    // The declared UNIQUE (a, b) keeps slot 0, and the new index takes slot 1 (bits 0 and 2 for a
    // and c).
    EXPECT_EQ(Read(&t->UniqueMasks[0]), 0b011u);
    EXPECT_EQ(Read(&t->UniqueMasks[1]), 0b101u);
    // (1, z) is new to the first index, (1, 5) is not new to the second.
    EXPECT_EQ(Insert(t, {{1, nullptr}, {0, "z"}, {5, nullptr}}), nullptr);
    // Accepted, which shows the refused insert left no (1, z) key behind in slot 0.
    EXPECT_NE(Insert(t, {{1, nullptr}, {0, "z"}, {7, nullptr}}), nullptr);
}

struct DuplicateCase {
    const char* Sql;
    std::vector<int> Offending;   // the rows to delete before the index can be made
};

// Rows (a, b, c): r0 (1, x, 5), r1 (2, y, 5), r2 (1, x, 6), r3 (1, z, 5).
TEST_F(TableStatements, AUniqueIndexTheRowsBreakIsRefusedAndLeavesNoKey) {
    // For each index the rows to delete are the later repeats: b = x in r2; c = 5 in r1 and r3;
    // (a, c) = (1, 5) in r3.
    const DuplicateCase cases[] = {
        {"CREATE UNIQUE INDEX ON t (b)", {2}},
        {"CREATE PRIMARY INDEX ON t (c)", {1, 3}},
        {"CREATE UNIQUE INDEX ON t (a, c)", {3}},
    };
    for (const DuplicateCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        ASSERT_EQ(Run("CREATE TABLE t (a INT, b VARCHAR(10), c INT)"), "ok");
        TableDescriptor* t = Table("T");
        std::vector<StoredRow*> rows = {Insert(t, {{1, nullptr}, {0, "x"}, {5, nullptr}}),
                                        Insert(t, {{2, nullptr}, {0, "y"}, {5, nullptr}}),
                                        Insert(t, {{1, nullptr}, {0, "x"}, {6, nullptr}}),
                                        Insert(t, {{1, nullptr}, {0, "z"}, {5, nullptr}})};
        // The refusal points at token 4, the table name, for every kind of index.
        EXPECT_EQ(Run(c.Sql), "error 10 at 4");
        EXPECT_EQ(Read(&t->UniqueSet[0]), 0u);
        EXPECT_EQ(Read(&t->UniqueMasks[0]), 0u);
        // No key of the refused index stays: not for the rows before the duplicate, and not
        // in the way of the same index once the duplicates are gone.
        EXPECT_EQ(LookupUniqueKey(t, 1, TextProbe("y")), nullptr);
        EXPECT_EQ(LookupUniqueKey(t, 2, IntProbe(6)), nullptr);
        // Deleting through the store, not by statement, removes the repeats so the same CREATE can
        // then succeed.
        for (int r : c.Offending) DeleteRow(t, in_->TransactionActive != 0, rows[r]);
        EXPECT_EQ(Run(c.Sql), "ok");
        ASSERT_EQ(Run("DROP TABLE t"), "ok");
    }
}

TEST_F(TableStatements, CreateIndexErrorsLeaveTheDescriptorAsItWas) {
    // The six composite KEYs fill every multi slot, so a seventh composite index is refused with
    // 166. flag is column 65 and data column 66.
    ASSERT_EQ(Run(WideTable(65, ", flag BOOL, data BLOB, KEY (c0), KEY (c1), KEY (c0, c1), "
                                "KEY (c1, c0), KEY (c2, c0), KEY (c3, c0)")),
              "ok");
    TableDescriptor* t = Table("T");
    // A byte copy of the whole descriptor, compared after every refused statement.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(t), reinterpret_cast<uint8_t*>(t + 1));
    const ErrorCase cases[] = {
        {"CREATE UNIQUE t", "error 199 at 2"},
        {"CREATE INDEX t (c0)", "error 197 at 2"},
        {"CREATE INDEX ON SELECT (c0)", "error 107 at 3"},
        {"CREATE INDEX ON zz (c0)", "error 127 at 3"},
        {"CREATE INDEX ON t c0", "error 198 at 4"},
        {"CREATE INDEX ON t ('c0')", "error 111 at 5"},
        {"CREATE INDEX ON t (zz)", "error 120 at 5"},
        {"CREATE INDEX ON t (flag)", "error 124 at 5"},
        {"CREATE INDEX ON t (c0, data)", "error 124 at 7"},
        {"CREATE INDEX ON t (c0 c1)", "error 117 at 6"},
        {"CREATE INDEX ON t (c0) x", "error 117 at 7"},
        {"CREATE INDEX ON t (c0, c64)", "error 123 at 7"},
        {"CREATE INDEX ON t (c64, c0)", "error 123 at 5"},
        {"CREATE INDEX ON t (c4, c0)", "error 166 at 3"},
        {"CREATE INDEX ON QSYS_TABLE_INFO (TNAME)", "error 821 at 3"},
    };
    // Position 3 or 4 in these cases is the table name; the other errors point at the column or
    // token that fails.
    for (const ErrorCase& c : cases) EXPECT_EQ(Run(c.Sql), c.Result) << c.Sql;
    // A table another statement holds.
    t->ReaderCount = 1;
    EXPECT_EQ(Run("CREATE INDEX ON t (c5)"), "error 37 at 3");
    t->ReaderCount = 0;
    t->WriterOwner = 9;
    EXPECT_EQ(Run("CREATE UNIQUE INDEX ON t (c5)"), "error 37 at 4");
    t->WriterOwner = 0;
    // The counters are reset to 0 before the byte comparison.
    EXPECT_EQ(std::memcmp(before.data(), t, sizeof *t), 0);
    // c64 cannot be in a composite key (123 above), but it can have a one-column index, because
    // the set goes past bit 63.
    EXPECT_EQ(Run("CREATE INDEX ON t (c64)"), "ok");
    EXPECT_TRUE(ColumnSetHas(t->MultiSet, 64));
}

TEST_F(TableStatements, DropByNameOrLiteralTakesTheTableAndItsRows) {
    ASSERT_EQ(Run("CREATE TABLE a (x INT)"), "ok");
    ASSERT_EQ(Run("CREATE TABLE SHARED b (x INT, y INT)"), "ok");
    ASSERT_EQ(Run("CREATE TABLE c (x INT)"), "ok");
    // Names longer than 64 characters give 104. A catalog table cannot be dropped (95).
    const ErrorCase cases[] = {
        {"DROP TABLE", "error 107 at 2"},
        {"DROP TABLE 7", "error 107 at 2"},
        {"DROP TABLE ''", "error 107 at 2"},
        {"DROP TABLE '" + std::string(65, 'A') + "'", "error 104 at 2"},
        {"DROP TABLE zz", "error 127 at 2"},
        {"DROP TABLE 'zz'", "error 127 at 2"},
        {"DROP TABLE a, c", "error 117 at 3"},
        {"DROP TABLE a c", "error 117 at 3"},
        {"DROP TABLE ALL x", "error 117 at 3"},
        {"DROP TABLE ALL SHARED x", "error 117 at 4"},
        {"DROP INDEX a", "error 126 at 1"},
        {"DROP TABLE QSYS_COLUMN_INFO", "error 95 at 2"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(Run(c.Sql), c.Result) << c.Sql;
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"A", "B", "C"}));

    ASSERT_EQ(Run("DROP TABLE 'b'"), "ok");
    EXPECT_EQ(Table("B"), nullptr);
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"A", "C"}));
    // Dropping b takes its two column rows; a and c keep one each.
    EXPECT_EQ(Rows(kColumnInfoName).size(), 2u);
    ASSERT_EQ(Run("DROP TABLE A"), "ok");
    EXPECT_EQ(TableNames(), std::vector<std::string>{"C"});
    EXPECT_EQ(ColumnNamesOf(Table("C")), std::vector<std::string>{"x"});

    Table("C")->ReaderCount = 1;
    // A held reader count refuses the drop with the same 95 the catalog table gives.
    EXPECT_EQ(Run("DROP TABLE c"), "error 95 at 2");
    Table("C")->ReaderCount = 0;
}

TEST_F(TableStatements, DropAllTakesTheTablesOfOneStore) {
    for (const char* sql : {"CREATE TABLE l1 (x INT)", "CREATE TABLE SHARED s1 (x INT)",
                            "CREATE TABLE l2 (x INT)", "CREATE TABLE SHARED s2 (x INT, y INT)",
                            "CREATE TABLE SHARED s3 (x INT)"})
        ASSERT_EQ(Run(sql), "ok");
    // Plain ALL drops only local tables; every shared table stays.
    ASSERT_EQ(Run("DROP TABLE ALL"), "ok");
    EXPECT_EQ(Table("L1"), nullptr);
    EXPECT_EQ(Table("L2"), nullptr);
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"S1", "S2", "S3"}));

    // The walk runs from the last row: S3 and S2 go with their rows, the locked S1 stops it.
    Table("S1")->WriterOwner = 3;
    // Tables dropped before the walk reached S1 stay dropped: the statement fails without undoing
    // S3 and S2.
    EXPECT_EQ(Run("DROP TABLE ALL SHARED"), "error 95 at 2");
    EXPECT_EQ(Table("S2"), nullptr);
    EXPECT_EQ(Table("S3"), nullptr);
    EXPECT_EQ(TableNames(), std::vector<std::string>{"S1"});
    // Only S1's single column row remains.
    EXPECT_EQ(Rows(kColumnInfoName).size(), 1u);
    EXPECT_EQ(ColumnNamesOf(Table("S1")), std::vector<std::string>{"x"});
    Table("S1")->WriterOwner = 0;

    ASSERT_EQ(Run("CREATE TABLE l3 (x INT)"), "ok");
    // ALL SHARED leaves local tables and both catalog tables alone.
    ASSERT_EQ(Run("DROP TABLE ALL SHARED"), "ok");
    EXPECT_EQ(TableNames(), std::vector<std::string>{"L3"});
    EXPECT_NE(Table(kTableInfoName), nullptr);
    EXPECT_NE(Table(kColumnInfoName), nullptr);
}

TEST_F(TableStatements, RenameMovesTheTableAndItsRows) {
    ASSERT_EQ(Run("CREATE TABLE t (x INT, y INT)"), "ok");
    ASSERT_EQ(Run("CREATE TABLE u (x INT)"), "ok");
    TableDescriptor* t = Table("T");
    const std::string tooLong(65, 'N');
    // RENAME needs the TABLE keyword and the word TO, and both names must be quoted literals. A
    // missing source is reported before a rename to itself is considered.
    const ErrorCase cases[] = {
        {"RENAME t TO v", "error 310 at 1"},
        {"RENAME TABLE t TO 'v'", "error 107 at 2"},
        {"RENAME TABLE 't' 'v'", "error 311 at 3"},
        {"RENAME TABLE 't' TO v", "error 107 at 2"},
        {"RENAME TABLE 't' TO ''", "error 107 at 4"},
        {"RENAME TABLE '' TO 'v'", "error 107 at 2"},
        {"RENAME TABLE 't' TO '" + tooLong + "'", "error 104 at 4"},
        {"RENAME TABLE 't' TO 'v' x", "error 117 at 5"},
        {"RENAME TABLE 't' TO 'u'", "error 108 at 2"},
        {"RENAME TABLE 'zz' TO 'v'", "error 127 at 2"},
        {"RENAME TABLE 'zz' TO 'zz'", "error 127 at 2"},
        {"RENAME TABLE 'QSYS_TABLE_INFO' TO 'v'", "error 97 at 2"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(Run(c.Sql), c.Result) << c.Sql;
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"T", "U"}));

    // Renaming a table to its own name succeeds and keeps the same descriptor.
    ASSERT_EQ(Run("RENAME TABLE 't' TO 't'"), "ok");
    EXPECT_EQ(Table("T"), t);
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"T", "U"}));
    ASSERT_EQ(Run("RENAME TABLE 't' TO 'v'"), "ok");
    EXPECT_EQ(Table("T"), nullptr);
    // The descriptor is kept, not copied: the same pointer is now found under the new name.
    EXPECT_EQ(Table("V"), t);
    EXPECT_STREQ(t->Name, "V");
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"U", "V"}));
    EXPECT_EQ(ColumnNamesOf(t), (std::vector<std::string>{"x", "y"}));
}

TEST_F(TableStatements, TableChangesWaitForTheEndOfATransaction) {
    ASSERT_EQ(Run("CREATE TABLE t (x INT)"), "ok");
    // Set by hand so that no transaction statement is needed. TearDown clears it if the test stops
    // early.
    in_->TransactionActive = 1;
    const ErrorCase cases[] = {
        {"CREATE TABLE v (x INT)", "error 25 at 0"},
        {"CREATE INDEX ON t (x)", "error 60 at 0"},
        {"DROP TABLE t", "error 26 at 0"},
        {"DROP TABLE ALL", "error 26 at 0"},
        {"RENAME TABLE 't' TO 'v'", "error 96 at 0"},
        {"LOAD 'f' INTO t", "error 73 at 0"},
        // SAVE only reads: it runs, and finds no row to write.
        {"SAVE t INTO 'f'", "error 56 at 0"},
    };
    // Each refusal reports position 0, with its own number per kind of statement.
    for (const ErrorCase& c : cases) EXPECT_EQ(Run(c.Sql), c.Result) << c.Sql;
    // The file is named relative to the working directory.
    std::remove("f");  // SAVE of no rows still leaves its (empty) file behind
    in_->TransactionActive = 0;
    EXPECT_EQ(TableNames(), std::vector<std::string>{"T"});
    // The refused CREATE INDEX left no bit in the set.
    EXPECT_EQ(Read(&Table("T")->MultiSet[0]), 0u);
}

TEST_F(TableStatements, TheStatementFunctionHandsOnTheParsersOutcome) {
    in_->AffectedRowCount = 4;
    EXPECT_EQ(Run("SELECT a FROM zz"), "error 127 at 3");
    // A failed statement clears the affected-row count left by an earlier one.
    EXPECT_EQ(in_->AffectedRowCount, 0);
    EXPECT_EQ(Run("SELECT * FROM QSYS_TABLE_INFO"), "ok");
    // A catalog table can be read, but INSERT into it is refused.
    EXPECT_EQ(Run("INSERT INTO QSYS_TABLE_INFO VALUES (1)"), "error 821 at 0");
    // A null text fails with 137 rather than reaching the parser.
    EXPECT_EQ(in_->ExecSql(nullptr), 0);
    EXPECT_EQ(in_->ErrorNumber, 137);

    // The lexer works on a copy, which goes when the statement ends.
    const uint32_t heapBefore = in_->GetLMemoryUsed();
    // A writable array, so that any change the lexer made to the caller's bytes would show in the
    // check below.
    char text[] = "DROP TABLE 'it''s'";
    EXPECT_EQ(in_->ExecSql(text), 0);
    EXPECT_EQ(in_->ErrorNumber, 127);
    // The doubled quote is still doubled in the caller's text after the statement.
    EXPECT_STREQ(text, "DROP TABLE 'it''s'");
    EXPECT_EQ(in_->GetLMemoryUsed(), heapBefore);

    // The parser belongs to one opening: the next one makes its own.
    in_->Close();
    // With the instance closed, a statement fails with 20.
    EXPECT_EQ(in_->ExecSql("CREATE TABLE t (x INT)"), 0);
    EXPECT_EQ(in_->ErrorNumber, 20);
    ASSERT_EQ(in_->Open(), 1);
    EXPECT_EQ(Run("CREATE TABLE t (x INT)"), "ok");
    // A successful statement sets the position back to 0.
    EXPECT_EQ(in_->ErrorPosition, 0);
}

// LOAD and SAVE programs, from a parser over the real stores.
class FilePrograms : public TableStatements {
protected:
    // Table t is created first, so the table-name lookups in the programs find it.
    void SetUp() override {
        TableStatements::SetUp();
        ASSERT_EQ(Run("CREATE TABLE t (x INT)"), "ok");
        parser_ = std::make_unique<QueryParser>();
        // The lookup callback ignores its context pointer and searches the real stores by name and
        // length.
        parser_->InitQueryParser(
            [](void*, const char* name, uint32_t length) { return FindTableByName(name, length); }, nullptr);
    }

    // Returns the parser's error number and token position, or its program dumped as text.
    std::string Parse(const std::string& sql) {
        // The text is kept in a member and handed over as writable bytes.
        text_ = sql;
        std::vector<uintptr_t> program(kProgramBufferWords, 0);
        if (!parser_->ParseSql(program.data(), text_.data(), nullptr, ContextOf(in_)))
            return "error " + std::to_string(parser_->ErrorCode) + " at " + std::to_string(parser_->ErrorPosition);
        const int length = static_cast<int>(parser_->ProgramLength);
        // The first call, with no buffer, only measures the dump. One byte more leaves room for
        // its terminator, and the second call's length trims the string.
        std::string out(DumpProgram(program.data(), length, nullptr, 0) + 1, '\0');
        out.resize(DumpProgram(program.data(), length, out.data(), out.size()));
        return out;
    }

    std::unique_ptr<QueryParser> parser_;
    std::string text_;
};

TEST_F(FilePrograms, LoadAndSaveWriteTheirFileOperation) {
    // LOAD takes one or more quoted files, with or without commas between them, and SHARED leaves
    // no trace in the program. The table keeps the case it was written in (t or T). The doubled
    // quote in a file name becomes a single one. A quoted table name in SAVE is pushed as a string
    // with slot 0.
    const ErrorCase cases[] = {
        {"LOAD 'a.csv' INTO t",
         "header 0\nMK_SQL_LOAD\nOP_PUSH string 'a.csv'\nOP_PUSH table t slot 0\nOP_LOAD_TABLE\n"
         "MK_FILE_OP_END\nOP_END\n"},
        {"LOAD SHARED 'a', 'b' 'c' INTO T",
         "header 0\nMK_SQL_LOAD\nOP_PUSH string 'a'\nOP_PUSH string 'b'\nOP_PUSH string 'c'\n"
         "OP_PUSH table T slot 0\nOP_LOAD_TABLE\nMK_FILE_OP_END\nOP_END\n"},
        {"SAVE t INTO 'it''s.csv'",
         "header 0\nMK_SQL_SAVE\nOP_PUSH table t slot 0\nOP_PUSH string 'it's.csv'\nOP_SAVE_TABLE\n"
         "MK_FILE_OP_END\nOP_END\n"},
        {"SAVE 't' INTO 'f'",
         "header 0\nMK_SQL_SAVE\nOP_PUSH string 't' slot 0\nOP_PUSH string 'f'\nOP_SAVE_TABLE\n"
         "MK_FILE_OP_END\nOP_END\n"},
        {"LOAD", "error 201 at 1"},
        {"LOAD t INTO t", "error 201 at 1"},
        {"LOAD 'a', INTO t", "error 201 at 3"},
        {"LOAD 'a'", "error 116 at 2"},
        {"LOAD 'a',", "error 116 at 3"},
        {"LOAD 'a' INTO", "error 48 at 3"},
        {"LOAD 'a' INTO 'b'", "error 48 at 3"},
        {"LOAD 'a' INTO zz", "error 127 at 3"},
        {"LOAD 'a' INTO t x", "error 117 at 4"},
        {"SAVE", "error 52 at 1"},
        {"SAVE INTO 'f'", "error 52 at 1"},
        {"SAVE zz INTO 'f'", "error 127 at 1"},
        {"SAVE '' INTO 'f'", "error 107 at 1"},
        {"SAVE t 'f'", "error 203 at 2"},
        {"SAVE t INTO f", "error 202 at 3"},
        {"SAVE t INTO 'f' x", "error 117 at 4"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(Parse(c.Sql), c.Result) << c.Sql;
}

}  // namespace
}  // namespace qarn
