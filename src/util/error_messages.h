// Error numbers and their fixed messages.
#pragma once

namespace qarn {

constexpr int kErrorTextBufferSize = 256;

// Error numbers the engine names in code. Most call sites use the number of the band directly,
// as the message table is the reference for what each one means.
enum ErrorNumber : int {
    ERR_NONE = 0,
    ERR_DATABASE_ALREADY_OPEN = 1,
    ERR_OUT_OF_LOCAL_MEMORY = 7,
    ERR_OUT_OF_SHARED_MEMORY = 8,
    ERR_DATABASE_NOT_OPEN = 20,
    // A key a store's dictionary cannot hold: empty, or a first byte outside 1..126.
    ERR_KEY_NOT_STORABLE = 29,
    // CREATE INDEX on a table that a writer holds or another instance reads.
    ERR_LOCKED_TABLE_NOT_INDEXED = 37,
    // A statement whose tables would not fit the instance's list of locked tables.
    ERR_TOO_MANY_LOCKED_TABLES = 92,
    // An exported function whose engine part is not in this build yet.
    ERR_NOT_AVAILABLE = 99,
    // The code builder's own limits: its output stays within the statement buffer, the tables
    // of a statement within their list, and ORDER BY keys within the builder's array.
    ERR_PROGRAM_FULL = 508,
    ERR_TOO_MANY_TABLES = 509,
    ERR_TOO_MANY_ORDER_KEYS = 510,
    // An import line that does not end within the import's read buffer.
    ERR_IMPORT_LINE_TOO_LONG = 819,
    // Data-changing statements and arithmetic: an integer division or remainder by zero, and a
    // statement that would change a system catalog table, which only the engine writes.
    ERR_DIVISION_BY_ZERO = 820,
    ERR_CATALOG_READ_ONLY = 821,
    // A REGEXP or REGINDEX pattern that is not well formed or longer than 255 bytes.
    ERR_REGEX_PATTERN = 890,
};

// The message of a number, or "Unknown Error code"; the text is static.
const char* ErrorMessageOf(int number);

// True for the numbers the engine adds beside the bands of the message table.
bool IsEngineOwnNumber(int number);

// Copies the message of a number into this thread's error text buffer (zero-filled first)
// and returns the buffer, which the thread's next call overwrites.
char* GetErrorText(int number);

// True for the numbers that say memory ran out (a store's heap, a result's text, the XML
// loader or parser) rather than that the input was wrong.
bool IsOutOfMemoryNumber(int number);

// Maps an Expat error code to a number of the XML band.
int XmlErrorToCode(int expatCode);

}  // namespace qarn
