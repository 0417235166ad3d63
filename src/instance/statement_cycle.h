// The steps of a statement's run that every statement function shares: the working objects of
// the instance, the close of the previous statement's cursor, and a built program's run under
// its table locks with the locks given back as the run leaves them. They run under the
// database mutex.
#pragma once

#include <cstdint>

namespace qarn {

class CodeBuilder;
class Instance;
struct TableDescriptor;

// Makes the instance's builder in the local heap on first use; null when memory is out.
CodeBuilder* InstanceCodeBuilder(Instance* in);

// Makes the parser, the code builder and the interpreter on first use; false with 7.
bool HaveWorkingObjects(Instance* in);

// The cursor of the previous statement closes; its locks go unless a transaction keeps them.
void CloseEarlierCursor(Instance* in);

// Runs a built program into the instance's cursor; false with the run's error.
bool RunStatementProgram(Instance* in, const uintptr_t* program);

// Locks the statement's tables (zero-terminated) for writing when the instance's WriteMode or
// an open transaction asks, runs the program, and ends the locks that neither a cursor nor a
// transaction keeps. false when the locks were not had: the instance's error is set, and
// *tablesChanged tells a table dropped while the statement waited. Else true, with *succeeded
// the run's outcome. With retry false a refused lock fails at once (XQuery statements).
bool LockAndRunStatement(Instance* in, const uintptr_t* program, TableDescriptor* const* tables,
                         bool* tablesChanged, bool* succeeded, bool retry = true);

}  // namespace qarn
