// Methods whose engine parts are not in this build yet. Each fails with an error number and
// changes nothing: 99 while the database is open, and 20, as every such call gives, while it
// is closed.
#include "instance/database.h"
#include "instance/instance.h"
#include "util/error_messages.h"

namespace qarn {

namespace {
const char kEmptyText[] = "";
int32_t Unavailable(Instance* in) {
    return in->Fail(DatabaseIsOpen() ? ERR_NOT_AVAILABLE : ERR_DATABASE_NOT_OPEN);
}
}  // namespace

int32_t Instance::Prepare(const char*) { return Unavailable(this); }
int32_t Instance::ExecPrepared(const char*) { ErrorNumber = 0; AffectedRowCount = 0; return Unavailable(this); }

void Instance::SetIntVal(int32_t, int32_t) { Unavailable(this); }
void Instance::SetIntValByName(const char*, int32_t) { Unavailable(this); }
void Instance::SetIntVal64(int32_t, int64_t) { Unavailable(this); }
void Instance::SetIntVal64ByName(const char*, int64_t) { Unavailable(this); }
void Instance::SetDblVal(int32_t, double) { Unavailable(this); }
void Instance::SetDblValByName(const char*, double) { Unavailable(this); }
void Instance::SetCharVal(int32_t, const char*) { Unavailable(this); }
void Instance::SetCharValByName(const char*, const char*) { Unavailable(this); }
void Instance::SetBlobVal(int32_t, const void*, uint32_t) { Unavailable(this); }
void Instance::SetBlobValByName(const char*, const void*, uint32_t) { Unavailable(this); }
void Instance::SetBoolVal(int32_t, int32_t) { Unavailable(this); }
void Instance::SetBoolValByName(const char*, int32_t) { Unavailable(this); }
void Instance::SetDateTimeVal(int32_t, const struct tm*) { Unavailable(this); }
void Instance::SetDateTimeValByName(const char*, const struct tm*) { Unavailable(this); }
void Instance::SetDateVal(int32_t, const struct tm*) { Unavailable(this); }
void Instance::SetDateValByName(const char*, const struct tm*) { Unavailable(this); }
void Instance::SetTimeVal(int32_t, const struct tm*) { Unavailable(this); }
void Instance::SetTimeValByName(const char*, const struct tm*) { Unavailable(this); }
void Instance::SetDateTimeValBig(int32_t, const QARN_DateRecord*) { Unavailable(this); }
void Instance::SetDateTimeValByNameBig(const char*, const QARN_DateRecord*) { Unavailable(this); }
void Instance::SetDateValBig(int32_t, const QARN_DateRecord*) { Unavailable(this); }
void Instance::SetDateValByNameBig(const char*, const QARN_DateRecord*) { Unavailable(this); }
void Instance::SetTimeValBig(int32_t, const QARN_DateRecord*) { Unavailable(this); }
void Instance::SetTimeValByNameBig(const char*, const QARN_DateRecord*) { Unavailable(this); }
void Instance::SetGUIDVal(int32_t, const QARN_GUID*) { Unavailable(this); }
void Instance::SetGUIDValByName(const char*, const QARN_GUID*) { Unavailable(this); }
int32_t Instance::Insert(const char*) { return Unavailable(this); }
int32_t Instance::Update() { return Unavailable(this); }
int32_t Instance::Delete() { return Unavailable(this); }

int32_t Instance::ImportX(const char*, const char*) { return Unavailable(this); }
int32_t Instance::ExportX(const char*, const char*, int32_t) { return Unavailable(this); }
int32_t Instance::ImportFromMemoryX(const char*, const char*) { return Unavailable(this); }
const char* Instance::ExportToMemoryX(const char*, uint32_t*) { Unavailable(this); return nullptr; }
const char* Instance::Serialize(uint32_t*, uint32_t, const char*) { Unavailable(this); return kEmptyText; }

}  // namespace qarn
