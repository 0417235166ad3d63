// The condition compiler of both languages (defined in sql/condition_compiler.cpp): the tokens
// of a condition or a value expression to postfix words, with CurrentToken as its cursor.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class QueryParser;

// The condition starting at index, up to the first token that ends it; index is left there.
int32_t CompileCondition(QueryParser& p, int32_t& index);
// The additive expression at CurrentToken.
int32_t CompileAdditive(QueryParser& p);
// A record for a value the statement's text has no token for, taken from the top of the
// token array, below which statement tokens and path sub-tokens stand; null when full.
TokenRecord* TakeSyntheticRecord(QueryParser& p);

}  // namespace qarn
