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
    T(Ltrim,                     PLAIN,     OpLtrim,                     0) \
    T(Rtrim,                     PLAIN,     OpRtrim,                     0) \
    T(Upper,                     PLAIN,     OpUpper,                     0) \
    T(Lower,                     PLAIN,     OpLower,                     0) \
    T(ToDate,                    PLAIN,     OpToDate,                    0) \
    T(ToNumber,                  PLAIN,     OpToNumber,                  0) \
    T(Left,                      PLAIN,     OpLeft,                      0) \
    T(Right,                     PLAIN,     OpRight,                     0) \
    T(Mid,                       PLAIN,     OpMid,                       0) \
    T(Regexp,                    PLAIN,     OpRegexp,                    0) \
    T(Nchar,                     PLAIN,     OpNchar,                     0) \
    T(Substring,                 PLAIN,     OpSubstring,                 0) \
    T(Charindex,                 PLAIN,     OpCharindex,                 0) \
    T(Regindex,                  PLAIN,     OpRegindex,                  0) \
    T(SetColumnSlot,             PLAIN,     OpSetColumnSlot,             0) \
    T(QuantifierAll,             WITH,      OpSetSubqueryQuantifier,     31) \
    T(QuantifierAny,             WITH,      OpSetSubqueryQuantifier,     32) \
    T(Add,                       PLAIN,     OpAdd,                       0) \
    T(Subtract,                  PLAIN,     OpSubtract,                  0) \
    T(Multiply,                  PLAIN,     OpMultiply,                  0) \
    T(Divide,                    PLAIN,     OpDivide,                    0) \
    T(Modulo,                    PLAIN,     OpModulo,                    0) \
    T(And,                       CALL,      OpAnd,                       0) \
    T(Or,                        CALL,      OpOr,                        0) \
    T(Not,                       CALL,      OpNot,                       0) \
    T(CompareLt,                 WITH,      OpCompare,                   TK_LT) \
    T(CompareLe,                 WITH,      OpCompare,                   TK_LE) \
    T(CompareEq,                 WITH,      OpCompare,                   TK_EQ) \
    T(CompareGe,                 WITH,      OpCompare,                   TK_GE) \
    T(CompareGt,                 WITH,      OpCompare,                   TK_GT) \
    T(CompareNe,                 WITH,      OpCompare,                   TK_NE) \
    T(In,                        WITH,      OpInList,                    70) \
    T(NotIn,                     WITH,      OpInList,                    71) \
    T(Like,                      WITH,      OpLike,                      72) \
    T(NotLike,                   WITH,      OpLike,                      73) \
    T(Near,                      PLAIN,     OpNear,                      0) \
    T(Exists,                    WITH,      OpExists,                    75) \
    T(NotExists,                 WITH,      OpExists,                    76) \
    T(Between,                   WITH,      OpBetween,                   77) \
    T(NotBetween,                WITH,      OpBetween,                   80) \
    T(AggCount,                  PLAIN,     OpAggCount,                  0) \
    T(DistinctOnColumns,         PLAIN,     OpDistinctOnColumns,         0) \
    T(AggAvg,                    PLAIN,     OpAggAvg,                    0) \
    T(AggSum,                    PLAIN,     OpAggSum,                    0) \
    T(AggMin,                    PLAIN,     OpAggMin,                    0) \
    T(AggMax,                    PLAIN,     OpAggMax,                    0) \
    T(DefineResultColumns,       PLAIN,     OpDefineResultColumns,       0) \
    T(GroupByHash,               PLAIN,     OpGroupByHash,               0) \
    T(DeleteRows,                PLAIN,     OpDeleteRows,                0) \
    T(UpdateRowsConst,           PLAIN,     OpUpdateRowsConst,           0) \
    T(InsertValues,              PLAIN,     OpInsertValues,              0) \
    T(PushOperand,               PLAIN,     OpPushOperand,               0) \
    T(End,                       END,       OpEnd,                       0) \
    T(RestrictLess,              PLAIN,     OpRestrictLess,              0) \
    T(RestrictLessEqual,         PLAIN,     OpRestrictLessEqual,         0) \
    T(RestrictEqual,             PLAIN,     OpRestrictEqual,             0) \
    T(RestrictGreaterEqual,      PLAIN,     OpRestrictGreaterEqual,      0) \
    T(RestrictGreater,           PLAIN,     OpRestrictGreater,           0) \
    T(RestrictNotEqual,          PLAIN,     OpRestrictNotEqual,          0) \
    T(RestrictIn,                PLAIN,     OpRestrictIn,                0) \
    T(RestrictNotIn,             PLAIN,     OpRestrictNotIn,             0) \
    T(RestrictLike,              PLAIN,     OpRestrictLike,              0) \
    T(RestrictNotLike,           PLAIN,     OpRestrictNotLike,           0) \
    T(RestrictBetween,           PLAIN,     OpRestrictBetween,           0) \
    T(RestrictNotBetween,        PLAIN,     OpRestrictNotBetween,        0) \
    T(RestrictByExpression,      PLAIN,     OpRestrictByExpression,      0) \
    T(SetFromTables,             PLAIN,     OpSetFromTables,             0) \
    T(RunJoins,                  PLAIN,     OpRunJoins,                  0) \
    T(NewRowSet,                 PLAIN,     OpNewRowSet,                 0) \
    T(BuildTupleSet,             PLAIN,     OpBuildTupleSet,             0) \
    T(FilterTupleSet,            PLAIN,     OpFilterTupleSet,            0) \
    T(UpdateRowsEval,            PLAIN,     OpUpdateRowsEval,            0) \
    T(ProjectRows,               PLAIN,     OpProjectRows,               0) \
    T(GroupByHashHaving,         PLAIN,     OpGroupByHashHaving,         0) \
    T(OrderBy,                   PLAIN,     OpOrderBy,                   0) \
    T(InsertSelect,              PLAIN,     OpInsertSelect,              0) \
    T(LoadTableFromFiles,        PLAIN,     OpLoadTableFromFiles,        0) \
    T(SaveTableToFile,           PLAIN,     OpSaveTableToFile,           0) \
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
    T(TopRows,                   PLAIN,     OpTopRows,                   0) \
    T(GroupByIndex,              PLAIN,     OpGroupByIndex,              0) \
    T(GroupByIndexHaving,        PLAIN,     OpGroupByIndexHaving,        0) \
    T(DeleteAllRows,             PLAIN,     OpDeleteAllRows,             0) \
    T(ScanWithPredicate,         PLAIN,     OpScanWithPredicate,         0) \
    T(DistinctRows,              PLAIN,     OpDistinctRows,              0) \
    T(EquiJoin,                  PLAIN,     OpEquiJoin,                  0) \
    T(PredicateJoin,             PLAIN,     OpPredicateJoin,             0) \
    T(MaterializeJoin,           PLAIN,     MaterializeJoinResult,       0) \
    T(DeleteResultRows,          PLAIN,     OpDeleteResultRows,          0) \
    T(RestrictNear,              PLAIN,     OpRestrictNear,              0) \
    T(DistinctByValue,           PLAIN,     OpDistinctByValue,           0) \
    T(JoinOperand,               PLAIN,     OpJoinOperand,               0)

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
