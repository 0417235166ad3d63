/*
 * QARN: an in-memory database engine loaded as a dynamic library.
 *
 * The whole interface is this set of plain functions. QARN_Create makes an instance and
 * returns its handle; every other function but QARN_GetErrorDescription takes that handle
 * first. A function that fails returns 0 (or a null pointer, or an empty string) and leaves
 * an error number in the instance, which QARN_GetLastErrorNumber returns and resets and
 * QARN_GetErrorDescription turns into text.
 *
 * Text is single-byte and zero-terminated. Column numbers start at 1.
 * An instance is used by one thread at a time.
 */
#ifndef QARN_H
#define QARN_H

/* The version of this header and of the library built with it. */
#define QARN_VERSION_MAJOR 1
#define QARN_VERSION_MINOR 0
#define QARN_VERSION_PATCH 0
#define QARN_VERSION "1.0.0"

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define QARN_API __stdcall
#else
#define QARN_API
#endif

/* An instance handle: the instance's address, as wide as a pointer. */
typedef uintptr_t QARN_HANDLE;

/* A row handle of the cursor: 0 when there is no row. */
typedef uintptr_t QARN_ROW;

/* The broken-down date-time of the ...Big functions: eleven 32-bit fields, 44 bytes. */
typedef struct QARN_DateRecord {
    int32_t Year;        /* signed */
    int32_t Month;       /* 1..12 */
    int32_t Day;         /* 1..31 */
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
    int32_t Millisecond;
    int32_t Microsecond;
    int32_t Nanosecond;  /* in steps of 100 */
    int32_t DayOfYear;   /* from 1 */
    int32_t DayOfWeek;   /* Sunday is 1 */
} QARN_DateRecord;

/* A 16-byte GUID. */
typedef struct QARN_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} QARN_GUID;

/* Instance and database */
QARN_API QARN_HANDLE QARN_Create(void);
QARN_API void QARN_Destroy(QARN_HANDLE h);
QARN_API int32_t QARN_Open(QARN_HANDLE h);
QARN_API int32_t QARN_OpenWithName(QARN_HANDLE h, const char* fileName);
QARN_API int32_t QARN_IsOpen(QARN_HANDLE h);
QARN_API void QARN_Close(QARN_HANDLE h);

/* Statements, transactions and locks */
QARN_API int32_t QARN_ExecSql(QARN_HANDLE h, const char* sql);
QARN_API int32_t QARN_ExecXql(QARN_HANDLE h, const char* xql);
QARN_API int32_t QARN_Exist(QARN_HANDLE h, const char* sql);
QARN_API int32_t QARN_Prepare(QARN_HANDLE h, const char* sql);
QARN_API int32_t QARN_ExecPrepared(QARN_HANDLE h, const char* values);
QARN_API void QARN_SetQueryTimeOut(QARN_HANDLE h, uint32_t retries);
QARN_API int32_t QARN_BeginTransaction(QARN_HANDLE h);
QARN_API int32_t QARN_Commit(QARN_HANDLE h);
QARN_API int32_t QARN_Rollback(QARN_HANDLE h);
QARN_API int32_t QARN_InTransaction(QARN_HANDLE h);
QARN_API int32_t QARN_ClearAllLocksOnTable(QARN_HANDLE h, const char* tableName);

/* Cursor */
QARN_API QARN_ROW QARN_First(QARN_HANDLE h);
QARN_API QARN_ROW QARN_Last(QARN_HANDLE h);
QARN_API QARN_ROW QARN_Next(QARN_HANDLE h);
QARN_API QARN_ROW QARN_Previous(QARN_HANDLE h);
QARN_API int32_t QARN_CloseCursor(QARN_HANDLE h);
QARN_API int32_t QARN_RowCount(QARN_HANDLE h);
QARN_API int32_t QARN_AffectedRows(QARN_HANDLE h);
QARN_API int32_t QARN_GetColumnCount(QARN_HANDLE h);
QARN_API int32_t QARN_GetColumnIndex(QARN_HANDLE h, const char* columnName);
QARN_API const char* QARN_GetColumnName(QARN_HANDLE h, int32_t column);
QARN_API int32_t QARN_GetSqlColumnType(QARN_HANDLE h, int32_t column);
QARN_API int32_t QARN_GetSqlColumnTypeByName(QARN_HANDLE h, const char* columnName);

/* Typed getters of the current row */
QARN_API int32_t QARN_GetIntVal(QARN_HANDLE h, int32_t column);
QARN_API int32_t QARN_GetIntValByName(QARN_HANDLE h, const char* columnName);
QARN_API int64_t QARN_GetIntVal64(QARN_HANDLE h, int32_t column);
QARN_API int64_t QARN_GetIntVal64ByName(QARN_HANDLE h, const char* columnName);
QARN_API uint32_t QARN_GetUIntVal(QARN_HANDLE h, int32_t column);
QARN_API uint32_t QARN_GetUIntValByName(QARN_HANDLE h, const char* columnName);
QARN_API double QARN_GetDblVal(QARN_HANDLE h, int32_t column);
QARN_API double QARN_GetDblValByName(QARN_HANDLE h, const char* columnName);
QARN_API const char* QARN_GetCharVal(QARN_HANDLE h, int32_t column, uint32_t* length);
QARN_API const char* QARN_GetCharValByName(QARN_HANDLE h, const char* columnName, uint32_t* length);
QARN_API const void* QARN_GetBlobVal(QARN_HANDLE h, int32_t column, uint32_t* length);
QARN_API const void* QARN_GetBlobValByName(QARN_HANDLE h, const char* columnName, uint32_t* length);
QARN_API int32_t QARN_GetBoolVal(QARN_HANDLE h, int32_t column);
QARN_API int32_t QARN_GetBoolValByName(QARN_HANDLE h, const char* columnName);
QARN_API void QARN_GetDateTimeVal(QARN_HANDLE h, int32_t column, struct tm* value);
QARN_API void QARN_GetDateTimeValByName(QARN_HANDLE h, const char* columnName, struct tm* value);
QARN_API void QARN_GetDateTimeValBig(QARN_HANDLE h, int32_t column, QARN_DateRecord* value);
QARN_API void QARN_GetDateTimeValByNameBig(QARN_HANDLE h, const char* columnName, QARN_DateRecord* value);
QARN_API void QARN_GetGUIDVal(QARN_HANDLE h, int32_t column, QARN_GUID* value);
QARN_API void QARN_GetGUIDValByName(QARN_HANDLE h, const char* columnName, QARN_GUID* value);
QARN_API const char* QARN_GetStrGUIDVal(QARN_HANDLE h, int32_t column);
QARN_API const char* QARN_GetStrGUIDValByName(QARN_HANDLE h, const char* columnName);
QARN_API int32_t QARN_IsNull(QARN_HANDLE h, int32_t column);
QARN_API int32_t QARN_IsNullByName(QARN_HANDLE h, const char* columnName);

/* Pending column values for QARN_Insert and QARN_Update. Text and binary data are kept by
   address, not copied: they must stay valid until the insert or update. */
QARN_API int32_t QARN_SetNull(QARN_HANDLE h, int32_t column);
QARN_API int32_t QARN_SetNullByName(QARN_HANDLE h, const char* columnName);
QARN_API void QARN_SetIntVal(QARN_HANDLE h, int32_t column, int32_t value);
QARN_API void QARN_SetIntValByName(QARN_HANDLE h, const char* columnName, int32_t value);
/* The unsigned value is taken as signed and widened with its sign. */
QARN_API void QARN_SetUIntVal(QARN_HANDLE h, int32_t column, uint32_t value);
QARN_API void QARN_SetUIntValByName(QARN_HANDLE h, const char* columnName, uint32_t value);
QARN_API void QARN_SetIntVal64(QARN_HANDLE h, int32_t column, int64_t value);
QARN_API void QARN_SetIntVal64ByName(QARN_HANDLE h, const char* columnName, int64_t value);
QARN_API void QARN_SetDblVal(QARN_HANDLE h, int32_t column, double value);
QARN_API void QARN_SetDblValByName(QARN_HANDLE h, const char* columnName, double value);
QARN_API void QARN_SetCharVal(QARN_HANDLE h, int32_t column, const char* value);
QARN_API void QARN_SetCharValByName(QARN_HANDLE h, const char* columnName, const char* value);
QARN_API void QARN_SetStrGUIDVal(QARN_HANDLE h, int32_t column, const char* guidText);
QARN_API void QARN_SetStrGUIDValByName(QARN_HANDLE h, const char* columnName, const char* guidText);
QARN_API void QARN_SetBlobVal(QARN_HANDLE h, int32_t column, const void* data, uint32_t length);
QARN_API void QARN_SetBlobValByName(QARN_HANDLE h, const char* columnName, const void* data, uint32_t length);
QARN_API void QARN_SetBoolVal(QARN_HANDLE h, int32_t column, int32_t value);
QARN_API void QARN_SetBoolValByName(QARN_HANDLE h, const char* columnName, int32_t value);
QARN_API void QARN_SetDateTimeVal(QARN_HANDLE h, int32_t column, const struct tm* value);
QARN_API void QARN_SetDateTimeValByName(QARN_HANDLE h, const char* columnName, const struct tm* value);
QARN_API void QARN_SetDateVal(QARN_HANDLE h, int32_t column, const struct tm* value);
QARN_API void QARN_SetDateValByName(QARN_HANDLE h, const char* columnName, const struct tm* value);
QARN_API void QARN_SetTimeVal(QARN_HANDLE h, int32_t column, const struct tm* value);
QARN_API void QARN_SetTimeValByName(QARN_HANDLE h, const char* columnName, const struct tm* value);
QARN_API void QARN_SetDateTimeValBig(QARN_HANDLE h, int32_t column, const QARN_DateRecord* value);
QARN_API void QARN_SetDateTimeValByNameBig(QARN_HANDLE h, const char* columnName, const QARN_DateRecord* value);
QARN_API void QARN_SetDateValBig(QARN_HANDLE h, int32_t column, const QARN_DateRecord* value);
QARN_API void QARN_SetDateValByNameBig(QARN_HANDLE h, const char* columnName, const QARN_DateRecord* value);
QARN_API void QARN_SetTimeValBig(QARN_HANDLE h, int32_t column, const QARN_DateRecord* value);
QARN_API void QARN_SetTimeValByNameBig(QARN_HANDLE h, const char* columnName, const QARN_DateRecord* value);
QARN_API void QARN_SetGUIDVal(QARN_HANDLE h, int32_t column, const QARN_GUID* value);
QARN_API void QARN_SetGUIDValByName(QARN_HANDLE h, const char* columnName, const QARN_GUID* value);

/* Record changes */
QARN_API int32_t QARN_Insert(QARN_HANDLE h, const char* tableName);
QARN_API int32_t QARN_Update(QARN_HANDLE h);
QARN_API int32_t QARN_Delete(QARN_HANDLE h);

/* Import, export and serialisation */
QARN_API int32_t QARN_Import(QARN_HANDLE h, const char* tableName, const char* fileName,
                             char fieldSeparator, char lineEnd);
QARN_API int32_t QARN_Export(QARN_HANDLE h, const char* tableName, const char* fileName,
                             int32_t append, int32_t header, char fieldSeparator, char lineEnd);
QARN_API int32_t QARN_ImportFromMemory(QARN_HANDLE h, const char* tableName, const char* text,
                                       char fieldSeparator, char lineEnd);
QARN_API const char* QARN_ExportToMemory(QARN_HANDLE h, const char* tableName, uint32_t* length,
                                         char fieldSeparator, char lineEnd);
QARN_API int32_t QARN_ImportX(QARN_HANDLE h, const char* tableName, const char* fileName);
QARN_API int32_t QARN_ExportX(QARN_HANDLE h, const char* tableName, const char* fileName, int32_t append);
QARN_API int32_t QARN_ImportFromMemoryX(QARN_HANDLE h, const char* tableName, const char* xmlText);
QARN_API const char* QARN_ExportToMemoryX(QARN_HANDLE h, const char* tableName, uint32_t* length);
QARN_API const char* QARN_Serialize(QARN_HANDLE h, uint32_t* length, uint32_t column, const char* rootName);

/* Settings */
QARN_API void QARN_SetOutputDateFormat(QARN_HANDLE h, const char* pattern);
QARN_API void QARN_SetOutputDateTimeFormat(QARN_HANDLE h, const char* pattern);
QARN_API void QARN_SetOutputTimeFormat(QARN_HANDLE h, const char* pattern);
/* 1 month-day-year (the default), 2 year-month-day, 3 day-month-year */
QARN_API void QARN_SetInputDateFormat(QARN_HANDLE h, int32_t order);
QARN_API void QARN_SetXmlFormat(QARN_HANDLE h, int32_t mode);
QARN_API void QARN_IgnoreCaseOnLIKESearch(QARN_HANDLE h, int32_t flag);
QARN_API void QARN_IgnoreCaseOnXMLNodes(QARN_HANDLE h, int32_t flag);
/* The two memory sizes take effect only while no database is open in the process. */
QARN_API void QARN_SetMaxLMemory(QARN_HANDLE h, uint32_t bytes);
QARN_API void QARN_SetMaxSHMemory(QARN_HANDLE h, uint32_t bytes);

/* Memory statistics: bytes in use in the local and the shared heap */
QARN_API uint32_t QARN_GetLMemoryUsed(QARN_HANDLE h);
QARN_API uint32_t QARN_GetSHMemoryUsed(QARN_HANDLE h);

/* Errors. The description lives in one buffer per thread that the next call overwrites. */
QARN_API int32_t QARN_GetLastErrorNumber(QARN_HANDLE h);
QARN_API const char* QARN_GetErrorDescription(QARN_HANDLE h, int32_t number);

#ifdef __cplusplus
}
#endif

#endif /* QARN_H */
