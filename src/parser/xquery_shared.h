// The XQuery parsers the shared stages and SQL reach (defined in xquery/): a FLWOR subselect,
// the binding of XQuery variables and of one variable's use, and the node filters of a path
// with predicates, which SQL writes for the paths of its XML columns.
#pragma once

#include <cstdint>

#include "parser/name_binder.h"
#include "parser/token_record.h"

namespace qarn {

class QueryParser;

int32_t ParseFlwor(QueryParser& p, int32_t first, int32_t end);
int32_t BindXqlVariables(QueryParser& p, int32_t& start, int32_t end, int32_t& depth, int32_t& entryCount,
                         int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance);
int32_t BindVariableUse(QueryParser& p, TokenRecord& use, int32_t position, int32_t depth, int32_t entryCount,
                        TableEntry* entries, int32_t& outerDistance);
// The node filter of a path with predicates, its predicates' context and relative paths
// on slot, then the filters of the paths inside its predicates; the links of those without
// predicates of their own are cleared.
int32_t EmitPathFilter(QueryParser& p, TokenRecord& path, int32_t slot);
int32_t EmitInnerPathFilters(QueryParser& p, TokenRecord& path);

}  // namespace qarn
