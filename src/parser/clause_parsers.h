// The statement and clause parsers both languages reach (defined in sql/select_parser.cpp and
// sql/dml_parser.cpp): the statement entry parses SQL subselects through the first four, and
// FLWOR expressions and the XML table statements reuse the clause pieces.
#pragma once

#include <cstdint>

namespace qarn {

class QueryParser;

int32_t ParseSelect(QueryParser& p, int32_t first, int32_t end);
int32_t ParseDelete(QueryParser& p, int32_t first, int32_t end);
int32_t ParseUpdate(QueryParser& p, int32_t first, int32_t end);
int32_t ParseInsert(QueryParser& p, int32_t first, int32_t end);

int32_t ParseOrderBy(QueryParser& p, int32_t start, int32_t end);
int32_t FoldAggregates(QueryParser& p, int32_t start, int32_t end);
void StripCallParens(QueryParser& p, int32_t open, int32_t end);
int32_t FindClosing(const QueryParser& p, int32_t open, int32_t end);
int32_t ParseDeleteRows(QueryParser& p, int32_t start, int32_t end, uintptr_t open, uintptr_t close,
                        bool whereMayFollow);

}  // namespace qarn
