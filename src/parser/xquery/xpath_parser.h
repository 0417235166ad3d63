// The XPath parser (xpath_parser.cpp): a path's sub-token list to its encoded path text, the
// variables inside its predicates bound, and the sections that carry a path into the program.
#pragma once

#include <cstdint>

#include "parser/name_binder.h"
#include "parser/token_record.h"

namespace qarn {

class QueryParser;
struct TableDescriptor;

int32_t ParseXPath(QueryParser& p, TokenRecord& token, TokenRecord* subTokens);
int32_t BindPathVariables(QueryParser& p, TokenRecord* subTokens, int32_t depth, int32_t entryCount,
                          TableEntry* entries, int32_t& outerDistance);
char* ArenaCopy(QueryParser& p, const char* text, uint32_t length);
uint32_t InternStep(QueryParser& p, TableDescriptor* table, const char* name, uint32_t length);
int32_t EmitPathSection(QueryParser& p, TokenRecord& owner, uintptr_t open, uintptr_t close, uintptr_t select,
                        bool takeSlot, int32_t slot, bool notePairs);

}  // namespace qarn
