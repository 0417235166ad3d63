// The postfix program: the parser's output and the code builder's input. A statement is a
// header word, sections between marker words, operand pairs (OP_PUSH and the address of a
// TokenRecord) and opcode words after their operands, ended by OP_END; the programs of the
// subselects follow in registration order. Words are pointer-sized, as the builder rewrites them
// in place into handler addresses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qarn {

// Words 0 to 1023 carry programs; one more word is kept for the OP_END that a failing condition
// writes behind whatever it had written.
constexpr int kProgramWords = 1024;
constexpr int kProgramBufferWords = kProgramWords + 1;
// The longest IN list: the parser refuses a longer one, and the builder takes every list the
// parser accepts.
constexpr int kMaxInListValues = 255;
// The tables a statement names, as the builder reports them and the instance locks them:
// zero-terminated, so at most 32 tables.
constexpr int kStatementTableEntries = 33;

enum Marker : uintptr_t {
    MK_ON_TERM_END = 237,            // ends one JOIN ... ON term
    MK_LITERAL_OPERAND = 499,        // in place of OP_PUSH before a whole raw-text RETURN item
    MK_WHERE = 500,
    MK_WHERE_END = 501,
    MK_FROM = 502,
    MK_FROM_END = 503,
    MK_GROUP_BY = 504,
    MK_GROUP_BY_END = 505,
    MK_HAVING = 506,
    MK_HAVING_END = 507,
    MK_SELECT_LIST = 508,
    MK_SELECT_LIST_END = 509,
    MK_ORDER_BY = 510,
    MK_ORDER_BY_END = 511,
    MK_DELETE = 512,
    MK_DELETE_END = 513,
    MK_UPDATE_SET = 514,
    MK_UPDATE_SET_END = 515,
    MK_INSERT = 516,
    MK_INSERT_END = 517,
    MK_ASC = 518,
    MK_DESC = 519,
    MK_INSERT_SELECT = 520,
    MK_VALUES_END = 522,
    MK_SELECT_LIST_FOR_UPDATE = 523,
    MK_SQL_LOAD = 524,
    MK_SQL_SAVE = 525,
    MK_XML_LOAD = 526,
    MK_XML_SAVE = 527,
    MK_FILE_OP_END = 528,
    MK_XQL_LOAD_SOURCE = 529,
    MK_XQL_LOAD_SOURCE_END = 530,
    MK_FOR_TABLES = 531,
    MK_FOR_TABLES_END = 532,
    MK_BINDING = 533,
    MK_BINDING_END = 534,
    MK_XQL_WHERE = 535,
    MK_XQL_WHERE_END = 536,
    MK_XQL_WHERE_EMIT = 537,
    MK_RETURN = 538,
    MK_RETURN_END = 539,
    MK_XQL_SQL_SOURCE = 542,
    MK_XQL_SQL_SOURCE_END = 543,
    MK_NODE_FILTER = 544,
    MK_NODE_FILTER_END = 545,
    MK_REGISTER_TABLES = 546,
    MK_REGISTER_TABLES_END = 547,
    MK_DROP_TABLES = 548,
    MK_DROP_TABLES_END = 549,
    MK_DROP_NAME_KEYS = 550,
    MK_DROP_NAME_KEYS_END = 551,
    MK_XQL_INSERT_INTO = 552,
    MK_XQL_INSERT_INTO_END = 553,
    MK_XQL_DELETE_NODE = 554,
    MK_XQL_DELETE_NODE_END = 555,
    MK_XQL_RENAME = 556,
    MK_XQL_RENAME_END = 557,
    MK_XQL_REPLACE_VALUE = 558,
    MK_XQL_REPLACE_VALUE_END = 559,
    MK_XQL_REPLACE_WITH = 560,
    MK_XQL_REPLACE_WITH_END = 561,
    MK_XQL_INSERT_NODE = 562,
    MK_XQL_INSERT_NODE_END = 563,
    MK_XQL_DELETE_FROM = 564,
    MK_XQL_DELETE_FROM_END = 565,
    MK_JOIN_ON = 566,
    MK_JOIN_ON_END = 567,
    MK_GRAB_LIST = 568,
    MK_GRAB_LIST_END = 569,
};

// The name of a marker word ("MK_WHERE"), or null.
const char* MarkerName(uintptr_t word);

struct BoundedText;
struct TokenRecord;

// Appends what an operand record is ("ident a slot 0", "int 5", "string 'x'"), as listings of
// programs print it.
void DescribeOperandRecord(BoundedText& out, const TokenRecord* operand);

// Writes a readable listing of `length` program words into out (at most capacity bytes, always
// zero-terminated when capacity > 0) and returns the length the whole listing needs. One line
// per instruction: the header value, a marker or opcode by name, or OP_PUSH with a description
// of its operand record.
size_t DumpProgram(const uintptr_t* program, int length, char* out, size_t capacity);

}  // namespace qarn
