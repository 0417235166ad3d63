// The token record and the token type codes. A TokenRecord is written by the lexer, completed
// by the binder and the clause parsers, read by the code builder as its operand, and used by
// the interpreter as a value record. It is a working object: its pointers are native and it is
// never stored, so its layout is free; fields are named and never reached by word index.
#pragma once

#include <cstdint>

#include "parser/token_flags.h"
#include "storage/table_model.h"

namespace qarn {

struct TokenRecord {
    int32_t Type;            // token type code (below); 0 ends a list of records
    uint32_t Column;         // column number of a bound column; 4 for an XQuery variable
    int32_t Slot;            // table slot, slot number given, or subselect number from 1
    uint32_t Length;         // bytes of Text
    uint32_t IndexKind;      // filled by the code builder
    int32_t DeclaredType;    // type keyword of the bound column, or an XML value type
    uint32_t Flags;          // TF_ bits (parser/token_flags.h)
    uint32_t ExtraFlags;     // TX_ bits (parser/token_flags.h)
    int32_t ContextName;     // NameId of the path's last step; -1 after "*", -2 after "@*"
    union {
        TableDescriptor* Descriptor;    // table, column or variable tokens
        const uintptr_t* SubselectCode; // first token of a subselect, once built
    };
    TableDescriptor* LetTable;          // value table of a LET variable
    union {
        TokenRecord* SubTokens;         // first record of the path's sub-token list
        TableDescriptor* SqlSource;     // a variable over an SQL table, until written out
        const uintptr_t* FilterCode;    // a path's node filter, once built
        // XQuery updates: the node table that a REPLACE or INSERT subselect's results are
        // loaded into, made by the code builder.
        TableDescriptor* NodeTable;
    };
    uint32_t PathLength;     // bytes of PathText
    int64_t IntValue;        // integer value; closing index of a subselect; steps of a path
    double DoubleValue;      // float value, and the double of an unsigned integer
    char* Text;              // into the statement text, or into the path arena
    char* PathText;          // into the statement text, or into the path arena once encoded
};

// Token type codes. 1 to 255 are single characters, typed by their own code.
enum TokenType : int32_t {
    TK_END = 0,
    TK_ALL_COLUMNS = 42,
    TK_PLACEHOLDER = 63,
    TK_SUBSELECT = 520,
    TK_CORRELATED_SUBSELECT = 521,

    TK_LT = -1, TK_LE = -2, TK_EQ = -3, TK_NE = -4, TK_GE = -5, TK_GT = -40,
    TK_IDENTICAL = -6, TK_NOT_IDENTICAL = -7,
    TK_LT_RIGHT = -8, TK_LE_RIGHT = -9, TK_EQ_RIGHT = -10,
    TK_NE_RIGHT = -11, TK_GE_RIGHT = -12, TK_GT_RIGHT = -13,
    TK_LT_LEFT = -14, TK_LE_LEFT = -15, TK_EQ_LEFT = -16,
    TK_NE_LEFT = -17, TK_GE_LEFT = -18, TK_GT_LEFT = -19,
    TK_LT_FULL = -20, TK_LE_FULL = -21, TK_EQ_FULL = -22,
    TK_NE_FULL = -23, TK_GE_FULL = -24, TK_GT_FULL = -25,

    TK_PLUS = -41, TK_MINUS = -42, TK_ASTERISK = -43, TK_SLASH = -44, TK_MOD = -45,
    TK_IDENTIFIER = -48,
    TK_STRING_LITERAL = -49,
    TK_INTEGER_LITERAL = -50,
    TK_FLOAT_LITERAL = -58,
    TK_ASSIGN = -74,
    TK_NULL = -101,
    TK_TABLE = -103,
    TK_CONSUMED = -106,
    TK_BOOLEAN_LITERAL = -119,
    TK_DOCUMENT = -128,
    TK_VARIABLE = -131,
    TK_XML_NODE = -139,
    TK_XML_TEXT = -140,
    TK_NODE_LIST = -146,
    TK_DELETE_CLAUSE = -148,
    TK_INSERT_CLAUSE = -149,
    TK_SOURCE_VARIABLE = -159,
    TK_JOIN_SEPARATOR = -173,

    // Keywords (the KeywordTable holds the words).
    TK_INSERT = -46, TK_CHAR = -47, TK_UPDATE = -51, TK_INTO = -52, TK_BY = -54, TK_KEY = -55,
    TK_SET = -56, TK_REAL = -57, TK_DROP = -59, TK_AS = -60, TK_SELECT = -61, TK_FROM = -62,
    TK_WHERE = -70, TK_CREATE = -71, TK_DELETE = -72, TK_UNIQUE = -75, TK_BOOLEAN = -76,
    TK_IN = -74, TK_NUMBER = -50,
    TK_GROUP = -77, TK_IS = -78, TK_AND = -79, TK_BLOB = -80, TK_BOOL = -81,
    TK_CHARACTER = -82, TK_COUNTER = -83, TK_CURRENCY = -84, TK_DATE = -85,
    TK_DATETIME = -86, TK_DOUBLE = -87, TK_FLOAT = -88, TK_INT = -89, TK_INTEGER = -90,
    TK_LONG = -91, TK_LONGBINARY = -92, TK_SHORT = -93, TK_SINGLE = -94, TK_SMALLINT = -95,
    TK_TEXT = -96, TK_TIME = -97, TK_VARCHAR = -98, TK_YESNO = -99, TK_NOT = -100,
    TK_PRIMARY = -102, TK_INDEX = -104, TK_SHARED = -105, TK_OR = -107, TK_LIKE = -108,
    TK_BETWEEN = -109, TK_ALL = -110, TK_ANY = -111, TK_SOME = -112, TK_EXISTS = -113,
    TK_ORDER = -114, TK_HAVING = -115, TK_ASC = -116, TK_DESC = -117, TK_VALUES = -118,
    TK_TRUE = -120, TK_FALSE = -121, TK_FOR = -122, TK_LOAD = -124, TK_SAVE = -125,
    TK_LET = -126, TK_CONTAINS = -129, TK_RETURN = -130, TK_AFTER = -132, TK_BEFORE = -133,
    TK_ATTRIBUTE = -134, TK_REPLACE = -135, TK_WITH = -136, TK_RENAME = -137, TK_TO = -138,
    TK_NODE = -141, TK_POSITION = -142, TK_LAST = -143, TK_FIRST = -144, TK_NAME = -145,
    TK_SQLAVG = -150, TK_SQLCOUNT = -151, TK_SQLDISTINCT = -152, TK_SQLMAX = -153,
    TK_SQLMIN = -154, TK_SQLSUM = -155, TK_SQLTABLE = -157, TK_ROOT = -158,
    TK_CHILDREN = -160, TK_TOP = -161, TK_PERCENT = -162, TK_GUID = -163, TK_NATURAL = -164,
    TK_INNER = -165, TK_FULL = -166, TK_OUTER = -167, TK_JOIN = -168, TK_CROSS = -169,
    TK_UNION = -170, TK_ON = -171, TK_USING = -172, TK_GRAB = -174, TK_NEAR = -175,
    // Function keywords.
    TK_LTRIM = -301, TK_RTRIM = -302, TK_LOWER = -303, TK_UPPER = -304, TK_DISTINCT = -305,
    TK_TO_DATE = -306, TK_TO_NUMBER = -307, TK_LEFT = -309, TK_RIGHT = -310, TK_MID = -311,
    TK_REGEXP = -312, TK_NCHAR = -316, TK_SUBSTRING = -317, TK_CHARINDEX = -318,
    TK_REGINDEX = -319, TK_COUNT = -321, TK_AVG = -322, TK_SUM = -323, TK_MIN = -324,
    TK_MAX = -325,
};

// The comparison band: every code from TK_GT up to TK_LT is a comparison.
inline bool IsComparison(int32_t type) { return type >= TK_GT && type <= TK_LT; }
// The six plain comparisons and their outer-join forms, each row in the order LT, LE, EQ, NE,
// GE, GT.
enum ComparisonForm { kFormPlain, kFormRight, kFormLeft, kFormFull };
inline constexpr int32_t kComparisonForms[4][6] = {
    {TK_LT, TK_LE, TK_EQ, TK_NE, TK_GE, TK_GT},
    {TK_LT_RIGHT, TK_LE_RIGHT, TK_EQ_RIGHT, TK_NE_RIGHT, TK_GE_RIGHT, TK_GT_RIGHT},
    {TK_LT_LEFT, TK_LE_LEFT, TK_EQ_LEFT, TK_NE_LEFT, TK_GE_LEFT, TK_GT_LEFT},
    {TK_LT_FULL, TK_LE_FULL, TK_EQ_FULL, TK_NE_FULL, TK_GE_FULL, TK_GT_FULL},
};
inline bool IsFunctionKeyword(int32_t type) { return type >= -325 && type <= -301; }

// The flag an aggregate keyword (or DISTINCT) folds into the operand after it; 0 for any other
// token.
inline uint32_t AggregateFlagOf(int32_t type) {
    switch (type) {
        case TK_MAX: return TF_AGG_MAX;
        case TK_MIN: return TF_AGG_MIN;
        case TK_SUM: return TF_AGG_SUM;
        case TK_AVG: return TF_AGG_AVG;
        case TK_COUNT: return TF_AGG_COUNT;
        case TK_DISTINCT: return TF_AGG_DISTINCT;
        default: return 0;
    }
}

// A LET variable whose table was made for a node sequence: the rows of any other LET table
// are numbers, not node addresses.
inline bool HoldsLetNodes(const TokenRecord& operand) {
    return (operand.Flags & TF_LET_VARIABLE) != 0 && operand.LetTable != nullptr &&
           operand.LetTable->TypeKeywords[0] == TK_XML_NODE;
}

}  // namespace qarn
