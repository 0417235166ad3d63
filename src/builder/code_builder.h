// The code builder: one per instance, it rewrites the postfix program that the parser wrote into
// the threaded program that the interpreter runs, in the same buffer. It reads a working copy
// of the postfix words, so its output may overtake its input, and hands each marker section to
// a clause compiler: the WHERE planner, the term typing and ranking, and the SQL clauses. Every
// scratch array of a build lives in this object, not on the caller's stack, and no writer passes
// the buffer's last word. It reports the statement's tables, whether the statement writes, and
// the placeholders it typed, in the order a prepared statement binds them.
//
// The object holds what every clause compiler reads and writes (the working copy, the program
// being written, the operand stack, the synthetic records) and, by value, each feature's own
// state, declared in that feature's header beside the free functions that work on it.
#pragma once

#include <cstdint>

#include "builder/conditions.h"
#include "builder/sql/access_path.h"
#include "builder/sql/condition_shape.h"
#include "builder/sql/data_clauses.h"
#include "builder/sql/join_on.h"
#include "builder/sql/select_clauses.h"
#include "builder/statement_tables.h"
#include "builder/where_term.h"
#include "builder/xquery/xquery_expressions.h"
#include "builder/xquery/xquery_flwor.h"
#include "builder/xquery/xquery_paths.h"
#include "parser/opcode_table.h"
#include "parser/opcodes.h"
#include "parser/postfix_program.h"
#include "parser/statement_context.h"
#include "parser/token_record.h"
#include "util/error_list.h"

namespace qarn {

struct TableDescriptor;

constexpr int kSlotMapEntries = 64;       // XQuery slots -32 to 31

class CodeBuilder {
public:
    // A builder with a detached context until a build brings its statement's.
    void InitCodeBuilder();

    // Rewrites the program in place: its first words hold the postfix words, every word after
    // them up to kProgramBufferWords is zero. writeFlag is set to 1 when the statement writes
    // and never cleared; tables receives the first statement's tables, zero-terminated
    // (kStatementTableEntries entries, cleared by the caller). 1, or 0 with the error in
    // ErrorNumber and, when instanceError is given, in *instanceError too.
    int32_t BuildProgram(uintptr_t* program, uint32_t words, int32_t* writeFlag, TableDescriptor** tables,
                         const StatementContext& context, int32_t* instanceError);
    int32_t BuildProgram(uintptr_t* program, int32_t* writeFlag, TableDescriptor** tables,
                         const StatementContext& context, int32_t* instanceError = nullptr) {
        return BuildProgram(program, kProgramBufferWords, writeFlag, tables, context, instanceError);
    }

    // Words of the threaded program written by the last build, header word included.
    int32_t WrittenWords() const { return WriteEnd; }

    // Operand stack.
    // Called for every operand of every term, so defined here, where the callers see them.
    int32_t OptStackPush(TokenRecord* operand, uintptr_t* word = nullptr) {
        if (StackTop >= kOperandStackEntries - 1) return Fail(ERR_OPTIMIZER_STACK_OVERFLOW);
        OperandWords[StackTop] = word;
        OperandStack[StackTop++] = operand;
        return 1;
    }
    TokenRecord* OptStackPop(uintptr_t** word = nullptr) {
        if (StackTop <= 0) {
            Fail(ERR_OPTIMIZER_STACK_UNDERFLOW);
            if (word) *word = nullptr;
            return nullptr;
        }
        --StackTop;
        if (word) *word = OperandWords[StackTop];
        return OperandStack[StackTop];
    }

    // The token bound to a slot (-32 to 31) of the XQuery slot map; null outside it or when the
    // slot holds no variable, as in every SQL statement.
    TokenRecord* SlotToken(int32_t slot) const {
        return slot >= -kSlotMapEntries / 2 && slot < kSlotMapEntries / 2
                   ? SlotEntries[slot + kSlotMapEntries / 2] : nullptr;
    }

    // Writing and reading.
    int32_t Fail(int32_t number) {
        ErrorNumber = number;
        return 0;
    }
    int32_t Emit(uintptr_t word, uint8_t kind) {
        if (WritePos >= kProgramBufferWords) return Fail(ERR_PROGRAM_FULL);
        Program[WritePos] = word;
        WordKinds[WritePos] = kind;
        ++WritePos;
        if (WritePos > WriteEnd) WriteEnd = WritePos;
        return 1;
    }
    int32_t EmitOp(uintptr_t opcode) {
        const uintptr_t handler = HandlerWord(opcode);
        // Words without a handler are parser words; one reaching here is a word out of place.
        if (handler == 0) return Fail(ERR_UNKNOWN_WORD_IN_CONDITION);
        return Emit(handler, WK_INSTRUCTION);
    }
    int32_t EmitPush(TokenRecord* token) {
        return EmitOp(OP_PUSH) && Emit(reinterpret_cast<uintptr_t>(token), WK_TOKEN);
    }
    int32_t EmitPushTable(TableDescriptor* table) {
        return EmitOp(OP_PUSH) && Emit(reinterpret_cast<uintptr_t>(table), WK_TABLE);
    }
    int32_t EmitPushNumber(intptr_t value) {
        return EmitOp(OP_PUSH) && Emit(static_cast<uintptr_t>(value), WK_NUMBER);
    }
    // OP_END, OP_END and a 0 word, with the write position left on the 0 for the next writer.
    int32_t EmitTail();
    void RegisterPlaceholder(TokenRecord* token);
    void RegisterSubselect(TokenRecord* token);
    TokenRecord* NewSynthetic();
    TokenRecord* TokenAt(int32_t pos) const { return reinterpret_cast<TokenRecord*>(Copy[pos]); }

    // Fields.
    StatementContext Context;            // the statement's, from its BuildProgram
    uintptr_t* Program;                  // the buffer being written
    int32_t WritePos;                    // next word of Program to write
    int32_t WriteEnd;                    // the furthest word written, plus one
    int32_t ReadPos;                     // current word of Copy
    int32_t ErrorNumber;
    uintptr_t Copy[kProgramBufferWords + 2];   // the postfix words, and two zero words behind
    int32_t CopyWords;                   // Copy's words that may be nonzero
    uint8_t WordKinds[kProgramBufferWords];
    TokenRecord* OperandStack[kOperandStackEntries];
    uintptr_t* OperandWords[kOperandStackEntries];  // where in Copy each operand stands, or null
    int32_t StackTop;
    TokenRecord* Subselects[kBuilderSubselects];
    WhereTerm Terms[kTermEntries];
    TokenRecord Synthetic[kSyntheticRecords];
    int32_t SyntheticUsed;
    TokenRecord* ValueScratch[kTermEntries];   // IN-list values, INSERT values
    // The "?" records the last build typed, in the order prepared values bind to them.
    TokenRecord* Placeholders[kMaxPlaceholders];
    int32_t PlaceholderCount;
    TokenRecord* SlotEntries[kSlotMapEntries];
    bool SlotEntriesSet;   // whether a FLWOR's binding wrote SlotEntries since they were cleared
    // The terms being classified test a path's node under test, one node at a time.
    bool InNodeFilter;

    // Each feature's state.
    StatementTables Tables;
    ConditionScratch Condition;
    ConditionShape Shape;
    TermHeap Heap;
    JoinPlan Joins;
    SelectState Select;
    InsertState Insert;
    PathState Paths;
    ExpressionState Expressions;
    FlworState Flwor;
};

}  // namespace qarn
