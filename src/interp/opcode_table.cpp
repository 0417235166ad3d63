// The opcode thunks and the opcode table's records. Each thunk has its own word, so programs
// and their listings tell the opcodes apart.
#include "parser/opcode_table.h"

#include "interp/interpreter.h"
#include "parser/stack_effect.h"
#include "parser/token_record.h"
#include "util/error_messages.h"

namespace qarn {

thread_local Interpreter* CurrentInterpreter = nullptr;

namespace {

// One line per thunk: the name the opcode list's thunk column uses, its form and the handler
// it enters with its constant. Forms: CALL enters a handler function over the interpreter,
// CALL_WITH passes it the constant too; PLAIN enters an interpreter method, WITH passes the
// constant; END is OP_END's own entry.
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
    T(LoadXmlFiles,              PLAIN,     OpLoadXmlFiles,              0) \
    T(SaveXmlFile,               PLAIN,     OpSaveXmlFile,               0) \
    T(NodeLess,                  WITH,      OpNodePredicate,             OP_NODE_LT) \
    T(NodeLessEqual,             WITH,      OpNodePredicate,             OP_NODE_LE) \
    T(NodeEqual,                 WITH,      OpNodePredicate,             OP_NODE_EQ) \
    T(NodeGreaterEqual,          WITH,      OpNodePredicate,             OP_NODE_GE) \
    T(NodeGreater,               WITH,      OpNodePredicate,             OP_NODE_GT) \
    T(NodeNotEqual,              WITH,      OpNodePredicate,             OP_NODE_NE) \
    T(NodeIn,                    WITH,      OpNodePredicate,             OP_NODE_IN) \
    T(NodeNotIn,                 WITH,      OpNodePredicate,             OP_NODE_NOT_IN) \
    T(NodeLike,                  WITH,      OpNodePredicate,             OP_NODE_LIKE) \
    T(NodeNotLike,               WITH,      OpNodePredicate,             OP_NODE_NOT_LIKE) \
    T(NodeBetween,               WITH,      OpNodePredicate,             OP_NODE_BETWEEN) \
    T(NodeNotBetween,            WITH,      OpNodePredicate,             OP_NODE_NOT_BETWEEN) \
    T(ResetNodeVariable,         PLAIN,     OpResetNodeVariable,         0) \
    T(FilterNodesByCondition,    PLAIN,     OpFilterNodesByCondition,    0) \
    T(SelectNodesByName,         PLAIN,     OpSelectNodesByName,         0) \
    T(SelectNodesByIndex,        PLAIN,     OpSelectNodesByIndex,        0) \
    T(FilterNodesBySubtree,      PLAIN,     OpFilterNodesBySubtree,      0) \
    T(PathLess,                  WITH,      OpPathPredicate,             OP_PATH_LT) \
    T(PathLessEqual,             WITH,      OpPathPredicate,             OP_PATH_LE) \
    T(NodePathEqualsValue,       WITH,      OpPathPredicate,             OP_PATH_EQ) \
    T(PathGreaterEqual,          WITH,      OpPathPredicate,             OP_PATH_GE) \
    T(PathGreater,               WITH,      OpPathPredicate,             OP_PATH_GT) \
    T(PathNotEqual,              WITH,      OpPathPredicate,             OP_PATH_NE) \
    T(PathIn,                    WITH,      OpPathPredicate,             OP_PATH_IN) \
    T(PathNotIn,                 WITH,      OpPathPredicate,             OP_PATH_NOT_IN) \
    T(PathLike,                  WITH,      OpPathPredicate,             OP_PATH_LIKE) \
    T(PathNotLike,               WITH,      OpPathPredicate,             OP_PATH_NOT_LIKE) \
    T(PathBetween,               WITH,      OpPathPredicate,             OP_PATH_BETWEEN) \
    T(PathNotBetween,            WITH,      OpPathPredicate,             OP_PATH_NOT_BETWEEN) \
    T(PathCount,                 PLAIN,     OpPathCount,                 0) \
    T(PathSum,                   PLAIN,     OpPathSum,                   0) \
    T(PathAvg,                   PLAIN,     OpPathAvg,                   0) \
    T(PathMax,                   PLAIN,     OpPathMax,                   0) \
    T(PathMin,                   PLAIN,     OpPathMin,                   0) \
    T(PathValue,                 PLAIN,     OpPathValue,                 0) \
    T(XqlCompareLt,              WITH,      OpXqlCompare,                TK_LT) \
    T(XqlCompareLe,              WITH,      OpXqlCompare,                TK_LE) \
    T(XqlCompareEq,              WITH,      OpXqlCompare,                TK_EQ) \
    T(XqlCompareGe,              WITH,      OpXqlCompare,                TK_GE) \
    T(XqlCompareGt,              WITH,      OpXqlCompare,                TK_GT) \
    T(XqlCompareNe,              WITH,      OpXqlCompare,                TK_NE) \
    T(BeginTupleList,            PLAIN,     OpBeginTupleList,            0) \
    T(ForExpand,                 PLAIN,     OpForExpand,                 0) \
    T(BindPathNodes,             PLAIN,     OpBindPathNodes,             0) \
    T(DistinctSlotNodes,         PLAIN,     OpDistinctSlotNodes,         0) \
    T(LetCount,                  PLAIN,     OpLetCount,                  0) \
    T(LetSum,                    PLAIN,     OpLetSum,                    0) \
    T(LetAvg,                    PLAIN,     OpLetAvg,                    0) \
    T(LetMax,                    PLAIN,     OpLetMax,                    0) \
    T(LetMin,                    PLAIN,     OpLetMin,                    0) \
    T(LetNodes,                  PLAIN,     OpLetNodes,                  0) \
    T(ValueIn,                   PLAIN,     OpValueIn,                   0) \
    T(ValueNotIn,                PLAIN,     OpValueNotIn,                0) \
    T(ValueBetween,              PLAIN,     OpValueBetween,              0) \
    T(ValueNotBetween,           PLAIN,     OpValueNotBetween,           0) \
    T(LetValue,                  PLAIN,     OpLetValue,                  0) \
    T(PushFalse,                 PLAIN,     OpPushFalse,                 0) \
    T(BindPathNodesGrouped,      PLAIN,     OpBindPathNodesGrouped,      0) \
    T(ValuePathLess,             WITH,      OpPathPredicate,             OP_VALUE_PATH_LT) \
    T(ValuePathLessEqual,        WITH,      OpPathPredicate,             OP_VALUE_PATH_LE) \
    T(ValueEqualPath,            WITH,      OpPathPredicate,             OP_VALUE_PATH_EQ) \
    T(ValuePathGreaterEqual,     WITH,      OpPathPredicate,             OP_VALUE_PATH_GE) \
    T(ValuePathGreater,          WITH,      OpPathPredicate,             OP_VALUE_PATH_GT) \
    T(ValuePathNotEqual,         WITH,      OpPathPredicate,             OP_VALUE_PATH_NE) \
    T(GroupCount,                PLAIN,     OpGroupCount,                0) \
    T(DistinctResultRows,        PLAIN,     OpDistinctResultRows,        0) \
    T(GroupAvg,                  PLAIN,     OpGroupAvg,                  0) \
    T(GroupSum,                  PLAIN,     OpGroupSum,                  0) \
    T(GroupMin,                  PLAIN,     OpGroupMin,                  0) \
    T(GroupMax,                  PLAIN,     OpGroupMax,                  0) \
    T(Concat,                    PLAIN,     OpConcat,                    0) \
    T(PathStringValue,           PLAIN,     OpPathStringValue,           0) \
    T(PathToXmlText,             PLAIN,     OpPathToXmlText,             0) \
    T(PathNodeName,              PLAIN,     OpPathNodeName,              0) \
    T(SlotToXmlText,             PLAIN,     OpSlotToXmlText,             0) \
    T(SubselectValue,            PLAIN,     OpSubselectValue,            0) \
    T(ReturnRows,                PLAIN,     OpReturnRows,                0) \
    T(BindXmlSubselect,          PLAIN,     OpBindXmlSubselect,          0) \
    T(BindSqlSubselectRows,      PLAIN,     OpBindSqlSubselectRows,      0) \
    T(BindSqlSubselectValues,    PLAIN,     OpBindSqlSubselectValues,    0) \
    T(SqlTableToXml,             PLAIN,     OpSqlTableToXml,             0) \
    T(SelectRelativeNodes,       PLAIN,     OpSelectRelativeNodes,       0) \
    T(RegisterTempTable,         PLAIN,     OpRegisterTempTable,         0) \
    T(DropTable,                 PLAIN,     OpDropTable,                 0) \
    T(LastPosition,              PLAIN,     OpLastPosition,              0) \
    T(DropXmlNameKeys,           PLAIN,     OpDropXmlNameKeys,           0) \
    T(InsertXmlText,             PLAIN,     OpInsertXmlText,             0) \
    T(InsertXmlSubselect,        PLAIN,     OpInsertXmlSubselect,        0) \
    T(InsertSqlSubselect,        PLAIN,     OpInsertSqlSubselect,        0) \
    T(DeleteNodes,               PLAIN,     OpDeleteNodes,               0) \
    T(RenameNodes,               PLAIN,     OpRenameNodes,               0) \
    T(UpdateNodeValues,          PLAIN,     OpUpdateNodeValues,          0) \
    T(ReplaceWithValue,          PLAIN,     OpReplaceWithValue,          0) \
    T(ReplaceWithXmlText,        PLAIN,     OpReplaceWithXmlText,        0) \
    T(ReplaceWithSqlSubselect,   PLAIN,     OpReplaceWithSqlSubselect,   0) \
    T(ReplaceWithXmlSubselect,   PLAIN,     OpReplaceWithXmlSubselect,   0) \
    T(ReplaceWithPathNodes,      PLAIN,     OpReplaceWithPathNodes,      0) \
    T(ReplaceWithLetNodes,       PLAIN,     OpReplaceWithLetNodes,       0) \
    T(InsertValueNode,           PLAIN,     OpInsertValueNode,           0) \
    T(InsertLetNodes,            PLAIN,     OpInsertLetNodes,            0) \
    T(InsertPathNodes,           PLAIN,     OpInsertPathNodes,           0) \
    T(InsertXmlTextNodes,        PLAIN,     OpInsertXmlTextNodes,        0) \
    T(InsertSqlSubselectNodes,   PLAIN,     OpInsertSqlSubselectNodes,   0) \
    T(InsertXmlSubselectNodes,   PLAIN,     OpInsertXmlSubselectNodes,   0) \
    T(LoadXmlString,             PLAIN,     OpLoadXmlString,             0) \
    T(XmlToString,               PLAIN,     OpXmlToString,               0) \
    T(TruncateXmlTable,          PLAIN,     OpTruncateXmlTable,          0) \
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
    T(JoinOperand,               CALL,      OpJoinOperand,               0)

enum ThunkIndex : uint32_t {
#define QARN_THUNK_INDEX(name, form, method, constant) kThunk##name,
    QARN_THUNKS(QARN_THUNK_INDEX)
#undef QARN_THUNK_INDEX
};

// The handler functions, declared from the list itself: a handler's header sits beside its
// feature's state, often in a layer above this one, which this table does not include.
#define QARN_DECLARE_PLAIN(method)
#define QARN_DECLARE_WITH(method)
#define QARN_DECLARE_END(method)
#define QARN_DECLARE_CALL(method) int32_t method(Interpreter& in);
#define QARN_DECLARE_CALL_WITH(method) int32_t method(Interpreter& in, int32_t constant);
#define QARN_DECLARE(name, form, method, constant) QARN_DECLARE_##form(method)
}  // namespace
QARN_THUNKS(QARN_DECLARE)
namespace {
#undef QARN_DECLARE

#define QARN_THUNK_CALL(name, method, constant) \
    int32_t Thunk##name() { return method(*CurrentInterpreter); }
#define QARN_THUNK_CALL_WITH(name, method, constant) \
    int32_t Thunk##name() { return method(*CurrentInterpreter, constant); }
#define QARN_THUNK_PLAIN(name, method, constant) \
    int32_t Thunk##name() { return CurrentInterpreter->method(); }
#define QARN_THUNK_WITH(name, method, constant) \
    int32_t Thunk##name() { return CurrentInterpreter->method(constant); }
// OP_END stops a run or a block and touches no interpreter.
#define QARN_THUNK_END(name, method, constant) \
    int32_t Thunk##name() { return 0; }
#define QARN_THUNK(name, form, method, constant) QARN_THUNK_##form(name, method, constant)
QARN_THUNKS(QARN_THUNK)
#undef QARN_THUNK

constexpr OpcodeHandler ThunkNone = nullptr;

constexpr int32_t kType_0 = 0;
constexpr int32_t kType_S = TK_STRING_LITERAL;
constexpr int32_t kType_I = TK_INTEGER_LITERAL;
constexpr int32_t kType_F = TK_FLOAT_LITERAL;

constexpr OpcodeTableRecords MakeTable() {
    OpcodeTableRecords t{};
#define QARN_OPCODE_RECORD(n, name, result, argc, a1, a2, a3, thunk, picture) \
    t.Records[n] = {kType_##result, argc, {kType_##a1, kType_##a2, kType_##a3}, Thunk##thunk};
    QARN_OPCODES(QARN_OPCODE_RECORD)
#undef QARN_OPCODE_RECORD
    return t;
}

struct OpcodeNames {
    const char* Names[kOpcodeCount];
};

constexpr OpcodeNames MakeNames() {
    OpcodeNames t{};
#define QARN_OPCODE_NAME(n, name, result, argc, a1, a2, a3, thunk, picture) t.Names[n] = #name;
    QARN_OPCODES(QARN_OPCODE_NAME)
#undef QARN_OPCODE_NAME
    return t;
}

constexpr OpcodeNames kNames = MakeNames();

// A listing names an instruction by the first opcode of its thunk and prints that opcode's
// stack picture, so opcodes that share a thunk must share their picture too.
struct OpcodeLine {
    const char* Thunk;
    const char* Picture;
};

constexpr OpcodeLine kLines[] = {
#define QARN_OPCODE_LINE(n, name, result, argc, a1, a2, a3, thunk, picture) {#thunk, picture},
    QARN_OPCODES(QARN_OPCODE_LINE)
#undef QARN_OPCODE_LINE
};

constexpr bool SameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// Every picture reads, holds no parenthesis (a listing sets it in them) and agrees with the
// other opcodes of its thunk.
constexpr bool PicturesAgree() {
    constexpr size_t count = sizeof kLines / sizeof kLines[0];
    for (size_t i = 0; i < count; ++i) {
        if (!ReadStackPicture(kLines[i].Picture).Valid) return false;
        for (const char* c = kLines[i].Picture; *c != 0; ++c)
            if (*c == '(' || *c == ')') return false;
        for (size_t j = i + 1; j < count; ++j)
            if (SameText(kLines[i].Thunk, kLines[j].Thunk) && !SameText(kLines[i].Picture, kLines[j].Picture))
                return false;
    }
    return true;
}
static_assert(PicturesAgree());

}  // namespace

constinit const OpcodeTableRecords OpcodeTable = MakeTable();

const char* OpcodeName(uintptr_t opcode) {
    return opcode < static_cast<uintptr_t>(kOpcodeCount) ? kNames.Names[opcode] : nullptr;
}

int32_t OpcodeOfHandler(uintptr_t word) {
    if (word == 0) return -1;
    for (int32_t n = 0; n < kOpcodeCount; ++n)
        if (HandlerWord(static_cast<uintptr_t>(n)) == word) return n;
    return -1;
}

int32_t OperandsTaken(uintptr_t op) {
    if (op >= OP_LTRIM && op <= OP_REGINDEX) return OpcodeTable[op].ArgumentCount;
    if (op >= OP_ADD && op <= OP_OR) return 2;
    if ((op >= OP_LT && op <= OP_NE_FULL) || op == OP_LIKE || op == OP_NOT_LIKE || op == OP_NEAR) return 2;
    switch (op) {
        case OP_NOT: case OP_EXISTS: case OP_NOT_EXISTS: return 1;
        case OP_COUNT: case OP_DISTINCT: case OP_AVG: case OP_SUM: case OP_MIN: case OP_MAX: return 1;
        case OP_BETWEEN: case OP_NOT_BETWEEN: return 3;
        case OP_ALL: case OP_ANY: case OP_SOME: return 0;  // a mark on the subselect's value
        default: return -1;
    }
}

}  // namespace qarn
