// Opcode numbers that the parsers write into a postfix program, one line each: the number is
// the opcode's record in the opcode table, which turns it into a handler word. Numbers that
// only structure a program (87 ends a projection item, 231 marks TOP, ...) are listed too.
#pragma once

#include <cstdint>

namespace qarn {

enum Opcode : uintptr_t {
    OP_LTRIM = 1,                    // ltrim(string)
    OP_RTRIM = 2,                    // rtrim(string)
    OP_UPPER = 3,                    // upper(string)
    OP_LOWER = 4,                    // lower(string)
    OP_TO_DATE = 5,                  // to_date(string)
    OP_TO_NUMBER = 6,                // to_number(string)
    OP_LEFT = 7,                     // left(string, n)
    OP_RIGHT = 8,                    // right(string, n)
    OP_MID = 9,                      // mid(string, start, n)
    OP_REGEXP = 10,                  // regexp(string, pattern)
    OP_NCHAR = 11,                   // nchar(string)
    OP_SUBSTRING = 12,               // substring(string, string)
    OP_CHARINDEX = 13,               // charindex(string, string)
    OP_REGINDEX = 14,                // regindex(string, pattern)
    OP_ALL = 31,                     // quantifier ALL of the next subselect comparison
    OP_ANY = 32,                     // quantifier ANY
    OP_SOME = 33,                    // quantifier SOME (runs as ANY)
    OP_ADD = 38,                     // a + b
    OP_SUB = 39,                     // a - b
    OP_MUL = 40,                     // a * b
    OP_DIV = 41,                     // a / b
    OP_MOD = 42,                     // a % b
    OP_AND = 43,                     // logical and
    OP_OR = 44,                      // logical or
    OP_NOT = 45,                     // logical not
    OP_LT = 46,                      // a < b
    OP_LE = 47,                      // a <= b
    OP_EQ = 48,                      // a = b; also ends a SET assignment
    OP_GE = 49,                      // a >= b
    OP_GT = 50,                      // a > b
    OP_NE = 51,                      // a <> b
    OP_LT_RIGHT = 52,                // right-outer-join comparisons, in the order of 46-51
    OP_LE_RIGHT = 53,
    OP_EQ_RIGHT = 54,
    OP_GE_RIGHT = 55,
    OP_GT_RIGHT = 56,
    OP_NE_RIGHT = 57,
    OP_LT_LEFT = 58,                 // left-outer-join comparisons
    OP_LE_LEFT = 59,
    OP_EQ_LEFT = 60,
    OP_GE_LEFT = 61,
    OP_GT_LEFT = 62,
    OP_NE_LEFT = 63,
    OP_LT_FULL = 64,                 // full-outer-join comparisons
    OP_LE_FULL = 65,
    OP_EQ_FULL = 66,
    OP_GE_FULL = 67,
    OP_GT_FULL = 68,
    OP_NE_FULL = 69,
    OP_IN = 70,                      // value in list or subselect
    OP_NOT_IN = 71,                  // value not in list or subselect
    OP_LIKE = 72,                    // pattern match
    OP_NOT_LIKE = 73,                // negated pattern match
    OP_NEAR = 74,                    // NEAR search
    OP_EXISTS = 75,                  // subselect has a row
    OP_NOT_EXISTS = 76,              // subselect has no row
    OP_BETWEEN = 77,                 // a between b and c
    OP_IDENTICAL = 78,               // "==" node identity (rewritten by the builder)
    OP_NOT_IDENTICAL = 79,           // "!==" (rewritten by the builder)
    OP_NOT_BETWEEN = 80,             // a not between b and c
    OP_COUNT = 81,                   // aggregate count
    OP_DISTINCT = 82,                // DISTINCT of a projection, or distinct()
    OP_AVG = 83,                     // aggregate avg
    OP_SUM = 84,                     // aggregate sum
    OP_MIN = 85,                     // aggregate min
    OP_MAX = 86,                     // aggregate max
    OP_DEFINE_RESULT_COLUMNS = 87,   // ends one projection item
    OP_INSERT_VALUES = 91,           // ends an INSERT target
    OP_PUSH = 92,                    // the next word is an operand address
    OP_END = 93,                     // ends a statement's program
    OP_LOAD_TABLE = 117,             // SQL LOAD
    OP_SAVE_TABLE = 118,             // SQL SAVE
    OP_LOAD_XML_FILES = 119,         // XML load
    OP_SAVE_XML_FILE = 120,          // XML save
    OP_FILTER_NODES_BY_SUBTREE = 137,// node test in a variable binding
    OP_CONCAT = 191,                 // joins the parts of one RETURN item
    OP_RETURN_ROWS = 197,            // ends one RETURN item
    OP_SQL_TABLE_TO_XML = 204,       // ends the SQL-source list
    OP_SELECT_RELATIVE_NODES = 205,  // node test in a node filter
    OP_TOP = 231,                    // TOP of a projection
    OP_LAST_OPCODE = 242,            // the opcode table's last record
};

// The name of an opcode number ("OP_EQ"), or null when the parsers write no such opcode.
const char* OpcodeName(uintptr_t opcode);

}  // namespace qarn
