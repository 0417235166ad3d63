// Statement execution: one statement's text from the host through the parser, the code
// builder, the table locks and the interpreter to a cursor, all under the database mutex.
//
// The instance's working objects (parser, builder, interpreter) are made on first use in the
// local heap of the opening. The statement text is copied, since the lexer changes it in
// place, and the copy lives until the run ends: token records, which the program and the
// run's values point to, point into it. A statement the parser carries out itself (CREATE,
// DROP, RENAME) ends with its parse and leaves an earlier cursor as it was.
#include <cstring>
#include <new>

#include "builder/code_builder.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/statement_cycle.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "interp/interpreter.h"
#include "parser/query_parser.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

namespace {

constexpr int ERR_WRITE_IN_EXIST = 71;

// The parser's table lookup. A name of no bytes (an empty "[]") names no table; the store
// would read a length of 0 as "up to the zero byte".
TableDescriptor* FindTableForParser(void*, const char* name, uint32_t length) {
    return length == 0 ? nullptr : FindTableByName(name, length);
}

// One statement's pass through the cycle; its text copy goes when it ends.
struct Statement {
    Instance* In;
    char* Text = nullptr;
    TableDescriptor* Tables[kStatementTableEntries] = {};

    uint32_t Opening = 0;

    explicit Statement(Instance* in) : In(in) {}
    ~Statement() {
        // A close of the database by another thread while the statement waited for a lock
        // gave the text's heap back whole.
        if (Text != nullptr && DatabaseIsOpen() && CurrentOpeningNumber() == Opening) LocalStoreFree(Text);
    }

    // Parses into the instance's program: -1 failed, 0 carried out while parsing, 1 a program.
    int Parse(const char* sql) {
        In->DropObjectsOfEarlierOpenings();
        if (!DatabaseIsOpen()) return In->Fail(ERR_DATABASE_NOT_OPEN) - 1;
        if (!HaveWorkingObjects(In)) return -1;
        std::memset(In->StatementProgram, 0, sizeof In->StatementProgram);
        const size_t length = sql != nullptr ? std::strlen(sql) : 0;
        Text = static_cast<char*>(LocalStoreAlloc(length + 1));
        Opening = CurrentOpeningNumber();
        if (Text == nullptr) return In->Fail(ERR_OUT_OF_LOCAL_MEMORY) - 1;
        if (length != 0) std::memcpy(Text, sql, length);
        Text[length] = 0;
        QueryParser* parser = In->Parser;
        const int32_t parsed = parser->ParseSql(In->StatementProgram, Text, nullptr);
        In->ErrorPosition = static_cast<int32_t>(parser->ErrorPosition);
        if (!parsed) return In->Fail(static_cast<int32_t>(parser->ErrorCode)) - 1;
        // Word 0 is a header, which an INSERT, LOAD or SAVE writes as 0; a statement done
        // while parsing leaves no word after it.
        return In->StatementProgram[1] == 0 ? 0 : 1;
    }

    // Rewrites the program into threaded code; the write flag is this statement's own.
    bool Build() {
        int32_t writes = 0;
        In->WriteMode = 0;
        if (!In->Builder->BuildProgram(In->StatementProgram, &writes, Tables)) return false;
        In->WriteMode = writes != 0 ? 1 : 0;
        // A self-join names its table twice; it is locked and released once.
        DeduplicateTables(Tables);
        return true;
    }
};

}  // namespace

bool HaveWorkingObjects(Instance* in) {
    if (in->Parser == nullptr) {
        void* block = LocalStoreAlloc(sizeof(QueryParser));
        if (block == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
        in->Parser = new (block) QueryParser();
        in->Parser->InitQueryParser(in, FindTableForParser, nullptr);
    }
    if (InstanceCodeBuilder(in) == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
    if (in->Interp == nullptr) {
        in->Interp = Interpreter::Create(in);
        if (in->Interp == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
    }
    return true;
}

void CloseEarlierCursor(Instance* in) {
    if (in->Cursor == nullptr) return;
    in->FreeCursor();
    if (!in->LocksHeldForTransaction) ReleaseLockList(in);
    in->WriteMode = 0;
    in->LocksHeldForTransaction = 0;
}

bool RunStatementProgram(Instance* in, const uintptr_t* program) {
    uint32_t error = 0;
    RowSet* result = nullptr;
    int32_t ok = in->Interp->RunProgram(program, &error, &result, nullptr);
    in->Cursor = result;
    in->CurrentRow = nullptr;
    if (!ok) {
        in->Fail(error != 0 ? static_cast<int32_t>(error) : int32_t{ERR_NOT_AVAILABLE});
        return false;
    }
    in->AffectedRowCount = static_cast<int32_t>(in->Interp->GetAffectedRowCount());
    return true;
}

bool LockAndRunStatement(Instance* in, const uintptr_t* program, TableDescriptor* const* tables,
                         bool* tablesChanged, bool* succeeded) {
    if (!LockStatementTables(in, tables, in->WriteMode != 0 || in->TransactionActive != 0, tablesChanged)) {
        if (!in->TransactionActive) in->WriteMode = 0;
        return false;
    }
    if (in->TransactionActive) in->LocksHeldForTransaction = 1;
    *succeeded = RunStatementProgram(in, program);
    // Without a cursor or a transaction to keep them, the statement's locks end with it.
    if (in->Cursor == nullptr && !in->TransactionActive) {
        ReleaseLockList(in);
        in->WriteMode = 0;
    }
    return true;
}

int32_t Instance::ExecSql(const char* sql) {
    ErrorNumber = 0;
    AffectedRowCount = 0;
    WaitForDatabase();
    int32_t result = 0;
    // A table dropped while the statement waited for its locks sends it back to its parse, so
    // it never holds a descriptor that may be gone; a few rounds of that end it with 93.
    for (int round = 0; round < 8; ++round) {
        Statement s(this);
        ErrorNumber = 0;
        int parsed = s.Parse(sql);
        if (parsed <= 0) {
            result = parsed == 0 ? 1 : 0;
            break;
        }
        CloseEarlierCursor(this);
        bool changed = false;
        bool succeeded = false;
        if (s.Build() && LockAndRunStatement(this, StatementProgram, s.Tables, &changed, &succeeded)) {
            result = succeeded ? 1 : 0;
            break;
        }
        if (!changed) break;
    }
    ReleaseDatabase();
    return result;
}

int32_t Instance::Exist(const char* sql) {
    ErrorNumber = 0;
    WaitForDatabase();
    int32_t result = 0;
    {
        Statement s(this);
        int parsed = s.Parse(sql);
        if (parsed == 0) {
            result = 1;
        } else if (parsed > 0) {
            CloseEarlierCursor(this);
            if (s.Build()) {
                if (WriteMode) {
                    WriteMode = 0;
                    Fail(ERR_WRITE_IN_EXIST);
                } else if (RunStatementProgram(this, StatementProgram)) {
                    // Counted under the mutex, so no lock is needed for rows nobody keeps.
                    result = Cursor != nullptr ? static_cast<int32_t>(Cursor->Nodes.Count) : 0;
                    FreeCursor();
                }
            }
        }
    }
    ReleaseDatabase();
    return result;
}

}  // namespace qarn
