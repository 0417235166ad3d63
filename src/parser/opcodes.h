// The opcodes: one line per opcode, the single list that the parsers, the code builder and the
// opcode table read. A line gives the number (the opcode's record in the opcode table), the
// constant, a builtin's result type, argument count and argument types (S string, I integer,
// F float, 0 none), and the thunk that runs it (None: a parser word the builder always rewrites).
// Numbers that only structure a program (87 ends a projection item, 231 marks TOP, ...) are
// listed with their run-time role; numbers without a line have an empty record.
#pragma once

#include <cstdint>

//        N  constant                            result  argc  argument types  thunk
#define QARN_OPCODES(X) \
    X(    1, OP_LTRIM,                           S,      1,    S, 0, 0,        Ltrim) \
    X(    2, OP_RTRIM,                           S,      1,    S, 0, 0,        Rtrim) \
    X(    3, OP_UPPER,                           S,      1,    S, 0, 0,        Upper) \
    X(    4, OP_LOWER,                           S,      1,    S, 0, 0,        Lower) \
    X(    5, OP_TO_DATE,                         I,      1,    S, 0, 0,        ToDate) \
    X(    6, OP_TO_NUMBER,                       F,      1,    S, 0, 0,        ToNumber) \
    X(    7, OP_LEFT,                            S,      2,    S, I, 0,        Left) \
    X(    8, OP_RIGHT,                           S,      2,    S, I, 0,        Right) \
    X(    9, OP_MID,                             S,      3,    S, I, I,        Mid) \
    X(   10, OP_REGEXP,                          S,      2,    S, S, 0,        Regexp) \
    X(   11, OP_NCHAR,                           I,      1,    S, 0, 0,        Nchar) \
    X(   12, OP_SUBSTRING,                       S,      2,    S, S, 0,        Substring) \
    X(   13, OP_CHARINDEX,                       I,      2,    S, S, 0,        Charindex) \
    X(   14, OP_REGINDEX,                        I,      2,    S, S, 0,        Regindex) \
    X(   30, OP_SET_COLUMN,                      0,      0,    0, 0, 0,        SetColumnSlot) \
    X(   31, OP_ALL,                             0,      0,    0, 0, 0,        QuantifierAll) \
    X(   32, OP_ANY,                             0,      0,    0, 0, 0,        QuantifierAny) \
    X(   33, OP_SOME,                            0,      0,    0, 0, 0,        QuantifierAny) \
    X(   38, OP_ADD,                             0,      0,    0, 0, 0,        Add) \
    X(   39, OP_SUB,                             0,      0,    0, 0, 0,        Subtract) \
    X(   40, OP_MUL,                             0,      0,    0, 0, 0,        Multiply) \
    X(   41, OP_DIV,                             0,      0,    0, 0, 0,        Divide) \
    X(   42, OP_MOD,                             0,      0,    0, 0, 0,        Modulo) \
    X(   43, OP_AND,                             0,      0,    0, 0, 0,        And) \
    X(   44, OP_OR,                              0,      0,    0, 0, 0,        Or) \
    X(   45, OP_NOT,                             0,      0,    0, 0, 0,        Not) \
    X(   46, OP_LT,                              0,      0,    0, 0, 0,        CompareLt) \
    X(   47, OP_LE,                              0,      0,    0, 0, 0,        CompareLe) \
    X(   48, OP_EQ,                              0,      0,    0, 0, 0,        CompareEq) \
    X(   49, OP_GE,                              0,      0,    0, 0, 0,        CompareGe) \
    X(   50, OP_GT,                              0,      0,    0, 0, 0,        CompareGt) \
    X(   51, OP_NE,                              0,      0,    0, 0, 0,        CompareNe) \
    X(   52, OP_LT_RIGHT,                        0,      0,    0, 0, 0,        CompareLt) \
    X(   53, OP_LE_RIGHT,                        0,      0,    0, 0, 0,        CompareLe) \
    X(   54, OP_EQ_RIGHT,                        0,      0,    0, 0, 0,        CompareEq) \
    X(   55, OP_GE_RIGHT,                        0,      0,    0, 0, 0,        CompareGe) \
    X(   56, OP_GT_RIGHT,                        0,      0,    0, 0, 0,        CompareGt) \
    X(   57, OP_NE_RIGHT,                        0,      0,    0, 0, 0,        CompareNe) \
    X(   58, OP_LT_LEFT,                         0,      0,    0, 0, 0,        CompareLt) \
    X(   59, OP_LE_LEFT,                         0,      0,    0, 0, 0,        CompareLe) \
    X(   60, OP_EQ_LEFT,                         0,      0,    0, 0, 0,        CompareEq) \
    X(   61, OP_GE_LEFT,                         0,      0,    0, 0, 0,        CompareGe) \
    X(   62, OP_GT_LEFT,                         0,      0,    0, 0, 0,        CompareGt) \
    X(   63, OP_NE_LEFT,                         0,      0,    0, 0, 0,        CompareNe) \
    X(   64, OP_LT_FULL,                         0,      0,    0, 0, 0,        CompareLt) \
    X(   65, OP_LE_FULL,                         0,      0,    0, 0, 0,        CompareLe) \
    X(   66, OP_EQ_FULL,                         0,      0,    0, 0, 0,        CompareEq) \
    X(   67, OP_GE_FULL,                         0,      0,    0, 0, 0,        CompareGe) \
    X(   68, OP_GT_FULL,                         0,      0,    0, 0, 0,        CompareGt) \
    X(   69, OP_NE_FULL,                         0,      0,    0, 0, 0,        CompareNe) \
    X(   70, OP_IN,                              0,      0,    0, 0, 0,        In) \
    X(   71, OP_NOT_IN,                          0,      0,    0, 0, 0,        NotIn) \
    X(   72, OP_LIKE,                            0,      0,    0, 0, 0,        Like) \
    X(   73, OP_NOT_LIKE,                        0,      0,    0, 0, 0,        NotLike) \
    X(   74, OP_NEAR,                            0,      0,    0, 0, 0,        Near) \
    X(   75, OP_EXISTS,                          0,      0,    0, 0, 0,        Exists) \
    X(   76, OP_NOT_EXISTS,                      0,      0,    0, 0, 0,        NotExists) \
    X(   77, OP_BETWEEN,                         0,      0,    0, 0, 0,        Between) \
    X(   78, OP_IDENTICAL,                       0,      0,    0, 0, 0,        None) \
    X(   79, OP_NOT_IDENTICAL,                   0,      0,    0, 0, 0,        None) \
    X(   80, OP_NOT_BETWEEN,                     0,      0,    0, 0, 0,        NotBetween) \
    X(   81, OP_COUNT,                           0,      0,    0, 0, 0,        AggCount) \
    X(   82, OP_DISTINCT,                        0,      0,    0, 0, 0,        DistinctOnColumns) \
    X(   83, OP_AVG,                             0,      0,    0, 0, 0,        AggAvg) \
    X(   84, OP_SUM,                             0,      0,    0, 0, 0,        AggSum) \
    X(   85, OP_MIN,                             0,      0,    0, 0, 0,        AggMin) \
    X(   86, OP_MAX,                             0,      0,    0, 0, 0,        AggMax) \
    X(   87, OP_DEFINE_RESULT_COLUMNS,           0,      0,    0, 0, 0,        DefineResultColumns) \
    X(   88, OP_GROUP_BY,                        0,      0,    0, 0, 0,        GroupByHash) \
    X(   89, OP_DELETE_ROWS,                     0,      0,    0, 0, 0,        DeleteRows) \
    X(   90, OP_UPDATE_ROWS,                     0,      0,    0, 0, 0,        UpdateRowsConst) \
    X(   91, OP_INSERT_VALUES,                   0,      0,    0, 0, 0,        InsertValues) \
    X(   92, OP_PUSH,                            0,      0,    0, 0, 0,        PushOperand) \
    X(   93, OP_END,                             0,      0,    0, 0, 0,        End) \
    X(   94, OP_RESTRICT_LT,                     0,      0,    0, 0, 0,        RestrictLess) \
    X(   95, OP_RESTRICT_LE,                     0,      0,    0, 0, 0,        RestrictLessEqual) \
    X(   96, OP_RESTRICT_EQ,                     0,      0,    0, 0, 0,        RestrictEqual) \
    X(   97, OP_RESTRICT_GE,                     0,      0,    0, 0, 0,        RestrictGreaterEqual) \
    X(   98, OP_RESTRICT_GT,                     0,      0,    0, 0, 0,        RestrictGreater) \
    X(   99, OP_RESTRICT_NE,                     0,      0,    0, 0, 0,        RestrictNotEqual) \
    X(  100, OP_RESTRICT_IN,                     0,      0,    0, 0, 0,        RestrictIn) \
    X(  101, OP_RESTRICT_NOT_IN,                 0,      0,    0, 0, 0,        RestrictNotIn) \
    X(  102, OP_RESTRICT_LIKE,                   0,      0,    0, 0, 0,        RestrictLike) \
    X(  103, OP_RESTRICT_NOT_LIKE,               0,      0,    0, 0, 0,        RestrictNotLike) \
    X(  104, OP_RESTRICT_BETWEEN,                0,      0,    0, 0, 0,        RestrictBetween) \
    X(  105, OP_RESTRICT_NOT_BETWEEN,            0,      0,    0, 0, 0,        RestrictNotBetween) \
    X(  106, OP_RESTRICT_BY_EXPR,                0,      0,    0, 0, 0,        RestrictByExpression) \
    X(  107, OP_SET_FROM_TABLES,                 0,      0,    0, 0, 0,        SetFromTables) \
    X(  108, OP_RUN_JOINS,                       0,      0,    0, 0, 0,        RunJoins) \
    X(  109, OP_NEW_ROW_SET,                     0,      0,    0, 0, 0,        NewRowSet) \
    X(  110, OP_BUILD_TUPLE_SET,                 0,      0,    0, 0, 0,        BuildTupleSet) \
    X(  111, OP_FILTER_TUPLE_SET,                0,      0,    0, 0, 0,        FilterTupleSet) \
    X(  112, OP_UPDATE_ROWS_EVAL,                0,      0,    0, 0, 0,        UpdateRowsEval) \
    X(  113, OP_PROJECT_ROWS,                    0,      0,    0, 0, 0,        ProjectRows) \
    X(  114, OP_GROUP_BY_HAVING,                 0,      0,    0, 0, 0,        GroupByHashHaving) \
    X(  115, OP_ORDER_BY,                        0,      0,    0, 0, 0,        OrderBy) \
    X(  116, OP_INSERT_SELECT,                   0,      0,    0, 0, 0,        InsertSelect) \
    X(  117, OP_LOAD_TABLE,                      0,      0,    0, 0, 0,        LoadTableFromFiles) \
    X(  118, OP_SAVE_TABLE,                      0,      0,    0, 0, 0,        SaveTableToFile) \
    X(  119, OP_LOAD_XML_FILES,                  0,      0,    0, 0, 0,        LoadXmlFiles) \
    X(  120, OP_SAVE_XML_FILE,                   0,      0,    0, 0, 0,        SaveXmlFile) \
    X(  121, OP_NODE_LT,                         0,      0,    0, 0, 0,        NodeLess) \
    X(  122, OP_NODE_LE,                         0,      0,    0, 0, 0,        NodeLessEqual) \
    X(  123, OP_NODE_EQ,                         0,      0,    0, 0, 0,        NodeEqual) \
    X(  124, OP_NODE_GE,                         0,      0,    0, 0, 0,        NodeGreaterEqual) \
    X(  125, OP_NODE_GT,                         0,      0,    0, 0, 0,        NodeGreater) \
    X(  126, OP_NODE_NE,                         0,      0,    0, 0, 0,        NodeNotEqual) \
    X(  127, OP_NODE_IN,                         0,      0,    0, 0, 0,        NodeIn) \
    X(  128, OP_NODE_NOT_IN,                     0,      0,    0, 0, 0,        NodeNotIn) \
    X(  129, OP_NODE_LIKE,                       0,      0,    0, 0, 0,        NodeLike) \
    X(  130, OP_NODE_NOT_LIKE,                   0,      0,    0, 0, 0,        NodeNotLike) \
    X(  131, OP_NODE_BETWEEN,                    0,      0,    0, 0, 0,        NodeBetween) \
    X(  132, OP_NODE_NOT_BETWEEN,                0,      0,    0, 0, 0,        NodeNotBetween) \
    X(  133, OP_RESET_NODE_VARIABLE,             0,      0,    0, 0, 0,        ResetNodeVariable) \
    X(  134, OP_FILTER_NODES,                    0,      0,    0, 0, 0,        FilterNodesByCondition) \
    X(  135, OP_SELECT_NODES_BY_NAME,            0,      0,    0, 0, 0,        SelectNodesByName) \
    X(  136, OP_SELECT_NODES_BY_INDEX,           0,      0,    0, 0, 0,        SelectNodesByIndex) \
    X(  137, OP_FILTER_NODES_BY_SUBTREE,         0,      0,    0, 0, 0,        FilterNodesBySubtree) \
    X(  138, OP_PATH_LT,                         0,      0,    0, 0, 0,        PathLess) \
    X(  139, OP_PATH_LE,                         0,      0,    0, 0, 0,        PathLessEqual) \
    X(  140, OP_PATH_EQ,                         0,      0,    0, 0, 0,        NodePathEqualsValue) \
    X(  141, OP_PATH_GE,                         0,      0,    0, 0, 0,        PathGreaterEqual) \
    X(  142, OP_PATH_GT,                         0,      0,    0, 0, 0,        PathGreater) \
    X(  143, OP_PATH_NE,                         0,      0,    0, 0, 0,        PathNotEqual) \
    X(  144, OP_PATH_IN,                         0,      0,    0, 0, 0,        PathIn) \
    X(  145, OP_PATH_NOT_IN,                     0,      0,    0, 0, 0,        PathNotIn) \
    X(  146, OP_PATH_LIKE,                       0,      0,    0, 0, 0,        PathLike) \
    X(  147, OP_PATH_NOT_LIKE,                   0,      0,    0, 0, 0,        PathNotLike) \
    X(  148, OP_PATH_BETWEEN,                    0,      0,    0, 0, 0,        PathBetween) \
    X(  149, OP_PATH_NOT_BETWEEN,                0,      0,    0, 0, 0,        PathNotBetween) \
    X(  150, OP_PATH_COUNT,                      0,      0,    0, 0, 0,        PathCount) \
    X(  151, OP_PATH_SUM,                        0,      0,    0, 0, 0,        PathSum) \
    X(  152, OP_PATH_AVG,                        0,      0,    0, 0, 0,        PathAvg) \
    X(  153, OP_PATH_MAX,                        0,      0,    0, 0, 0,        PathMax) \
    X(  154, OP_PATH_MIN,                        0,      0,    0, 0, 0,        PathMin) \
    X(  155, OP_PATH_VALUE,                      0,      0,    0, 0, 0,        PathValue) \
    X(  156, OP_XQL_LT,                          0,      0,    0, 0, 0,        XqlCompareLt) \
    X(  157, OP_XQL_LE,                          0,      0,    0, 0, 0,        XqlCompareLe) \
    X(  158, OP_XQL_EQ,                          0,      0,    0, 0, 0,        XqlCompareEq) \
    X(  159, OP_XQL_GE,                          0,      0,    0, 0, 0,        XqlCompareGe) \
    X(  160, OP_XQL_GT,                          0,      0,    0, 0, 0,        XqlCompareGt) \
    X(  161, OP_XQL_NE,                          0,      0,    0, 0, 0,        XqlCompareNe) \
    X(  162, OP_BEGIN_TUPLE_LIST,                0,      0,    0, 0, 0,        BeginTupleList) \
    X(  163, OP_FOR_EXPAND,                      0,      0,    0, 0, 0,        ForExpand) \
    X(  164, OP_BIND_PATH_NODES,                 0,      0,    0, 0, 0,        BindPathNodes) \
    X(  165, OP_DISTINCT_SLOT_NODES,             0,      0,    0, 0, 0,        DistinctSlotNodes) \
    X(  166, OP_LET_COUNT,                       0,      0,    0, 0, 0,        LetCount) \
    X(  167, OP_LET_SUM,                         0,      0,    0, 0, 0,        LetSum) \
    X(  168, OP_LET_AVG,                         0,      0,    0, 0, 0,        LetAvg) \
    X(  169, OP_LET_MAX,                         0,      0,    0, 0, 0,        LetMax) \
    X(  170, OP_LET_MIN,                         0,      0,    0, 0, 0,        LetMin) \
    X(  171, OP_LET_NODES,                       0,      0,    0, 0, 0,        LetNodes) \
    X(  172, OP_VALUE_IN,                        0,      0,    0, 0, 0,        ValueIn) \
    X(  173, OP_VALUE_NOT_IN,                    0,      0,    0, 0, 0,        ValueNotIn) \
    X(  174, OP_VALUE_BETWEEN,                   0,      0,    0, 0, 0,        ValueBetween) \
    X(  175, OP_VALUE_NOT_BETWEEN,               0,      0,    0, 0, 0,        ValueNotBetween) \
    X(  176, OP_LET_VALUE,                       0,      0,    0, 0, 0,        LetValue) \
    X(  177, OP_PUSH_FALSE,                      0,      0,    0, 0, 0,        PushFalse) \
    X(  178, OP_BIND_PATH_NODES_GROUPED,         0,      0,    0, 0, 0,        BindPathNodesGrouped) \
    X(  179, OP_VALUE_PATH_LT,                   0,      0,    0, 0, 0,        ValuePathLess) \
    X(  180, OP_VALUE_PATH_LE,                   0,      0,    0, 0, 0,        ValuePathLessEqual) \
    X(  181, OP_VALUE_PATH_EQ,                   0,      0,    0, 0, 0,        ValueEqualPath) \
    X(  182, OP_VALUE_PATH_GE,                   0,      0,    0, 0, 0,        ValuePathGreaterEqual) \
    X(  183, OP_VALUE_PATH_GT,                   0,      0,    0, 0, 0,        ValuePathGreater) \
    X(  184, OP_VALUE_PATH_NE,                   0,      0,    0, 0, 0,        ValuePathNotEqual) \
    X(  185, OP_RESULT_COUNT,                    0,      0,    0, 0, 0,        GroupCount) \
    X(  186, OP_DISTINCT_RESULT_ROWS,            0,      0,    0, 0, 0,        DistinctResultRows) \
    X(  187, OP_RESULT_AVG,                      0,      0,    0, 0, 0,        GroupAvg) \
    X(  188, OP_RESULT_SUM,                      0,      0,    0, 0, 0,        GroupSum) \
    X(  189, OP_RESULT_MIN,                      0,      0,    0, 0, 0,        GroupMin) \
    X(  190, OP_RESULT_MAX,                      0,      0,    0, 0, 0,        GroupMax) \
    X(  191, OP_CONCAT,                          0,      0,    0, 0, 0,        Concat) \
    X(  192, OP_PATH_STRING_VALUE,               0,      0,    0, 0, 0,        PathStringValue) \
    X(  193, OP_PATH_TO_XML_TEXT,                0,      0,    0, 0, 0,        PathToXmlText) \
    X(  194, OP_PATH_NODE_NAME,                  0,      0,    0, 0, 0,        PathNodeName) \
    X(  195, OP_SLOT_TO_XML_TEXT,                0,      0,    0, 0, 0,        SlotToXmlText) \
    X(  196, OP_SUBSELECT_VALUE,                 0,      0,    0, 0, 0,        SubselectValue) \
    X(  197, OP_RETURN_ROWS,                     0,      0,    0, 0, 0,        ReturnRows) \
    X(  201, OP_BIND_XML_SUBSELECT,              0,      0,    0, 0, 0,        BindXmlSubselect) \
    X(  202, OP_BIND_SQL_SUBSELECT_ROWS,         0,      0,    0, 0, 0,        BindSqlSubselectRows) \
    X(  203, OP_BIND_SQL_SUBSELECT_VALUES,       0,      0,    0, 0, 0,        BindSqlSubselectValues) \
    X(  204, OP_SQL_TABLE_TO_XML,                0,      0,    0, 0, 0,        SqlTableToXml) \
    X(  205, OP_SELECT_RELATIVE_NODES,           0,      0,    0, 0, 0,        SelectRelativeNodes) \
    X(  206, OP_REGISTER_TEMP_TABLE,             0,      0,    0, 0, 0,        RegisterTempTable) \
    X(  207, OP_DROP_TABLE,                      0,      0,    0, 0, 0,        DropTable) \
    X(  208, OP_LAST_POSITION,                   0,      0,    0, 0, 0,        LastPosition) \
    X(  209, OP_DROP_NAME_KEYS,                  0,      0,    0, 0, 0,        DropXmlNameKeys) \
    X(  210, OP_INSERT_XML_TEXT,                 0,      0,    0, 0, 0,        InsertXmlText) \
    X(  211, OP_INSERT_XML_SUBSELECT,            0,      0,    0, 0, 0,        InsertXmlSubselect) \
    X(  212, OP_INSERT_SQL_SUBSELECT,            0,      0,    0, 0, 0,        InsertSqlSubselect) \
    X(  213, OP_DELETE_NODES,                    0,      0,    0, 0, 0,        DeleteNodes) \
    X(  214, OP_RENAME_NODES,                    0,      0,    0, 0, 0,        RenameNodes) \
    X(  215, OP_UPDATE_NODE_VALUES,              0,      0,    0, 0, 0,        UpdateNodeValues) \
    X(  216, OP_REPLACE_WITH_VALUE,              0,      0,    0, 0, 0,        ReplaceWithValue) \
    X(  217, OP_REPLACE_WITH_XML_TEXT,           0,      0,    0, 0, 0,        ReplaceWithXmlText) \
    X(  218, OP_REPLACE_WITH_SQL_SUBSELECT,      0,      0,    0, 0, 0,        ReplaceWithSqlSubselect) \
    X(  219, OP_REPLACE_WITH_XML_SUBSELECT,      0,      0,    0, 0, 0,        ReplaceWithXmlSubselect) \
    X(  220, OP_REPLACE_WITH_PATH_NODES,         0,      0,    0, 0, 0,        ReplaceWithPathNodes) \
    X(  221, OP_REPLACE_WITH_LET_NODES,          0,      0,    0, 0, 0,        ReplaceWithLetNodes) \
    X(  222, OP_INSERT_VALUE_NODE,               0,      0,    0, 0, 0,        InsertValueNode) \
    X(  223, OP_INSERT_LET_NODES,                0,      0,    0, 0, 0,        InsertLetNodes) \
    X(  224, OP_INSERT_PATH_NODES,               0,      0,    0, 0, 0,        InsertPathNodes) \
    X(  225, OP_INSERT_XML_TEXT_NODES,           0,      0,    0, 0, 0,        InsertXmlTextNodes) \
    X(  226, OP_INSERT_SQL_SUBSELECT_NODES,      0,      0,    0, 0, 0,        InsertSqlSubselectNodes) \
    X(  227, OP_INSERT_XML_SUBSELECT_NODES,      0,      0,    0, 0, 0,        InsertXmlSubselectNodes) \
    X(  228, OP_LOAD_XML_STRING,                 0,      0,    0, 0, 0,        LoadXmlString) \
    X(  229, OP_XML_TO_STRING,                   0,      0,    0, 0, 0,        XmlToString) \
    X(  230, OP_TRUNCATE_XML_TABLE,              0,      0,    0, 0, 0,        TruncateXmlTable) \
    X(  231, OP_TOP,                             0,      0,    0, 0, 0,        TopRows) \
    X(  232, OP_GROUP_BY_INDEX,                  0,      0,    0, 0, 0,        GroupByIndex) \
    X(  233, OP_GROUP_BY_INDEX_HAVING,           0,      0,    0, 0, 0,        GroupByIndexHaving) \
    X(  234, OP_DELETE_ALL_ROWS,                 0,      0,    0, 0, 0,        DeleteAllRows) \
    X(  235, OP_SCAN_WITH_PREDICATE,             0,      0,    0, 0, 0,        ScanWithPredicate) \
    X(  236, OP_DISTINCT_COMPUTED,               0,      0,    0, 0, 0,        DistinctRows) \
    X(  238, OP_EQUI_JOIN,                       0,      0,    0, 0, 0,        EquiJoin) \
    X(  239, OP_PREDICATE_JOIN,                  0,      0,    0, 0, 0,        PredicateJoin) \
    X(  240, OP_MATERIALIZE_JOIN,                0,      0,    0, 0, 0,        MaterializeJoin) \
    X(  241, OP_DELETE_RESULT_ROWS,              0,      0,    0, 0, 0,        DeleteResultRows) \
    X(  242, OP_RESTRICT_NEAR,                   0,      0,    0, 0, 0,        RestrictNear) \
    X(  243, OP_DISTINCT_BY_VALUE,               0,      0,    0, 0, 0,        DistinctByValue) \
    X(  244, OP_JOIN_OPERAND,                    0,      0,    0, 0, 0,        JoinOperand)

namespace qarn {

enum Opcode : uintptr_t {
#define QARN_OPCODE_CONSTANT(n, name, result, argc, a1, a2, a3, thunk) name = n,
    QARN_OPCODES(QARN_OPCODE_CONSTANT)
#undef QARN_OPCODE_CONSTANT
    OP_LAST_OPCODE = 244,            // the opcode table's last record
};

constexpr int kOpcodeCount = OP_LAST_OPCODE + 1;
// The most target operands, each a path list, that one OP_DELETE_NODES takes.
constexpr uint32_t kMaxDeleteTargets = 32;

// The name of an opcode number ("OP_EQ"), or null for a number with an empty record.
const char* OpcodeName(uintptr_t opcode);

}  // namespace qarn
