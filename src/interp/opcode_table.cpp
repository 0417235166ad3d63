// The opcode thunks and the opcode table's records. Each thunk has its own word, so programs
// and their listings tell the opcodes apart.
#include "parser/opcode_table.h"

#include "interp/interpreter.h"
#include "parser/stack_effect.h"
#include "parser/token_record.h"
#include "util/error_messages.h"

namespace qarn {

// The thunks take no arguments, so every CALL, CALL_WITH and PLAIN thunk reaches its interpreter
// through this pointer. It must point at the running interpreter before any of them is entered;
// only the End thunk never reads it. Being thread_local, each thread holds its own pointer, so
// interpreters running on different threads do not see each other's.
thread_local Interpreter* CurrentInterpreter = nullptr;

namespace {

// One line per thunk: the name the opcode list's thunk column uses, its form and the handler
// it enters with its constant. Forms: CALL enters a handler function over the interpreter,
// CALL_WITH passes it the constant too; PLAIN enters an interpreter method (the push of an
// operand, the run loop's own); END is OP_END's own entry.
#define QARN_THUNKS(T) \
    T(Ltrim,                     CALL,      OpLtrim,                     0) \
    T(Rtrim,                     CALL,      OpRtrim,                     0) \
    T(Upper,                     CALL,      OpUpper,                     0) \
    T(Lower,                     CALL,      OpLower,                     0) \
    T(ToDate,                    CALL,      OpToDate,                    0) \
    T(ToNumber,                  CALL,      OpToNumber,                  0) \
    T(Left,                      CALL,      OpLeft,                      0) \
    T(Right,                     CALL,      OpRight,                     0) \
    T(Mid,                       CALL,      OpMid,                       0) \
    T(Regexp,                    CALL,      OpRegexp,                    0) \
    T(Nchar,                     CALL,      OpNchar,                     0) \
    T(Substring,                 CALL,      OpSubstring,                 0) \
    T(Charindex,                 CALL,      OpCharindex,                 0) \
    T(Regindex,                  CALL,      OpRegindex,                  0) \
    T(SetColumnSlot,             CALL,      OpSetColumnSlot,             0) \
    T(QuantifierAll,             CALL_WITH, OpSetSubqueryQuantifier,     31) \
    T(QuantifierAny,             CALL_WITH, OpSetSubqueryQuantifier,     32) \
    T(Add,                       CALL_WITH, Arithmetic,                  TK_PLUS) \
    T(Subtract,                  CALL_WITH, Arithmetic,                  TK_MINUS) \
    T(Multiply,                  CALL_WITH, Arithmetic,                  TK_ASTERISK) \
    T(Divide,                    CALL_WITH, Arithmetic,                  TK_SLASH) \
    T(Modulo,                    CALL_WITH, Arithmetic,                  TK_MOD) \
    T(And,                       CALL,      OpAnd,                       0) \
    T(Or,                        CALL,      OpOr,                        0) \
    T(Not,                       CALL,      OpNot,                       0) \
    T(CompareLt,                 CALL_WITH, OpCompare,                   TK_LT) \
    T(CompareLe,                 CALL_WITH, OpCompare,                   TK_LE) \
    T(CompareEq,                 CALL_WITH, OpCompare,                   TK_EQ) \
    T(CompareGe,                 CALL_WITH, OpCompare,                   TK_GE) \
    T(CompareGt,                 CALL_WITH, OpCompare,                   TK_GT) \
    T(CompareNe,                 CALL_WITH, OpCompare,                   TK_NE) \
    T(In,                        CALL_WITH, OpInList,                    70) \
    T(NotIn,                     CALL_WITH, OpInList,                    71) \
    T(Like,                      CALL_WITH, OpLike,                      72) \
    T(NotLike,                   CALL_WITH, OpLike,                      73) \
    T(Near,                      CALL,      OpNear,                      0) \
    T(Exists,                    CALL_WITH, OpExists,                    75) \
    T(NotExists,                 CALL_WITH, OpExists,                    76) \
    T(Between,                   CALL_WITH, OpBetween,                   77) \
    T(NotBetween,                CALL_WITH, OpBetween,                   80) \
    T(AggCount,                  CALL_WITH, RunAggregate,                Interpreter::AGG_COUNT) \
    T(DistinctOnColumns,         CALL,      OpDistinctOnColumns,         0) \
    T(AggAvg,                    CALL_WITH, RunAggregate,                Interpreter::AGG_AVG) \
    T(AggSum,                    CALL_WITH, RunAggregate,                Interpreter::AGG_SUM) \
    T(AggMin,                    CALL_WITH, RunAggregate,                Interpreter::AGG_MIN) \
    T(AggMax,                    CALL_WITH, RunAggregate,                Interpreter::AGG_MAX) \
    T(DefineResultColumns,       CALL,      OpDefineResultColumns,       0) \
    T(GroupByHash,               CALL_WITH, GroupByHash,                 0) \
    T(DeleteRows,                CALL,      OpDeleteRows,                0) \
    T(UpdateRowsConst,           CALL,      OpUpdateRowsConst,           0) \
    T(InsertValues,              CALL,      OpInsertValues,              0) \
    T(PushOperand,               PLAIN,     OpPushOperand,               0) \
    T(End,                       END,       OpEnd,                       0) \
    T(RestrictLess,              CALL_WITH, RestrictCompare,             TK_LT) \
    T(RestrictLessEqual,         CALL_WITH, RestrictCompare,             TK_LE) \
    T(RestrictEqual,             CALL_WITH, RestrictCompare,             TK_EQ) \
    T(RestrictGreaterEqual,      CALL_WITH, RestrictCompare,             TK_GE) \
    T(RestrictGreater,           CALL_WITH, RestrictCompare,             TK_GT) \
    T(RestrictNotEqual,          CALL_WITH, RestrictCompare,             TK_NE) \
    T(RestrictIn,                CALL_WITH, RestrictInList,              0) \
    T(RestrictNotIn,             CALL_WITH, RestrictInList,              1) \
    T(RestrictLike,              CALL_WITH, RestrictLike,                0) \
    T(RestrictNotLike,           CALL_WITH, RestrictLike,                1) \
    T(RestrictBetween,           CALL_WITH, RestrictBetween,             0) \
    T(RestrictNotBetween,        CALL_WITH, RestrictBetween,             1) \
    T(RestrictByExpression,      CALL,      OpRestrictByExpression,      0) \
    T(SetFromTables,             CALL,      OpSetFromTables,             0) \
    T(RunJoins,                  CALL,      OpRunJoins,                  0) \
    T(NewRowSet,                 CALL,      OpNewRowSet,                 0) \
    T(BuildTupleSet,             CALL,      OpBuildTupleSet,             0) \
    T(FilterTupleSet,            CALL,      OpFilterTupleSet,            0) \
    T(UpdateRowsEval,            CALL,      OpUpdateRowsEval,            0) \
    T(ProjectRows,               CALL,      OpProjectRows,               0) \
    T(GroupByHashHaving,         CALL_WITH, GroupByHash,                 1) \
    T(OrderBy,                   CALL,      OpOrderBy,                   0) \
    T(InsertSelect,              CALL,      OpInsertSelect,              0) \
    T(LoadTableFromFiles,        CALL,      OpLoadTableFromFiles,        0) \
    T(SaveTableToFile,           CALL,      OpSaveTableToFile,           0) \
    T(LoadXmlFiles,              CALL,      OpLoadXmlFiles,              0) \
    T(SaveXmlFile,               CALL,      OpSaveXmlFile,               0) \
    T(NodeLess,                  CALL_WITH, OpNodePredicate,             OP_NODE_LT) \
    T(NodeLessEqual,             CALL_WITH, OpNodePredicate,             OP_NODE_LE) \
    T(NodeEqual,                 CALL_WITH, OpNodePredicate,             OP_NODE_EQ) \
    T(NodeGreaterEqual,          CALL_WITH, OpNodePredicate,             OP_NODE_GE) \
    T(NodeGreater,               CALL_WITH, OpNodePredicate,             OP_NODE_GT) \
    T(NodeNotEqual,              CALL_WITH, OpNodePredicate,             OP_NODE_NE) \
    T(NodeIn,                    CALL_WITH, OpNodePredicate,             OP_NODE_IN) \
    T(NodeNotIn,                 CALL_WITH, OpNodePredicate,             OP_NODE_NOT_IN) \
    T(NodeLike,                  CALL_WITH, OpNodePredicate,             OP_NODE_LIKE) \
    T(NodeNotLike,               CALL_WITH, OpNodePredicate,             OP_NODE_NOT_LIKE) \
    T(NodeBetween,               CALL_WITH, OpNodePredicate,             OP_NODE_BETWEEN) \
    T(NodeNotBetween,            CALL_WITH, OpNodePredicate,             OP_NODE_NOT_BETWEEN) \
    T(ResetNodeVariable,         CALL,      OpResetNodeVariable,         0) \
    T(FilterNodesByCondition,    CALL,      OpFilterNodesByCondition,    0) \
    T(SelectNodesByName,         CALL,      OpSelectNodesByName,         0) \
    T(SelectNodesByIndex,        CALL,      OpSelectNodesByIndex,        0) \
    T(FilterNodesBySubtree,      CALL,      OpFilterNodesBySubtree,      0) \
    T(PathLess,                  CALL_WITH, OpPathPredicate,             OP_PATH_LT) \
    T(PathLessEqual,             CALL_WITH, OpPathPredicate,             OP_PATH_LE) \
    T(NodePathEqualsValue,       CALL_WITH, OpPathPredicate,             OP_PATH_EQ) \
    T(PathGreaterEqual,          CALL_WITH, OpPathPredicate,             OP_PATH_GE) \
    T(PathGreater,               CALL_WITH, OpPathPredicate,             OP_PATH_GT) \
    T(PathNotEqual,              CALL_WITH, OpPathPredicate,             OP_PATH_NE) \
    T(PathIn,                    CALL_WITH, OpPathPredicate,             OP_PATH_IN) \
    T(PathNotIn,                 CALL_WITH, OpPathPredicate,             OP_PATH_NOT_IN) \
    T(PathLike,                  CALL_WITH, OpPathPredicate,             OP_PATH_LIKE) \
    T(PathNotLike,               CALL_WITH, OpPathPredicate,             OP_PATH_NOT_LIKE) \
    T(PathBetween,               CALL_WITH, OpPathPredicate,             OP_PATH_BETWEEN) \
    T(PathNotBetween,            CALL_WITH, OpPathPredicate,             OP_PATH_NOT_BETWEEN) \
    T(PathCount,                 CALL_WITH, OpPathAggregate,             Interpreter::AGG_COUNT) \
    T(PathSum,                   CALL_WITH, OpPathAggregate,             Interpreter::AGG_SUM) \
    T(PathAvg,                   CALL_WITH, OpPathAggregate,             Interpreter::AGG_AVG) \
    T(PathMax,                   CALL_WITH, OpPathAggregate,             Interpreter::AGG_MAX) \
    T(PathMin,                   CALL_WITH, OpPathAggregate,             Interpreter::AGG_MIN) \
    T(PathValue,                 CALL,      OpPathValue,                 0) \
    T(XqlCompareLt,              CALL_WITH, OpXqlCompare,                TK_LT) \
    T(XqlCompareLe,              CALL_WITH, OpXqlCompare,                TK_LE) \
    T(XqlCompareEq,              CALL_WITH, OpXqlCompare,                TK_EQ) \
    T(XqlCompareGe,              CALL_WITH, OpXqlCompare,                TK_GE) \
    T(XqlCompareGt,              CALL_WITH, OpXqlCompare,                TK_GT) \
    T(XqlCompareNe,              CALL_WITH, OpXqlCompare,                TK_NE) \
    T(BeginTupleList,            CALL,      OpBeginTupleList,            0) \
    T(ForExpand,                 CALL,      OpForExpand,                 0) \
    T(BindPathNodes,             CALL_WITH, OpBindPathNodes,             0) \
    T(DistinctSlotNodes,         CALL,      OpDistinctSlotNodes,         0) \
    T(LetCount,                  CALL_WITH, OpLetAggregate,              Interpreter::AGG_COUNT) \
    T(LetSum,                    CALL_WITH, OpLetAggregate,              Interpreter::AGG_SUM) \
    T(LetAvg,                    CALL_WITH, OpLetAggregate,              Interpreter::AGG_AVG) \
    T(LetMax,                    CALL_WITH, OpLetAggregate,              Interpreter::AGG_MAX) \
    T(LetMin,                    CALL_WITH, OpLetAggregate,              Interpreter::AGG_MIN) \
    T(LetNodes,                  CALL,      OpLetNodes,                  0) \
    T(ValueIn,                   CALL_WITH, OpValueIn,                   0) \
    T(ValueNotIn,                CALL_WITH, OpValueIn,                   1) \
    T(ValueBetween,              CALL_WITH, OpValueBetween,              0) \
    T(ValueNotBetween,           CALL_WITH, OpValueBetween,              1) \
    T(LetValue,                  CALL,      OpLetValue,                  0) \
    T(PushFalse,                 CALL,      OpPushFalse,                 0) \
    T(BindPathNodesGrouped,      CALL_WITH, OpBindPathNodes,             1) \
    T(ValuePathLess,             CALL_WITH, OpPathPredicate,             OP_VALUE_PATH_LT) \
    T(ValuePathLessEqual,        CALL_WITH, OpPathPredicate,             OP_VALUE_PATH_LE) \
    T(ValueEqualPath,            CALL_WITH, OpPathPredicate,             OP_VALUE_PATH_EQ) \
    T(ValuePathGreaterEqual,     CALL_WITH, OpPathPredicate,             OP_VALUE_PATH_GE) \
    T(ValuePathGreater,          CALL_WITH, OpPathPredicate,             OP_VALUE_PATH_GT) \
    T(ValuePathNotEqual,         CALL_WITH, OpPathPredicate,             OP_VALUE_PATH_NE) \
    T(GroupCount,                CALL_WITH, OpGroupFunction,             Interpreter::AGG_COUNT) \
    T(DistinctResultRows,        CALL,      OpDistinctResultRows,        0) \
    T(GroupAvg,                  CALL_WITH, OpGroupFunction,             Interpreter::AGG_AVG) \
    T(GroupSum,                  CALL_WITH, OpGroupFunction,             Interpreter::AGG_SUM) \
    T(GroupMin,                  CALL_WITH, OpGroupFunction,             Interpreter::AGG_MIN) \
    T(GroupMax,                  CALL_WITH, OpGroupFunction,             Interpreter::AGG_MAX) \
    T(Concat,                    CALL,      OpConcat,                    0) \
    T(PathStringValue,           CALL,      OpPathStringValue,           0) \
    T(PathToXmlText,             CALL,      OpPathToXmlText,             0) \
    T(PathNodeName,              CALL,      OpPathNodeName,              0) \
    T(SlotToXmlText,             CALL,      OpSlotToXmlText,             0) \
    T(SubselectValue,            CALL,      OpSubselectValue,            0) \
    T(ReturnRows,                CALL,      OpReturnRows,                0) \
    T(BindXmlSubselect,          CALL,      OpBindXmlSubselect,          0) \
    T(BindSqlSubselectRows,      CALL,      OpBindSqlSubselectRows,      0) \
    T(BindSqlSubselectValues,    CALL,      OpBindSqlSubselectValues,    0) \
    T(SqlTableToXml,             CALL,      OpSqlTableToXml,             0) \
    T(SelectRelativeNodes,       CALL,      OpSelectRelativeNodes,       0) \
    T(RegisterTempTable,         CALL,      OpRegisterTempTable,         0) \
    T(DropTable,                 CALL,      OpDropTable,                 0) \
    T(LastPosition,              CALL,      OpLastPosition,              0) \
    T(DropXmlNameKeys,           CALL,      OpDropXmlNameKeys,           0) \
    T(InsertXmlText,             CALL,      OpInsertXmlText,             0) \
    T(InsertXmlSubselect,        CALL,      OpInsertXmlSubselect,        0) \
    T(InsertSqlSubselect,        CALL,      OpInsertSqlSubselect,        0) \
    T(DeleteNodes,               CALL,      OpDeleteNodes,               0) \
    T(RenameNodes,               CALL,      OpRenameNodes,               0) \
    T(UpdateNodeValues,          CALL,      OpUpdateNodeValues,          0) \
    T(ReplaceWithValue,          CALL,      OpReplaceWithValue,          0) \
    T(ReplaceWithXmlText,        CALL,      OpReplaceWithXmlText,        0) \
    T(ReplaceWithSqlSubselect,   CALL,      OpReplaceWithSqlSubselect,   0) \
    T(ReplaceWithXmlSubselect,   CALL,      OpReplaceWithXmlSubselect,   0) \
    T(ReplaceWithPathNodes,      CALL,      OpReplaceWithPathNodes,      0) \
    T(ReplaceWithLetNodes,       CALL,      OpReplaceWithLetNodes,       0) \
    T(InsertValueNode,           CALL,      OpInsertValueNode,           0) \
    T(InsertLetNodes,            CALL,      OpInsertLetNodes,            0) \
    T(InsertPathNodes,           CALL,      OpInsertPathNodes,           0) \
    T(InsertXmlTextNodes,        CALL,      OpInsertXmlTextNodes,        0) \
    T(InsertSqlSubselectNodes,   CALL,      OpInsertSqlSubselectNodes,   0) \
    T(InsertXmlSubselectNodes,   CALL,      OpInsertXmlSubselectNodes,   0) \
    T(LoadXmlString,             CALL,      OpLoadXmlString,             0) \
    T(XmlToString,               CALL,      OpXmlToString,               0) \
    T(TruncateXmlTable,          CALL,      OpTruncateXmlTable,          0) \
    T(TopRows,                   CALL,      OpTopRows,                   0) \
    T(GroupByIndex,              CALL_WITH, GroupByIndex,                0) \
    T(GroupByIndexHaving,        CALL_WITH, GroupByIndex,                1) \
    T(DeleteAllRows,             CALL,      OpDeleteAllRows,             0) \
    T(ScanWithPredicate,         CALL,      OpScanWithPredicate,         0) \
    T(DistinctRows,              CALL,      OpDistinctRows,              0) \
    T(EquiJoin,                  CALL,      OpEquiJoin,                  0) \
    T(PredicateJoin,             CALL,      OpPredicateJoin,             0) \
    T(MaterializeJoin,           CALL,      MaterializeJoinResult,       0) \
    T(DeleteResultRows,          CALL,      OpDeleteResultRows,          0) \
    T(RestrictNear,              CALL,      OpRestrictNear,              0) \
    T(DistinctByValue,           CALL,      OpDistinctByValue,           0) \
    T(JoinOperand,               CALL,      OpJoinOperand,               0) \
    T(FilterJoinedNodes,         CALL,      OpFilterJoinedNodes,         0) \
    T(SelectJoinedNodes,         CALL_WITH, OpSelectJoinedNodes,         1) \
    T(SelectFilteredNodes,       CALL_WITH, OpSelectJoinedNodes,         0)

// Numbers the thunks by their place in QARN_THUNKS, starting at 0: kThunkLtrim is 0, kThunkRtrim
// 1, kThunkUpper 2, and so on down the list.
enum ThunkIndex : uint32_t {
// Each list line becomes one enumerator named after its first column; the form, handler and
// constant columns are dropped here.
#define QARN_THUNK_INDEX(name, form, method, constant) kThunk##name,
    // Moving a line within QARN_THUNKS changes the number of every enumerator after it.
    QARN_THUNKS(QARN_THUNK_INDEX)
#undef QARN_THUNK_INDEX
};

// The handler functions, declared from the list itself: a handler's header sits beside its
// feature's state, often in a layer above this one, which this table does not include.
#define QARN_DECLARE_PLAIN(method)
// PLAIN needs no declaration because its method is a member that the Interpreter class declares.
// END needs none because its thunk calls nothing.
#define QARN_DECLARE_END(method)
// A CALL handler takes only the interpreter and returns the status that the thunk hands back
// unchanged.
#define QARN_DECLARE_CALL(method) int32_t method(Interpreter& in);
// A CALL_WITH handler also takes the list's constant, so one handler can serve several opcodes.
// Arithmetic, for example, serves five of them, told apart by TK_PLUS, TK_MINUS and the rest.
#define QARN_DECLARE_CALL_WITH(method) int32_t method(Interpreter& in, int32_t constant);
// Pasting the form column onto QARN_DECLARE_ selects one of the four macros above, so the form
// word alone decides what each line declares.
#define QARN_DECLARE(name, form, method, constant) QARN_DECLARE_##form(method)
}  // namespace
// Expanded between the closing and the reopening of the anonymous namespace, these declarations
// name functions in qarn with external linkage. That lets their definitions live in other files;
// inside the anonymous namespace they would name distinct internal functions that are never
// defined. A handler listed on several lines is simply declared several times, which C++ allows
// for functions.
QARN_THUNKS(QARN_DECLARE)
namespace {
#undef QARN_DECLARE

// The thunk drops the constant column and returns whatever the handler returns.
#define QARN_THUNK_CALL(name, method, constant) \
    int32_t Thunk##name() { return method(*CurrentInterpreter); }
// The constant is compiled into the thunk's body. ThunkAdd, for instance, becomes a call to
// Arithmetic(*CurrentInterpreter, TK_PLUS), and ThunkSubtract the same call with TK_MINUS.
#define QARN_THUNK_CALL_WITH(name, method, constant) \
    int32_t Thunk##name() { return method(*CurrentInterpreter, constant); }
// PLAIN enters a member function, so the list line for PushOperand yields
// CurrentInterpreter->OpPushOperand().
#define QARN_THUNK_PLAIN(name, method, constant) \
    int32_t Thunk##name() { return CurrentInterpreter->method(); }
// OP_END stops a run or a block and touches no interpreter.
#define QARN_THUNK_END(name, method, constant) \
    int32_t Thunk##name() { return 0; }
// The form column picks the thunk macro in the same way QARN_DECLARE picks the declaration.
#define QARN_THUNK(name, form, method, constant) QARN_THUNK_##form(name, method, constant)
// This defines one function Thunk<name> per list line inside the anonymous namespace, so the
// thunks are visible only here and are reached through the table's handler addresses.
QARN_THUNKS(QARN_THUNK)
#undef QARN_THUNK

constexpr OpcodeHandler ThunkNone = nullptr;

constexpr int32_t kType_0 = 0;
constexpr int32_t kType_S = TK_STRING_LITERAL;
constexpr int32_t kType_I = TK_INTEGER_LITERAL;
constexpr int32_t kType_F = TK_FLOAT_LITERAL;

// Builds the whole record array during constant evaluation. Each QARN_OPCODES entry writes
// Records[n] from its result type, argument count, three argument types and thunk.
constexpr OpcodeTableRecords MakeTable() {
    // Value-initialisation leaves every record that the list does not fill with zero counts and
    // types and a null handler.
    OpcodeTableRecords t{};
// The thunk column is pasted onto Thunk, so a column reading None resolves to ThunkNone, a null
// handler.
#define QARN_OPCODE_RECORD(n, name, result, argc, a1, a2, a3, thunk, picture) \
    t.Records[n] = {kType_##result, argc, {kType_##a1, kType_##a2, kType_##a3}, Thunk##thunk};
    // The name and picture columns are ignored here; the picture is checked separately through
    // kLines.
    QARN_OPCODES(QARN_OPCODE_RECORD)
#undef QARN_OPCODE_RECORD
    return t;
}

// Holds one name per opcode number, indexed by that number.
struct OpcodeNames {
    // A number the list does not name keeps a null entry.
    const char* Names[kOpcodeCount];
};

constexpr OpcodeNames MakeNames() {
    OpcodeNames t{};
// Stringising the name column gives each opcode its name exactly as the list spells it.
#define QARN_OPCODE_NAME(n, name, result, argc, a1, a2, a3, thunk, picture) t.Names[n] = #name;
    QARN_OPCODES(QARN_OPCODE_NAME)
#undef QARN_OPCODE_NAME
    return t;
}

// Because kNames is computed at compile time, OpcodeName costs only a bounds check and an array
// read.
constexpr OpcodeNames kNames = MakeNames();

// A listing names an instruction by the first opcode of its thunk and prints that opcode's
// stack picture, so opcodes that share a thunk must share their picture too.
struct OpcodeLine {
    // The thunk column stringised, so that entries can be grouped by thunk with SameText.
    const char* Thunk;
    // The stack picture text from the list's last column.
    const char* Picture;
};

// Entries here follow the list's order, not opcode numbers. PicturesAgree compares them only among
// themselves, so the order does not affect the check.
constexpr OpcodeLine kLines[] = {
#define QARN_OPCODE_LINE(n, name, result, argc, a1, a2, a3, thunk, picture) {#thunk, picture},
    QARN_OPCODES(QARN_OPCODE_LINE)
#undef QARN_OPCODE_LINE
};

// Text equality usable in constant evaluation, where std::strcmp cannot be called. For example,
// "Add" against "Adds" stops at the fourth character and then compares 0 with 's', giving false.
constexpr bool SameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    // The loop stops at the end of a or at the first difference. The characters there are equal
    // only when both strings end at the same place.
    return *a == *b;
}

// Every picture reads, holds no parenthesis (a listing sets it in them) and agrees with the
// other opcodes of its thunk.
constexpr bool PicturesAgree() {
    // The number of list entries; this can be fewer than kOpcodeCount.
    constexpr size_t count = sizeof kLines / sizeof kLines[0];
    for (size_t i = 0; i < count; ++i) {
        // ReadStackPicture runs during constant evaluation here, so it must stay usable in a
        // constant expression. Any picture it rejects fails the check.
        if (!ReadStackPicture(kLines[i].Picture).Valid) return false;
        // Parentheses are refused because the listing adds its own around the picture.
        for (const char* c = kLines[i].Picture; *c != 0; ++c)
            if (*c == '(' || *c == ')') return false;
        // Each entry is compared with every later one. A pair that shares a thunk but differs in
        // picture fails, because the listing would show only the first opcode's picture.
        for (size_t j = i + 1; j < count; ++j)
            if (SameText(kLines[i].Thunk, kLines[j].Thunk) && !SameText(kLines[i].Picture, kLines[j].Picture))
                return false;
    }
    return true;
}
// Evaluated at compile time, so an unreadable or disagreeing picture stops the build instead of
// producing a misleading listing.
static_assert(PicturesAgree());

}  // namespace

// constinit forces compile-time initialisation. Code that runs during other files' dynamic
// initialisation therefore already sees the table filled.
constinit const OpcodeTableRecords OpcodeTable = MakeTable();

// Maps an opcode number to the name the list gives it.
const char* OpcodeName(uintptr_t opcode) {
    // A number at or past kOpcodeCount gives null without reading the array. So does a number
    // within range that the list leaves unnamed, since its entry stayed null.
    return opcode < static_cast<uintptr_t>(kOpcodeCount) ? kNames.Names[opcode] : nullptr;
}

// Reverse lookup by linear scan over every opcode number. It returns the lowest n whose handler
// word matches, so opcodes that share a word resolve to the first of them.
int32_t OpcodeOfHandler(uintptr_t word) {
    // A zero word is answered with -1 at once, rather than matching the first opcode whose word
    // happens to be zero.
    if (word == 0) return -1;
    // The cost grows with kOpcodeCount on each call, since there is no reverse index.
    for (int32_t n = 0; n < kOpcodeCount; ++n)
        if (HandlerWord(static_cast<uintptr_t>(n)) == word) return n;
    // No opcode gives this word.
    return -1;
}

// Returns how many stack values an expression operator consumes, or -1 for an opcode it does not
// treat as one.
int32_t OperandsTaken(uintptr_t op) {
    // Each range test here and below depends on the opcodes between its two ends being numbered
    // consecutively and all belonging to that group. The string functions take the argument count
    // their table record was built with, from the list's argc column.
    if (op >= OP_LTRIM && op <= OP_REGINDEX) return OpcodeTable[op].ArgumentCount;
    // OP_ADD through OP_OR covers the binary arithmetic and the AND and OR operators, each taking
    // two values.
    if (op >= OP_ADD && op <= OP_OR) return 2;
    // The comparisons from OP_LT through OP_NE_FULL take two values, as do LIKE, NOT LIKE and
    // NEAR.
    if ((op >= OP_LT && op <= OP_NE_FULL) || op == OP_LIKE || op == OP_NOT_LIKE || op == OP_NEAR) return 2;
    switch (op) {
        // NOT and both EXISTS forms each take a single value.
        case OP_NOT: case OP_EXISTS: case OP_NOT_EXISTS: return 1;
        // Each aggregate and DISTINCT takes the one value beneath it.
        case OP_COUNT: case OP_DISTINCT: case OP_AVG: case OP_SUM: case OP_MIN: case OP_MAX: return 1;
        // Both BETWEEN forms take three values.
        case OP_BETWEEN: case OP_NOT_BETWEEN: return 3;
        case OP_ALL: case OP_ANY: case OP_SOME: return 0;  // a mark on the subselect's value
        // Everything not matched above gives -1, so a caller can tell an opcode that is not an
        // expression operator from one that takes no values.
        default: return -1;
    }
}

}  // namespace qarn
