// The builder's pass over a statement's marker sections, the statement ends that link each
// subselect to its code, the bounded writers every compiler uses, and the operand stack.
#include "builder/code_builder.h"

#include <cstring>

#include "builder/operands.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {

void CodeBuilder::InitCodeBuilder() {
    Context = DetachedContext();
    CopyWords = kProgramBufferWords + 2;
}

int32_t CodeBuilder::Emit(uintptr_t word, uint8_t kind) {
    if (WritePos >= kProgramBufferWords) return Fail(ERR_PROGRAM_FULL);
    Program[WritePos] = word;
    WordKinds[WritePos] = kind;
    ++WritePos;
    if (WritePos > WriteEnd) WriteEnd = WritePos;
    return 1;
}

int32_t CodeBuilder::EmitOp(uintptr_t opcode) {
    uintptr_t handler = HandlerWord(opcode);
    // Words without a handler are parser words; one reaching here is a word out of place.
    if (handler == 0) return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
    return Emit(handler, WK_INSTRUCTION);
}

int32_t CodeBuilder::EmitTail() {
    if (!EmitOp(OP_END) || !EmitOp(OP_END) || !Emit(0, WK_NONE)) return 0;
    --WritePos;
    return 1;
}

int32_t CodeBuilder::EmitOperandValue(TokenRecord* operand) {
    // An operand that reads a variable's nodes leaves the value its path selects.
    bool nodes = (operand->ExtraFlags & TX_XML_OPERAND) && SlotToken(operand->Slot) != nullptr &&
                 IsXmlTable(operand->Descriptor);
    return nodes ? EmitXmlColumnAccess(operand) : EmitPush(operand);
}

int32_t CodeBuilder::EmitTermCode(const WhereTerm& term) {
    for (uintptr_t* w = term.FirstWord; w <= term.OperatorWord; ++w) {
        if (*w == OP_PUSH) {
            if (!EmitOperandValue(reinterpret_cast<TokenRecord*>(w[1]))) return 0;
            ++w;
        } else if (!EmitOp(*w)) {
            return 0;
        }
    }
    return 1;
}

int32_t CodeBuilder::CollectTerms(uintptr_t sectionEnd, uintptr_t termEnd, bool endInTerm,
                                  int32_t& count) {
    count = 0;
    int32_t p = ReadPos + 1;
    while (Copy[p] != sectionEnd && Copy[p] != 0) {
        if (Copy[p] != OP_PUSH) {
            ++p;
            continue;
        }
        int32_t q = p;
        while (Copy[q] != termEnd && Copy[q] != sectionEnd && Copy[q] != 0)
            q += Copy[q] == OP_PUSH ? 2 : 1;
        if (Copy[q] != termEnd) return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        if (count >= kTermEntries - 1) return Fail(ERR_OPTIMIZER_CODE_STACK_OVERFLOW);
        WhereTerm& t = Terms[count++];
        t = WhereTerm{};
        t.FirstWord = &Copy[p];
        t.OperatorWord = &Copy[endInTerm ? q : q - 1];
        t.Kind = TERM_SINGLE;
        p = q + 1;
    }
    ReadPos = p;
    return 1;
}

int32_t CodeBuilder::AppendTable(TableDescriptor** tables, TableDescriptor* table) {
    int32_t n = 0;
    while (n < kStatementTableEntries && tables[n] != nullptr) ++n;
    if (n >= kStatementTableEntries - 1) return Fail(ERR_TOO_MANY_TABLES);
    tables[n] = table;
    tables[n + 1] = nullptr;
    return 1;
}

int32_t CodeBuilder::ListTableOnce(TableDescriptor** tables, TableDescriptor* table) {
    for (int32_t n = 0; n < kStatementTableEntries && tables[n] != nullptr; ++n)
        if (tables[n] == table) return 1;
    return AppendTable(tables, table);
}

int32_t CodeBuilder::ReadStatementTables(TableDescriptor** tables) {
    PlanTableCount = 0;
    PlanNullableSlots = 0;
    PlanJoinOperandTerms = 0;
    for (int32_t p = ReadPos; p < kProgramBufferWords; ++p) {
        uintptr_t w = Copy[p];
        if (w == OP_PUSH) {
            ++p;
            continue;
        }
        if (w == OP_END || w == 0) return 1;
        if (w != MK_FROM && w != MK_DELETE && w != MK_UPDATE_SET) continue;
        for (int32_t q = p + 1; Copy[q] == OP_PUSH; q += 2) {
            TokenRecord* t = TokenAt(q + 1);
            if (PlanTableCount >= kStatementTableEntries - 1) return Fail(ERR_TOO_MANY_TABLES);
            PlanTables[PlanTableCount] = t->Descriptor;
            // A DELETE target is the statement's one table.
            PlanSlots[PlanTableCount] = w == MK_DELETE ? -1 : t->Slot;
            ++PlanTableCount;
            if (!AppendTable(tables, t->Descriptor)) return 0;
            if (w == MK_DELETE) break;
        }
        // The interpreter fills its slots from the last table listed to the first.
        auto slotOf = [&](int32_t i) { return uint64_t{1} << (PlanTableCount - 1 - i); };
        for (int32_t i = 0; w == MK_FROM && i < PlanTableCount; ++i) {
            const TokenRecord* t = TokenAt(p + 2 + 2 * i);
            if (t->Flags & TF_OUTER_NULLABLE) PlanNullableSlots |= slotOf(i);
            // The table that opens a JOIN's right operand carries the operands of its ON when
            // they hold tables put apart: the ON's number + 1, the left operand's first table
            // and the right operand's end, a byte each, and a bit for each operand.
            const uint64_t v = static_cast<uint64_t>(t->IntValue);
            const int32_t term = static_cast<int32_t>(v & 0xFF) - 1;
            const int32_t first = static_cast<int32_t>((v >> 8) & 0xFF), end = static_cast<int32_t>((v >> 16) & 0xFF);
            if (term < 0 || term >= kMaxTableSlotsPlanned || first > i || end <= i || end > PlanTableCount) continue;
            JoinOperandSlots& operands = PlanJoinOperands[term];
            operands = JoinOperandSlots{0, 0, ((v >> 24) & 1) != 0, ((v >> 25) & 1) != 0};
            for (int32_t n = first; n < i; ++n) operands.Left |= slotOf(n);
            for (int32_t n = i; n < end; ++n) operands.Right |= slotOf(n);
            PlanJoinOperandTerms |= uint64_t{1} << term;
        }
        return 1;
    }
    return 1;
}

int32_t CodeBuilder::EmitTableList() {
    for (int32_t i = 0; i < PlanTableCount; ++i)
        if (!EmitPushTable(PlanTables[i]) || !EmitPushNumber(PlanSlots[i])) return 0;
    return EmitOp(OP_SET_FROM_TABLES);
}

int32_t CodeBuilder::CompileFromList(TableDescriptor** tables) {
    if (!ReadStatementTables(tables) || !EmitTableList()) return 0;
    while (Copy[ReadPos] != MK_FROM_END && Copy[ReadPos] != 0) ++ReadPos;
    return 1;
}

int32_t CodeBuilder::OptStackPush(TokenRecord* operand, uintptr_t* word) {
    if (StackTop >= kOperandStackEntries - 1) return Fail(ERR_OPTIMIZER_STACK_OVERFLOW);
    OperandWords[StackTop] = word;
    OperandStack[StackTop++] = operand;
    return 1;
}

TokenRecord* CodeBuilder::OptStackPop(uintptr_t** word) {
    if (StackTop <= 0) {
        Fail(ERR_OPTIMIZER_STACK_UNDERFLOW);
        if (word) *word = nullptr;
        return nullptr;
    }
    --StackTop;
    if (word) *word = OperandWords[StackTop];
    return OperandStack[StackTop];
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
    ResetForBuild(program, words);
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
        if (!CompileSection(walk)) {
            // A FLWOR statement's tables are the statement's to undo, whichever section failed.
            if (walk.ForSeen || ProgramHasFlwor()) DropStatementTempTables();
            if (instanceError != nullptr) *instanceError = ErrorNumber;
            return 0;
        }
        ++ReadPos;
        if (ReadPos >= kProgramBufferWords || Copy[ReadPos] == 0) return 1;
    }
}

// Every per-build field back to its start, and the program's words in Copy.
void CodeBuilder::ResetForBuild(uintptr_t* program, uint32_t words) {
    Program = program;
    ErrorNumber = 0;
    StackTop = 0;
    SyntheticUsed = 0;
    PlaceholderCount = 0;
    PendingTop = nullptr;
    ClearAfterJoins();
    PendingGrabDelete = 0;
    Grouped = 0;
    InNodeFilter = false;
    std::memset(Subselects, 0, sizeof Subselects);
    // The sections are read up to a zero word, so Copy holds the postfix words and zeros
    // behind them; only what the last build left there is cleared. WordKinds needs no clear:
    // every word below WriteEnd gets its kind as it is written.
    const int32_t used = static_cast<int32_t>(words < uint32_t{kProgramBufferWords} ? words : kProgramBufferWords);
    const int32_t dirty = CopyWords > used + 2 ? CopyWords : used + 2;
    std::memcpy(Copy, program, sizeof(uintptr_t) * static_cast<size_t>(used));
    std::memset(Copy + used, 0, sizeof(uintptr_t) * static_cast<size_t>(dirty - used));
    CopyWords = used;
    std::memset(ScratchTables, 0, sizeof ScratchTables);
    WriteEnd = 0;
    std::memset(SlotEntries, 0, sizeof SlotEntries);
    XqlOrdered[0] = nullptr;
    XqlWhereFalse = false;
    XqlOrMode = 0;
    BindingCount = 0;
    PathRecordCount = 0;
    PathPoolUsed = 0;
    OrderPositionCount = 0;
}

// The section at ReadPos, compiled; ReadPos is left on its last word.
int32_t CodeBuilder::CompileSection(SectionWalk& walk) {
    int32_t ok = 1;
    switch (Copy[ReadPos]) {
        case OP_PUSH:
            ++ReadPos;   // an operand outside any section is passed over with its word
            break;
        case OP_END:
            ok = EndStatement(walk);
            break;
        case MK_WHERE:
            walk.WhereSeen = 1;
            ok = PlanWhereClause(walk.List);
            break;
        case MK_FROM:
            if (walk.WhereSeen == 0) ok = CompileFromList(walk.List);
            break;
        case MK_GROUP_BY:
            ok = CompileGroupBy(walk.WhereSeen);
            break;
        case MK_SELECT_LIST:
            ++walk.Statement;
            ok = CompileSelectList();
            break;
        case MK_SELECT_LIST_FOR_UPDATE:
            walk.Writes();
            ++walk.Statement;
            ok = CompileSelectList();
            break;
        case MK_ORDER_BY:
            ok = CompileOrderBy();
            // After a RETURN list the sort ends the statement's first section alone, so the
            // section of drops and registrations that follows still starts with OP_PUSH.
            if (ok && walk.FlworStatement) --WritePos;
            break;
        case MK_DELETE:
            ++walk.Statement;
            walk.Writes();
            ok = CompileDelete(walk.List, walk.WhereSeen);
            break;
        case MK_UPDATE_SET:
            ++walk.Statement;
            walk.Writes();
            ok = CompileUpdateSet();
            break;
        case MK_INSERT:
            ++walk.Statement;
            walk.Writes();
            ok = CompileInsert(walk.List);
            break;
        case MK_SQL_LOAD:
            ok = CompileFileOperation(OP_LOAD_TABLE);
            break;
        case MK_SQL_SAVE:
            ok = CompileFileOperation(OP_SAVE_TABLE);
            break;
        // XQuery LOAD and SAVE: their table is the statement's to lock, for writing when
        // the rows go into it, so no other instance reads or writes it meanwhile.
        case MK_XML_LOAD:
            walk.Writes();
            ok = ReportFileTable(walk.List) && CompileFileOperation(OP_LOAD_XML_FILES);
            break;
        case MK_XML_SAVE:
            ok = ReportFileTable(walk.List) && CompileFileOperation(OP_SAVE_XML_FILE);
            break;
        case MK_JOIN_ON:
            ok = CompileJoinOn(walk.List, walk.WhereSeen);
            walk.WhereSeen = 1;
            break;
        case MK_GRAB_LIST:
            ++walk.Statement;
            // GRAB deletes the rows it returns, so its tables are locked for writing
            // whether or not a transaction is open: a reader elsewhere never sees them go.
            walk.Writes();
            ok = CompileGrabList();
            break;
        default:
            ok = CompileXquerySection(walk);
            break;
    }
    return ok;
}

// The end of a statement at ReadPos: its tables listed, its subselect's code noted, the
// per-statement state cleared, and the next statement's header written.
int32_t CodeBuilder::EndStatement(SectionWalk& walk) {
    if (!EmitOp(OP_END)) return 0;
    // The tables a subselect reads are the statement's too: they lock with the
    // statement's, so no subselect reads rows that another instance's open
    // transaction has changed.
    if (walk.List == ScratchTables)
        for (int32_t i = 0; i < kStatementTableEntries && ScratchTables[i] != nullptr; ++i)
            if (!ListTableOnce(walk.Tables, ScratchTables[i])) return 0;
    if (walk.Statement > 0 && walk.Statement < kBuilderSubselects && Subselects[walk.Statement])
        Subselects[walk.Statement]->SubselectCode = &Program[walk.HeaderPos];
    walk.WhereSeen = 0;
    XqlOrdered[0] = nullptr;
    XqlWhereFalse = false;
    XqlOrMode = 0;
    PendingTop = nullptr;
    ClearAfterJoins();
    PendingGrabDelete = 0;
    Grouped = 0;
    ++ReadPos;
    walk.HeaderPos = WritePos;
    if (!Emit(Copy[ReadPos], WK_HEADER)) return 0;
    // The statements after the first are its subselects, and the SQL statements
    // inside an XQuery statement, whose changed tables go straight to the list.
    walk.List = ScratchTables;
    std::memset(ScratchTables, 0, sizeof ScratchTables);
    walk.FlworStatement = 0;
    if (walk.ForSeen && StatementChangesRows(ReadPos)) {
        walk.List = walk.Tables;
        walk.Writes();
    }
    return 1;
}

// The sections of XQuery statements; any other word is passed over.
int32_t CodeBuilder::CompileXquerySection(SectionWalk& walk) {
    int32_t ok = 1;
    switch (Copy[ReadPos]) {
        case MK_XQL_LOAD_SOURCE:
            ok = CompileXqlLoadSource();
            break;
        case MK_XQL_SQL_SOURCE:
            ok = CompileXqlSqlSource(walk.List);
            break;
        case MK_FOR_TABLES:
            BindingCount = 0;
            walk.ForSeen = 1;
            walk.FlworStatement = 1;
            ++walk.Statement;
            ok = CompileXqlForTables(walk.List);
            break;
        case MK_BINDING:
            ok = CompileXqlBinding();
            ++BindingCount;
            break;
        case MK_XQL_WHERE:
            walk.WhereSeen = 1;
            ok = PlanXqlWhere();
            break;
        case MK_XQL_WHERE_EMIT:
            ok = EmitXqlWhere();
            break;
        case MK_RETURN:
            ok = CompileXqlReturn();
            break;
        case MK_NODE_FILTER:
            ok = CompileNodeFilter();
            break;
        case MK_REGISTER_TABLES:
            ok = EmitTablePushes(MK_REGISTER_TABLES_END, OP_REGISTER_TEMP_TABLE) && EmitTail();
            break;
        case MK_DROP_TABLES:
            ok = EmitTablePushes(MK_DROP_TABLES_END, OP_DROP_TABLE);
            break;
        case MK_DROP_NAME_KEYS:
            ok = EmitTablePushes(MK_DROP_NAME_KEYS_END, OP_DROP_NAME_KEYS);
            break;
        // XQuery updates: the statement changes the table each reports.
        case MK_XQL_INSERT_INTO:
            ++walk.Statement;
            walk.Writes();
            ok = CompileXqlInsertArgs(walk.List);
            break;
        case MK_XQL_DELETE_FROM:
            ++walk.Statement;
            walk.Writes();
            ok = BuildXqlDeleteFrom(walk.List);
            break;
        case MK_XQL_DELETE_NODE:
            walk.Writes();
            ok = CompileXqlDelete(walk.List);
            break;
        case MK_XQL_RENAME:
            walk.Writes();
            ok = CompileXqlRename(walk.List);
            break;
        case MK_XQL_REPLACE_VALUE:
            walk.Writes();
            ok = CompileXqlReplace(walk.List);
            break;
        case MK_XQL_REPLACE_WITH:
            walk.Writes();
            ok = BuildXqlReplace(walk.List);
            break;
        case MK_XQL_INSERT_NODE:
            walk.Writes();
            ok = BuildXqlInsert(walk.List);
            break;
        default:
            break;
    }
    return ok;
}

int32_t CodeBuilder::ReportFileTable(TableDescriptor** tables) {
    for (int32_t at = ReadPos + 1; at + 1 < kProgramBufferWords && Copy[at] != MK_FILE_OP_END; ++at) {
        if (Copy[at] != OP_PUSH) continue;
        TokenRecord* t = TokenAt(at + 1);
        if (t != nullptr && (t->Flags & TF_TABLE) && t->Descriptor != nullptr) return AppendTable(tables, t->Descriptor);
        ++at;
    }
    return 1;
}

bool CodeBuilder::StatementChangesRows(int32_t header) const {
    for (int32_t p = header + 1; p < kProgramBufferWords && Copy[p] != OP_END && Copy[p] != 0; ++p) {
        if (Copy[p] == OP_PUSH) ++p;
        else if (Copy[p] == MK_DELETE || Copy[p] == MK_UPDATE_SET || Copy[p] == MK_INSERT) return true;
    }
    return false;
}

bool CodeBuilder::ProgramHasFlwor() const {
    for (int32_t p = 1; p < kProgramBufferWords; ++p) {
        if (Copy[p] == OP_PUSH) ++p;
        else if (Copy[p] == MK_FOR_TABLES) return true;
    }
    return false;
}

int32_t CodeBuilder::CompileFileOperation(uintptr_t opcode) {
    for (++ReadPos; ReadPos < kProgramBufferWords && Copy[ReadPos] != MK_FILE_OP_END; ++ReadPos) {
        uintptr_t w = Copy[ReadPos];
        if (w == OP_PUSH) {
            if (!EmitPush(TokenAt(ReadPos + 1))) return 0;
            ++ReadPos;
        } else if (w == opcode) {
            if (!EmitOp(opcode)) return 0;
        }
    }
    return EmitTail();
}

}  // namespace qarn
