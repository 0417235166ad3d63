// The steps of a statement's run that every statement function shares: the working objects of
// the instance (statement buffer, parser, code builder, interpreter, the temporary tables of
// the running statement), the close of the previous statement's cursor, and a built program's
// run under its table locks with the locks given back as the run leaves them. They run under
// the database mutex.
#pragma once

#include <cstdint>

#include "parser/postfix_program.h"

namespace qarn {

class CodeBuilder;
class Instance;
class Interpreter;
class QueryParser;
struct TableDescriptor;

constexpr int kTempTableEntries = 33;  // zero-terminated

struct StatementWork {
    uintptr_t StatementProgram[kProgramBufferWords];
    // How many of the program's first words may be nonzero. A statement clears only those,
    // since a lookup's program is a few dozen of its 1025 words.
    uint32_t StatementProgramWords;
    QueryParser* Parser;
    CodeBuilder* Builder;
    Interpreter* Interp;
    // The temporary tables the running XQuery statement made, dropped when it ends.
    TableDescriptor* TempTableList[kTempTableEntries];
    // The opening of the database that the instance's working objects (these, the cursor, the
    // prepared statement and the locks) belong to; objects of an earlier opening were released
    // with its local heap and are never touched again.
    uint32_t OpeningNumber;
};

// The temporary tables of the running XQuery statement: one it made, listed once to be
// dropped when it ends (1, or 0 with 861 when 32 are listed); one its program dropped, which
// the end no longer drops; and the drop of all of them with the parser's own.
int32_t RegisterTempTable(Instance* in, TableDescriptor* table);
void ForgetTempTable(Instance* in, const TableDescriptor* table);
void DropXqlTables(Instance* in);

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
