// The table statements. CREATE TABLE, CREATE INDEX, DROP TABLE and RENAME TABLE take effect
// while they are parsed, through the table functions, and write no program, so the statement
// ends with its parse; a failure leaves the stores as they were. LOAD and SAVE write the short
// program of their file operation for the interpreter.
#include <cstring>

#include "parser/opcodes.h"
#include "parser/program_writer.h"
#include "parser/query_parser.h"
#include "parser/sql/sql_statements.h"
#include "parser/table_statement_shared.h"
#include "storage/table_access.h"
#include "storage/table_names.h"
#include "util/error_messages.h"
#include "util/strings.h"

namespace qarn {

namespace {

// A column type of CREATE TABLE. A text type of size 0 takes its size from the statement.
struct ColumnType {
    int32_t Keyword;
    uint32_t StorageClass;
    uint32_t Size;
};

constexpr ColumnType kColumnTypes[] = {
    {TK_INT, SC_INT64, 0},
    {TK_INTEGER, SC_INT64, 0},
    {TK_LONG, SC_INT64, 0},
    {TK_SHORT, SC_INT64, 0},
    {TK_SMALLINT, SC_INT64, 0},
    {TK_DATE, SC_INT64, 0},
    {TK_DATETIME, SC_INT64, 0},
    {TK_TIME, SC_INT64, 0},
    {TK_FLOAT, SC_DOUBLE, 0},
    {TK_DOUBLE, SC_DOUBLE, 0},
    {TK_SINGLE, SC_DOUBLE, 0},
    {TK_REAL, SC_DOUBLE, 0},
    {TK_CURRENCY, SC_DOUBLE, 0},
    {TK_CHAR, SC_STRING, 0},
    {TK_VARCHAR, SC_STRING, 0},
    {TK_CHARACTER, SC_STRING, 0},
    {TK_TEXT, SC_STRING, kUnsizedText},
    {TK_GUID, SC_STRING, kUnsizedText},
    {TK_BLOB, SC_BLOB, 0},
    {TK_LONGBINARY, SC_BLOB, 0},
    {TK_BOOL, SC_BOOL, 0},
    {TK_BOOLEAN, SC_BOOL, 0},
    {TK_YESNO, SC_BOOL, 0},
    {TK_COUNTER, SC_COUNTER, 0},
};

// The largest CHAR size: the bit above it marks a text of no declared size.
constexpr int64_t kMaxCharSize = 0x7FFFFFFF;

const ColumnType* ColumnTypeOf(int32_t keyword) {
    for (const ColumnType& type : kColumnTypes)
        if (type.Keyword == keyword) return &type;
    return nullptr;
}

bool TakesSize(const ColumnType& type) { return type.StorageClass == SC_STRING && type.Size == 0; }

// Binaries and booleans give no key text (a boolean has no field at all), so no index is made
// over them.
bool RefusesIndex(uint32_t storageClass) { return storageClass == SC_BLOB || storageClass == SC_BOOL; }

}  // namespace

static TableDescriptor* LookupTable(const QueryParser& p, const TokenRecord& name);
static int32_t CheckNameLiteral(QueryParser& p, int32_t index);
static int32_t ParseTableElements(QueryParser& p, TableDescriptor* table, int32_t& index);
static int32_t ParseColumnDefinition(QueryParser& p, TableDescriptor* table, uint32_t& columns, bool& counter,
                                     int32_t& index);
static int32_t ParseCompositeKey(QueryParser& p, TableDescriptor* table, uint32_t columns, int32_t& index);
static int32_t ParseKeyColumns(QueryParser& p, const TableDescriptor* table, uint32_t columns, uint32_t notNameError,
                               bool maskFromFirst, int32_t& index, uint32_t& first, uint32_t& entries,
                               uint64_t& mask);

// The stores change for an instance and outside its transaction (else transactionError). A
// parser that belongs to no instance, a test's or a fuzzer's, changes no store.
int32_t MayChangeTables(QueryParser& p, uint32_t transactionError) {
    if (p.Context.Owner == nullptr) return p.Fail(ERR_NOT_AVAILABLE, 0);
    if (p.Context.Settings.InTransaction) return p.Fail(transactionError, 0);
    return 1;
}

TableDescriptor* LookupTable(const QueryParser& p, const TokenRecord& name) {
    return p.FindTable != nullptr ? p.FindTable(p.FindTableContext, name.Text, name.Length) : nullptr;
}

// A table name given as a string literal is held to the limits of a written name before any
// store sees it: none empty (107), none longer than a name can be (104).
int32_t CheckNameLiteral(QueryParser& p, int32_t index) {
    const TokenRecord& name = p.TokenArray[index];
    if (name.Type != TK_STRING_LITERAL) return 1;
    if (name.Length == 0) return p.Fail(ERR_RESERVED_WORD_AS_NAME, index);
    if (name.Length > static_cast<uint32_t>(kMaxWordLength)) return p.Fail(ERR_WORD_TOO_LONG, index);
    return 1;
}

// Nothing may follow a complete table statement: text the statement cannot take is reported,
// never passed over after part of it took effect.
int32_t AtStatementEnd(QueryParser& p, int32_t index) {
    return p.TokenArray[index].Type == TK_END ? 1 : p.Fail(ERR_UNEXPECTED_TOKEN, index);
}

int32_t ParseCreateTable(QueryParser& p) {
    if (!MayChangeTables(p, ERR_TABLE_IN_TRANSACTION)) return 0;
    // The table, its columns and its catalog rows are one change.
    ChangeScope step;
    const bool shared = p.TokenArray[2].Type == TK_SHARED;
    const int32_t name = shared ? 3 : 2;
    if (p.TokenArray[name].Type != TK_IDENTIFIER) return p.Fail(ERR_RESERVED_WORD_AS_NAME, name);
    int error = 0;
    TableDescriptor* table =
        CreateTableByName(shared ? 1 : 0, p.TokenArray[name].Text, p.TokenArray[name].Length, &error);
    if (table == nullptr) return p.Fail(static_cast<uint32_t>(error), name);
    table->KindFlags = TABLE_KIND_SQL;

    int32_t index = name + 1;
    if (ParseTableElements(p, table, index)) {
        if (p.Context.Services->AddCatalogRows(p.Context.Owner, table) != 0) {
            p.ErrorCode = 0;
            return 1;
        }
        p.Fail(ERR_CATALOG_DATA, index);
    }
    // The table goes again, with whatever catalog rows it got.
    int ignored = 0;
    p.Context.Services->DropTable(p.Context.Owner, table->Name, 0, &ignored);
    return 0;
}

// From the "(" after the name to the ")" that ends the element list, which index is left on.
int32_t ParseTableElements(QueryParser& p, TableDescriptor* table, int32_t& index) {
    if (p.TokenArray[index].Type != '(') return p.Fail(ERR_MISSING_COLUMN_LIST, index);
    uint32_t columns = 0;
    bool counter = false;
    for (;;) {
        ++index;
        const int32_t start = p.TokenArray[index].Type;
        if (start == TK_IDENTIFIER) {
            if (!ParseColumnDefinition(p, table, columns, counter, index)) return 0;
        } else if (start == TK_PRIMARY || start == TK_UNIQUE || start == TK_KEY) {
            if (!ParseCompositeKey(p, table, columns, index)) return 0;
        } else {
            return p.Fail(ERR_BAD_COLUMN_NAME, index);
        }
        const int32_t next = p.TokenArray[index].Type;
        if (next == ')') break;
        if (next == TK_END) return p.Fail(ERR_UNEXPECTED_END, index);
        if (next != ',') return p.Fail(ERR_UNEXPECTED_TOKEN, index);
    }
    if (!AtStatementEnd(p, index + 1)) return 0;
    table->ColumnCount = columns;
    AssignFieldOffsets(table);
    return 1;
}

// name type [NOT NULL] [NULL] [PRIMARY | UNIQUE] [KEY]; index is left after it.
int32_t ParseColumnDefinition(QueryParser& p, TableDescriptor* table, uint32_t& columns, bool& counter,
                                           int32_t& index) {
    const TokenRecord& name = p.TokenArray[index];
    if (columns == kMaxColumns) return p.Fail(ERR_TOO_MANY_COLUMNS, index);
    if (FindColumnNamed(table, columns, name) >= 0) return p.Fail(ERR_DUPLICATE_COLUMN_NAMES, index);
    const ColumnType* type = ColumnTypeOf(p.TokenArray[++index].Type);
    if (type == nullptr) return p.Fail(ERR_UNKNOWN_COLUMN_TYPE, index);
    if (type->StorageClass == SC_COUNTER) {
        if (counter) return p.Fail(ERR_ONE_COUNTER_COLUMN_ONLY, index);
        counter = true;
    }
    uint32_t size = type->Size;
    if (TakesSize(*type)) {
        if (p.TokenArray[++index].Type != '(') return p.Fail(ERR_MISSING_PARENTHESIS, index);
        const TokenRecord& number = p.TokenArray[++index];
        if (number.Type != TK_INTEGER_LITERAL || number.IntValue < 1 || number.IntValue > kMaxCharSize)
            return p.Fail(ERR_CHAR_SIZE_NOT_NUMBER, index);
        size = static_cast<uint32_t>(number.IntValue);
        if (p.TokenArray[++index].Type != ')') return p.Fail(ERR_MISSING_PARENTHESIS, index);
    }
    ++index;

    const uint32_t c = columns;
    table->StorageClasses[c] = type->StorageClass;
    table->DeclaredSizes[c] = size;
    table->TypeKeywords[c] = type->Keyword;
    std::memcpy(table->ColumnNames[c], name.Text, name.Length);
    table->ColumnNames[c][name.Length] = 0;

    if (p.TokenArray[index].Type == TK_NOT) {
        if (p.TokenArray[index + 1].Type != TK_NULL) return p.Fail(ERR_UNEXPECTED_NOT_IN_CREATE, index);
        // A counter always has a value.
        if (type->StorageClass != SC_COUNTER) ColumnSetAdd(table->NotNullSet, c);
        index += 2;
    }
    if (p.TokenArray[index].Type == TK_NULL) ++index;
    const int32_t keyAt = index;
    const bool unique = p.TokenArray[index].Type == TK_PRIMARY || p.TokenArray[index].Type == TK_UNIQUE;
    if (unique) ++index;
    const bool key = p.TokenArray[index].Type == TK_KEY;
    if (key) ++index;
    if (unique || key) {
        if (RefusesIndex(type->StorageClass)) return p.Fail(ERR_INDEX_ON_BOOL_OR_BINARY, keyAt);
        ColumnSetAdd(unique ? table->UniqueSet : table->MultiSet, c);
    }
    columns = c + 1;
    return 1;
}

// PRIMARY [KEY] | UNIQUE [KEY] | KEY, then ( column {, column} ) over columns defined before
// it; index is left after the ")".
int32_t ParseCompositeKey(QueryParser& p, TableDescriptor* table, uint32_t columns, int32_t& index) {
    const bool unique = p.TokenArray[index].Type != TK_KEY;
    if (unique && p.TokenArray[index + 1].Type == TK_KEY) ++index;
    if (p.TokenArray[++index].Type != '(') return p.Fail(ERR_MISSING_PARENTHESIS, index);
    uint32_t first = 0, entries = 0;
    uint64_t mask = 0;
    if (!ParseKeyColumns(p, table, columns, ERR_UNEXPECTED_TOKEN, true, index, first, entries, mask)) return 0;
    int error = 0;
    if (!AddCompositeIndex(table, unique, mask, &error)) return p.Fail(static_cast<uint32_t>(error), index);
    return 1;
}

// The column list of a key or index, from its "(" (at index) to the token after its ")". A
// name that is no identifier gives notNameError, one that names none of the first `columns`
// columns 120, a binary or boolean column 124. The first column comes back by itself; the
// mask holds every column once there are two, or from the first with maskFromFirst (a column
// at 64 or beyond cannot be in one: 123).
int32_t ParseKeyColumns(QueryParser& p, const TableDescriptor* table, uint32_t columns,
                                     uint32_t notNameError, bool maskFromFirst, int32_t& index,
                                     uint32_t& first, uint32_t& entries, uint64_t& mask) {
    int32_t firstAt = index;
    for (;;) {
        const TokenRecord& name = p.TokenArray[++index];
        if (name.Type != TK_IDENTIFIER) return p.Fail(notNameError, index);
        const int32_t found = FindColumnNamed(table, columns, name);
        if (found < 0) return p.Fail(ERR_KEY_COLUMN_NOT_FOUND, index);
        const uint32_t c = static_cast<uint32_t>(found);
        if (RefusesIndex(table->StorageClasses[c])) return p.Fail(ERR_INDEX_ON_BOOL_OR_BINARY, index);
        int error = 0;
        if (entries == 0) {
            first = c;
            firstAt = index;
        } else if (entries == 1 && !maskFromFirst && !CompositeMaskAdd(&mask, first, &error)) {
            return p.Fail(static_cast<uint32_t>(error), firstAt);
        }
        if ((maskFromFirst || entries > 0) && !CompositeMaskAdd(&mask, c, &error))
            return p.Fail(static_cast<uint32_t>(error), index);
        ++entries;
        const int32_t next = p.TokenArray[++index].Type;
        if (next == ')') break;
        if (next == TK_END) return p.Fail(ERR_UNEXPECTED_END, index);
        if (next != ',') return p.Fail(ERR_UNEXPECTED_TOKEN, index);
    }
    ++index;
    return 1;
}

int32_t ParseCreateIndex(QueryParser& p) {
    if (!MayChangeTables(p, ERR_INDEX_IN_TRANSACTION)) return 0;
    int32_t index = 1;
    const bool unique = p.TokenArray[1].Type == TK_PRIMARY || p.TokenArray[1].Type == TK_UNIQUE;
    if (unique) {
        if (p.TokenArray[2].Type != TK_INDEX) return p.Fail(ERR_EXPECTED_INDEX, 2);
        index = 2;
    }
    if (p.TokenArray[++index].Type != TK_ON) return p.Fail(ERR_EXPECTED_ON, index);
    const int32_t name = ++index;
    if (p.TokenArray[name].Type != TK_IDENTIFIER) return p.Fail(ERR_RESERVED_WORD_AS_NAME, name);
    TableDescriptor* table = LookupTable(p, p.TokenArray[name]);
    if (table == nullptr) return p.Fail(ERR_TABLE_NOT_FOUND, name);
    if (p.TokenArray[++index].Type != '(') return p.Fail(ERR_MISSING_INDEX_COLUMNS, index);
    uint32_t first = 0, entries = 0;
    uint64_t mask = 0;
    if (!ParseKeyColumns(p, table, table->ColumnCount, ERR_BAD_COLUMN_NAME, false, index, first, entries, mask) ||
        !AtStatementEnd(p, index))
        return 0;
    // The catalog's rows are written by every CREATE TABLE, which an index of its own could
    // refuse.
    if (IsCatalogTable(table)) return p.Fail(ERR_CATALOG_READ_ONLY, name);
    // Building an index moves no row, so the reader lock of this instance's own cursor may
    // stay; a writer, or a reader of another instance, reads or changes rows the new keys
    // would have to follow.
    const bool ownReader = table->ReaderCount != 0 && p.Context.Services->HoldsReadLock(p.Context.Owner, table);
    if (table->WriterOwner != 0 || table->ReaderCount - (ownReader ? 1 : 0) != 0)
        return p.Fail(ERR_LOCKED_TABLE_NOT_INDEXED, name);
    int error = 0;
    if (!StoreOf(table).AddIndex(table, unique, first, entries > 1 ? mask : 0, &error))
        return p.Fail(static_cast<uint32_t>(error), name);
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseDropTable(QueryParser& p) {
    if (!MayChangeTables(p, ERR_DROP_IN_TRANSACTION)) return 0;
    const TokenRecord& name = p.TokenArray[2];
    int error = 0;
    if (name.Type == TK_ALL) {
        const bool shared = p.TokenArray[3].Type == TK_SHARED;
        if (!AtStatementEnd(p, shared ? 4 : 3)) return 0;
        if (!p.Context.Services->DropAllTables(p.Context.Owner, shared, &error))
            return p.Fail(static_cast<uint32_t>(error), 2);
    } else {
        if (name.Type != TK_IDENTIFIER && name.Type != TK_STRING_LITERAL) return p.Fail(ERR_RESERVED_WORD_AS_NAME, 2);
        if (!CheckNameLiteral(p, 2) || !AtStatementEnd(p, 3)) return 0;
        if (!p.Context.Services->DropTable(p.Context.Owner, name.Text, name.Length, &error))
            return p.Fail(static_cast<uint32_t>(error), 2);
    }
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseRenameTable(QueryParser& p) {
    if (!MayChangeTables(p, ERR_RENAME_IN_TRANSACTION)) return 0;
    const TokenRecord& from = p.TokenArray[2];
    if (from.Type != TK_STRING_LITERAL) return p.Fail(ERR_RESERVED_WORD_AS_NAME, 2);
    if (p.TokenArray[3].Type != TK_TO) return p.Fail(ERR_MISSING_TO_IN_RENAME, 3);
    const TokenRecord& to = p.TokenArray[4];
    if (to.Type != TK_STRING_LITERAL) return p.Fail(ERR_RESERVED_WORD_AS_NAME, 2);
    if (!CheckNameLiteral(p, 2) || !CheckNameLiteral(p, 4) || !AtStatementEnd(p, 5)) return 0;
    if (from.Length == to.Length && std::memcmp(from.Text, to.Text, from.Length) == 0) {
        // Nothing to change, but only for a table that exists.
        if (LookupTable(p, from) == nullptr) return p.Fail(ERR_TABLE_NOT_FOUND, 2);
    } else {
        int error = 0;
        if (!p.Context.Services->RenameTable(p.Context.Owner, from.Text, from.Length, to.Text, to.Length, &error))
            return p.Fail(static_cast<uint32_t>(error), 2);
    }
    p.ErrorCode = 0;
    return 1;
}

// The table of a LOAD or SAVE, bound and pushed: missingError when no store has it, or when it
// lacks the kind the operation needs.
int32_t PushFileTable(QueryParser& p, int32_t index, uint32_t missingError, uint32_t kind) {
    if (!CheckNameLiteral(p, index)) return 0;
    TokenRecord& name = p.TokenArray[index];
    TableDescriptor* table = LookupTable(p, name);
    if (table == nullptr || (kind != 0 && !(table->KindFlags & kind))) return p.Fail(missingError, index);
    name.Descriptor = table;
    name.Flags |= TF_TABLE;
    name.Slot = 0;
    return EmitOperand(p, &name) ? 1 : p.Fail(ERR_BUILDER_INTERNAL, index);
}

// The file names of a LOAD, from index up to the one before INTO (where index is left); the
// commas between them may be left out.
int32_t PushFileNames(QueryParser& p, int32_t& index) {
    bool files = false;
    for (;; ++index) {
        const int32_t type = p.TokenArray[index].Type;
        if (type == ',') continue;
        if (type == TK_END && files) return p.Fail(ERR_UNEXPECTED_END, index);
        if (type != TK_STRING_LITERAL) return p.Fail(ERR_MISSING_LOAD_FILE_NAME, index);
        if (!EmitOperand(p, &p.TokenArray[index])) return p.Fail(ERR_BUILDER_INTERNAL, index);
        files = true;
        if (p.TokenArray[index + 1].Type == TK_INTO) return 1;
    }
}

// 0, MK_SQL_LOAD, PUSH file ..., PUSH table, OP_LOAD_TABLE, MK_FILE_OP_END, OP_END.
int32_t ParseLoad(QueryParser& p) {
    if (p.Context.Settings.InTransaction) return p.Fail(ERR_IMPORT_IN_TRANSACTION, 0);
    if (!EmitCode(p, 0) || !EmitCode(p, MK_SQL_LOAD)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    int32_t index = p.TokenArray[1].Type == TK_SHARED ? 2 : 1;
    if (!PushFileNames(p, index)) return 0;
    const int32_t name = index + 2;
    if (p.TokenArray[name].Type != TK_IDENTIFIER) return p.Fail(ERR_IMPORT_NO_TABLE_NAME, name);
    if (!PushFileTable(p, name, ERR_TABLE_NOT_FOUND, 0) || !AtStatementEnd(p, name + 1)) return 0;
    if (!EmitCode(p, OP_LOAD_TABLE) || !EmitCode(p, MK_FILE_OP_END) || !EmitCode(p, OP_END))
        return p.Fail(ERR_BUILDER_INTERNAL, name);
    p.ErrorCode = 0;
    return 1;
}

int32_t ParseSave(QueryParser& p) { return ParseSaveAs(p, MK_SQL_SAVE, OP_SAVE_TABLE); }

// 0, marker, PUSH table, PUSH file, opcode, MK_FILE_OP_END, OP_END. A transaction does not stop
// it: it only reads the table.
int32_t ParseSaveAs(QueryParser& p, uintptr_t marker, uintptr_t opcode) {
    if (!EmitCode(p, 0) || !EmitCode(p, marker)) return p.Fail(ERR_BUILDER_INTERNAL, 0);
    const int32_t type = p.TokenArray[1].Type;
    if (type != TK_IDENTIFIER && type != TK_STRING_LITERAL) return p.Fail(ERR_EXPORT_NO_TABLE_NAME, 1);
    if (!PushFileTable(p, 1, ERR_TABLE_NOT_FOUND, 0)) return 0;
    if (p.TokenArray[2].Type != TK_INTO) return p.Fail(ERR_MISSING_INTO_ON_SAVE, 2);
    if (p.TokenArray[3].Type != TK_STRING_LITERAL) return p.Fail(ERR_MISSING_SAVE_FILE_NAME, 3);
    if (!EmitOperand(p, &p.TokenArray[3])) return p.Fail(ERR_BUILDER_INTERNAL, 3);
    if (!AtStatementEnd(p, 4)) return 0;
    if (!EmitCode(p, opcode) || !EmitCode(p, MK_FILE_OP_END) || !EmitCode(p, OP_END))
        return p.Fail(ERR_BUILDER_INTERNAL, 3);
    p.ErrorCode = 0;
    return 1;
}

}  // namespace qarn
