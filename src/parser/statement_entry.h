// The statement entry pieces both languages share (statement_entry.cpp): the reset of the
// parse state before a statement, its tokenizing, and its subselects, whose programs follow
// the statement's own.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class QueryParser;

constexpr int kSubselectListSize = 16;

// The subselects a statement registered as its parse met them, by the index of their first
// token; their programs follow the statement's own.
struct SubselectRegistry {
    uint32_t SubselectList[kSubselectListSize];
    uint32_t SubselectCount;
};

void ResetStatement(QueryParser& p, uintptr_t* program, char* text, TokenRecord* tokens);
int32_t TokenizeStatement(QueryParser& p, int32_t& count);
int32_t ParseSubselects(QueryParser& p, int32_t count);
int32_t RegisterSubselect(QueryParser& p, int32_t first);
// The index of the ")" that closes the subselect whose first token is at i, or -1 when no
// subselect starts there.
int32_t SubselectClose(const QueryParser& p, int32_t i);

}  // namespace qarn
