// The Instance: what one handle of the exported interface names. Its methods mirror the
// exports; every export but QARN_Create reaches one of them. It holds the last error, the
// transaction flag and the affected row count of one user of the database, and the state of
// each feature by value, in the feature's header: the settings, the cursor, the pending values,
// the locks, the statement's working objects and the prepared statement. What a feature does
// inside the instance that no export names is a function over the instance, declared in that
// header beside the feature's state.
#pragma once

#include <cstdint>
#include <ctime>

#include "instance/cursor.h"
#include "instance/instance_settings.h"
#include "instance/prepared_statement.h"
#include "instance/statement_cycle.h"
#include "instance/table_locks.h"
#include "instance/value_slots.h"
#include "qarn.h"

namespace qarn {

class Instance;
void UnregisterInstance(Instance* in);

class Instance {
public:
    void Construct();
    // Instances made with new (tests) leave the process's list when deleted; those of the
    // exported interface leave it in Destroy.
    ~Instance() {
        ReleaseKeptChainLinks(&Results.Chains);
        UnregisterInstance(this);
    }

    // Settings, statistics and errors.
    int32_t GetLastErrorNumber();
    void SetOutputDateFormat(const char* pattern);
    void SetOutputDateTimeFormat(const char* pattern);
    void SetOutputTimeFormat(const char* pattern);
    void SetInputDateFormat(int32_t order) { Settings.InputDateOrder = order; }
    void SetXmlFormat(int32_t mode) { Settings.XmlFormat = mode; }
    void IgnoreCaseOnLIKESearch(int32_t flag) { Settings.LikeIgnoreCase = flag; }
    void IgnoreCaseOnXMLNodes(int32_t flag) { Settings.XmlNodesIgnoreCase = flag; }
    void SetQueryTimeOut(uint32_t retries) { Settings.QueryTimeOut = retries; }
    void SetMaxLMemory(uint32_t bytes);
    void SetMaxSHMemory(uint32_t bytes);
    uint32_t GetLMemoryUsed();
    uint32_t GetSHMemoryUsed();

    // Instance and database.
    void Destroy();
    int32_t Open();
    int32_t OpenWithName(const char* fileName);
    void Close();

    // Statements, transactions and locks.
    int32_t ExecSql(const char* sql);
    int32_t ExecXql(const char* xql);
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

    int32_t ErrorNumber;
    int32_t ErrorPosition;
    int32_t TransactionActive;
    int32_t AffectedRowCount;
    InstanceSettings Settings;
    CursorState Results;
    PendingValues Pending;
    LockState Locks;
    StatementWork Work;
    PreparedStatement Prepared;
    // The process's instances, which a close of the database ends the work of.
    Instance* NextInProcess;
    Instance* PrevInProcess;
};

}  // namespace qarn
