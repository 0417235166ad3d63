// Methods whose engine parts are not in this build yet. Each fails with an error number and
// changes nothing: 99 while the database is open, and 20, as every such call gives, while it
// is closed.
#include "instance/database.h"
#include "instance/instance.h"
#include "util/error_messages.h"

namespace qarn {

namespace {
int32_t Unavailable(Instance* in) {
    return in->Fail(DatabaseIsOpen() ? ERR_NOT_AVAILABLE : ERR_DATABASE_NOT_OPEN);
}
}  // namespace

int32_t Instance::ExecXql(const char*) { ErrorNumber = 0; AffectedRowCount = 0; return Unavailable(this); }

}  // namespace qarn
