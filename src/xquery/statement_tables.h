// The handlers of the housekeeping an XQuery statement's program does with the tables it made
// for itself: listing a temporary table for the statement's end, dropping one, and taking away
// the names its paths interned in a persistent XML table.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t OpRegisterTempTable(Interpreter& in);
int32_t OpDropTable(Interpreter& in);
int32_t OpDropXmlNameKeys(Interpreter& in);

}  // namespace qarn
