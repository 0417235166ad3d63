// The error numbers: one line per number, the single list that the names (ErrorNumber) and the
// message table (util/error_messages.cpp) are made from. A line gives the number, its name, its
// kind (BAND: a number of the message bands hosts know; OWN: one the engine adds beside them)
// and its message, kept letter for letter (trailing blanks included), because hosts compare and
// display these texts; QARN_NO_TEXT marks a number reported without one ("Unknown Error code").
// Sorted by number; the message table asserts it. This header includes nothing of the engine,
// so every layer may name its errors.
#pragma once

#include <cstdint>

// clang-format off
//        N  name                                  kind  message
#define QARN_ERRORS(X) \
    X(    0, ERR_NONE,                             BAND, "No error") \
    X(    1, ERR_DATABASE_ALREADY_OPEN,            BAND, "Error: Database already open") \
    X(    3, ERR_CREATE_MUTEX_FAILED,              BAND, "Internal error: Create mutex failed") \
    X(    4, ERR_SECURITY_DESCRIPTOR_FAILED,       BAND, "Internal error: Can not initialize the security descriptor") \
    X(    7, ERR_OUT_OF_LOCAL_MEMORY,              BAND, "Internal error: Out of local memory") \
    X(    8, ERR_OUT_OF_SHARED_MEMORY,             BAND, "Internal error: Out of shared memory") \
    X(   10, ERR_KEY_EXISTS,                       BAND, "Insert error: Duplicate index value") \
    /* An open with a database file while other processes have the shared region mapped on */ \
    /* the page file or on another file: the caller's tables would not be in its file. */ \
    X(   11, ERR_DATABASE_OPEN_ON_OTHER_FILE,      OWN,  "Error: Other processes have the database open without this file") \
    X(   12, ERR_CANNOT_OPEN_DATABASE_FILE,        BAND, "Error: Can not open database file") \
    X(   13, ERR_CANNOT_OPEN_FILE_MAPPING,         BAND, "Internal error: Can not open file mapping") \
    X(   14, ERR_CANNOT_READ_DATABASE_FILE,        BAND, "Error: Can not read from database file") \
    X(   15, ERR_CANNOT_CREATE_FILE_MAPPING,       BAND, "Error: Can not create file mapping -> shared memory size to large ?") \
    X(   16, ERR_QUERY_TOO_COMPLEX,                BAND, "Error: Query to complex") \
    X(   17, ERR_BUILDER_INTERNAL,                 BAND, "Internal error: Error in code builder") \
    /* An operand a handler needs is missing or of a kind no program of the builder gives it. */ \
    X(   18, ERR_INTERPRETER_OPERAND,              BAND, "Internal error: Interpreter overrun") \
    X(   19, ERR_TOO_MANY_SUBSELECTS,              BAND, "Error: To many subselects (max = 15)") \
    X(   20, ERR_DATABASE_NOT_OPEN,                BAND, "Error: Database not open, use Open() first") \
    X(   22, ERR_TRANSACTION_ACTIVE,               BAND, "Error: Transaction already active, use a 2nd QARN instance") \
    /* Another instance cleared the locks of a table the transaction changed, which undid those */ \
    /* changes: the transaction's statements on that table fail, and its commit rolls it back whole. */ \
    X(   23, ERR_TRANSACTION_LOCKS_CLEARED,        OWN,  "Error: Table locks cleared by another instance, the transaction's changes to it are undone") \
    X(   25, ERR_TABLE_IN_TRANSACTION,             BAND, "Error: Use CREATE TABLE outside transactions") \
    X(   26, ERR_DROP_IN_TRANSACTION,              BAND, "Error: Use DROP TABLE outside transactions") \
    X(   27, ERR_STACK_OVERFLOW,                   BAND, "Internal error: Stack overflow") \
    X(   28, ERR_STACK_UNDERFLOW,                  BAND, "Internal error: Stack underflow") \
    /* A key a store's dictionary cannot hold (empty, or a first byte outside 1..126), and a name */ \
    /* that cannot be a table's: empty, longer than a descriptor holds, a first byte the dictionary */ \
    /* cannot take, or holding "." (index keys and name maps are made of such texts, so such a name */ \
    /* could find a row). */ \
    X(   29, ERR_KEY_NOT_STORABLE,                 OWN,  "Error: Key can not be stored in the dictionary") \
    X(   30, ERR_KEY_TOO_LONG,                     BAND, "Error: Column data to large for index (max = 255) ") \
    X(   31, ERR_TABLE_WRITE_LOCKED,               BAND, "Warning: Table is write locked") \
    /* What a record operation reports when it is handed the table's null row, or a row that a row */ \
    /* set keeps after it was taken out of its table: neither is a row of the table. */ \
    X(   32, ERR_NO_CURSOR_POSITION,               BAND, "Error: No valid cursor position") \
    X(   33, ERR_COLUMN_OUT_OF_RANGE,              BAND, "Error: Column access out of range for this table") \
    X(   34, ERR_COLUMN_NOT_FOUND,                 BAND, "Error: Column not found on table") \
    X(   35, ERR_TOO_MANY_VALUES,                  BAND, "Error: Max columns to insert/update reached (max = 64)") \
    /* The locks of a table the cursor reads were cleared by another instance since the cursor was */ \
    /* made: its rows may be gone, so it gives no row until it is closed. */ \
    X(   36, ERR_CURSOR_LOCKS_CLEARED,             OWN,  "Error: Cursor no longer valid, its table locks were cleared by another instance") \
    /* CREATE INDEX on a table that a writer holds or another instance reads. */ \
    X(   37, ERR_LOCKED_TABLE_NOT_INDEXED,         OWN,  "Error: A locked table can not be indexed") \
    X(   38, ERR_INSERT_TABLE_NOT_FOUND,           BAND, "Error: Table not found in catalog") \
    X(   39, ERR_UPDATE_COLUMN_NOT_FOUND,          BAND, "Error: Update column not found on this table") \
    X(   40, ERR_COMPUTED_UPDATE_COLUMN,           BAND, "Error: FOR UPDATE not possible on calculated cursor fields") \
    X(   41, ERR_MANDATORY_VALUE_MISSING,          BAND, "Error: Mandatory column value missing") \
    X(   42, ERR_TOO_MANY_PREPARED_ARGUMENTS,      BAND, "Error: To many prepared arguments (max = 64)") \
    X(   43, ERR_NO_PREPARED_STATEMENT,            BAND, "Error: No prepared statement available") \
    X(   44, ERR_MISSING_PREPARED_VALUE,           BAND, "Error: Missing prepared value for column") \
    X(   45, ERR_PREPARED_TYPE_MISMATCH,           BAND, "Error: Data type mismatch on prepared value") \
    X(   46, ERR_TOO_MANY_PREPARED_VALUES,         BAND, "Error: To many prepared values for this table") \
    X(   47, ERR_CANNOT_OPEN_IMPORT,               BAND, "Error: Can not open import file") \
    /* The arguments every import and export function checks first. */ \
    X(   48, ERR_IMPORT_NO_TABLE_NAME,             BAND, "Error: Missing table name on import function") \
    X(   49, ERR_IMPORT_NO_FILE_NAME,              BAND, "Error: Missing file name on import function") \
    X(   50, ERR_IMPORT_TOO_MANY_FIELDS,           BAND, "Error: To many columns on import line (max = 64)") \
    X(   51, ERR_IMPORT_TABLE_NOT_FOUND,           BAND, "Error: Table for import not found in catalog") \
    X(   52, ERR_EXPORT_NO_TABLE_NAME,             BAND, "Error: Missing table name on export function") \
    X(   53, ERR_EXPORT_NO_FILE_NAME,              BAND, "Error: Missing file name on export function") \
    X(   54, ERR_EXPORT_TABLE_NOT_FOUND,           BAND, "Error: Export table not found in catalog") \
    X(   55, ERR_EXPORT_FILE_NOT_OPENED,           BAND, "Error: Can not open file for export") \
    X(   56, ERR_NO_ROWS_EXPORTED,                 BAND, "Error: No rows found for export") \
    X(   57, ERR_COMPUTED_DELETE_CURSOR,           BAND, "Error: Delete not possible on cursor with calculated fields") \
    X(   58, ERR_INSERT_NO_TABLE_NAME,             BAND, "Error: Missing table name for insert function") \
    X(   59, ERR_NO_ROWS_IMPORTED,                 BAND, "Error: No rows found in file for importing") \
    X(   60, ERR_INDEX_IN_TRANSACTION,             BAND, "Error: Can not create index in transaction") \
    X(   61, ERR_CANNOT_MAP_SHARED_MEMORY,         BAND, "Error: Can not create file mapping -> shared memory size to large ?") \
    X(   62, ERR_IMPORT_FILE_NOT_UNICODE,          BAND, "Error: Import file is not a valid UNICODE file") \
    X(   63, ERR_TABLE_READ_LOCKED,                BAND, "Warning: An other reader locks table") \
    X(   64, ERR_LOCAL_SIZE_TOO_SMALL,             BAND, "Error: Initial size for reserving local-memory to small (>= 8MB)") \
    X(   65, ERR_SHARED_SIZE_TOO_SMALL,            BAND, "Error: Initial size for reserving shared-memory to small (>= 1MB)") \
    X(   66, ERR_UNICODE_CONVERSION_FAILED,        BAND, "Error: Conversion from UNICODE to ANSI failed") \
    X(   67, ERR_UPDATE_TYPE_MISMATCH,             BAND, "ERROR: Data type mismatch on update column") \
    X(   68, ERR_INSERT_TYPE_MISMATCH,             BAND, "ERROR: Data type mismatch on insert column") \
    X(   69, ERR_INSERT_COLUMN_NOT_FOUND,          BAND, "ERROR: Column for insert not found in catalog") \
    X(   70, ERR_ONE_COUNTER_COLUMN_ONLY,          BAND, "ERROR: Only one COUNTER column is allowed on a given table") \
    X(   71, ERR_WRITE_IN_EXIST,                   BAND, "ERROR: An Update statement was used in the Exist function") \
    /* The heap's address range could not be reserved. */ \
    X(   72, ERR_LOCAL_RESERVE_FAILED,             BAND, "ERROR: Not enough storage is available to reserve local memory") \
    X(   73, ERR_IMPORT_IN_TRANSACTION,            BAND, QARN_NO_TEXT) \
    X(   74, ERR_CREATE_XML_TABLE_FAILED,          BAND, "Error: Create of XML table failed") \
    X(   75, ERR_EXPORT_NOT_SQL_TABLE,             BAND, "Error: Table to export is not a SQL table (use ExecXql)") \
    X(   76, ERR_XML_SUBSELECT_TABLE_FAILED,       BAND, "Error: Create of temporary XML table for XML subselect failed") \
    X(   77, ERR_SERIALIZE_COLUMN_RANGE,           BAND, "Error: The given column number for serialize is out of range") \
    X(   78, ERR_SERIALIZE_NOT_TEXT,               BAND, "Error: None string data on serialize cursor, can not continue") \
    X(   79, ERR_NO_SUCH_TABLE,                    BAND, "Error: SQL/XML Table not found in catalog") \
    X(   80, ERR_SQL_SUBSELECT_TABLE_FAILED,       BAND, "Error: Create of temporary XML table for SQL subselect failed") \
    X(   81, ERR_IMPORT_STATEMENT_NO_TABLE,        BAND, "Error: Missing table on simple import statement") \
    X(   82, ERR_EXPORT_XML_TABLE,                 BAND, "Error: Table is a XML table; Use ExportX() for export") \
    X(   83, ERR_IMPORT_XML_TABLE,                 BAND, "Error: Table is a XML table; Use ImportX() for import") \
    X(   84, ERR_IMPORTX_SQL_TABLE,                BAND, "Error: Table is a SQL table; Use Import() for import") \
    X(   85, ERR_EXPORTX_SQL_TABLE,                BAND, "Error: Table is a SQL table; Use Export() for export") \
    X(   86, ERR_IMPORT_TEXT_NULL,                 BAND, "Error: Import buffer is NULL") \
    X(   87, ERR_EXPORT_MEMORY_XML_TABLE,          BAND, "Error: Table is a XML table; Use ExportToMemoryX() for export") \
    X(   88, ERR_IMPORT_MEMORY_XML_TABLE,          BAND, "Error: Table is a XML table; Use ImportFromMemoryX() for import") \
    X(   89, ERR_IMPORT_MEMORY_X_SQL_TABLE,        BAND, "Error: Table is a SQL table; Use ImportFromMemory() for import") \
    X(   90, ERR_EXPORT_MEMORY_X_SQL_TABLE,        BAND, "Error: Table is a SQL table; Use ExportToMemory() for export") \
    X(   91, ERR_CATALOG_DATA,                     BAND, "Error: Failed to add catalog data") \
    /* A statement whose tables would not fit the instance's list of locked tables. */ \
    X(   92, ERR_TOO_MANY_LOCKED_TABLES,           OWN,  "Error: To many tables locked by this instance (max = 63)") \
    X(   93, ERR_TIMEOUT_WRITE_LOCKED,             BAND, "Info: Query timed out due to a write-locked table") \
    X(   94, ERR_TIMEOUT_READ_LOCKED,              BAND, "Info: Query timed out due to a read-locked table") \
    X(   95, ERR_LOCKED_TABLE_NOT_DROPPED,         BAND, "Error: A locked table can not be dropped") \
    X(   96, ERR_RENAME_IN_TRANSACTION,            BAND, "Error: Use RENAME TABLE outside transactions") \
    X(   97, ERR_LOCKED_TABLE_NOT_RENAMED,         BAND, "Error: A locked table can not be renamed") \
    X(   98, ERR_TOO_MANY_HASH_JOINS,              BAND, "Error: To many HJoins defined (max = 15)") \
    /* An exported function whose engine part is not in this build yet. */ \
    X(   99, ERR_NOT_AVAILABLE,                    OWN,  "Error: Function not available in this build") \
    X(  101, ERR_NUMBER_SIGN,                      BAND, "Syntax Error: Signum error on number") \
    X(  102, ERR_NUMBER_TOO_LONG,                  BAND, "Error: Max length for number exceedet (max = 30)") \
    X(  103, ERR_STRING_LITERAL_TOO_LONG,          BAND, "Syntax Error: Max char count for string exceedet (max = 2048)") \
    X(  104, ERR_WORD_TOO_LONG,                    BAND, "Syntax Error: Max char count for keyword, table name or column name exceedet (max = 20") \
    X(  105, ERR_DOUBLE_EQUALS,                    BAND, "Syntax Error: == not allowed use single = ") \
    X(  106, ERR_UNBALANCED_PARENTHESES,           BAND, "Syntax Error: Parenthesis not balanced") \
    X(  107, ERR_RESERVED_WORD_AS_NAME,            BAND, "Syntax Error: A reserved keyword was used as table or column name") \
    X(  108, ERR_TABLE_EXISTS,                     BAND, "Syntax Error: Table already exists in catalog") \
    X(  109, ERR_DUPLICATE_COLUMN_NAMES,           BAND, "Syntax Error: More than one columns have the same name") \
    X(  110, ERR_MISSING_COLUMN_LIST,              BAND, "Syntax Error: Missing column list") \
    X(  111, ERR_BAD_COLUMN_NAME,                  BAND, "Syntax Error: Bad column name (keyword ?)") \
    X(  112, ERR_COLUMN_ALREADY_EXISTS,            BAND, "Syntax Error: Column already exist on this table") \
    X(  113, ERR_UNKNOWN_COLUMN_TYPE,              BAND, "Syntax Error: Column type unknown") \
    X(  114, ERR_MISSING_PARENTHESIS,              BAND, "Syntax Error: Missing required parenthesis (check column name for reserved keyword!)") \
    X(  115, ERR_CHAR_SIZE_NOT_NUMBER,             BAND, "Syntax Error: Expected number for CHAR size") \
    X(  116, ERR_UNEXPECTED_END,                   BAND, "Syntax Error: Unexpected end of statement found") \
    X(  117, ERR_UNEXPECTED_TOKEN,                 BAND, "Syntax Error: Unexpected token found") \
    X(  118, ERR_UNEXPECTED_NOT_IN_CREATE,         BAND, "Syntax Error: Unexpected NOT in CREATE TABLE statement") \
    X(  120, ERR_KEY_COLUMN_NOT_FOUND,             BAND, "Syntax Error: Specified column for key not found") \
    X(  123, ERR_TOO_MANY_COLUMNS,                 BAND, "Syntax Error: Column count exceeded (max = 64)") \
    X(  124, ERR_INDEX_ON_BOOL_OR_BINARY,          BAND, "Syntax Error: No index allowed on column data type BOOL or Binary") \
    X(  125, ERR_UNKNOWN_WORD_AFTER_CREATE,        BAND, "Syntax Error: Unknown keyword after CREATE statement") \
    X(  126, ERR_UNKNOWN_WORD_AFTER_DROP,          BAND, "Syntax Error: Unknown keyword after DROP statement") \
    X(  127, ERR_TABLE_NOT_FOUND,                  BAND, "Syntax Error: Table not found in catalog") \
    X(  128, ERR_EXPECTED_TABLE_NAME,              BAND, "Syntax Error: Expected table name") \
    X(  129, ERR_DUPLICATE_TABLE_REFERENCE,        BAND, "Syntax Error: Table already exists in catalog") \
    X(  130, ERR_MISSING_COMMA_BETWEEN_TABLES,     BAND, "Syntax Error: Missing comma between tables") \
    X(  131, ERR_UNKNOWN_COLUMN_TABLE,             BAND, "Syntax Error: Unknown table on column reference") \
    X(  132, ERR_AMBIGUOUS_COLUMN,                 BAND, "Syntax Error: Ambiguous column used") \
    X(  133, ERR_COLUMN_NOT_IN_CATALOG,            BAND, "Syntax Error: Column not found in catalog") \
    X(  134, ERR_MISSING_COLUMN_AFTER_AS,          BAND, "Syntax Error: Expected column after AS keyword") \
    X(  135, ERR_MISSING_COMMA,                    BAND, "Syntax Error: Missing comma") \
    X(  136, ERR_TOO_MANY_QUERY_TABLES,            BAND, "Syntax Error: Max table count for query exceeded (max = 32, including subselects)") \
    X(  137, ERR_UNKNOWN_KEYWORD,                  BAND, "Syntax Error: Unknown keyword") \
    X(  138, ERR_MISSING_FROM,                     BAND, "Syntax Error: Missing FROM clause") \
    X(  139, ERR_MISSING_BY_AFTER_ORDER,           BAND, "Syntax Error: Missing BY keyword after ORDER") \
    X(  140, ERR_MISSING_BY_AFTER_GROUP,           BAND, "Syntax Error: Missing BY keyword after GROUP") \
    X(  141, ERR_HAVING_WITHOUT_GROUP,             BAND, "Syntax Error: HAVING without GROUP BY") \
    X(  142, ERR_MISSING_ORDER_BY_COLUMN,          BAND, "Syntax Error: Missing column reference in ORDER BY") \
    X(  143, ERR_SELECT_SYNTAX,                    BAND, "Syntax Error: Syntax error in SELECT statement") \
    X(  144, ERR_MISSING_FROM_TABLE,               BAND, "Syntax Error: Missing table reference in FROM clause") \
    X(  145, ERR_MISSING_GROUP_BY_COLUMN,          BAND, "Syntax Error: Missing column reference in GROUP BY statement") \
    X(  146, ERR_EXPRESSION_SYNTAX,                BAND, "Syntax Error: Syntax error in expression") \
    X(  147, ERR_MISSING_OPERAND,                  BAND, "Syntax Error: Missing operand") \
    X(  148, ERR_IN_VALUE_NOT_LITERAL,             BAND, "Syntax Error: Values for IN clause must be strings or numbers") \
    X(  149, ERR_BETWEEN_SYNTAX,                   BAND, "Syntax Error: Syntax error in BETWEEN statement") \
    X(  150, ERR_INVALID_FUNCTION_ARGUMENT,        BAND, "Syntax Error: Invalid function argument") \
    X(  151, ERR_INVALID_SUBSELECT,                BAND, "Syntax Error: Invalid subselect") \
    X(  152, ERR_IN_SYNTAX,                        BAND, "Syntax Error: Syntax error in IN statement") \
    X(  154, ERR_DELETE_SYNTAX,                    BAND, "Syntax Error: Syntax error in Delete statement") \
    X(  155, ERR_MISSING_SET,                      BAND, "Syntax Error: Missing SET in Update statement") \
    X(  156, ERR_SET_NEEDS_COLUMN,                 BAND, "Syntax Error: SET requires column reference") \
    X(  157, ERR_MISSING_SET_ASSIGNMENT,           BAND, "Syntax Error: Missing assignment for SET statement") \
    X(  158, ERR_MISSING_SET_VALUE,                BAND, "Syntax Error: Missing predicate for SET statement") \
    X(  159, ERR_MISSING_INSERT_INTO,              BAND, "Syntax Error: Missing INTO in Insert statement") \
    X(  160, ERR_MISSING_INSERT_VALUES,            BAND, "Syntax Error: Missing values for Insert statement") \
    X(  161, ERR_MISSING_TABLE_AFTER_INTO,         BAND, "Syntax Error: Expected table name after INTO") \
    X(  162, ERR_UNEXPECTED_END_OF_INSERT,         BAND, "Syntax Error: Unexpected end of Insert statement") \
    X(  163, ERR_MISSING_INSERT_COLUMN,            BAND, "Syntax Error: Missing column for insert statement") \
    X(  164, ERR_MISSING_VALUES,                   BAND, "Syntax Error: Missing values for insert") \
    X(  165, ERR_MISSING_RELATIONAL_OPERATOR,      BAND, "Syntax Error: Missing relational operator") \
    X(  166, ERR_TOO_MANY_INDEX_COLUMNS,           BAND, "Syntax Error: Composite index count exceeded (max = 5") \
    X(  168, ERR_TOO_MANY_IN_VALUES,               BAND, "Syntax Error: To many parameters for IN statement (max = 255)") \
    X(  169, ERR_BETWEEN_NEEDS_LITERAL,            BAND, "Syntax Error: Need number or string for between statement") \
    /* Fewer than three date fields. */ \
    X(  170, ERR_DATE_FORMAT,                      BAND, "Syntax Error: Bad date format") \
    X(  171, ERR_DATE_MONTH_NAME,                  BAND, "Syntax Error: Unknown month in date string") \
    X(  172, ERR_DATE_VALUE,                       BAND, "Syntax Error: Date value is invalid") \
    /* 64 bytes or more. */ \
    X(  173, ERR_DATE_STRING,                      BAND, "Syntax Error: Date string is invalid") \
    /* 64 bytes or more. */ \
    X(  174, ERR_TIME_STRING_LENGTH,               BAND, "Syntax Error: Time string is invalid") \
    X(  175, ERR_TIME_STRING,                      BAND, "Syntax Error: Time string is invalid") \
    X(  176, ERR_TIME_VALUE,                       BAND, "Syntax Error: Time value is invalid") \
    /* 64 bytes or more. */ \
    X(  177, ERR_DATETIME_STRING_LENGTH,           BAND, "Syntax Error: Date/Time string is invalid") \
    X(  178, ERR_DATETIME_STRING,                  BAND, "Syntax Error: Date/Time string is invalid") \
    X(  179, ERR_DATETIME_VALUE,                   BAND, "Syntax Error: Date/Time value is invalid") \
    /* A year the tick count cannot hold. */ \
    X(  180, ERR_YEAR_INVALID,                     BAND, "Syntax Error: Year is invalid") \
    X(  181, ERR_NOT_NULL_IN_UPDATE,               BAND, "Syntax Error: Update statement contains NOT NULL") \
    X(  182, ERR_NOT_NULL_IN_INSERT,               BAND, "Syntax Error: Insert statement contains NOT NULL") \
    X(  183, ERR_PROJECTION_COLUMNS_EXCEEDED,      BAND, "Syntax Error: Max Column count exceeded in projection (max = 64) ") \
    X(  184, ERR_UNKNOWN_TOKEN_IN_GROUP_BY,        BAND, "Syntax Error: Unknown token in GROUP BY") \
    X(  185, ERR_COLUMN_NOT_GROUPED,               BAND, "Syntax Error: Column is not contained in GROUP BY") \
    X(  186, ERR_UNKNOWN_TOKEN_IN_ORDER_BY,        BAND, "Syntax Error: Unknown token in ORDER BY") \
    /* ORDER BY reports a position past the projection with 187 and a key that is not projected */ \
    /* with 189, crosswise to the two texts; hosts know the numbers as they are. */ \
    X(  187, ERR_ORDER_BY_COLUMN_NOT_PROJECTED,    BAND, "Syntax Error: Listed columns in ORDRER BY do not match with projection list") \
    X(  188, ERR_ORDER_BY_BINARY_COLUMN,           BAND, "Syntax Error: Can not ORDER BY binary column type") \
    X(  189, ERR_ORDER_BY_POSITION_EXCEEDED,       BAND, "Syntax Error: ORDER BY position exceeds column count in projection") \
    X(  190, ERR_MISSING_COLUMN_AFTER_TABLE,       BAND, "Syntax Error: Need column after table name") \
    X(  191, ERR_NOT_BEFORE_QUANTIFIER,            BAND, "Syntax Error: NOT not allowed for ANY, ALL, SOME") \
    X(  192, ERR_LIKE_NEEDS_STRING,                BAND, "Syntax Error: Need string value after LIKE keyword") \
    X(  193, ERR_LIKE_NEEDS_COLUMN,                BAND, "Syntax Error: Need column before LIKE keyword") \
    X(  194, ERR_MISSING_UPDATE_AFTER_FOR,         BAND, "Syntax Error: Missing UPDATE after FOR keyword") \
    X(  195, ERR_SORTED_CURSOR_NOT_UPDATABLE,      BAND, "Syntax Error: Sorted cursor can not be updated") \
    X(  196, ERR_UPDATE_ONE_TABLE_ONLY,            BAND, "Syntax Error: Can only update one table") \
    X(  197, ERR_EXPECTED_ON,                      BAND, "Syntax Error: Expected ON keyword") \
    X(  198, ERR_MISSING_INDEX_COLUMNS,            BAND, "Syntax Error: Missing column list for index build") \
    X(  199, ERR_EXPECTED_INDEX,                   BAND, "Syntax Error: Expected index keyword") \
    X(  200, ERR_ARITHMETIC_IN_PREDICATE,          BAND, "Syntax Error: Arithmetic operation not allowed for IN, BETWEEN, NEAR and LIKE") \
    X(  201, ERR_MISSING_LOAD_FILE_NAME,           BAND, "Syntax Error: Missing file name for LOAD statement") \
    X(  202, ERR_MISSING_SAVE_FILE_NAME,           BAND, "Syntax Error: Missing file name for SAVE statement") \
    X(  203, ERR_MISSING_INTO_ON_SAVE,             BAND, "Syntax Error: Missing INTO keyword on SAVE statement") \
    X(  204, ERR_BAD_VARIABLE_NAME,                BAND, "Syntax Error: Bad XQuery variable name (missing identifier)") \
    X(  205, ERR_PATH_NOT_ROOTED,                  BAND, "Syntax Error: Expected forward slash as start of path") \
    X(  206, ERR_DOCUMENT_NAME_NOT_CLOSED,         BAND, "Syntax Error: Expected closing parenthesis on document name (use ' to enclose the name instead of \" !)") \
    X(  207, ERR_BAD_DOCUMENT_ARGUMENT,            BAND, "Syntax Error: Bad path argument for document function (unexpected end))") \
    X(  208, ERR_INVALID_VARIABLE_NAME,            BAND, "Syntax Error: The XQuery variable has not a valid name") \
    X(  209, ERR_VARIABLE_ALREADY_DEFINED,         BAND, "Syntax Error: XQuery variable already defined") \
    X(  210, ERR_TOO_MANY_VARIABLES,               BAND, "Syntax Error: XQuery variable count exceeds 32") \
    X(  211, ERR_VARIABLE_NOT_DEFINED,             BAND, "Syntax Error: Used XQuery variable was not defined") \
    X(  212, ERR_PATH_ARGUMENT_TOO_LONG,           BAND, "Syntax Error: Path argument is to long") \
    X(  213, ERR_FOR_WITHOUT_VARIABLE,             BAND, "Syntax Error: FOR keyword without variable definition") \
    X(  214, ERR_LET_WITHOUT_VARIABLE,             BAND, "Syntax Error: LET keyword without variable definition") \
    X(  215, ERR_MISSING_SUBSELECT_PARENTHESIS,    BAND, "Syntax Error: Missing opening parenthesis for subselect") \
    X(  216, ERR_NESTED_PATH_PREDICATE,            BAND, "Syntax Error: Sub-expression in expression not allowed -> [/xxx[yyy]]") \
    X(  217, ERR_BAD_PATH_CHARACTER,               BAND, "Syntax Error: Unrecognized character in XPath argument") \
    X(  218, ERR_UNKNOWN_PATH_END_FUNCTION,        BAND, "Syntax Error: Unkown function on XPath end") \
    X(  219, ERR_UNKNOWN_PATH_FUNCTION,            BAND, "Syntax Error: Unkown function used in XPath expression") \
    X(  220, ERR_UNEXPECTED_DOT,                   BAND, "Syntax Error: Unexpected dot '.' found") \
    X(  221, ERR_UNKNOWN_PATH_KEYWORD,             BAND, "Syntax Error: Unkown keyword used in XPath expression") \
    X(  222, ERR_NUMBER_FOR_VARIABLE,              BAND, "Syntax Error: Numeric value assigned to FOR variable") \
    X(  223, ERR_EXPECTED_SUBSELECT_PARENTHESIS,   BAND, "Syntax Error: Expected opening parenthesis for subselect start") \
    X(  224, ERR_PARENT_STEP_UNSUPPORTED,          BAND, "Syntax Error: Sorry but ../ is not yet implemented") \
    X(  225, ERR_MISSING_VARIABLE_DEFINITION,      BAND, "Syntax Error: Missing definition of variable before ($X IN ...) ") \
    X(  226, ERR_MISSING_FOR_OR_LET,               BAND, "Syntax Error: Missing keyword FOR/LET") \
    X(  227, ERR_BAD_POSITION_EXPRESSION,          BAND, "Syntax Error: Bad position expression (need numbers)") \
    X(  228, ERR_MISSING_POSITION_COMMA,           BAND, "Syntax Error: Missing comma in position expression") \
    X(  229, ERR_TOO_MANY_POSITIONS,               BAND, "Syntax Error: To many position numbers") \
    X(  230, ERR_POSITION_RANGE_NOT_NUMBERS,       BAND, "Syntax Error: Position range requires numbers") \
    X(  231, ERR_BAD_POSITION_RANGE,               BAND, "Syntax Error: Bad position range") \
    X(  232, ERR_SINGLE_TERM_EXPRESSION,           BAND, "Syntax Error: Error in single term expression") \
    X(  233, ERR_UNKNOWN_TOKEN_AFTER_BINDINGS,     BAND, "Syntax Error: Unknown token on end of variable definition part found (? missing RETURN ... )") \
    X(  234, ERR_MULTIPLE_AGGREGATES,              BAND, "Syntax Error: Multiple SUM, COUNT, AVG ... found") \
    X(  235, ERR_BAD_NODE_COMPARE_OPERATOR,        BAND, "Syntax Error: Bad node compare operator (!==)") \
    X(  236, ERR_NOT_IN_IN_ARGUMENT,               BAND, "Syntax Error: NOT keyword found on IN clause parameter") \
    X(  237, ERR_NOT_IN_BETWEEN_ARGUMENT,          BAND, "Syntax Error: NOT keyword found on BETWEEN clause parameter") \
    X(  238, ERR_MISSING_RETURN,                   BAND, "Syntax Error: Missing RETURN statement") \
    X(  247, ERR_PATH_ON_SQL_TABLE,                BAND, "Syntax Error: XPath argument on SQL table") \
    X(  248, ERR_BAD_RETURN_EXPRESSION,            BAND, "Syntax Error: Bad expression in RETURN statement") \
    X(  249, ERR_PATH_NEEDS_STEPS,                 BAND, "Syntax Error: XPath expression requires a path specification") \
    X(  250, ERR_PATH_BELOW_LET,                   BAND, "Syntax Error: Can not access the path on a LET variable") \
    X(  251, ERR_TEXT_ON_LET_DEFINITION,           BAND, "Syntax Error: text() data used on LET variable definition (numeric data is ok)") \
    X(  252, ERR_UNKNOWN_QUERY_KEYWORD,            BAND, "Syntax Error: Unknown keyword in query") \
    X(  253, ERR_VARIABLE_USED_IN_DEFINITION,      BAND, "Syntax Error: The referenced variable was just defined") \
    X(  254, ERR_LOAD_TABLE_NOT_FOUND,             BAND, "Error: XML table for load not found in catalog") \
    X(  255, ERR_SELECT_IN_XQUERY,                 BAND, "Syntax Error: SELECT is not a XQuery keyword") \
    X(  256, ERR_EXPECTED_INSERT_ARGUMENT,         BAND, "Syntax Error: Expected argument for insert") \
    X(  257, ERR_MISSING_INTO_ON_INSERT,           BAND, "Syntax Error: Missing INTO keyword for insert statement") \
    X(  259, ERR_INSERT_XML_TABLE_NOT_FOUND,       BAND, "Syntax Error: XML table for insert not found in catalog") \
    X(  260, ERR_EXPECTED_INSERT_SUBSELECT,        BAND, "Syntax Error: Expected a subselect for data insert") \
    X(  261, ERR_MISSING_DELETE_VARIABLE,          BAND, "Syntax Error: Expected variable after DELETE keyword") \
    X(  262, ERR_TYPE_FUNCTION_ON_DELETE,          BAND, "Syntax Error: Type function (e.g. text()) used on delete argument") \
    X(  263, ERR_AGGREGATE_ON_DELETE,              BAND, "Syntax Error: Used SUM, COUNT ... on delete argument") \
    X(  264, ERR_DELETE_IN_SUBSELECT,              BAND, "Syntax Error: Using DELETE in subselects is not possible") \
    X(  265, ERR_RENAME_IN_SUBSELECT,              BAND, "Syntax Error: Using RENAME in subselects is not possible") \
    X(  266, ERR_MISSING_RENAME_VARIABLE,          BAND, "Syntax Error: Expected variable after RENAME") \
    X(  267, ERR_MISSING_TO_ON_RENAME,             BAND, "Syntax Error: Expected TO keyword in RENAME statement") \
    X(  268, ERR_MISSING_NAME_AFTER_TO,            BAND, "Syntax Error: Expected name after TO keyword (use ' )") \
    X(  269, ERR_AGGREGATE_ON_RENAME,              BAND, "Syntax Error: SUM, COUNT ... used on rename argument") \
    X(  270, ERR_TYPE_FUNCTION_ON_RENAME,          BAND, "Syntax Error: Type function (text(), ...) used on rename argument") \
    X(  271, ERR_REPLACE_IN_SUBSELECT,             BAND, "Syntax Error: Using REPLACE in subselects is not possible") \
    X(  272, ERR_AGGREGATE_ON_REPLACE,             BAND, "Syntax Error: SUM, COUNT ... used on replace argument") \
    X(  273, ERR_MISSING_REPLACE_VARIABLE,         BAND, "Syntax Error: Expected variable after REPLACE keyword") \
    X(  274, ERR_MISSING_WITH_ON_REPLACE,          BAND, "Syntax Error: Missing WITH keyword in replace statement") \
    X(  275, ERR_BAD_REPLACE_ARGUMENT,             BAND, "Syntax Error: Bad replace argument used") \
    X(  276, ERR_PATH_ENDS_IN_SLASH,               BAND, "Syntax Error: Found forward slash on XPath end") \
    X(  277, ERR_ATTRIBUTE_PARENTHESIS,            BAND, "Syntax Error: Bad ATTRIBUT expression (use ATTRIBUT('name','value') or ATTRIBUT('name',number) )") \
    X(  278, ERR_ATTRIBUTE_NAME,                   BAND, "Syntax Error: Bad ATTRIBUT expression (use ATTRIBUT('name','value') or ATTRIBUT('name',number) )") \
    X(  279, ERR_ATTRIBUTE_COMMA,                  BAND, "Syntax Error: Bad ATTRIBUT expression (use ATTRIBUT('name','value') or ATTRIBUT('name',number) )") \
    X(  280, ERR_ATTRIBUTE_VALUE,                  BAND, "Syntax Error: Bad ATTRIBUT expression (use ATTRIBUT('name','value') or ATTRIBUT('name',number) )") \
    X(  281, ERR_EXPECTED_REPLACE_SUBSELECT,       BAND, "Syntax Error: Expected subselect as replacement argument") \
    X(  283, ERR_USE_DELETE,                       BAND, "Syntax Error: Use DELETE") \
    X(  284, ERR_BAD_REPLACE_XML,                  BAND, "Error: Bad XML data for replace") \
    X(  285, ERR_INSERT_IN_SUBSELECT,              BAND, "Syntax Error: Using INSERT in subselects is not possible") \
    X(  286, ERR_BAD_INSERT_XML,                   BAND, "Syntax Error: Bad XML data for insert") \
    X(  287, ERR_EXPECTED_SUBSELECT_FOR_INSERT,    BAND, "Syntax Error: Expected subselect for insert") \
    X(  288, ERR_EXPECTED_INSERT_POSITION,         BAND, "Syntax Error: Expected insert position (BEFORE,AFTER,INTO") \
    X(  289, ERR_AGGREGATE_ON_INSERT,              BAND, "Syntax Error: SUM, COUNT ... used on insert argument") \
    X(  290, ERR_MISSING_INSERT_TARGET,            BAND, "Syntax Error: Expected variable after INTO,BEFORE,AFTER keyword") \
    X(  292, ERR_AGGREGATE_ON_INSERT_TARGET,       BAND, "Syntax Error: SUM, COUNT ... used on insert position argument") \
    X(  293, ERR_DATE_ORDER_UNKNOWN,               BAND, "Error: The date syntax is unknown to me") \
    X(  294, ERR_TOP_WITHOUT_VALUE,                BAND, "Syntax Error: TOP keyword requires a value to follow") \
    X(  295, ERR_BAD_UPDATE_TABLE,                 BAND, "Syntax Error: Invalid table reference follows UPDATE") \
    X(  296, ERR_BAD_SELECT_EXPRESSION,            BAND, "Syntax error: An expression in the SELECT part is wrong") \
    X(  297, ERR_UNION_JOIN_UNSUPPORTED,           BAND, "Syntax Error: UNION Join is not supported") \
    X(  298, ERR_USING_UNSUPPORTED,                BAND, "Syntax Error: USING is not supported") \
    X(  299, ERR_CONSTRAINT_WITHOUT_JOIN,          BAND, "Syntax Error: Missing join declaration for column constrain ") \
    X(  300, ERR_CONSTRAINT_ON_CROSS_JOIN,         BAND, "Syntax Error: Column constrain not allowed on Cross-Join") \
    X(  301, ERR_UNKNOWN_JOIN_COMPARISON,          BAND, "Syntax Error: Unknow compare symbol in column constrain (FROM part)") \
    X(  302, ERR_NATURAL_JOIN_UNSUPPORTED,         BAND, "Syntax Error: NATURAL Join is not supported") \
    X(  303, ERR_JOIN_NEEDS_CONSTRAINT,            BAND, "Syntax Error: The declared join requires a column constrain ( A join B ON....)") \
    /* A join term must name columns of two tables of this statement. */ \
    X(  304, ERR_JOIN_NEEDS_TWO_TABLES,            BAND, "Syntax Error: Values are not allowed in column constrains for joins (e.g. A JOIN B ON A.a = value)") \
    X(  305, ERR_COLUMN_IN_VALUES,                 BAND, "Syntax Error: Found a reference to a column in the VALUES() part of the INSERT statement (only strings, numbers ....  are allowed)") \
    X(  306, ERR_MISSING_SELECT_COLUMNS,           BAND, "Syntax error: Column references are missing in the SELECT part") \
    X(  307, ERR_GROUP_BY_WITH_GRAB,               BAND, "Syntax Error: A GROUP BY is not possible with GRAB") \
    X(  308, ERR_UPDATE_CURSOR_WITH_GRAB,          BAND, "Syntax Error: Update cursor is not possible with GRAB") \
    X(  309, ERR_GRAB_NEEDS_SIMPLE_PROJECTION,     BAND, "Syntax Error: GRAB is only allowed for a simple projection -> SELECT a,b,c... FROM ... ") \
    X(  310, ERR_UNKNOWN_WORD_AFTER_RENAME,        BAND, "Syntax Error: Unknown keyword after RENAME statement") \
    X(  311, ERR_MISSING_TO_IN_RENAME,             BAND, "Syntax Error: Missing - TO - in RENAME statement") \
    X(  312, ERR_INVALID_HASH_JOIN,                BAND, "Syntax Error: Invalid HJoin") \
    X(  313, ERR_NEAR_NEEDS_STRING,                BAND, "Syntax Error: Need string value after NEAR keyword") \
    X(  314, ERR_NEAR_NEEDS_COLUMN,                BAND, "Syntax Error: Need column before NEAR keyword") \
    X(  315, ERR_NEAR_NEEDS_INDEX,                 BAND, "Statement Error: Searching with - NEAR - requires an index (unique/multi) on the searched column ") \
    X(  500, ERR_OPTIMIZER_STACK_OVERFLOW,         BAND, "Internal error: Stack overflow in optimizer") \
    X(  501, ERR_OPTIMIZER_STACK_UNDERFLOW,        BAND, "Internal error: Stack underflow in optimizer") \
    X(  502, ERR_OPTIMIZER_CODE_STACK_OVERFLOW,    BAND, "Internal error: PCODE Stack overflow in optimizer") \
    X(  503, ERR_UNKNOWN_WORD_IN_CONDITION,        BAND, "Error: Unknown keyword in the WHERE or HAVING clause") \
    X(  504, ERR_ANALYZER_STACK_OVERFLOW,          BAND, "Internal error: Statement Analyzer stack overflow") \
    X(  505, ERR_COLUMN_TYPES_MISMATCH,            BAND, "Error: Incompatible data types in comparing columns") \
    X(  506, ERR_BLOB_IN_COMPARE,                  BAND, "Error: Column has BLOB data type in compare") \
    /* The kind of a value no column of its type can take, as the builder refuses it for literals. */ \
    X(  507, ERR_SET_VALUE_MISMATCH,               BAND, "Error: Incompatible data types in comparing column and value") \
    /* The code builder's own limits: its output stays within the statement buffer, the tables */ \
    /* of a statement within their list, and ORDER BY keys within the builder's array. */ \
    X(  508, ERR_PROGRAM_FULL,                     OWN,  "Internal error: Statement code exceeds the program buffer") \
    X(  509, ERR_TOO_MANY_TABLES,                  OWN,  "Error: Too many tables in statement (max = 32)") \
    X(  510, ERR_TOO_MANY_ORDER_KEYS,              OWN,  "Error: Too many columns in ORDER BY clause (max = 256)") \
    X(  511, ERR_COLUMN_TYPE_UNKNOWN,              BAND, "Error: Column type is unknown") \
    X(  512, ERR_TOO_FEW_ARGUMENTS,                BAND, "Error: Not enough parameters for function") \
    X(  513, ERR_WRONG_ARGUMENT_TYPE,              BAND, "Error: Parameter type is wrong for given function") \
    X(  514, ERR_FUNCTION_NEEDS_COLUMN,            BAND, "Error: Need a column as first function parameter") \
    X(  515, ERR_WRONG_COLUMN_ARGUMENT_TYPE,       BAND, "Error: The first (column-)parameter is of wrong type for the given function") \
    X(  516, ERR_UNKNOWN_INSERT_FUNCTION,          BAND, "Error: Unknown function used in insert statement") \
    X(  517, ERR_TOO_FEW_INSERT_VALUES,            BAND, "Error: Not enough values for insert statement") \
    X(  518, ERR_TOO_MANY_INSERT_VALUES,           BAND, "Error: To many values for insert statement") \
    X(  519, ERR_INSERT_VALUE_MISSING,             BAND, "Error: Mandatory value missing on insert statement") \
    X(  520, ERR_INSERT_COUNTER_COLUMN,            BAND, "Error: Insert on COUNTER column not allowed") \
    X(  521, ERR_INSERT_TEXT_TRUNCATED,            BAND, "Error: Inserted String data would be truncated") \
    X(  522, ERR_BLOB_IN_GROUP_BY,                 BAND, "Error: BLOB column in GROUP BY clause") \
    X(  523, ERR_BAD_ORDER_BY_KEY,                 BAND, "Error: Need valid column name or position number in ORDER BY clause") \
    X(  524, ERR_BOTH_COLUMNS_CORRELATED,          BAND, "Error: Compare columns are correlated both") \
    X(  525, ERR_CORRELATED_BETWEEN,               BAND, "Error: BETWEEN statement has correlated column") \
    X(  526, ERR_CORRELATED_IN,                    BAND, "Error: IN statement has correlated column") \
    X(  527, ERR_TOO_MANY_IN_ARGUMENTS,            BAND, "Error: Max IN statement parameters exceedet (max = 256)") \
    X(  528, ERR_ARITHMETIC_ON_BOOL_OR_BINARY,     BAND, "Error: Arithmetic operation on BOOL or BINARY column") \
    X(  529, ERR_ARITHMETIC_ON_TEXT,               BAND, "Error: Arithmetic operation (Mul,Div,Sub) on character type column") \
    X(  530, ERR_AGGREGATE_IN_WHERE,               BAND, "Error: An aggregate function may not appear in the WHERE clause") \
    X(  531, ERR_AGGREGATE_NEEDS_COLUMN,           BAND, "Error: Need a valid column name on aggregate function") \
    X(  532, ERR_AGGREGATE_NEEDS_NUMBER,           BAND, "Error: Aggregate function requires numeric column type") \
    X(  533, ERR_INVALID_CONST_EXPRESSION,         BAND, "Error: Invalid CONST expression") \
    X(  534, ERR_MIXED_JOIN_TERM_IN_OR,            BAND, "Internal error: Mixed join term on simple OR clause caused optimizer confusion") \
    X(  535, ERR_CONST_COMPARE_ON_PREPARED,        BAND, "Error: Comparing CONST values on prepared parameters") \
    X(  536, ERR_UPDATE_COUNTER_COLUMN,            BAND, "Error: Update column has COUNTER type") \
    X(  537, ERR_COLUMN_NUMBER_FROM_ONE,           BAND, "Error: Numbering in column access function must begin at 1") \
    X(  538, ERR_VARIABLE_TYPES_MISMATCH,          BAND, "Error: Datatypes in XQuery variable compare are incompatible") \
    X(  539, ERR_AGGREGATE_ON_SCALAR,              BAND, "Error: Using SUM, COUNT ... on skalar type") \
    X(  540, ERR_PATH_WITH_OR,                     BAND, "Internal Error: XPath expression with logical OR found") \
    X(  541, ERR_NO_VARIABLE_ON_STACK,             BAND, "Internal Error: Could not get defined variable from stack") \
    X(  542, ERR_NODE_LIST_WITH_SCALAR,            BAND, "Error: XML Node list compared with skalar value") \
    X(  543, ERR_SEQUENCE_COMPARE_UNSUPPORTED,     BAND, "Error: Sequenz compare not (yet) supported") \
    X(  544, ERR_TOO_MANY_NODE_TEST_PATHS,         BAND, "Error: To many ORed XPath paths (max = 64)") \
    X(  545, ERR_NODE_TEST_PATH_TOO_LONG,          BAND, "Error: Max XPath path length exceedet (max = 64)") \
    X(  546, ERR_PATH_POOL_FULL,                   BAND, "Error: Max XPath path length exceedet (max = 64)") \
    X(  547, ERR_TOO_MANY_PATH_RECORDS,            BAND, "Error: To many ORed XPath paths (max = 64)") \
    X(  548, ERR_UNKNOWN_VALUE_WORD,               BAND, "Internal Error: Unknown function found in code generator") \
    X(  549, ERR_NODES_FROM_SCALAR,                BAND, "Error: Tried to load xml nodes from skalar value") \
    X(  550, ERR_TOO_MANY_RETURN_COLUMNS,          BAND, "Error: Max column count on XQuery return exceedet (max = 64) ") \
    X(  551, ERR_TOO_MANY_CREATE_COLUMNS,          BAND, "Error: Max column count on XQuery CREATE exceedet (max = 64)") \
    X(  552, ERR_XML_CREATE_NEEDS_STRING,          BAND, "Error: ERR_OPT_NEED_STRING_ON_XML_CREATE") \
    X(  553, ERR_INSERT_TEXT_TOO_LONG,             BAND, "Error: Insert argument size exceedet 65565 bytes") \
    X(  554, ERR_UPDATE_OF_POSITION,               BAND, "Error: Can not update a position value") \
    X(  555, ERR_UPDATE_OF_NODE,                   BAND, "Error: Can not update a node") \
    X(  556, ERR_BAD_REPLACE_VALUE,                BAND, "Error: Can not use the value for replace statement") \
    X(  557, ERR_ARGUMENT_NOT_ATTRIBUTE,           BAND, "Error: Argument is not an attribut") \
    X(  558, ERR_REPLACEMENT_NOT_ATTRIBUTE,        BAND, "Error: Replace value is not an attribut") \
    X(  559, ERR_REPLACE_FROM_SAME_TABLE,          BAND, "Error: Trying to replace a node on the very same table") \
    X(  560, ERR_DELETE_ON_LET,                    BAND, "Error: Can not delete on a LET defined variable") \
    X(  561, ERR_RENAME_ON_LET,                    BAND, "Error: Can not rename on a LET defined variable") \
    X(  562, ERR_REPLACE_ON_LET,                   BAND, "Error: Can not replace on a LET defined variable") \
    X(  563, ERR_REPLACEMENT_NOT_SEQUENCE,         BAND, "Error: Replace value is not a sequenz") \
    X(  564, ERR_INSERT_ON_LET,                    BAND, "Error: Can not insert on a LET defined variable") \
    X(  565, ERR_INSERT_ON_ATTRIBUTE,              BAND, "Error: Can not insert on an attribut") \
    X(  566, ERR_INSERT_FROM_SAME_TABLE,           BAND, "Error: Trying to insert a node from the very same table") \
    X(  567, ERR_INSERT_VALUE_NOT_SEQUENCE,        BAND, "Error: Insert value is not a sequenz") \
    X(  568, ERR_BAD_INSERT_VALUE,                 BAND, "Error: Bad insert value") \
    X(  569, ERR_TOO_MANY_HASH_JOIN_COLUMNS,       BAND, "Error: Number of columns for hash join exceeded (>8)") \
    X(  800, ERR_SUBSELECT_MULTIPLE_ROWS,          BAND, "Error: Subselect returned more than one rows") \
    X(  801, ERR_SUBSELECT_TYPE_MISMATCH,          BAND, "Error: Data type mismatch on returned subselect column") \
    X(  802, ERR_IN_SUBSELECT_TOO_MANY_ROWS,       BAND, "Error: Returned row count from subselect exceeds max IN clause values (max = 256)") \
    /* Run errors of the interpreter's own limits. */ \
    X(  803, ERR_VALUE_STACK_OVERFLOW,             OWN,  "Internal error: Value stack overflow in interpreter") \
    X(  804, ERR_INSERT_SELECT_COLUMN_COUNT,       BAND, "Error: Column count mismatch on SELECT for INSERT statement") \
    X(  805, ERR_INSERT_SELECT_TYPE_MISMATCH,      BAND, "Error: Column data type mismatch on SELECT for INSERT statement") \
    X(  806, ERR_NEEDS_UPDATE_CURSOR,              BAND, "Error: The Update function requires an update cursor (append FOR UPDATE to your SELECT clause)") \
    X(  807, ERR_INSERT_WITH_CURSOR,               BAND, "Error: Can not insert with active cursor") \
    X(  808, ERR_PREPARED_WITHOUT_PROGRAM,         BAND, "Error: No prepared statement available") \
    X(  809, ERR_PENDING_TRANSACTION,              BAND, "ERROR: Pending transaction, can not close the cursor (use Commit or Rollback instead") \
    X(  810, ERR_TOO_MANY_DOCUMENTS,               BAND, "Error: Maximum XML file load in one statement exceedet (64)") \
    X(  811, ERR_TEMPORARIES_EXHAUSTED,            OWN,  "Internal error: Out of temporary values in interpreter") \
    X(  812, ERR_DATABASE_NOT_CLOSED,              BAND, "Error: Database was not closed properly") \
    X(  813, ERR_RESULT_MEMORY,                    BAND, "Error: Runnig out of memory when preparing the return value") \
    X(  814, ERR_SUBSELECT_XML_INVALID,            BAND, "Error: Invalid XML data returned from subselect") \
    X(  815, ERR_SUBSELECT_NOT_XML_TEXT,           BAND, "Error: Returned values from Subselect is not valid XML data ") \
    X(  816, ERR_NO_TUPLE_LIST,                    BAND, "Internal Error: NULL cursor") \
    X(  817, ERR_TOKEN_ARRAY_EMPTY_TABLE,          BAND, "Internal Error: Can not build token array on empty table") \
    X(  818, ERR_STRING_TOO_LONG,                  BAND, "Error: At least one string exceeds the defined length of a column") \
    /* An import line that does not end within the import's read buffer. */ \
    X(  819, ERR_IMPORT_LINE_TOO_LONG,             OWN,  "Error: Import line exceeds the read buffer (max = 1 MB)") \
    /* Data-changing statements and arithmetic: an integer division or remainder by zero, and a */ \
    /* statement that would change a system catalog table, which only the engine writes. */ \
    X(  820, ERR_DIVISION_BY_ZERO,                 OWN,  "Error: Division by zero") \
    X(  821, ERR_CATALOG_READ_ONLY,                OWN,  "Error: System catalog tables can not be changed") \
    /* XML node rows. */ \
    /* A name longer than kMaxNodeNameLength, or an empty one. */ \
    X(  850, ERR_NODE_NAME_TOO_LONG,               OWN,  "Error: XML node name exceeds the maximum length (max = 244)") \
    X(  851, ERR_NODE_NAME_EMPTY,                  OWN,  "Error: Empty XML node name") \
    /* A run asked for the names of a 33rd XML table. */ \
    X(  852, ERR_TOKEN_ARRAY_CACHE_FULL,           OWN,  "Internal Error: Token arrays of more than 32 XML tables in one statement") \
    /* A node carries a NameId that its table holds no name for. */ \
    X(  853, ERR_NODE_NAME_MISSING,                OWN,  "Internal Error: XML node name not found in token array") \
    /* XQuery parsing. */ \
    X(  860, ERR_PATH_ARENA_FULL,                  OWN,  "Error: Path texts of the statement exceed their buffer") \
    X(  861, ERR_TOO_MANY_TEMP_TABLES,             OWN,  "Error: To many temporary XML tables in one statement (max = 32)") \
    /* A REGEXP or REGINDEX pattern that is not well formed or longer than 255 bytes. */ \
    X(  890, ERR_REGEX_PATTERN,                    OWN,  "Error: Invalid regular expression (max = 255 bytes)") \
    /* XQuery update code. */ \
    /* The handler of a DELETE holds the path lists of all its targets at once. */ \
    X(  930, ERR_DELETE_TARGETS,                   OWN,  "Error: Too many targets on XQuery DELETE (max = 32)") \
    /* XML node editing. */ \
    /* A PATH the edit would write passes what the table's PATH index keys hold (at most 255). */ \
    X(  940, ERR_EDITED_PATH_TOO_LONG,             OWN,  "Error: Edited XML node path too long for the index (max = 255)") \
    /* The edit would put element nodes where only an attribute can stand, or an attribute where */ \
    /* no element can own it. */ \
    X(  941, ERR_EDIT_NODE_KIND,                   OWN,  "Error: XML node of this kind can not be placed there") \
    /* The edit would give an element two attributes of one name. */ \
    X(  942, ERR_EDIT_DUPLICATE_ATTRIBUTE,         OWN,  "Error: Duplicate attribute on XML element") \
    X( 1000, ERR_XML_TABLE_NAME_TOO_LONG,          BAND, "X-Error: XML table name to long") \
    X( 1001, ERR_XML_FILE_NOT_FOUND,               BAND, "X-Error: XML file not found") \
    X( 1002, ERR_XML_FILE_NOT_OPENED,              BAND, "X-Error: Can not open XML file") \
    X( 1003, ERR_XML_LOAD_MEMORY,                  BAND, "X-Error: Out of memory on XML file load") \
    X( 1004, ERR_XML_FILE_NOT_READ,                BAND, "X-Error: Can not read from XML file") \
    X( 1005, ERR_XML_PARSER_MEMORY,                BAND, "X-Error: Out of XML parser memory") \
    X( 1006, ERR_XML_SYNTAX,                       BAND, "X-Error: Syntax error in XML file") \
    X( 1007, ERR_XML_NO_ELEMENTS,                  BAND, "X-Error: No elements in XML file") \
    X( 1008, ERR_XML_INVALID_TOKEN,                BAND, "X-Error: Invalid token in XML file") \
    X( 1009, ERR_XML_UNCLOSED_TOKEN,               BAND, "X-Error: Unclosed token in XML file") \
    X( 1010, ERR_XML_PARTIAL_CHARACTER,            BAND, "X-Error: Partial character in XML file") \
    X( 1011, ERR_XML_TAG_MISMATCH,                 BAND, "X-Error: Tag mismatch in XML file") \
    X( 1012, ERR_XML_DUPLICATE_ATTRIBUTE,          BAND, "X-Error: Duplicate attribute in XML file") \
    X( 1013, ERR_XML_JUNK_AFTER_ELEMENT,           BAND, "X-Error: Junk after DOC element in XML file") \
    X( 1014, ERR_XML_PARAMETER_ENTITY_REFERENCE,   BAND, "X-Error: Parameter entitiy reference in XML file") \
    X( 1015, ERR_XML_UNDEFINED_ENTITY,             BAND, "X-Error: Undefined entity in XML file") \
    X( 1016, ERR_XML_RECURSIVE_ENTITY_REFERENCE,   BAND, "X-Error: Recursive entitiy reference in XML file") \
    X( 1017, ERR_XML_ASYNC_ENTITY,                 BAND, "X-Error: Async entity in XML file") \
    X( 1018, ERR_XML_BAD_CHARACTER_REFERENCE,      BAND, "X-Error: Bad character reference in XML file") \
    X( 1019, ERR_XML_BINARY_ENTITY_REFERENCE,      BAND, "X-Error: Binary entitiy reference in XML file") \
    X( 1020, ERR_XML_EXTERNAL_ENTITY_REFERENCE,    BAND, "X-Error: External entitiy reference in XML file") \
    X( 1021, ERR_XML_MISPLACED_PI,                 BAND, "X-Error: Misplaced XML PI in file") \
    X( 1022, ERR_XML_UNKNOWN_ENCODING,             BAND, "X-Error: Unknown encoding in XML file") \
    X( 1023, ERR_XML_INCORRECT_ENCODING,           BAND, "X-Error: Incorrect encoding in XML file") \
    X( 1024, ERR_XML_UNCLOSED_CDATA,               BAND, "X-Error: Unclosed CDATA section in XMl file") \
    X( 1025, ERR_XML_EXTERNAL_ENTITY_HANDLING,     BAND, "X-Error: External entity handling in XML file") \
    X( 1026, ERR_XML_NOT_STANDALONE,               BAND, "X-Error: Not standalone") \
    X( 1027, ERR_XML_PARSER_INTERNAL,              BAND, "X-Error: Internal parser error") \
    X( 1028, ERR_XML_EXPORT_EMPTY,                 BAND, "X-Error: No XML data found for export") \
    X( 1029, ERR_XML_EXPORT_NOT_XML,               BAND, "X-Error: Export table is not a XML table (use ExecSql)") \
    X( 1031, ERR_XML_UNEXPECTED_STATE,             BAND, "X-Error: Parser in unexpected state") \
    X( 1032, ERR_XML_ENTITY_DECLARED_IN_PE,        BAND, "X-Error: Entity declared in PE") \
    X( 1033, ERR_XML_REQUIRES_DTD,                 BAND, "X-Error: Requires XML DTD") \
    X( 1034, ERR_XML_CANNOT_CHANGE_STATE,          BAND, "X-Error: Can not change parsing state") \
    X( 1035, ERR_XML_UNBOUND_PREFIX,               BAND, "X-Error: unbounded prefix") \
    /* XML loading and writing. */ \
    /* Limits of a document: nesting, the PATH of a node (its index key holds 255 bytes with the */ \
    /* table's identity), and the element path a filter of single slashes is matched against. */ \
    X( 1040, ERR_XML_NESTING_TOO_DEEP,             OWN,  "X-Error: XML elements nested too deep (max = 255 levels)") \
    X( 1041, ERR_XML_PATH_TOO_LONG,                OWN,  "X-Error: XML node path too long for the index") \
    X( 1042, ERR_XML_MATCH_PATH_TOO_LONG,          OWN,  "X-Error: XML load filter too long (max = 255)") \
    /* A name of a table written as an ISO-8859-1 file holds a character that encoding lacks. */ \
    X( 1043, ERR_XML_NAME_NOT_LATIN1,              OWN,  "X-Error: XML name can not be written as ISO-8859-1") \
    /* XQuery node sets. */ \
    /* A node path built from a PATH and a path text would pass 255 bytes. */ \
    X( 1050, ERR_NODE_PATH_TOO_LONG,               OWN,  "Error: Node path exceeds the maximum length (max = 255)") \
    /* A path list holds more alternatives than a node-set handler takes. */ \
    X( 1051, ERR_TOO_MANY_PATH_ALTERNATIVES,       OWN,  "Internal error: Too many path alternatives in a node test (max = 16)") \
    /* XQuery path comparisons. */ \
    X( 1110, ERR_STEP_PREDICATES_TOO_DEEP,         OWN,  "Error: Step predicates nested too deep (max = 8)")
// clang-format on

namespace qarn {

// Turns each list entry into one enumerator, `name = number,`, and drops the kind and the message,
// which only the message table needs. The entry `X(170, ERR_DATE_FORMAT, BAND, "Syntax Error: Bad
// date format")`, for example, becomes `ERR_DATE_FORMAT = 170,`. Every entry gives its number
// outright, so gaps in the list (2, 5, 6, 9 and so on) leave those numbers without a name rather
// than shifting later ones. The comma after the last entry is legal inside an enum. The macro is
// undefined right after use, so another expansion of QARN_ERRORS can reuse the name.
#define QARN_ERROR_NAME(number, name, kind, text) name = number,
// An unscoped enum with a fixed underlying type of int32_t, so every name, such as ERR_NONE (0) or
// ERR_DATE_STRING (173), lives directly in namespace qarn and converts without a cast to the
// int32_t that functions like ParseDate write through `error`. Because the type is fixed, a
// variable of it can hold any int32_t, including numbers with no entry. Its values are not
// contiguous, so an enumerator cannot serve as an array index. A repeated name fails to compile; a
// repeated number would not, because C++ allows two enumerators with one value.
enum ErrorNumber : int32_t { QARN_ERRORS(QARN_ERROR_NAME) };
#undef QARN_ERROR_NAME

}  // namespace qarn
