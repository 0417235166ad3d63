// The prepared statement: one statement parsed and built once with "?" operands, then run any
// number of times with a list of literal values bound to those operands, so that neither the
// parser nor the code builder runs again. One instance holds one at a time, beside its
// ordinary statements; each run takes the locks and leaves the cursor as ExecSql does.
//
// The statement's tokens, its text (which the tokens point into) and its program live in the
// local heap until the next Prepare, Destroy or the close of the database. The program holds
// the descriptors of its tables from one call to the next without a lock, so a run first asks
// the region's record of table changes whether one of them was dropped or renamed since; such
// a statement fails with 43 and is never run against a descriptor that may be gone.
#include "instance/prepared_statement.h"

#include <cstring>
#include <initializer_list>

#include "builder/code_builder.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/prepared_binding.h"
#include "instance/statement_context.h"
#include "instance/statement_cycle.h"
#include "instance/table_changes.h"
#include "instance/table_locks.h"
#include "interp/interpreter.h"
#include "parser/query_parser.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// The statement's own records first, then those that each run's values are lexed into.
constexpr int kPreparedTokenRecords = kTokenArraySize + kPreparedValueCount;
// A statement that prepares must be able to run: each "?" it may hold gets a value.
static_assert(kPreparedValueLimit == kPreparedArguments);

// The statement's tables and those of its subselects, which the builder reports only as the
// table-list words of their programs.
void NoteProgramTables(PreparedStatement& p, const CodeBuilder& builder) {
    auto note = [&p](const TableDescriptor* table) {
        if (table == nullptr || p.TableIdentityCount < 0) return;
        const uint32_t identity = TableChangeIdentity(table);
        for (int32_t i = 0; i < p.TableIdentityCount; ++i)
            if (p.TableIdentities[i] == identity) return;
        if (p.TableIdentityCount == kPreparedTableIdentities) p.TableIdentityCount = -1;
        else p.TableIdentities[p.TableIdentityCount++] = identity;
    };
    for (int i = 0; p.Tables[i] != nullptr; ++i) note(p.Tables[i]);
    for (int32_t w = 0; w < builder.WrittenWords(); ++w)
        if (builder.WordKinds[w] == WK_TABLE) note(reinterpret_cast<const TableDescriptor*>(p.Program[w]));
}

void FreePrepared(PreparedStatement& p) {
    for (void* block : {static_cast<void*>(p.Program), static_cast<void*>(p.Tokens), static_cast<void*>(p.TextCopy)})
        if (block != nullptr) LocalStoreFree(block);
    std::memset(&p, 0, sizeof p);
}

int32_t PrepareStatement(Instance* in, const char* sql) {
    DropObjectsOfEarlierOpenings(in);
    if (!DatabaseIsOpen()) return in->Fail(ERR_DATABASE_NOT_OPEN);
    if (!HaveWorkingObjects(in)) return 0;
    PreparedStatement& p = in->Prepared;
    FreePrepared(p);
    const size_t length = sql != nullptr ? std::strlen(sql) : 0;
    p.Tokens = static_cast<TokenRecord*>(LocalStoreAlloc(sizeof(TokenRecord) * kPreparedTokenRecords));
    p.TextCopy = static_cast<char*>(LocalStoreAlloc(length + 1));
    p.Program = static_cast<uintptr_t*>(LocalStoreAlloc(sizeof(uintptr_t) * kProgramBufferWords));
    if (p.Tokens == nullptr || p.TextCopy == nullptr || p.Program == nullptr) {
        FreePrepared(p);
        return in->Fail(ERR_OUT_OF_LOCAL_MEMORY);
    }
    std::memset(p.Program, 0, sizeof(uintptr_t) * kProgramBufferWords);
    if (length != 0) std::memcpy(p.TextCopy, sql, length);
    p.TextCopy[length] = 0;

    const StatementContext context = ContextOf(in);
    QueryParser* parser = in->Work.Parser;
    const int32_t parsed = parser->ParseSql(p.Program, p.TextCopy, p.Tokens, context);
    in->ErrorPosition = static_cast<int32_t>(parser->ErrorPosition);
    if (!parsed) {
        FreePrepared(p);
        return in->Fail(static_cast<int32_t>(parser->ErrorCode));
    }
    // A statement carried out while parsing (CREATE, DROP, RENAME) has taken effect and left
    // nothing to run again.
    if (p.Program[1] == 0) {
        FreePrepared(p);
        return in->Fail(ERR_PREPARED_WITHOUT_PROGRAM);
    }
    int32_t writes = 0;
    CodeBuilder* builder = in->Work.Builder;
    if (!builder->BuildProgram(p.Program, parser->ProgramLength, &writes, p.Tables, context, &in->ErrorNumber)) {
        FreePrepared(p);
        return 0;
    }
    if (builder->PlaceholderCount > kPreparedArguments) {
        FreePrepared(p);
        return in->Fail(ERR_TOO_MANY_PREPARED_ARGUMENTS);
    }
    DeduplicateTables(p.Tables);
    p.WriteMode = writes != 0 ? 1 : 0;
    p.ArgumentCount = builder->PlaceholderCount;
    for (int32_t i = 0; i < p.ArgumentCount; ++i) {
        p.Arguments[i] = builder->Placeholders[i];
        p.ArgumentTypes[i] = p.Arguments[i]->Type;
    }
    NoteProgramTables(p, *builder);
    p.TableChangeCount = TableDropCount();
    return 1;
}

// Whether every table of the statement is the one it was built against; updates the count the
// statement knows its tables at.
bool TablesUnchanged(PreparedStatement& p) {
    uint32_t now = 0;
    if (p.TableIdentityCount < 0) {
        if (!KnownTableDropCount(&now) || now != p.TableChangeCount) return false;
    } else if (TablesChangedSince(p.TableChangeCount, p.TableIdentities, p.TableIdentityCount, &now)) {
        return false;
    }
    p.TableChangeCount = now;
    return true;
}

// Binds each argument, in the builder's order, to the value of the same position.
int32_t BindArguments(Instance* in, const TokenRecord* values) {
    PreparedStatement& p = in->Prepared;
    for (int32_t i = 0; i < p.ArgumentCount; ++i) {
        if (values[i].Type == TK_END) return in->Fail(ERR_MISSING_PREPARED_VALUE);
        if (int32_t error = BindPreparedValue(p.Arguments[i], values[i], in->Settings.InputDateOrder))
            return in->Fail(error);
    }
    return 1;
}

// Every argument takes back the type it was built with, whatever this run bound to it.
void RestoreArgumentTypes(PreparedStatement& p) {
    for (int32_t i = 0; i < p.ArgumentCount; ++i) p.Arguments[i]->Type = p.ArgumentTypes[i];
}

// Locks and runs; a table dropped while the run waited for its locks ends it with 43 when the
// table is one of its own, and sends it back to its locks otherwise.
int32_t LockAndRun(Instance* in) {
    PreparedStatement& p = in->Prepared;
    for (int round = 0; round < 8; ++round) {
        if (round > 0 && !TablesUnchanged(p)) return in->Fail(ERR_NO_PREPARED_STATEMENT);
        in->ErrorNumber = 0;
        in->Locks.WriteMode = p.WriteMode;
        bool changed = false;
        bool succeeded = false;
        if (LockAndRunStatement(in, p.Program, p.Tables, &changed, &succeeded)) return succeeded ? 1 : 0;
        if (!changed) return 0;
    }
    return 0;
}

int32_t ExecPreparedStatement(Instance* in, const char* values) {
    DropObjectsOfEarlierOpenings(in);
    if (!DatabaseIsOpen()) return in->Fail(ERR_DATABASE_NOT_OPEN);
    if (!HaveWorkingObjects(in)) return 0;
    PreparedStatement& p = in->Prepared;
    if (p.Program == nullptr || !TablesUnchanged(p)) return in->Fail(ERR_NO_PREPARED_STATEMENT);

    const size_t length = values != nullptr ? std::strlen(values) : 0;
    char* copy = length < sizeof p.ValueText ? p.ValueText : static_cast<char*>(LocalStoreAlloc(length + 1));
    if (copy == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY);
    if (length != 0) std::memcpy(copy, values, length);
    copy[length] = 0;
    const uint32_t opening = CurrentOpeningNumber();

    int32_t result = 0;
    TokenRecord* bound = p.Tokens + kTokenArraySize;
    QueryParser* parser = in->Work.Parser;
    if (!parser->TokenizePreparedValues(bound, copy)) {
        in->ErrorPosition = static_cast<int32_t>(parser->ErrorPosition);
        in->Fail(static_cast<int32_t>(parser->ErrorCode));
    } else if (BindArguments(in, bound)) {
        CloseEarlierCursor(in);
        result = LockAndRun(in);
    }
    // A close of the database while the run waited for a lock gave the statement's heap back
    // whole, with the prepared statement in it.
    if (DatabaseIsOpen() && CurrentOpeningNumber() == opening) {
        RestoreArgumentTypes(p);
        if (copy != p.ValueText) LocalStoreFree(copy);
        // The earlier cursor's set, when no run took it.
        in->Work.Interp->FreeSpareRowSets();
    }
    return result;
}

}  // namespace

int32_t Instance::Prepare(const char* sql) {
    WaitForDatabase();
    const int32_t result = PrepareStatement(this, sql);
    ReleaseDatabase();
    return result;
}

int32_t Instance::ExecPrepared(const char* values) {
    ErrorNumber = 0;
    AffectedRowCount = 0;
    WaitForDatabase();
    const int32_t result = ExecPreparedStatement(this, values);
    ReleaseDatabase();
    return result;
}

}  // namespace qarn
