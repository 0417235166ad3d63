// The builder's pass over a statement's marker sections, the statement ends that link each
// subselect to its code, the bounded writers every compiler uses, and the operand stack.
#include "builder/code_builder.h"

#include <cstring>

#include "builder/sql/data_clauses.h"
#include "builder/sql/join_on.h"
#include "builder/sql/select_clauses.h"
#include "builder/sql/where_planner.h"
#include "builder/statement_tables.h"
#include "builder/xquery/xquery_flwor.h"
#include "builder/xquery/xquery_paths.h"
#include "builder/xquery/xquery_statement_tables.h"
#include "builder/xquery/xquery_updates.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

// What BuildProgram's section loop carries from section to section.
struct SectionWalk {
    TableDescriptor** Tables = nullptr;   // the caller's list: the first statement's tables
    TableDescriptor** List = nullptr;     // where the current statement's tables go
    int32_t* WriteFlag = nullptr;
    int32_t Statement = -1;               // the statement being built: 0 the first, then its subselects
    int32_t WhereSeen = 0;
    int32_t ForSeen = 0;
    int32_t FlworStatement = 0;
    int32_t HeaderPos = 0;                // the current statement's header word
    bool Wrote = false;
    void Writes() {
        Wrote = true;
        if (WriteFlag != nullptr) *WriteFlag = 1;
    }
};

static void ResetForBuild(CodeBuilder& b, uintptr_t* program, uint32_t words);
static int32_t CompileSection(CodeBuilder& b, SectionWalk& walk);
static int32_t EndStatement(CodeBuilder& b, SectionWalk& walk);
static int32_t CompileXquerySection(CodeBuilder& b, SectionWalk& walk);
static int32_t CompileFromList(CodeBuilder& b, TableDescriptor** tables);
// The table operand of an XQuery LOAD or SAVE, entered in the statement's table list.
static int32_t ReportFileTable(CodeBuilder& b, TableDescriptor** tables);
static int32_t CompileFileOperation(CodeBuilder& b, uintptr_t opcode);
// Whether the statement whose header word stands at header deletes, updates or inserts.
static bool StatementChangesRows(const CodeBuilder& b, int32_t header);
static bool ProgramHasFlwor(const CodeBuilder& b);

void CodeBuilder::InitCodeBuilder() {
    Context = DetachedContext();
    CopyWords = kProgramBufferWords + 2;
    // Each build clears only what the one before it wrote of these.
    std::memset(Tables.Scratch, 0, sizeof Tables.Scratch);
    SlotEntriesSet = true;
}

int32_t CodeBuilder::EmitTail() {
    if (!EmitOp(OP_END) || !EmitOp(OP_END) || !Emit(0, WK_NONE)) return 0;
    --WritePos;
    return 1;
}

static int32_t CompileFromList(CodeBuilder& b, TableDescriptor** tables) {
    if (!ReadStatementTables(b, tables) || !EmitTableList(b)) return 0;
    while (b.Copy[b.ReadPos] != MK_FROM_END && b.Copy[b.ReadPos] != 0) ++b.ReadPos;
    return 1;
}

TokenRecord* CodeBuilder::NewSynthetic() {
    if (SyntheticUsed >= kSyntheticRecords - 1) {
        Fail(ERR_ANALYZER_STACK_OVERFLOW);
        return nullptr;
    }
    TokenRecord* t = &Synthetic[SyntheticUsed++];
    *t = TokenRecord{};
    return t;
}

void CodeBuilder::RegisterPlaceholder(TokenRecord* token) {
    for (int32_t i = 0; i < PlaceholderCount; ++i)
        if (Placeholders[i] == token) return;
    if (PlaceholderCount < kMaxPlaceholders) Placeholders[PlaceholderCount++] = token;
}

void CodeBuilder::RegisterSubselect(TokenRecord* token) {
    if (token->Slot > 0 && token->Slot < kBuilderSubselects) Subselects[token->Slot] = token;
}

int32_t CodeBuilder::BuildProgram(uintptr_t* program, uint32_t words, int32_t* writeFlag, TableDescriptor** tables,
                                  const StatementContext& context, int32_t* instanceError) {
    Context = context;
    ResetForBuild(*this, program, words);
    // A statement carried out while parsing has no program.
    if (Copy[1] == 0) return 1;

    SectionWalk walk;
    walk.Tables = tables;
    walk.List = tables;
    walk.WriteFlag = writeFlag;
    WordKinds[0] = WK_HEADER;
    WriteEnd = 1;
    ReadPos = 1;
    WritePos = 1;
    for (;;) {
        if (!CompileSection(*this, walk)) {
            // A FLWOR statement's tables are the statement's to undo, whichever section failed.
            if (walk.ForSeen || ProgramHasFlwor(*this)) DropStatementTempTables(*this);
            if (instanceError != nullptr) *instanceError = ErrorNumber;
            return 0;
        }
        ++ReadPos;
        if (ReadPos >= kProgramBufferWords || Copy[ReadPos] == 0) {
            SettleJoinSites(*this, walk.Wrote);
            return 1;
        }
    }
}

// Every per-build field back to its start, and the program's words in Copy.
static void ResetForBuild(CodeBuilder& b, uintptr_t* program, uint32_t words) {
    b.Program = program;
    b.ErrorNumber = 0;
    b.StackTop = 0;
    b.SyntheticUsed = 0;
    b.PlaceholderCount = 0;
    b.Select.PendingTop = nullptr;
    ClearAfterJoins(b);
    b.Select.PendingGrabDelete = 0;
    b.Select.Grouped = 0;
    b.InNodeFilter = false;
    std::memset(b.Subselects, 0, sizeof b.Subselects);
    // The sections are read up to a zero word, so Copy holds the postfix words and zeros
    // behind them; only what the last build left there is cleared. WordKinds needs no clear:
    // every word below WriteEnd gets its kind as it is written.
    const int32_t used = static_cast<int32_t>(words < uint32_t{kProgramBufferWords} ? words : kProgramBufferWords);
    const int32_t dirty = b.CopyWords > used + 2 ? b.CopyWords : used + 2;
    std::memcpy(b.Copy, program, sizeof(uintptr_t) * static_cast<size_t>(used));
    std::memset(b.Copy + used, 0, sizeof(uintptr_t) * static_cast<size_t>(dirty - used));
    b.CopyWords = used;
    ClearTableList(b.Tables.Scratch);
    b.WriteEnd = 0;
    if (b.SlotEntriesSet) {
        std::memset(b.SlotEntries, 0, sizeof b.SlotEntries);
        b.SlotEntriesSet = false;
    }
    b.Flwor.Ordered[0] = nullptr;
    b.Flwor.WhereFalse = false;
    b.Flwor.OrMode = 0;
    b.Flwor.BindingCount = 0;
    b.Paths.RecordCount = 0;
    b.Paths.PoolUsed = 0;
    b.Flwor.OrderPositionCount = 0;
    b.Flwor.JoinSiteCount = 0;
}

// The section at ReadPos, compiled; ReadPos is left on its last word.
static int32_t CompileSection(CodeBuilder& b, SectionWalk& walk) {
    int32_t ok = 1;
    switch (b.Copy[b.ReadPos]) {
        case OP_PUSH:
            ++b.ReadPos;   // an operand outside any section is passed over with its word
            break;
        case OP_END:
            ok = EndStatement(b, walk);
            break;
        case MK_WHERE:
            walk.WhereSeen = 1;
            ok = PlanWhereClause(b, walk.List);
            break;
        case MK_FROM:
            if (walk.WhereSeen == 0) ok = CompileFromList(b, walk.List);
            break;
        case MK_GROUP_BY:
            ok = CompileGroupBy(b, walk.WhereSeen);
            break;
        case MK_SELECT_LIST:
            ++walk.Statement;
            ok = CompileSelectList(b);
            break;
        case MK_SELECT_LIST_FOR_UPDATE:
            walk.Writes();
            ++walk.Statement;
            ok = CompileSelectList(b);
            break;
        case MK_ORDER_BY:
            ok = CompileOrderBy(b);
            // After a RETURN list the sort ends the statement's first section alone, so the
            // section of drops and registrations that follows still starts with OP_PUSH.
            if (ok && walk.FlworStatement) --b.WritePos;
            break;
        case MK_DELETE:
            ++walk.Statement;
            walk.Writes();
            ok = CompileDelete(b, walk.List, walk.WhereSeen);
            break;
        case MK_UPDATE_SET:
            ++walk.Statement;
            walk.Writes();
            ok = CompileUpdateSet(b);
            break;
        case MK_INSERT:
            ++walk.Statement;
            walk.Writes();
            ok = CompileInsert(b, walk.List);
            break;
        case MK_SQL_LOAD:
            ok = CompileFileOperation(b, OP_LOAD_TABLE);
            break;
        case MK_SQL_SAVE:
            ok = CompileFileOperation(b, OP_SAVE_TABLE);
            break;
        // XQuery LOAD and SAVE: their table is the statement's to lock, for writing when
        // the rows go into it, so no other instance reads or writes it meanwhile.
        case MK_XML_LOAD:
            walk.Writes();
            ok = ReportFileTable(b, walk.List) && CompileFileOperation(b, OP_LOAD_XML_FILES);
            break;
        case MK_XML_SAVE:
            ok = ReportFileTable(b, walk.List) && CompileFileOperation(b, OP_SAVE_XML_FILE);
            break;
        case MK_JOIN_ON:
            ok = CompileJoinOn(b, walk.List, walk.WhereSeen);
            walk.WhereSeen = 1;
            break;
        case MK_GRAB_LIST:
            ++walk.Statement;
            // GRAB deletes the rows it returns, so its tables are locked for writing
            // whether or not a transaction is open: a reader elsewhere never sees them go.
            walk.Writes();
            ok = CompileGrabList(b);
            break;
        default:
            ok = CompileXquerySection(b, walk);
            break;
    }
    return ok;
}

// The end of a statement at ReadPos: its tables listed, its subselect's code noted, the
// per-statement state cleared, and the next statement's header written.
static int32_t EndStatement(CodeBuilder& b, SectionWalk& walk) {
    if (!b.EmitOp(OP_END)) return 0;
    // The tables a subselect reads are the statement's too: they lock with the
    // statement's, so no subselect reads rows that another instance's open
    // transaction has changed.
    if (walk.List == b.Tables.Scratch)
        for (int32_t i = 0; i < kStatementTableEntries && b.Tables.Scratch[i] != nullptr; ++i)
            if (!ListTableOnce(b, walk.Tables, b.Tables.Scratch[i])) return 0;
    if (walk.Statement > 0 && walk.Statement < kBuilderSubselects && b.Subselects[walk.Statement])
        b.Subselects[walk.Statement]->SubselectCode = &b.Program[walk.HeaderPos];
    walk.WhereSeen = 0;
    b.Flwor.Ordered[0] = nullptr;
    b.Flwor.WhereFalse = false;
    b.Flwor.OrMode = 0;
    b.Select.PendingTop = nullptr;
    ClearAfterJoins(b);
    b.Select.PendingGrabDelete = 0;
    b.Select.Grouped = 0;
    ++b.ReadPos;
    walk.HeaderPos = b.WritePos;
    if (!b.Emit(b.Copy[b.ReadPos], WK_HEADER)) return 0;
    // The statements after the first are its subselects, and the SQL statements
    // inside an XQuery statement, whose changed tables go straight to the list.
    walk.List = b.Tables.Scratch;
    ClearTableList(b.Tables.Scratch);
    walk.FlworStatement = 0;
    if (walk.ForSeen && StatementChangesRows(b, b.ReadPos)) {
        walk.List = walk.Tables;
        walk.Writes();
    }
    return 1;
}

// The sections of XQuery statements; any other word is passed over.
static int32_t CompileXquerySection(CodeBuilder& b, SectionWalk& walk) {
    int32_t ok = 1;
    switch (b.Copy[b.ReadPos]) {
        case MK_XQL_LOAD_SOURCE:
            ok = CompileXqlLoadSource(b);
            break;
        case MK_XQL_SQL_SOURCE:
            ok = CompileXqlSqlSource(b, walk.List);
            break;
        case MK_FOR_TABLES:
            b.Flwor.BindingCount = 0;
            walk.ForSeen = 1;
            walk.FlworStatement = 1;
            ++walk.Statement;
            ok = CompileXqlForTables(b, walk.List);
            break;
        case MK_BINDING:
            ok = CompileXqlBinding(b);
            ++b.Flwor.BindingCount;
            break;
        case MK_XQL_WHERE:
            walk.WhereSeen = 1;
            ok = PlanXqlWhere(b);
            break;
        case MK_XQL_WHERE_EMIT:
            ok = EmitXqlWhere(b);
            break;
        case MK_RETURN:
            ok = CompileXqlReturn(b);
            break;
        case MK_NODE_FILTER:
            ok = CompileNodeFilter(b);
            break;
        case MK_REGISTER_TABLES:
            ok = EmitTablePushes(b, MK_REGISTER_TABLES_END, OP_REGISTER_TEMP_TABLE) && b.EmitTail();
            break;
        case MK_DROP_TABLES:
            ok = EmitTablePushes(b, MK_DROP_TABLES_END, OP_DROP_TABLE);
            break;
        case MK_DROP_NAME_KEYS:
            ok = EmitTablePushes(b, MK_DROP_NAME_KEYS_END, OP_DROP_NAME_KEYS);
            break;
        // XQuery updates: the statement changes the table each reports.
        case MK_XQL_INSERT_INTO:
            ++walk.Statement;
            walk.Writes();
            ok = CompileXqlInsertArgs(b, walk.List);
            break;
        case MK_XQL_DELETE_FROM:
            ++walk.Statement;
            walk.Writes();
            ok = BuildXqlDeleteFrom(b, walk.List);
            break;
        case MK_XQL_DELETE_NODE:
            walk.Writes();
            ok = CompileXqlDelete(b, walk.List);
            break;
        case MK_XQL_RENAME:
            walk.Writes();
            ok = CompileXqlRename(b, walk.List);
            break;
        case MK_XQL_REPLACE_VALUE:
            walk.Writes();
            ok = CompileXqlReplace(b, walk.List);
            break;
        case MK_XQL_REPLACE_WITH:
            walk.Writes();
            ok = BuildXqlReplace(b, walk.List);
            break;
        case MK_XQL_INSERT_NODE:
            walk.Writes();
            ok = BuildXqlInsert(b, walk.List);
            break;
        default:
            break;
    }
    return ok;
}

static int32_t ReportFileTable(CodeBuilder& b, TableDescriptor** tables) {
    for (int32_t at = b.ReadPos + 1; at + 1 < kProgramBufferWords && b.Copy[at] != MK_FILE_OP_END; ++at) {
        if (b.Copy[at] != OP_PUSH) continue;
        TokenRecord* t = b.TokenAt(at + 1);
        if (t != nullptr && (t->Flags & TF_TABLE) && t->Descriptor != nullptr)
            return AppendTable(b, tables, t->Descriptor);
        ++at;
    }
    return 1;
}

static bool StatementChangesRows(const CodeBuilder& b, int32_t header) {
    for (int32_t p = header + 1; p < kProgramBufferWords && b.Copy[p] != OP_END && b.Copy[p] != 0; ++p) {
        if (b.Copy[p] == OP_PUSH) ++p;
        else if (b.Copy[p] == MK_DELETE || b.Copy[p] == MK_UPDATE_SET || b.Copy[p] == MK_INSERT) return true;
    }
    return false;
}

static bool ProgramHasFlwor(const CodeBuilder& b) {
    for (int32_t p = 1; p < kProgramBufferWords; ++p) {
        if (b.Copy[p] == OP_PUSH) ++p;
        else if (b.Copy[p] == MK_FOR_TABLES) return true;
    }
    return false;
}

static int32_t CompileFileOperation(CodeBuilder& b, uintptr_t opcode) {
    for (++b.ReadPos; b.ReadPos < kProgramBufferWords && b.Copy[b.ReadPos] != MK_FILE_OP_END; ++b.ReadPos) {
        uintptr_t w = b.Copy[b.ReadPos];
        if (w == OP_PUSH) {
            if (!b.EmitPush(b.TokenAt(b.ReadPos + 1))) return 0;
            ++b.ReadPos;
        } else if (w == opcode) {
            if (!b.EmitOp(opcode)) return 0;
        }
    }
    return b.EmitTail();
}

}  // namespace qarn
