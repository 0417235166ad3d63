// The statement context an instance gives the parser, the code builder and the interpreter of
// each statement it runs (see parser/statement_context.h).
#pragma once

#include "parser/statement_context.h"

namespace qarn {

class Instance;

// The instance's settings as they stand, with the instance as the owner of its services.
StatementContext ContextOf(Instance* in);

}  // namespace qarn
