// The exported functions. Each takes the instance handle first and calls the Instance method
// of the same name; the handle is not checked, except that QARN_Destroy ignores 0. Where checks
// are built in, each also checks that it gives the database back as often as it waited for it.
// libqarn.so exports these names through default visibility and its version script; qarn.dll
// through its .def file, which also gives the ordinals and the four second names.

#pragma GCC visibility push(default)
#include "qarn.h"
#pragma GCC visibility pop

#include <cstdlib>

#include "instance/database.h"
#include "instance/instance.h"
#include "util/assertion.h"
#include "util/error_messages.h"

using qarn::Instance;

namespace {
// Turns a handle back into the Instance pointer that QARN_Create cast it from. Nothing here tests
// the value, so a handle that did not come from QARN_Create, or one already passed to
// QARN_Destroy, reaches the Instance method as a stray pointer.
inline Instance* In(QARN_HANDLE h) { return reinterpret_cast<Instance*>(h); }

// A wait for the database left without its release keeps every other thread and process out;
// a release without its wait lets them in while the caller's statement still runs. Each export
// leaves the calling thread's hold on the database as it found it.
struct DepthCheck {
#if QARN_ASSERTIONS
    // Read when an export's local check is built, before the Instance method runs. As a const
    // member with a default initializer, it stays fixed for the check's lifetime.
    const uint32_t Entered = qarn::DatabaseHoldDepth();
    // Runs as the export returns, after the method's result is computed, so the whole call is
    // measured. Example: entered at 0, a method that waits twice and releases twice leaves 0 and
    // passes. One release missing leaves 1, and the assertion fires.
    ~DepthCheck() { QARN_ASSERT(qarn::DatabaseHoldDepth() == Entered); }
#else
    // Without assertions the check holds nothing. A user-provided constructor makes it
    // non-trivial, so compilers do not flag each export's otherwise unused local as an unused
    // variable.
    DepthCheck() {}
#endif
};
}  // namespace

extern "C" {

// Allocates and sets up one Instance and returns its address as the opaque handle. Every later
// export casts that handle back through In.
QARN_API QARN_HANDLE QARN_Create(void) {
    DepthCheck check;
    // The instance comes from the runtime's allocator: it exists before any database is open.
    auto* in = static_cast<Instance*>(std::malloc(sizeof(Instance)));
    // 0 is the failed handle. QARN_Destroy accepts it, but no other export tests for it, so
    // callers check the result before using it.
    if (in == nullptr) return 0;
    // malloc runs no C++ constructor, so Construct is what gives the raw bytes their starting
    // state. No Instance method may be called on the block before this line.
    in->Construct();
    return reinterpret_cast<QARN_HANDLE>(in);
}

// Undoes QARN_Create in reverse order. Destroy lets the Instance release what it holds while its
// memory is still valid, then free gives the block back to the allocator malloc took it from. The
// handle is dangling afterwards and must not be passed to any export again.
QARN_API void QARN_Destroy(QARN_HANDLE h) {
    DepthCheck check;
    // A failed QARN_Create result can be passed straight here. The check's destructor still runs
    // on this early return.
    if (h == 0) return;
    In(h)->Destroy();
    // Must follow Destroy. In(h) yields the same address that malloc returned, and nothing of the
    // Instance may be touched once it is freed.
    std::free(In(h));
}

// The handle is unnamed and unused, because the answer comes from database-wide state. So every
// handle, even 0, gets the same result, and any true value from DatabaseIsOpen becomes exactly 1.
QARN_API int32_t QARN_IsOpen(QARN_HANDLE) { DepthCheck check; return qarn::DatabaseIsOpen() ? 1 : 0; }

// Also ignores its handle: the text depends only on the number passed in, such as one from
// QARN_GetLastErrorNumber. Whatever GetErrorText returns is handed back as is.
QARN_API const char* QARN_GetErrorDescription(QARN_HANDLE, int32_t number) {
    DepthCheck check;
    return qarn::GetErrorText(number);
}

// Like every export below, this forwards in one line. The check is built first and destroyed after
// the method returns, so the depth test covers everything the method does, including any path that
// returns early inside it.
QARN_API int32_t QARN_Open(QARN_HANDLE h) { DepthCheck check; return In(h)->Open(); }
QARN_API int32_t QARN_OpenWithName(QARN_HANDLE h, const char* fileName) { DepthCheck check; return In(h)->OpenWithName(fileName); }
QARN_API void QARN_Close(QARN_HANDLE h) { DepthCheck check; In(h)->Close(); }
QARN_API int32_t QARN_ExecSql(QARN_HANDLE h, const char* sql) { DepthCheck check; return In(h)->ExecSql(sql); }
QARN_API int32_t QARN_ExecXql(QARN_HANDLE h, const char* xql) { DepthCheck check; return In(h)->ExecXql(xql); }
QARN_API int32_t QARN_Exist(QARN_HANDLE h, const char* sql) { DepthCheck check; return In(h)->Exist(sql); }
QARN_API int32_t QARN_Prepare(QARN_HANDLE h, const char* sql) { DepthCheck check; return In(h)->Prepare(sql); }
QARN_API int32_t QARN_ExecPrepared(QARN_HANDLE h, const char* values) { DepthCheck check; return In(h)->ExecPrepared(values); }
// The count arrives as uint32_t and is passed on unchanged. Its meaning is decided in
// Instance::SetQueryTimeOut.
QARN_API void QARN_SetQueryTimeOut(QARN_HANDLE h, uint32_t retries) { DepthCheck check; In(h)->SetQueryTimeOut(retries); }
// With assertions built in, BeginTransaction must return with the thread's hold depth where it
// found it, like every export. A transaction that stays open until Commit or Rollback therefore
// cannot be kept as an unreleased wait on the database.
QARN_API int32_t QARN_BeginTransaction(QARN_HANDLE h) { DepthCheck check; return In(h)->BeginTransaction(); }
QARN_API int32_t QARN_Commit(QARN_HANDLE h) { DepthCheck check; return In(h)->Commit(); }
QARN_API int32_t QARN_Rollback(QARN_HANDLE h) { DepthCheck check; return In(h)->Rollback(); }
QARN_API int32_t QARN_InTransaction(QARN_HANDLE h) { DepthCheck check; return In(h)->InTransaction(); }
QARN_API int32_t QARN_ClearAllLocksOnTable(QARN_HANDLE h, const char* tableName) { DepthCheck check; return In(h)->ClearAllLocksOnTable(tableName); }
// The four cursor moves each return a QARN_ROW from the Instance. Each move is a separate entry
// with its own depth check.
QARN_API QARN_ROW QARN_First(QARN_HANDLE h) { DepthCheck check; return In(h)->First(); }
QARN_API QARN_ROW QARN_Last(QARN_HANDLE h) { DepthCheck check; return In(h)->Last(); }
QARN_API QARN_ROW QARN_Next(QARN_HANDLE h) { DepthCheck check; return In(h)->Next(); }
QARN_API QARN_ROW QARN_Previous(QARN_HANDLE h) { DepthCheck check; return In(h)->Previous(); }
QARN_API int32_t QARN_CloseCursor(QARN_HANDLE h) { DepthCheck check; return In(h)->CloseCursor(); }
QARN_API int32_t QARN_RowCount(QARN_HANDLE h) { DepthCheck check; return In(h)->RowCount(); }
QARN_API int32_t QARN_AffectedRows(QARN_HANDLE h) { DepthCheck check; return In(h)->AffectedRows(); }
QARN_API int32_t QARN_GetColumnCount(QARN_HANDLE h) { DepthCheck check; return In(h)->GetColumnCount(); }
QARN_API int32_t QARN_GetColumnIndex(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetColumnIndex(columnName); }
QARN_API const char* QARN_GetColumnName(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetColumnName(column); }
QARN_API int32_t QARN_GetSqlColumnType(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetSqlColumnType(column); }
QARN_API int32_t QARN_GetSqlColumnTypeByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetSqlColumnTypeByName(columnName); }
QARN_API int32_t QARN_GetIntVal(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetIntVal(column); }
QARN_API int32_t QARN_GetIntValByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetIntValByName(columnName); }
QARN_API int64_t QARN_GetIntVal64(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetIntVal64(column); }
QARN_API int64_t QARN_GetIntVal64ByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetIntVal64ByName(columnName); }
QARN_API uint32_t QARN_GetUIntVal(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetUIntVal(column); }
QARN_API uint32_t QARN_GetUIntValByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetUIntValByName(columnName); }
QARN_API double QARN_GetDblVal(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetDblVal(column); }
QARN_API double QARN_GetDblValByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetDblValByName(columnName); }
// length is an out parameter passed straight through. The returned pointer and the length both
// come from the Instance, and this layer neither copies nor frees them.
QARN_API const char* QARN_GetCharVal(QARN_HANDLE h, int32_t column, uint32_t* length) { DepthCheck check; return In(h)->GetCharVal(column, length); }
QARN_API const char* QARN_GetCharValByName(QARN_HANDLE h, const char* columnName, uint32_t* length) { DepthCheck check; return In(h)->GetCharValByName(columnName, length); }
QARN_API const void* QARN_GetBlobVal(QARN_HANDLE h, int32_t column, uint32_t* length) { DepthCheck check; return In(h)->GetBlobVal(column, length); }
QARN_API const void* QARN_GetBlobValByName(QARN_HANDLE h, const char* columnName, uint32_t* length) { DepthCheck check; return In(h)->GetBlobValByName(columnName, length); }
QARN_API int32_t QARN_GetBoolVal(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetBoolVal(column); }
QARN_API int32_t QARN_GetBoolValByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetBoolValByName(columnName); }
// Returns nothing: the value lands in the caller's struct, and this layer passes the pointer on
// without testing it.
QARN_API void QARN_GetDateTimeVal(QARN_HANDLE h, int32_t column, struct tm* value) { DepthCheck check; In(h)->GetDateTimeVal(column, value); }
QARN_API void QARN_GetDateTimeValByName(QARN_HANDLE h, const char* columnName, struct tm* value) { DepthCheck check; In(h)->GetDateTimeValByName(columnName, value); }
QARN_API void QARN_GetDateTimeValBig(QARN_HANDLE h, int32_t column, QARN_DateRecord* value) { DepthCheck check; In(h)->GetDateTimeValBig(column, value); }
QARN_API void QARN_GetDateTimeValByNameBig(QARN_HANDLE h, const char* columnName, QARN_DateRecord* value) { DepthCheck check; In(h)->GetDateTimeValByNameBig(columnName, value); }
QARN_API void QARN_GetGUIDVal(QARN_HANDLE h, int32_t column, QARN_GUID* value) { DepthCheck check; In(h)->GetGUIDVal(column, value); }
QARN_API void QARN_GetGUIDValByName(QARN_HANDLE h, const char* columnName, QARN_GUID* value) { DepthCheck check; In(h)->GetGUIDValByName(columnName, value); }
QARN_API const char* QARN_GetStrGUIDVal(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->GetStrGUIDVal(column); }
QARN_API const char* QARN_GetStrGUIDValByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->GetStrGUIDValByName(columnName); }
QARN_API int32_t QARN_IsNull(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->IsNull(column); }
QARN_API int32_t QARN_IsNullByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->IsNullByName(columnName); }
QARN_API int32_t QARN_SetNull(QARN_HANDLE h, int32_t column) { DepthCheck check; return In(h)->SetNull(column); }
QARN_API int32_t QARN_SetNullByName(QARN_HANDLE h, const char* columnName) { DepthCheck check; return In(h)->SetNullByName(columnName); }
// Outside win32, QARN_SetUIntVal is this same function under a second name.
QARN_API void QARN_SetIntVal(QARN_HANDLE h, int32_t column, int32_t value) { DepthCheck check; In(h)->SetIntVal(column, value); }
QARN_API void QARN_SetIntValByName(QARN_HANDLE h, const char* columnName, int32_t value) { DepthCheck check; In(h)->SetIntValByName(columnName, value); }
QARN_API void QARN_SetIntVal64(QARN_HANDLE h, int32_t column, int64_t value) { DepthCheck check; In(h)->SetIntVal64(column, value); }
QARN_API void QARN_SetIntVal64ByName(QARN_HANDLE h, const char* columnName, int64_t value) { DepthCheck check; In(h)->SetIntVal64ByName(columnName, value); }
QARN_API void QARN_SetDblVal(QARN_HANDLE h, int32_t column, double value) { DepthCheck check; In(h)->SetDblVal(column, value); }
QARN_API void QARN_SetDblValByName(QARN_HANDLE h, const char* columnName, double value) { DepthCheck check; In(h)->SetDblValByName(columnName, value); }
// Outside win32, QARN_SetStrGUIDVal is this same function under a second name, so a GUID given as
// text is stored through the string path.
QARN_API void QARN_SetCharVal(QARN_HANDLE h, int32_t column, const char* value) { DepthCheck check; In(h)->SetCharVal(column, value); }
QARN_API void QARN_SetCharValByName(QARN_HANDLE h, const char* columnName, const char* value) { DepthCheck check; In(h)->SetCharValByName(columnName, value); }
// The length travels with the data, unlike SetCharVal, which gets only a pointer. So a blob's
// contents may contain zero bytes.
QARN_API void QARN_SetBlobVal(QARN_HANDLE h, int32_t column, const void* data, uint32_t length) { DepthCheck check; In(h)->SetBlobVal(column, data, length); }
QARN_API void QARN_SetBlobValByName(QARN_HANDLE h, const char* columnName, const void* data, uint32_t length) { DepthCheck check; In(h)->SetBlobValByName(columnName, data, length); }
QARN_API void QARN_SetBoolVal(QARN_HANDLE h, int32_t column, int32_t value) { DepthCheck check; In(h)->SetBoolVal(column, value); }
QARN_API void QARN_SetBoolValByName(QARN_HANDLE h, const char* columnName, int32_t value) { DepthCheck check; In(h)->SetBoolValByName(columnName, value); }
QARN_API void QARN_SetDateTimeVal(QARN_HANDLE h, int32_t column, const struct tm* value) { DepthCheck check; In(h)->SetDateTimeVal(column, value); }
QARN_API void QARN_SetDateTimeValByName(QARN_HANDLE h, const char* columnName, const struct tm* value) { DepthCheck check; In(h)->SetDateTimeValByName(columnName, value); }
QARN_API void QARN_SetDateVal(QARN_HANDLE h, int32_t column, const struct tm* value) { DepthCheck check; In(h)->SetDateVal(column, value); }
QARN_API void QARN_SetDateValByName(QARN_HANDLE h, const char* columnName, const struct tm* value) { DepthCheck check; In(h)->SetDateValByName(columnName, value); }
QARN_API void QARN_SetTimeVal(QARN_HANDLE h, int32_t column, const struct tm* value) { DepthCheck check; In(h)->SetTimeVal(column, value); }
QARN_API void QARN_SetTimeValByName(QARN_HANDLE h, const char* columnName, const struct tm* value) { DepthCheck check; In(h)->SetTimeValByName(columnName, value); }
QARN_API void QARN_SetDateTimeValBig(QARN_HANDLE h, int32_t column, const QARN_DateRecord* value) { DepthCheck check; In(h)->SetDateTimeValBig(column, value); }
QARN_API void QARN_SetDateTimeValByNameBig(QARN_HANDLE h, const char* columnName, const QARN_DateRecord* value) { DepthCheck check; In(h)->SetDateTimeValByNameBig(columnName, value); }
QARN_API void QARN_SetDateValBig(QARN_HANDLE h, int32_t column, const QARN_DateRecord* value) { DepthCheck check; In(h)->SetDateValBig(column, value); }
QARN_API void QARN_SetDateValByNameBig(QARN_HANDLE h, const char* columnName, const QARN_DateRecord* value) { DepthCheck check; In(h)->SetDateValByNameBig(columnName, value); }
QARN_API void QARN_SetTimeValBig(QARN_HANDLE h, int32_t column, const QARN_DateRecord* value) { DepthCheck check; In(h)->SetTimeValBig(column, value); }
QARN_API void QARN_SetTimeValByNameBig(QARN_HANDLE h, const char* columnName, const QARN_DateRecord* value) { DepthCheck check; In(h)->SetTimeValByNameBig(columnName, value); }
QARN_API void QARN_SetGUIDVal(QARN_HANDLE h, int32_t column, const QARN_GUID* value) { DepthCheck check; In(h)->SetGUIDVal(column, value); }
QARN_API void QARN_SetGUIDValByName(QARN_HANDLE h, const char* columnName, const QARN_GUID* value) { DepthCheck check; In(h)->SetGUIDValByName(columnName, value); }
QARN_API int32_t QARN_Insert(QARN_HANDLE h, const char* tableName) { DepthCheck check; return In(h)->Insert(tableName); }
QARN_API int32_t QARN_Update(QARN_HANDLE h) { DepthCheck check; return In(h)->Update(); }
QARN_API int32_t QARN_Delete(QARN_HANDLE h) { DepthCheck check; return In(h)->Delete(); }
// The separator and line end are single chars passed by value, so neither can be longer than one
// byte through this interface.
QARN_API int32_t QARN_Import(QARN_HANDLE h, const char* tableName, const char* fileName, char fieldSeparator, char lineEnd) { DepthCheck check; return In(h)->Import(tableName, fileName, fieldSeparator, lineEnd); }
// append and header are int32_t flags handed over as given; nothing here turns them into 0 or 1.
QARN_API int32_t QARN_Export(QARN_HANDLE h, const char* tableName, const char* fileName, int32_t append, int32_t header, char fieldSeparator, char lineEnd) { DepthCheck check; return In(h)->Export(tableName, fileName, append, header, fieldSeparator, lineEnd); }
QARN_API int32_t QARN_ImportFromMemory(QARN_HANDLE h, const char* tableName, const char* text, char fieldSeparator, char lineEnd) { DepthCheck check; return In(h)->ImportFromMemory(tableName, text, fieldSeparator, lineEnd); }
// The returned text and *length come from the Instance; this layer neither copies nor frees them.
QARN_API const char* QARN_ExportToMemory(QARN_HANDLE h, const char* tableName, uint32_t* length, char fieldSeparator, char lineEnd) { DepthCheck check; return In(h)->ExportToMemory(tableName, length, fieldSeparator, lineEnd); }
QARN_API int32_t QARN_ImportX(QARN_HANDLE h, const char* tableName, const char* fileName) { DepthCheck check; return In(h)->ImportX(tableName, fileName); }
QARN_API int32_t QARN_ExportX(QARN_HANDLE h, const char* tableName, const char* fileName, int32_t append) { DepthCheck check; return In(h)->ExportX(tableName, fileName, append); }
QARN_API int32_t QARN_ImportFromMemoryX(QARN_HANDLE h, const char* tableName, const char* xmlText) { DepthCheck check; return In(h)->ImportFromMemoryX(tableName, xmlText); }
QARN_API const char* QARN_ExportToMemoryX(QARN_HANDLE h, const char* tableName, uint32_t* length) { DepthCheck check; return In(h)->ExportToMemoryX(tableName, length); }
// The argument order differs from the exports above: length comes before the column and root name.
// Column is uint32_t here, while every other column argument is int32_t; both pass through as
// given.
QARN_API const char* QARN_Serialize(QARN_HANDLE h, uint32_t* length, uint32_t column, const char* rootName) { DepthCheck check; return In(h)->Serialize(length, column, rootName); }
QARN_API void QARN_SetOutputDateFormat(QARN_HANDLE h, const char* pattern) { DepthCheck check; In(h)->SetOutputDateFormat(pattern); }
QARN_API void QARN_SetOutputDateTimeFormat(QARN_HANDLE h, const char* pattern) { DepthCheck check; In(h)->SetOutputDateTimeFormat(pattern); }
QARN_API void QARN_SetOutputTimeFormat(QARN_HANDLE h, const char* pattern) { DepthCheck check; In(h)->SetOutputTimeFormat(pattern); }
QARN_API void QARN_SetInputDateFormat(QARN_HANDLE h, int32_t order) { DepthCheck check; In(h)->SetInputDateFormat(order); }
QARN_API void QARN_SetXmlFormat(QARN_HANDLE h, int32_t mode) { DepthCheck check; In(h)->SetXmlFormat(mode); }
QARN_API void QARN_IgnoreCaseOnLIKESearch(QARN_HANDLE h, int32_t flag) { DepthCheck check; In(h)->IgnoreCaseOnLIKESearch(flag); }
QARN_API void QARN_IgnoreCaseOnXMLNodes(QARN_HANDLE h, int32_t flag) { DepthCheck check; In(h)->IgnoreCaseOnXMLNodes(flag); }
// The limit is a uint32_t byte count, so the largest value that can be set is 4294967295.
QARN_API void QARN_SetMaxLMemory(QARN_HANDLE h, uint32_t bytes) { DepthCheck check; In(h)->SetMaxLMemory(bytes); }
QARN_API void QARN_SetMaxSHMemory(QARN_HANDLE h, uint32_t bytes) { DepthCheck check; In(h)->SetMaxSHMemory(bytes); }
QARN_API uint32_t QARN_GetLMemoryUsed(QARN_HANDLE h) { DepthCheck check; return In(h)->GetLMemoryUsed(); }
QARN_API uint32_t QARN_GetSHMemoryUsed(QARN_HANDLE h) { DepthCheck check; return In(h)->GetSHMemoryUsed(); }
// The number to pass to QARN_GetErrorDescription. It is read from this instance, whereas the
// description lookup ignores its handle.
QARN_API int32_t QARN_GetLastErrorNumber(QARN_HANDLE h) { DepthCheck check; return In(h)->GetLastErrorNumber(); }

#if !defined(_WIN32)
// Second names of one function. On the win32 build the .def file makes them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
QARN_API void QARN_SetUIntVal(QARN_HANDLE, int32_t, uint32_t) __attribute__((alias("QARN_SetIntVal")));
// An alias is the same code at a second symbol. The uint32_t value arrives where SetIntValByName
// reads an int32_t, so only the 32 bits carry over: 3000000000 is read as -1294967296. The type
// mismatch is why -Wattribute-alias is silenced around these.
QARN_API void QARN_SetUIntValByName(QARN_HANDLE, const char*, uint32_t) __attribute__((alias("QARN_SetIntValByName")));
// Shares SetCharVal's code. The signatures match, so the GUID's text is stored exactly as any
// string value would be.
QARN_API void QARN_SetStrGUIDVal(QARN_HANDLE, int32_t, const char*) __attribute__((alias("QARN_SetCharVal")));
// The by-name form of the same pairing: a GUID string set by column name goes through
// SetCharValByName unchanged.
QARN_API void QARN_SetStrGUIDValByName(QARN_HANDLE, const char*, const char*) __attribute__((alias("QARN_SetCharValByName")));
#pragma GCC diagnostic pop
#endif

}  // extern "C"
