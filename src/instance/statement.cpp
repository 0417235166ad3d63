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
#include "instance/cursor.h"
#include "instance/database.h"
#include "instance/instance.h"
#include "instance/statement_context.h"
#include "instance/statement_cycle.h"
#include "instance/transactions.h"
#include "instance/table_locks.h"
#include "instance/table_names.h"
#include "interp/interpreter.h"
#include "parser/query_parser.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

namespace {

constexpr size_t kXqlArenaReserve = 4096;

// The parser's table lookup. A name of no bytes (an empty "[]") names no table; the store
// would read a length of 0 as "up to the zero byte".
TableDescriptor* FindTableForParser(void*, const char* name, uint32_t length) {
    return length == 0 ? nullptr : FindTableByName(name, length);
}

// One statement's pass through the cycle; its text copy goes when it ends.
struct Statement {
    Instance* In;
    char* Text = nullptr;
    char* Arena = nullptr;
    // The build appends to it and every reader stops at its first null, so only the first
    // entry needs a start.
    TableDescriptor* Tables[kStatementTableEntries];
    // The instance's settings as the statement found them, for its parse and its build.
    StatementContext Context{};

    uint32_t Opening = 0;

    explicit Statement(Instance* in) : In(in) { Tables[0] = nullptr; }
    ~Statement() {
        // A close of the database by another thread while the statement waited for a lock
        // gave the text's heap back whole.
        if (!DatabaseIsOpen() || CurrentOpeningNumber() != Opening) return;
        // A set the statement kept for a run that did not come.
        if (In->Work.Interp != nullptr) In->Work.Interp->FreeSpareRowSets();
        if (Text != nullptr) LocalStoreFree(Text);
        if (Arena != nullptr) LocalStoreFree(Arena);
    }

    // Parses into the instance's program: -1 failed, 0 carried out while parsing, 1 a program.
    int Parse(const char* sql) {
        if (!Begin(sql)) return -1;
        QueryParser* parser = In->Work.Parser;
        return Parsed(parser->ParseSql(In->Work.StatementProgram, Text, nullptr, Context));
    }

    // An XQuery statement: its path texts, the names its documents load from and the steps of
    // its load filters go to a buffer of their own. Encoded paths can be longer than their text
    // (a one-letter step becomes a NameId of several digits), so the buffer has room beyond the
    // text's size; the parser checks its bound on every byte.
    int ParseXql(const char* xql) {
        if (!Begin(xql)) return -1;
        const size_t length = std::strlen(Text);
        if (length > (UINT32_MAX - kXqlArenaReserve) / 4) return In->Fail(ERR_OUT_OF_LOCAL_MEMORY) - 1;
        const size_t size = 4 * length + kXqlArenaReserve;
        Arena = static_cast<char*>(LocalStoreAlloc(size));
        if (Arena == nullptr) return In->Fail(ERR_OUT_OF_LOCAL_MEMORY) - 1;
        QueryParser* parser = In->Work.Parser;
        return Parsed(
            parser->ParseXql(In->Work.StatementProgram, Text, Arena, static_cast<uint32_t>(size), nullptr, Context));
    }

    // Everything up to the parse: the database open, the working objects made, the program
    // cleared and the text copied.
    bool Begin(const char* text) {
        DropObjectsOfEarlierOpenings(In);
        if (!DatabaseIsOpen()) return In->Fail(ERR_DATABASE_NOT_OPEN) != 0;
        if (!HaveWorkingObjects(In)) return false;
        Context = ContextOf(In);
        ClearStatementProgram();
        const size_t length = text != nullptr ? std::strlen(text) : 0;
        Text = static_cast<char*>(LocalStoreAlloc(length + 1));
        Opening = CurrentOpeningNumber();
        if (Text == nullptr) return In->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
        if (length != 0) std::memcpy(Text, text, length);
        Text[length] = 0;
        return true;
    }

    // The words the last statement may have left, and no more: the parser and the builder
    // rely on the words behind a program reading as zero.
    void ClearStatementProgram() {
        const uint32_t words = In->Work.StatementProgramWords < kProgramBufferWords ? In->Work.StatementProgramWords
                                                                                    : kProgramBufferWords;
        std::memset(In->Work.StatementProgram, 0, sizeof(uintptr_t) * words);
        In->Work.StatementProgramWords = 0;
    }

    // The program reaches at least this far; a failed parse also marks the word behind it.
    void NoteProgramWords(uint32_t words) {
        if (words > In->Work.StatementProgramWords) In->Work.StatementProgramWords = words;
    }

    int Parsed(int32_t parsed) {
        QueryParser* parser = In->Work.Parser;
        NoteProgramWords(parser->ProgramLength + 1);
        In->ErrorPosition = static_cast<int32_t>(parser->ErrorPosition);
        if (!parsed) return In->Fail(static_cast<int32_t>(parser->ErrorCode)) - 1;
        // Word 0 is a header, which an INSERT, LOAD or SAVE writes as 0; a statement done
        // while parsing leaves no word after it.
        return In->Work.StatementProgram[1] == 0 ? 0 : 1;
    }

    // Rewrites the program into threaded code; the write flag is this statement's own.
    bool Build() {
        int32_t writes = 0;
        In->Locks.WriteMode = 0;
        const bool built = In->Work.Builder->BuildProgram(In->Work.StatementProgram, In->Work.Parser->ProgramLength,
                                                          &writes, Tables, Context, &In->ErrorNumber);
        NoteProgramWords(static_cast<uint32_t>(In->Work.Builder->WrittenWords()));
        if (!built) return false;
        In->Locks.WriteMode = writes != 0 ? 1 : 0;
        // A self-join names its table twice; it is locked and released once.
        DeduplicateTables(Tables);
        LeaveOutOwnTables();
        return true;
    }

    // The tables an XQuery statement made for itself (its temporary and LET tables) go when it
    // ends, and no other instance can reach them: they are neither locked nor listed, so the
    // LockList never keeps a table that is gone.
    void LeaveOutOwnTables() {
        int kept = 0;
        for (int i = 0; Tables[i] != nullptr; ++i) {
            TableDescriptor* table = Tables[i];
            bool own = In->Work.Parser->IsStatementTable(table);
            for (int k = 0; !own && k < kTempTableEntries && In->Work.TempTableList[k] != nullptr; ++k)
                own = In->Work.TempTableList[k] == table;
            if (!own) Tables[kept++] = table;
        }
        for (int i = kept; Tables[i] != nullptr; ++i) Tables[i] = nullptr;
    }
};

}  // namespace

CodeBuilder* InstanceCodeBuilder(Instance* in) {
    if (in->Work.Builder == nullptr) {
        auto* builder = static_cast<CodeBuilder*>(LocalStoreAlloc(sizeof(CodeBuilder)));
        if (builder == nullptr) return nullptr;
        builder->InitCodeBuilder();
        in->Work.Builder = builder;
    }
    return in->Work.Builder;
}

bool HaveWorkingObjects(Instance* in) {
    if (in->Work.Parser == nullptr) {
        void* block = LocalStoreAlloc(sizeof(QueryParser));
        if (block == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
        in->Work.Parser = new (block) QueryParser();
        in->Work.Parser->InitQueryParser(FindTableForParser, nullptr);
    }
    if (InstanceCodeBuilder(in) == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
    if (in->Work.Interp == nullptr) {
        in->Work.Interp = Interpreter::Create(ContextOf(in));
        if (in->Work.Interp == nullptr) return in->Fail(ERR_OUT_OF_LOCAL_MEMORY) != 0;
    }
    return true;
}

void CloseEarlierCursor(Instance* in) {
    if (in->Results.Set == nullptr) return;
    // The run that follows takes the cursor's set again rather than a new one: a set is some
    // 21 KB, which the heap's large-block path hands out and takes back at a cost.
    RowSet* set = TakeCursorSet(in);
    if (in->Work.Interp != nullptr) in->Work.Interp->KeepRowSetForNextRun(set);
    else FreeRowSet(set);
    if (!in->Locks.LocksHeldForTransaction) ReleaseLockList(in);
    in->Locks.WriteMode = 0;
    in->Locks.LocksHeldForTransaction = 0;
}

bool RunStatementProgram(Instance* in, const uintptr_t* program) {
    uint32_t error = 0;
    RowSet* result = nullptr;
    int32_t ok = in->Work.Interp->RunProgram(program, &error, &result, nullptr, ContextOf(in));
    // A new cursor starts without its predecessor's map.
    ReleaseKeptChainLinks(&in->Results.Chains);
    in->Results.Set = result;
    in->Results.Row = nullptr;
    HoldCursor(in);
    if (!ok) {
        in->Fail(error != 0 ? static_cast<int32_t>(error) : int32_t{ERR_INTERPRETER_OPERAND});
        return false;
    }
    in->AffectedRowCount = static_cast<int32_t>(in->Work.Interp->GetAffectedRowCount());
    return true;
}

bool LockAndRunStatement(Instance* in, const uintptr_t* program, TableDescriptor* const* tables,
                         bool* tablesChanged, bool* succeeded, bool retry) {
    if (!LockStatementTables(in, tables, in->Locks.WriteMode != 0 || in->TransactionActive != 0, tablesChanged,
                             retry)) {
        if (!in->TransactionActive) in->Locks.WriteMode = 0;
        return false;
    }
    if (in->TransactionActive) in->Locks.LocksHeldForTransaction = 1;
    if (in->TransactionActive && in->Locks.WriteMode) NoteTransactionWrites(in, tables);
    // A change of XML tables in a transaction keeps their copies for a rollback first.
    if (in->TransactionActive && in->Locks.WriteMode && !KeepDocumentImages(in)) {
        *succeeded = false;
        return true;
    }
    *succeeded = RunStatementProgram(in, program);
    // Without a cursor or a transaction to keep them, the statement's locks end with it.
    if (in->Results.Set == nullptr && !in->TransactionActive) {
        ReleaseLockList(in);
        in->Locks.WriteMode = 0;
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
        if (s.Build() && LockAndRunStatement(this, Work.StatementProgram, s.Tables, &changed, &succeeded)) {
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
                if (Locks.WriteMode) {
                    Locks.WriteMode = 0;
                    Fail(ERR_WRITE_IN_EXIST);
                } else if (RunStatementProgram(this, Work.StatementProgram)) {
                    // Counted under the mutex, so no lock is needed for rows nobody keeps.
                    result = Results.Set != nullptr ? static_cast<int32_t>(Results.Set->Nodes.Count) : 0;
                    FreeCursor(this);
                }
            }
        }
    }
    ReleaseDatabase();
    return result;
}

// XQuery statements. Their tables lock at once or not at all: a refusal is the host's to
// retry. Every table they lock is listed, so that every lock goes the way ExecSql's go. The
// tables the statement makes for itself (the parser's, and those its run registers) go at
// every end of it, so a rerun never finds one of them in its way.
int32_t Instance::ExecXql(const char* xql) {
    ErrorNumber = 0;
    AffectedRowCount = 0;
    std::memset(Work.TempTableList, 0, sizeof Work.TempTableList);
    WaitForDatabase();
    int32_t result = 0;
    {
        Statement s(this);
        const int parsed = s.ParseXql(xql);
        if (parsed == 0) {
            result = 1;
        } else if (parsed > 0) {
            CloseEarlierCursor(this);
            bool succeeded = false;
            if (s.Build() && LockAndRunStatement(this, Work.StatementProgram, s.Tables, nullptr, &succeeded, false))
                result = succeeded ? 1 : 0;
        }
        if (DatabaseIsOpen() && CurrentOpeningNumber() == s.Opening) DropXqlTables(this);
    }
    ReleaseDatabase();
    return result;
}

int32_t RegisterTempTable(Instance* in, TableDescriptor* table) {
    TableDescriptor** list = in->Work.TempTableList;
    int i = 0;
    for (; i < kTempTableEntries - 1 && list[i] != nullptr; ++i)
        if (list[i] == table) return 1;
    if (i >= kTempTableEntries - 1) return in->Fail(ERR_TOO_MANY_TEMP_TABLES);
    list[i] = table;
    list[i + 1] = nullptr;
    return 1;
}

void ForgetTempTable(Instance* in, const TableDescriptor* table) {
    TableDescriptor** list = in->Work.TempTableList;
    int i = 0;
    while (i < kTempTableEntries && list[i] != nullptr && list[i] != table) ++i;
    if (i >= kTempTableEntries || list[i] == nullptr) return;
    for (; i + 1 < kTempTableEntries && list[i + 1] != nullptr; ++i) list[i] = list[i + 1];
    list[i] = nullptr;
}

void DropXqlTables(Instance* in) {
    // The run's own first: the parser's go by name, and may be among them.
    for (int i = 0; i < kTempTableEntries && in->Work.TempTableList[i] != nullptr; ++i) {
        DropStatementTable(in, in->Work.TempTableList[i]);
        in->Work.TempTableList[i] = nullptr;
    }
    if (in->Work.Parser != nullptr) in->Work.Parser->DropStatementTables();
}

}  // namespace qarn
