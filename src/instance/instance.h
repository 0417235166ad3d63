// The Instance: what one handle of the exported interface names. It holds the settings, the
// last error number, the statement buffer, the cursor, the locks and the working objects of
// one user of the database. Every export but QARN_Create reaches one method of it.
#pragma once

#include <cstdint>
#include <ctime>

#include "parser/postfix_program.h"
#include "instance/table_locks.h"
#include "qarn.h"

namespace qarn {

struct RowSet;
struct RowNode;
struct TableDescriptor;
class QueryParser;
class CodeBuilder;
class Interpreter;
struct TokenRecord;
class Instance;
void UnregisterInstance(Instance* in);
struct StoredRow;

constexpr int kPatternFieldSize = 64;          // 63 characters and the zero
constexpr int kLockListEntries = 64;           // zero-terminated: at most 63 tables
constexpr int kTempTableEntries = 33;          // zero-terminated
constexpr int kValueSlotCount = 256;
constexpr int kGuidTextSize = 39;              // 38 characters and the zero

constexpr uint32_t kDefaultQueryTimeOut = 10000;
constexpr uint32_t kDefaultLocalMemorySize = 0x4000000;   // 64 MB
constexpr uint32_t kDefaultSharedMemorySize = 0x1000000;  // 16 MB
constexpr uint32_t kMinSharedMemorySize = 0x100000;       // 1 MB

// One pending column value of a typed setter, consumed by Insert and Update.
struct ValueSlot {
    const void* Data;      // the slot's own integer or double field, or the caller's bytes
    int64_t IntValue;
    double DoubleValue;
    uint32_t Length;
    int32_t Column;        // 0-based, for the setters by number
    uint32_t Set;
    uint32_t StorageClass;
    const char* Name;      // the caller's column name, for the setters by name
};

constexpr int kPreparedArguments = 256;
constexpr int kPreparedTableIdentities = 64;

// The prepared statement; its buffers live in the local heap of one opening.
struct PreparedStatement {
    // The "?" operands of the program in the order values bind to them, each with the type the
    // builder gave it, which it takes back after every run.
    TokenRecord* Arguments[kPreparedArguments];
    int32_t ArgumentTypes[kPreparedArguments];
    int32_t ArgumentCount;
    TokenRecord* Tokens;        // the statement's token records, then the records of the values
    char* TextCopy;
    uintptr_t* Program;         // kProgramBufferWords words, as the statement buffer
    TableDescriptor* Tables[kStatementTableEntries];   // as the builder reports them
    // Every table the program reaches, its subselects' included; -1 when they are more than
    // the list holds, and then any table's change counts.
    uint32_t TableIdentities[kPreparedTableIdentities];
    int32_t TableIdentityCount;
    uint32_t TableChangeCount;  // the drop count when the tables were last known to be there
    int32_t WriteMode;
};

class Instance {
public:
    void Construct();
    // Instances made with new (tests) leave the process's list when deleted; those of the
    // exported interface leave it in Destroy.
    ~Instance() { UnregisterInstance(this); }

    // Settings, statistics and errors.
    int32_t GetLastErrorNumber();
    void SetOutputDateFormat(const char* pattern);
    void SetOutputDateTimeFormat(const char* pattern);
    void SetOutputTimeFormat(const char* pattern);
    void SetInputDateFormat(int32_t order) { InputDateOrder = order; }
    void SetXmlFormat(int32_t mode) { XmlFormat = mode; }
    void IgnoreCaseOnLIKESearch(int32_t flag) { LikeIgnoreCase = flag; }
    void IgnoreCaseOnXMLNodes(int32_t flag) { XmlNodesIgnoreCase = flag; }
    void SetQueryTimeOut(uint32_t retries) { QueryTimeOut = retries; }
    void SetMaxLMemory(uint32_t bytes);
    void SetMaxSHMemory(uint32_t bytes);
    uint32_t GetLMemoryUsed();
    uint32_t GetSHMemoryUsed();
    int32_t GetIgnoreCaseOnLike() const { return LikeIgnoreCase; }

    // Instance and database.
    void Destroy();
    // The working objects, cursor, buffers and locks above belong to one opening of the
    // database, whose local heap holds them; after a close, every instance forgets them before
    // its next use, so nothing touches memory an earlier opening gave back.
    bool ObjectsBelongToThisOpening() const;
    void DropObjectsOfEarlierOpenings();
    int32_t Open();
    int32_t OpenWithName(const char* fileName);
    void Close();

    // Statements, transactions and locks.
    int32_t ExecSql(const char* sql);
    int32_t ExecXql(const char* xql);
    // --- XQuery statements: a temporary table the running statement made, dropped when it
    // --- ends (1, or 0 with 861 when 32 are listed); and the drop of all of them.
    int32_t RegisterTempTable(TableDescriptor* table);
    void DropXqlTables();
    // --- End of XQuery statements.
    int32_t Exist(const char* sql);
    int32_t Prepare(const char* sql);
    int32_t ExecPrepared(const char* values);
    int32_t BeginTransaction();
    int32_t Commit();
    int32_t Rollback();
    int32_t InTransaction() const;
    int32_t ClearAllLocksOnTable(const char* tableName);

    // Cursor.
    QARN_ROW First();
    QARN_ROW Last();
    QARN_ROW Next();
    QARN_ROW Previous();
    int32_t CloseCursor();
    int32_t RowCount();
    int32_t AffectedRows() const { return AffectedRowCount; }
    int32_t GetColumnCount();
    int32_t GetColumnIndex(const char* columnName);
    const char* GetColumnName(int32_t column);
    int32_t GetSqlColumnType(int32_t column);
    int32_t GetSqlColumnTypeByName(const char* columnName);

    // Typed getters.
    int32_t GetIntVal(int32_t column);
    int32_t GetIntValByName(const char* columnName);
    int64_t GetIntVal64(int32_t column);
    int64_t GetIntVal64ByName(const char* columnName);
    uint32_t GetUIntVal(int32_t column);
    uint32_t GetUIntValByName(const char* columnName);
    double GetDblVal(int32_t column);
    double GetDblValByName(const char* columnName);
    const char* GetCharVal(int32_t column, uint32_t* length);
    const char* GetCharValByName(const char* columnName, uint32_t* length);
    const void* GetBlobVal(int32_t column, uint32_t* length);
    const void* GetBlobValByName(const char* columnName, uint32_t* length);
    int32_t GetBoolVal(int32_t column);
    int32_t GetBoolValByName(const char* columnName);
    void GetDateTimeVal(int32_t column, struct tm* value);
    void GetDateTimeValByName(const char* columnName, struct tm* value);
    void GetDateTimeValBig(int32_t column, QARN_DateRecord* value);
    void GetDateTimeValByNameBig(const char* columnName, QARN_DateRecord* value);
    void GetGUIDVal(int32_t column, QARN_GUID* value);
    void GetGUIDValByName(const char* columnName, QARN_GUID* value);
    const char* GetStrGUIDVal(int32_t column);
    const char* GetStrGUIDValByName(const char* columnName);
    int32_t IsNull(int32_t column);
    int32_t IsNullByName(const char* columnName);

    // --- Cursor reading and closing (instance/cursor.cpp).
    // A row set put in as the cursor, not owned, to be read through the getters for a moment.
    // Attaching hands back the cursor it replaced, and detaching puts that one back where it
    // stood. (Handlers read a subselect's result by set and node, interp/row_values.h.)
    struct CursorPlace {
        RowSet* Set;
        RowNode* Row;
    };
    CursorPlace AttachCursor(RowSet* set);
    void DetachCursor(const CursorPlace& previous);
    // Frees the cursor (and the rows a GRAB left to it) and the result buffer; takes no lock.
    void FreeCursor();
    // As FreeCursor, but the cursor's set, its rows still in it, goes to the caller (null when
    // there is no cursor).
    RowSet* TakeCursorSet();
    // The cursor freed and every lock of the LockList given back, as it was taken.
    void EndCursorWork();
    // Every cursor node that reaches the old row reaches the replacement instead.
    void ReplaceCursorRow(const StoredRow* old, StoredRow* replacement);
    int32_t FindResultColumn(const char* name) const;
    int32_t GetterColumn(int32_t number, const char* name);
    int64_t ReadInt64(int32_t column);
    double ReadDouble(int32_t column);
    const char* ReadText(int32_t column, uint32_t* length);
    const void* ReadBlob(int32_t column, uint32_t* length);
    int32_t ReadBool(int32_t column);
    bool ReadTicks(int32_t column, int64_t* ticks);
    int32_t ReadIsNull(int32_t column);
    int32_t WriteNull(int32_t column);
    // --- End of cursor reading.

    // Pending values and record changes.
    int32_t SetNull(int32_t column);
    int32_t SetNullByName(const char* columnName);
    void SetIntVal(int32_t column, int32_t value);
    void SetIntValByName(const char* columnName, int32_t value);
    void SetIntVal64(int32_t column, int64_t value);
    void SetIntVal64ByName(const char* columnName, int64_t value);
    void SetDblVal(int32_t column, double value);
    void SetDblValByName(const char* columnName, double value);
    void SetCharVal(int32_t column, const char* value);
    void SetCharValByName(const char* columnName, const char* value);
    void SetBlobVal(int32_t column, const void* data, uint32_t length);
    void SetBlobValByName(const char* columnName, const void* data, uint32_t length);
    void SetBoolVal(int32_t column, int32_t value);
    void SetBoolValByName(const char* columnName, int32_t value);
    void SetDateTimeVal(int32_t column, const struct tm* value);
    void SetDateTimeValByName(const char* columnName, const struct tm* value);
    void SetDateVal(int32_t column, const struct tm* value);
    void SetDateValByName(const char* columnName, const struct tm* value);
    void SetTimeVal(int32_t column, const struct tm* value);
    void SetTimeValByName(const char* columnName, const struct tm* value);
    void SetDateTimeValBig(int32_t column, const QARN_DateRecord* value);
    void SetDateTimeValByNameBig(const char* columnName, const QARN_DateRecord* value);
    void SetDateValBig(int32_t column, const QARN_DateRecord* value);
    void SetDateValByNameBig(const char* columnName, const QARN_DateRecord* value);
    void SetTimeValBig(int32_t column, const QARN_DateRecord* value);
    void SetTimeValByNameBig(const char* columnName, const QARN_DateRecord* value);
    void SetGUIDVal(int32_t column, const QARN_GUID* value);
    void SetGUIDValByName(const char* columnName, const QARN_GUID* value);
    int32_t Insert(const char* tableName);
    int32_t Update();
    int32_t Delete();

    // Import, export and serialisation.
    int32_t Import(const char* tableName, const char* fileName, char fieldSeparator, char lineEnd);
    int32_t Export(const char* tableName, const char* fileName, int32_t append, int32_t header,
                   char fieldSeparator, char lineEnd);
    int32_t ImportFromMemory(const char* tableName, const char* text, char fieldSeparator, char lineEnd);
    const char* ExportToMemory(const char* tableName, uint32_t* length, char fieldSeparator, char lineEnd);
    int32_t ImportX(const char* tableName, const char* fileName);
    int32_t ExportX(const char* tableName, const char* fileName, int32_t append);
    int32_t ImportFromMemoryX(const char* tableName, const char* xmlText);
    const char* ExportToMemoryX(const char* tableName, uint32_t* length);
    const char* Serialize(uint32_t* length, uint32_t column, const char* rootName);

    // Stores a failure's number for the host and returns 0, so methods can `return Fail(n);`.
    int32_t Fail(int32_t number) {
        ErrorNumber = number;
        return 0;
    }

    // Fields, in the order the design gives them.
    int32_t ErrorNumber;
    int32_t ErrorPosition;
    int32_t InputDateOrder;
    int32_t XmlFormat;
    char OutputDateFormat[kPatternFieldSize];
    char OutputDateTimeFormat[kPatternFieldSize];
    char OutputTimeFormat[kPatternFieldSize];
    uintptr_t StatementProgram[kProgramBufferWords];
    int32_t TransactionActive;
    LockEntry LockList[kLockListEntries];
    int32_t LocksHeldForTransaction;
    int32_t WriteMode;
    uint32_t QueryTimeOut;
    RowSet* Cursor;
    QueryParser* Parser;
    qarn::Interpreter* Interp;
    qarn::CodeBuilder* Builder;
    RowNode* CurrentRow;
    PreparedStatement Prepared;
    TableDescriptor* TempTableList[kTempTableEntries];
    TableDescriptor* InsertTableCache;
    ValueSlot ValueSlots[kValueSlotCount];
    int32_t ValueSlotCount;
    int32_t AffectedRowCount;
    char GuidTextBuffers[kValueSlotCount][kGuidTextSize];
    char* ResultBuffer;
    int32_t LikeIgnoreCase;
    int32_t XmlNodesIgnoreCase;
    uint32_t LocalMemorySize;
    uint32_t SharedMemorySize;
    // The opening of the database that the working objects above belong to; objects of an
    // earlier opening were released with its local heap and are never touched again.
    uint32_t OpeningNumber;
    // The instance's writer-lock token within this opening, 0 until it first writes.
    uint32_t OwnerToken;
    // --- Record changes: the table drop count of the region when InsertTableCache was filled.
    // The cache is trusted only while the count stands, since a drop by any instance or
    // process may have freed the descriptor.
    uint32_t InsertTableDrops;
    // --- End of record changes.
    // The process's instances, which a close of the database ends the work of.
    Instance* NextInProcess;
    Instance* PrevInProcess;
    // --- Statement program: how many of its first words may be nonzero. A statement clears
    // only those, since a lookup's program is a few dozen of its 1025 words.
    uint32_t StatementProgramWords;
};

}  // namespace qarn
