// The opcodes: one line per opcode, the single list that the parsers, the code builder and the
// opcode table read. A line gives the number (the opcode's record in the opcode table), the
// constant, a builtin's result type, argument count and argument types (S string, I integer,
// F float, 0 none), the thunk that runs it (None: a parser word the builder always rewrites)
// and the handler's stack picture. Numbers that only structure a program (87 ends a projection
// item, 231 marks TOP, ...) are listed with their run-time role; numbers without a line have an
// empty record.
//
// A stack picture names what the handler pops, before "--" (the top last), and what it pushes,
// after it. Besides plain words, one per stack entry:
//   x...      as many x as the handler finds: down to a zero word, an operand of another
//             kind or the empty stack; x+y... as many pairs of an x and a y
//   x*        one operand of one or more entries: a path list, an entry per alternative
//   x?        an entry that is there or not
//   a|b c     one of the forms: a alone, or b and c
//   [word]    a word of the program after the opcode, read as an operand
//   {block}   code after the opcode up to its OP_END, which the handler runs (per row, group
//             or node, or not at all) and passes; what a run pushes is the handler's, not
//             part of its picture
// A picture with none of the first four has a fixed effect (parser/stack_effect.h reads it).
#pragma once

#include <cstdint>

//        N  constant                            result  argc  argument types  thunk                    stack
#define QARN_OPCODES(X) \
    X(    1, OP_LTRIM,                           S,      1,    S, 0, 0,        Ltrim,                   "s -- s") \
    X(    2, OP_RTRIM,                           S,      1,    S, 0, 0,        Rtrim,                   "s -- s") \
    X(    3, OP_UPPER,                           S,      1,    S, 0, 0,        Upper,                   "s -- s") \
    X(    4, OP_LOWER,                           S,      1,    S, 0, 0,        Lower,                   "s -- s") \
    X(    5, OP_TO_DATE,                         I,      1,    S, 0, 0,        ToDate,                  "s -- n") \
    X(    6, OP_TO_NUMBER,                       F,      1,    S, 0, 0,        ToNumber,                "s -- n") \
    X(    7, OP_LEFT,                            S,      2,    S, I, 0,        Left,                    "s n -- s") \
    X(    8, OP_RIGHT,                           S,      2,    S, I, 0,        Right,                   "s n -- s") \
    X(    9, OP_MID,                             S,      3,    S, I, I,        Mid,                     "s start length -- s") \
    X(   10, OP_REGEXP,                          S,      2,    S, S, 0,        Regexp,                  "s pattern -- s") \
    X(   11, OP_NCHAR,                           I,      1,    S, 0, 0,        Nchar,                   "s -- n") \
    X(   12, OP_SUBSTRING,                       S,      2,    S, S, 0,        Substring,               "s needle -- s") \
    X(   13, OP_CHARINDEX,                       I,      2,    S, S, 0,        Charindex,               "s needle -- n") \
    X(   14, OP_REGINDEX,                        I,      2,    S, S, 0,        Regindex,                "s pattern -- n") \
    X(   30, OP_SET_COLUMN,                      0,      0,    0, 0, 0,        SetColumnSlot,           "column value --") \
    X(   31, OP_ALL,                             0,      0,    0, 0, 0,        QuantifierAll,           "--") \
    X(   32, OP_ANY,                             0,      0,    0, 0, 0,        QuantifierAny,           "--") \
    X(   33, OP_SOME,                            0,      0,    0, 0, 0,        QuantifierAny,           "--") \
    X(   38, OP_ADD,                             0,      0,    0, 0, 0,        Add,                     "a b -- v") \
    X(   39, OP_SUB,                             0,      0,    0, 0, 0,        Subtract,                "a b -- v") \
    X(   40, OP_MUL,                             0,      0,    0, 0, 0,        Multiply,                "a b -- v") \
    X(   41, OP_DIV,                             0,      0,    0, 0, 0,        Divide,                  "a b -- v") \
    X(   42, OP_MOD,                             0,      0,    0, 0, 0,        Modulo,                  "a b -- v") \
    X(   43, OP_AND,                             0,      0,    0, 0, 0,        And,                     "flag flag -- flag") \
    X(   44, OP_OR,                              0,      0,    0, 0, 0,        Or,                      "flag flag -- flag") \
    X(   45, OP_NOT,                             0,      0,    0, 0, 0,        Not,                     "v -- flag") \
    X(   46, OP_LT,                              0,      0,    0, 0, 0,        CompareLt,               "a b -- flag|column value") \
    X(   47, OP_LE,                              0,      0,    0, 0, 0,        CompareLe,               "a b -- flag|column value") \
    X(   48, OP_EQ,                              0,      0,    0, 0, 0,        CompareEq,               "a b -- flag|column value") \
    X(   49, OP_GE,                              0,      0,    0, 0, 0,        CompareGe,               "a b -- flag|column value") \
    X(   50, OP_GT,                              0,      0,    0, 0, 0,        CompareGt,               "a b -- flag|column value") \
    X(   51, OP_NE,                              0,      0,    0, 0, 0,        CompareNe,               "a b -- flag|column value") \
    X(   52, OP_LT_RIGHT,                        0,      0,    0, 0, 0,        CompareLt,               "a b -- flag|column value") \
    X(   53, OP_LE_RIGHT,                        0,      0,    0, 0, 0,        CompareLe,               "a b -- flag|column value") \
    X(   54, OP_EQ_RIGHT,                        0,      0,    0, 0, 0,        CompareEq,               "a b -- flag|column value") \
    X(   55, OP_GE_RIGHT,                        0,      0,    0, 0, 0,        CompareGe,               "a b -- flag|column value") \
    X(   56, OP_GT_RIGHT,                        0,      0,    0, 0, 0,        CompareGt,               "a b -- flag|column value") \
    X(   57, OP_NE_RIGHT,                        0,      0,    0, 0, 0,        CompareNe,               "a b -- flag|column value") \
    X(   58, OP_LT_LEFT,                         0,      0,    0, 0, 0,        CompareLt,               "a b -- flag|column value") \
    X(   59, OP_LE_LEFT,                         0,      0,    0, 0, 0,        CompareLe,               "a b -- flag|column value") \
    X(   60, OP_EQ_LEFT,                         0,      0,    0, 0, 0,        CompareEq,               "a b -- flag|column value") \
    X(   61, OP_GE_LEFT,                         0,      0,    0, 0, 0,        CompareGe,               "a b -- flag|column value") \
    X(   62, OP_GT_LEFT,                         0,      0,    0, 0, 0,        CompareGt,               "a b -- flag|column value") \
    X(   63, OP_NE_LEFT,                         0,      0,    0, 0, 0,        CompareNe,               "a b -- flag|column value") \
    X(   64, OP_LT_FULL,                         0,      0,    0, 0, 0,        CompareLt,               "a b -- flag|column value") \
    X(   65, OP_LE_FULL,                         0,      0,    0, 0, 0,        CompareLe,               "a b -- flag|column value") \
    X(   66, OP_EQ_FULL,                         0,      0,    0, 0, 0,        CompareEq,               "a b -- flag|column value") \
    X(   67, OP_GE_FULL,                         0,      0,    0, 0, 0,        CompareGe,               "a b -- flag|column value") \
    X(   68, OP_GT_FULL,                         0,      0,    0, 0, 0,        CompareGt,               "a b -- flag|column value") \
    X(   69, OP_NE_FULL,                         0,      0,    0, 0, 0,        CompareNe,               "a b -- flag|column value") \
    X(   70, OP_IN,                              0,      0,    0, 0, 0,        In,                      "column value... -- flag") \
    X(   71, OP_NOT_IN,                          0,      0,    0, 0, 0,        NotIn,                   "column value... -- flag") \
    X(   72, OP_LIKE,                            0,      0,    0, 0, 0,        Like,                    "column pattern -- flag") \
    X(   73, OP_NOT_LIKE,                        0,      0,    0, 0, 0,        NotLike,                 "column pattern -- flag") \
    X(   74, OP_NEAR,                            0,      0,    0, 0, 0,        Near,                    "column pattern -- flag") \
    X(   75, OP_EXISTS,                          0,      0,    0, 0, 0,        Exists,                  "subselect -- flag") \
    X(   76, OP_NOT_EXISTS,                      0,      0,    0, 0, 0,        NotExists,               "subselect -- flag") \
    X(   77, OP_BETWEEN,                         0,      0,    0, 0, 0,        Between,                 "column low high -- flag") \
    X(   78, OP_IDENTICAL,                       0,      0,    0, 0, 0,        None,                    "a b -- flag|column value") \
    X(   79, OP_NOT_IDENTICAL,                   0,      0,    0, 0, 0,        None,                    "a b -- flag|column value") \
    X(   80, OP_NOT_BETWEEN,                     0,      0,    0, 0, 0,        NotBetween,              "column low high -- flag") \
    X(   81, OP_COUNT,                           0,      0,    0, 0, 0,        AggCount,                "arg -- v") \
    X(   82, OP_DISTINCT,                        0,      0,    0, 0, 0,        DistinctOnColumns,       "column --") \
    X(   83, OP_AVG,                             0,      0,    0, 0, 0,        AggAvg,                  "arg -- v") \
    X(   84, OP_SUM,                             0,      0,    0, 0, 0,        AggSum,                  "arg -- v") \
    X(   85, OP_MIN,                             0,      0,    0, 0, 0,        AggMin,                  "arg -- v") \
    X(   86, OP_MAX,                             0,      0,    0, 0, 0,        AggMax,                  "arg -- v") \
    X(   87, OP_DEFINE_RESULT_COLUMNS,           0,      0,    0, 0, 0,        DefineResultColumns,     "item... --") \
    X(   88, OP_GROUP_BY,                        0,      0,    0, 0, 0,        GroupByHash,             "key... --") \
    X(   89, OP_DELETE_ROWS,                     0,      0,    0, 0, 0,        DeleteRows,              "target --") \
    X(   90, OP_UPDATE_ROWS,                     0,      0,    0, 0, 0,        UpdateRowsConst,         "--") \
    X(   91, OP_INSERT_VALUES,                   0,      0,    0, 0, 0,        InsertValues,            "value... table --") \
    X(   92, OP_PUSH,                            0,      0,    0, 0, 0,        PushOperand,             "[word] -- v") \
    X(   93, OP_END,                             0,      0,    0, 0, 0,        End,                     "--") \
    X(   94, OP_RESTRICT_LT,                     0,      0,    0, 0, 0,        RestrictLess,            "column value --") \
    X(   95, OP_RESTRICT_LE,                     0,      0,    0, 0, 0,        RestrictLessEqual,       "column value --") \
    X(   96, OP_RESTRICT_EQ,                     0,      0,    0, 0, 0,        RestrictEqual,           "column value --") \
    X(   97, OP_RESTRICT_GE,                     0,      0,    0, 0, 0,        RestrictGreaterEqual,    "column value --") \
    X(   98, OP_RESTRICT_GT,                     0,      0,    0, 0, 0,        RestrictGreater,         "column value --") \
    X(   99, OP_RESTRICT_NE,                     0,      0,    0, 0, 0,        RestrictNotEqual,        "column value --") \
    X(  100, OP_RESTRICT_IN,                     0,      0,    0, 0, 0,        RestrictIn,              "column value... --") \
    X(  101, OP_RESTRICT_NOT_IN,                 0,      0,    0, 0, 0,        RestrictNotIn,           "column value... --") \
    X(  102, OP_RESTRICT_LIKE,                   0,      0,    0, 0, 0,        RestrictLike,            "column pattern --") \
    X(  103, OP_RESTRICT_NOT_LIKE,               0,      0,    0, 0, 0,        RestrictNotLike,         "column pattern --") \
    X(  104, OP_RESTRICT_BETWEEN,                0,      0,    0, 0, 0,        RestrictBetween,         "column low high --") \
    X(  105, OP_RESTRICT_NOT_BETWEEN,            0,      0,    0, 0, 0,        RestrictNotBetween,      "column low high --") \
    X(  106, OP_RESTRICT_BY_EXPR,                0,      0,    0, 0, 0,        RestrictByExpression,    "{predicate} --") \
    X(  107, OP_SET_FROM_TABLES,                 0,      0,    0, 0, 0,        SetFromTables,           "table+outer... --") \
    X(  108, OP_RUN_JOINS,                       0,      0,    0, 0, 0,        RunJoins,                "{join}... --") \
    X(  109, OP_NEW_ROW_SET,                     0,      0,    0, 0, 0,        NewRowSet,               "--") \
    X(  110, OP_BUILD_TUPLE_SET,                 0,      0,    0, 0, 0,        BuildTupleSet,           "--") \
    X(  111, OP_FILTER_TUPLE_SET,                0,      0,    0, 0, 0,        FilterTupleSet,          "{predicate} --") \
    X(  112, OP_UPDATE_ROWS_EVAL,                0,      0,    0, 0, 0,        UpdateRowsEval,          "{set} --") \
    X(  113, OP_PROJECT_ROWS,                    0,      0,    0, 0, 0,        ProjectRows,             "{block} {items} --") \
    X(  114, OP_GROUP_BY_HAVING,                 0,      0,    0, 0, 0,        GroupByHashHaving,       "key... {having} --") \
    X(  115, OP_ORDER_BY,                        0,      0,    0, 0, 0,        OrderBy,                 "key... --") \
    X(  116, OP_INSERT_SELECT,                   0,      0,    0, 0, 0,        InsertSelect,            "column... subselect --") \
    X(  117, OP_LOAD_TABLE,                      0,      0,    0, 0, 0,        LoadTableFromFiles,      "file... table --") \
    X(  118, OP_SAVE_TABLE,                      0,      0,    0, 0, 0,        SaveTableToFile,         "table file --") \
    X(  119, OP_LOAD_XML_FILES,                  0,      0,    0, 0, 0,        LoadXmlFiles,            "file... table --") \
    X(  120, OP_SAVE_XML_FILE,                   0,      0,    0, 0, 0,        SaveXmlFile,             "table file --") \
    X(  121, OP_NODE_LT,                         0,      0,    0, 0, 0,        NodeLess,                "path* value --") \
    X(  122, OP_NODE_LE,                         0,      0,    0, 0, 0,        NodeLessEqual,           "path* value --") \
    X(  123, OP_NODE_EQ,                         0,      0,    0, 0, 0,        NodeEqual,               "path* value --") \
    X(  124, OP_NODE_GE,                         0,      0,    0, 0, 0,        NodeGreaterEqual,        "path* value --") \
    X(  125, OP_NODE_GT,                         0,      0,    0, 0, 0,        NodeGreater,             "path* value --") \
    X(  126, OP_NODE_NE,                         0,      0,    0, 0, 0,        NodeNotEqual,            "path* value --") \
    X(  127, OP_NODE_IN,                         0,      0,    0, 0, 0,        NodeIn,                  "path* value... --") \
    X(  128, OP_NODE_NOT_IN,                     0,      0,    0, 0, 0,        NodeNotIn,               "path* value... --") \
    X(  129, OP_NODE_LIKE,                       0,      0,    0, 0, 0,        NodeLike,                "path* value --") \
    X(  130, OP_NODE_NOT_LIKE,                   0,      0,    0, 0, 0,        NodeNotLike,             "path* value --") \
    X(  131, OP_NODE_BETWEEN,                    0,      0,    0, 0, 0,        NodeBetween,             "path* low high --") \
    X(  132, OP_NODE_NOT_BETWEEN,                0,      0,    0, 0, 0,        NodeNotBetween,          "path* low high --") \
    X(  133, OP_RESET_NODE_VARIABLE,             0,      0,    0, 0, 0,        ResetNodeVariable,       "path --") \
    X(  134, OP_FILTER_NODES,                    0,      0,    0, 0, 0,        FilterNodesByCondition,  "variable {predicate} --") \
    X(  135, OP_SELECT_NODES_BY_NAME,            0,      0,    0, 0, 0,        SelectNodesByName,       "path* --") \
    X(  136, OP_SELECT_NODES_BY_INDEX,           0,      0,    0, 0, 0,        SelectNodesByIndex,      "path* --") \
    X(  137, OP_FILTER_NODES_BY_SUBTREE,         0,      0,    0, 0, 0,        FilterNodesBySubtree,    "path* {predicate} --") \
    X(  138, OP_PATH_LT,                         0,      0,    0, 0, 0,        PathLess,                "path* value -- flag") \
    X(  139, OP_PATH_LE,                         0,      0,    0, 0, 0,        PathLessEqual,           "path* value -- flag") \
    X(  140, OP_PATH_EQ,                         0,      0,    0, 0, 0,        NodePathEqualsValue,     "path* value -- flag") \
    X(  141, OP_PATH_GE,                         0,      0,    0, 0, 0,        PathGreaterEqual,        "path* value -- flag") \
    X(  142, OP_PATH_GT,                         0,      0,    0, 0, 0,        PathGreater,             "path* value -- flag") \
    X(  143, OP_PATH_NE,                         0,      0,    0, 0, 0,        PathNotEqual,            "path* value -- flag") \
    X(  144, OP_PATH_IN,                         0,      0,    0, 0, 0,        PathIn,                  "path* value... -- flag") \
    X(  145, OP_PATH_NOT_IN,                     0,      0,    0, 0, 0,        PathNotIn,               "path* value... -- flag") \
    X(  146, OP_PATH_LIKE,                       0,      0,    0, 0, 0,        PathLike,                "path* value -- flag") \
    X(  147, OP_PATH_NOT_LIKE,                   0,      0,    0, 0, 0,        PathNotLike,             "path* value -- flag") \
    X(  148, OP_PATH_BETWEEN,                    0,      0,    0, 0, 0,        PathBetween,             "path* low high -- flag") \
    X(  149, OP_PATH_NOT_BETWEEN,                0,      0,    0, 0, 0,        PathNotBetween,          "path* low high -- flag") \
    X(  150, OP_PATH_COUNT,                      0,      0,    0, 0, 0,        PathCount,               "path* -- v") \
    X(  151, OP_PATH_SUM,                        0,      0,    0, 0, 0,        PathSum,                 "path* -- v") \
    X(  152, OP_PATH_AVG,                        0,      0,    0, 0, 0,        PathAvg,                 "path* -- v") \
    X(  153, OP_PATH_MAX,                        0,      0,    0, 0, 0,        PathMax,                 "path* -- v") \
    X(  154, OP_PATH_MIN,                        0,      0,    0, 0, 0,        PathMin,                 "path* -- v") \
    X(  155, OP_PATH_VALUE,                      0,      0,    0, 0, 0,        PathValue,               "path* -- v") \
    X(  156, OP_XQL_LT,                          0,      0,    0, 0, 0,        XqlCompareLt,            "a* b* -- flag") \
    X(  157, OP_XQL_LE,                          0,      0,    0, 0, 0,        XqlCompareLe,            "a* b* -- flag") \
    X(  158, OP_XQL_EQ,                          0,      0,    0, 0, 0,        XqlCompareEq,            "a* b* -- flag") \
    X(  159, OP_XQL_GE,                          0,      0,    0, 0, 0,        XqlCompareGe,            "a* b* -- flag") \
    X(  160, OP_XQL_GT,                          0,      0,    0, 0, 0,        XqlCompareGt,            "a* b* -- flag") \
    X(  161, OP_XQL_NE,                          0,      0,    0, 0, 0,        XqlCompareNe,            "a* b* -- flag") \
    X(  162, OP_BEGIN_TUPLE_LIST,                0,      0,    0, 0, 0,        BeginTupleList,          "variable --") \
    X(  163, OP_FOR_EXPAND,                      0,      0,    0, 0, 0,        ForExpand,               "variable {block} --") \
    X(  164, OP_BIND_PATH_NODES,                 0,      0,    0, 0, 0,        BindPathNodes,           "path* --") \
    X(  165, OP_DISTINCT_SLOT_NODES,             0,      0,    0, 0, 0,        DistinctSlotNodes,       "variable --") \
    X(  166, OP_LET_COUNT,                       0,      0,    0, 0, 0,        LetCount,                "variable --") \
    X(  167, OP_LET_SUM,                         0,      0,    0, 0, 0,        LetSum,                  "variable --") \
    X(  168, OP_LET_AVG,                         0,      0,    0, 0, 0,        LetAvg,                  "variable --") \
    X(  169, OP_LET_MAX,                         0,      0,    0, 0, 0,        LetMax,                  "variable --") \
    X(  170, OP_LET_MIN,                         0,      0,    0, 0, 0,        LetMin,                  "variable --") \
    X(  171, OP_LET_NODES,                       0,      0,    0, 0, 0,        LetNodes,                "variable --") \
    X(  172, OP_VALUE_IN,                        0,      0,    0, 0, 0,        ValueIn,                 "n path value... -- flag") \
    X(  173, OP_VALUE_NOT_IN,                    0,      0,    0, 0, 0,        ValueNotIn,              "n path value... -- flag") \
    X(  174, OP_VALUE_BETWEEN,                   0,      0,    0, 0, 0,        ValueBetween,            "n low high -- flag") \
    X(  175, OP_VALUE_NOT_BETWEEN,               0,      0,    0, 0, 0,        ValueNotBetween,         "n low high -- flag") \
    X(  176, OP_LET_VALUE,                       0,      0,    0, 0, 0,        LetValue,                "variable -- v") \
    X(  177, OP_PUSH_FALSE,                      0,      0,    0, 0, 0,        PushFalse,               "-- flag") \
    X(  178, OP_BIND_PATH_NODES_GROUPED,         0,      0,    0, 0, 0,        BindPathNodesGrouped,    "path* --") \
    X(  179, OP_VALUE_PATH_LT,                   0,      0,    0, 0, 0,        ValuePathLess,           "value path* -- flag") \
    X(  180, OP_VALUE_PATH_LE,                   0,      0,    0, 0, 0,        ValuePathLessEqual,      "value path* -- flag") \
    X(  181, OP_VALUE_PATH_EQ,                   0,      0,    0, 0, 0,        ValueEqualPath,          "value path* -- flag") \
    X(  182, OP_VALUE_PATH_GE,                   0,      0,    0, 0, 0,        ValuePathGreaterEqual,   "value path* -- flag") \
    X(  183, OP_VALUE_PATH_GT,                   0,      0,    0, 0, 0,        ValuePathGreater,        "value path* -- flag") \
    X(  184, OP_VALUE_PATH_NE,                   0,      0,    0, 0, 0,        ValuePathNotEqual,       "value path* -- flag") \
    X(  185, OP_RESULT_COUNT,                    0,      0,    0, 0, 0,        GroupCount,              "n --") \
    X(  186, OP_DISTINCT_RESULT_ROWS,            0,      0,    0, 0, 0,        DistinctResultRows,      "n --") \
    X(  187, OP_RESULT_AVG,                      0,      0,    0, 0, 0,        GroupAvg,                "n --") \
    X(  188, OP_RESULT_SUM,                      0,      0,    0, 0, 0,        GroupSum,                "n --") \
    X(  189, OP_RESULT_MIN,                      0,      0,    0, 0, 0,        GroupMin,                "n --") \
    X(  190, OP_RESULT_MAX,                      0,      0,    0, 0, 0,        GroupMax,                "n --") \
    X(  191, OP_CONCAT,                          0,      0,    0, 0, 0,        Concat,                  "a b -- s") \
    X(  192, OP_PATH_STRING_VALUE,               0,      0,    0, 0, 0,        PathStringValue,         "path* -- s") \
    X(  193, OP_PATH_TO_XML_TEXT,                0,      0,    0, 0, 0,        PathToXmlText,           "path* -- s") \
    X(  194, OP_PATH_NODE_NAME,                  0,      0,    0, 0, 0,        PathNodeName,            "path* -- s") \
    X(  195, OP_SLOT_TO_XML_TEXT,                0,      0,    0, 0, 0,        SlotToXmlText,           "variable -- s") \
    X(  196, OP_SUBSELECT_VALUE,                 0,      0,    0, 0, 0,        SubselectValue,          "subselect -- v") \
    X(  197, OP_RETURN_ROWS,                     0,      0,    0, 0, 0,        ReturnRows,              "hidden? {items} {block} --") \
    X(  201, OP_BIND_XML_SUBSELECT,              0,      0,    0, 0, 0,        BindXmlSubselect,        "subselect --") \
    X(  202, OP_BIND_SQL_SUBSELECT_ROWS,         0,      0,    0, 0, 0,        BindSqlSubselectRows,    "subselect --") \
    X(  203, OP_BIND_SQL_SUBSELECT_VALUES,       0,      0,    0, 0, 0,        BindSqlSubselectValues,  "subselect --") \
    X(  204, OP_SQL_TABLE_TO_XML,                0,      0,    0, 0, 0,        SqlTableToXml,           "source+target... --") \
    X(  205, OP_SELECT_RELATIVE_NODES,           0,      0,    0, 0, 0,        SelectRelativeNodes,     "path* --") \
    X(  206, OP_REGISTER_TEMP_TABLE,             0,      0,    0, 0, 0,        RegisterTempTable,       "table --") \
    X(  207, OP_DROP_TABLE,                      0,      0,    0, 0, 0,        DropTable,               "table --") \
    X(  208, OP_LAST_POSITION,                   0,      0,    0, 0, 0,        LastPosition,            "path -- n") \
    X(  209, OP_DROP_NAME_KEYS,                  0,      0,    0, 0, 0,        DropXmlNameKeys,         "table --") \
    X(  210, OP_INSERT_XML_TEXT,                 0,      0,    0, 0, 0,        InsertXmlText,           "text table --") \
    X(  211, OP_INSERT_XML_SUBSELECT,            0,      0,    0, 0, 0,        InsertXmlSubselect,      "subselect table --") \
    X(  212, OP_INSERT_SQL_SUBSELECT,            0,      0,    0, 0, 0,        InsertSqlSubselect,      "subselect table --") \
    X(  213, OP_DELETE_NODES,                    0,      0,    0, 0, 0,        DeleteNodes,             "target*... --") \
    X(  214, OP_RENAME_NODES,                    0,      0,    0, 0, 0,        RenameNodes,             "target* name --") \
    X(  215, OP_UPDATE_NODE_VALUES,              0,      0,    0, 0, 0,        UpdateNodeValues,        "target* {value} --") \
    X(  216, OP_REPLACE_WITH_VALUE,              0,      0,    0, 0, 0,        ReplaceWithValue,        "target* value --") \
    X(  217, OP_REPLACE_WITH_XML_TEXT,           0,      0,    0, 0, 0,        ReplaceWithXmlText,      "target* text --") \
    X(  218, OP_REPLACE_WITH_SQL_SUBSELECT,      0,      0,    0, 0, 0,        ReplaceWithSqlSubselect, "target* subselect --") \
    X(  219, OP_REPLACE_WITH_XML_SUBSELECT,      0,      0,    0, 0, 0,        ReplaceWithXmlSubselect, "target* subselect --") \
    X(  220, OP_REPLACE_WITH_PATH_NODES,         0,      0,    0, 0, 0,        ReplaceWithPathNodes,    "target* source* --") \
    X(  221, OP_REPLACE_WITH_LET_NODES,          0,      0,    0, 0, 0,        ReplaceWithLetNodes,     "target* variable --") \
    X(  222, OP_INSERT_VALUE_NODE,               0,      0,    0, 0, 0,        InsertValueNode,         "target* value --") \
    X(  223, OP_INSERT_LET_NODES,                0,      0,    0, 0, 0,        InsertLetNodes,          "target* variable --") \
    X(  224, OP_INSERT_PATH_NODES,               0,      0,    0, 0, 0,        InsertPathNodes,         "target* source* --") \
    X(  225, OP_INSERT_XML_TEXT_NODES,           0,      0,    0, 0, 0,        InsertXmlTextNodes,      "target* text --") \
    X(  226, OP_INSERT_SQL_SUBSELECT_NODES,      0,      0,    0, 0, 0,        InsertSqlSubselectNodes, "target* subselect --") \
    X(  227, OP_INSERT_XML_SUBSELECT_NODES,      0,      0,    0, 0, 0,        InsertXmlSubselectNodes, "target* subselect --") \
    X(  228, OP_LOAD_XML_STRING,                 0,      0,    0, 0, 0,        LoadXmlString,           "text table --") \
    X(  229, OP_XML_TO_STRING,                   0,      0,    0, 0, 0,        XmlToString,             "table --") \
    X(  230, OP_TRUNCATE_XML_TABLE,              0,      0,    0, 0, 0,        TruncateXmlTable,        "table --") \
    X(  231, OP_TOP,                             0,      0,    0, 0, 0,        TopRows,                 "n --") \
    X(  232, OP_GROUP_BY_INDEX,                  0,      0,    0, 0, 0,        GroupByIndex,            "key --") \
    X(  233, OP_GROUP_BY_INDEX_HAVING,           0,      0,    0, 0, 0,        GroupByIndexHaving,      "key {having} --") \
    X(  234, OP_DELETE_ALL_ROWS,                 0,      0,    0, 0, 0,        DeleteAllRows,           "target --") \
    X(  235, OP_SCAN_WITH_PREDICATE,             0,      0,    0, 0, 0,        ScanWithPredicate,       "{predicate} --") \
    X(  236, OP_DISTINCT_COMPUTED,               0,      0,    0, 0, 0,        DistinctRows,            "column --") \
    X(  238, OP_EQUI_JOIN,                       0,      0,    0, 0, 0,        EquiJoin,                "column column --") \
    X(  239, OP_PREDICATE_JOIN,                  0,      0,    0, 0, 0,        PredicateJoin,           "{predicate} --") \
    X(  240, OP_MATERIALIZE_JOIN,                0,      0,    0, 0, 0,        MaterializeJoin,         "--") \
    X(  241, OP_DELETE_RESULT_ROWS,              0,      0,    0, 0, 0,        DeleteResultRows,        "--") \
    X(  242, OP_RESTRICT_NEAR,                   0,      0,    0, 0, 0,        RestrictNear,            "column pattern --") \
    X(  243, OP_DISTINCT_BY_VALUE,               0,      0,    0, 0, 0,        DistinctByValue,         "{value} --") \
    X(  244, OP_JOIN_OPERAND,                    0,      0,    0, 0, 0,        JoinOperand,             "slots --") \
    X(  245, OP_FILTER_JOINED_NODES,             0,      0,    0, 0, 0,        FilterJoinedNodes,       "variable {predicate} --") \
    X(  246, OP_SELECT_JOINED_NODES,             0,      0,    0, 0, 0,        SelectJoinedNodes,       "variable {predicate} --") \
    X(  247, OP_SELECT_FILTERED_NODES,           0,      0,    0, 0, 0,        SelectFilteredNodes,     "variable {predicate} --")

namespace qarn {

// Each line of QARN_OPCODES becomes one constant whose value is the line's number N. Numbers
// without a line (15 to 29, 34 to 37, 198 to 200, 237) get no constant. The enum is based on
// uintptr_t, the type HandlerWord, OpcodeName, OperandsTaken and the table's operator[] take, so a
// constant goes to them without a cast and is never narrower than a handler word.
enum Opcode : uintptr_t {
// Only the number and the constant's name are used here. The other seven columns (result, argument
// count, argument types, thunk, stack picture) are read by the other expansions of the same list.
// The trailing comma lets every line expand the same way, the last one included.
#define QARN_OPCODE_CONSTANT(n, name, result, argc, a1, a2, a3, thunk, picture) name = n,
    // The constants follow the list's order, but each takes its value from N, so that order does
    // not matter. The enum itself does not refuse two lines that give the same number. The #undef
    // on the next line keeps the helper macro's name from reaching the code that includes this
    // header.
    QARN_OPCODES(QARN_OPCODE_CONSTANT)
#undef QARN_OPCODE_CONSTANT
    OP_LAST_OPCODE = 247,            // the opcode table's last record
};

// The table holds one record for each number from 0 to OP_LAST_OPCODE, so the index of a record is
// its opcode number. With OP_LAST_OPCODE at 247 there are 248 records. Record 0 and every record
// between lines stay empty. OP_LAST_OPCODE is written by hand, not derived from the list, so it
// must be raised with any new line above 247. Until then, such an opcode has no record, and
// HandlerWord answers 0 for it because it is at or past kOpcodeCount.
constexpr int kOpcodeCount = OP_LAST_OPCODE + 1;
// The most target operands, each a path list, that one OP_DELETE_NODES takes.
constexpr uint32_t kMaxDeleteTargets = 32;

// The name of an opcode number ("OP_EQ"), or null for a number with an empty record.
const char* OpcodeName(uintptr_t opcode);

}  // namespace qarn
