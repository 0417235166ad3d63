// The prepared statement an instance holds: the program Prepare built, its "?" operands, and
// what each run checks before it runs (instance/prepared_statement.cpp). Its buffers live in
// the local heap of one opening.
#pragma once

#include <cstdint>

#include "parser/postfix_program.h"

namespace qarn {

struct TableDescriptor;
struct TokenRecord;

constexpr int kPreparedArguments = 256;
constexpr int kPreparedTableIdentities = 64;
constexpr int kPreparedValueTextBytes = 1024;

struct PreparedStatement {
    // The "?" operands of the program in the order values bind to them, each with the type the
    // builder gave it, which it takes back after every run.
    TokenRecord* Arguments[kPreparedArguments];
    int32_t ArgumentTypes[kPreparedArguments];
    int32_t ArgumentCount;
    TokenRecord* Tokens;        // the statement's token records, then the records of the values
    char* TextCopy;
    uintptr_t* Program;         // kProgramBufferWords words, as the statement buffer
    TableDescriptor* Tables[kStatementTableEntries];   // as the builder reports them
    // Every table the program reaches, its subselects' included; -1 when they are more than
    // the list holds, and then any table's change counts.
    uint32_t TableIdentities[kPreparedTableIdentities];
    int32_t TableIdentityCount;
    uint32_t TableChangeCount;  // the drop count when the tables were last known to be there
    int32_t WriteMode;
    // The text of a value list, which the lexer changes in place: a short one here, a longer
    // one in a block of the local heap for its run.
    char ValueText[kPreparedValueTextBytes];
};

}  // namespace qarn
