// The name binder: the tables, aliases, columns and variables in scope while a statement's
// names are bound (name_binder.cpp), for both languages.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

class QueryParser;
struct TableDescriptor;

constexpr int kMaxBinderEntries = 32;

// One table or variable in scope while names are bound.
struct TableEntry {
    const char* Name;
    const char* PathText;
    uint32_t NameLength;
    uint32_t PathLength;
    TableDescriptor* Table;
    int32_t Depth;
    int32_t TableSlot;
};

// The first of a table's first `columns` columns whose name is the token's text without regard
// to case; -1 when none is. Binding and the table statements look columns up through it.
int32_t FindColumnNamed(const TableDescriptor* table, uint32_t columns, const TokenRecord& name);

// After a subselect is bound: reach is how many levels above the subselect its furthest
// reference to an enclosing statement's table went (0 for none). Such a subselect is
// correlated, and the level that holds it reaches one level less far through it. Each
// subselect is bound with a reach of its own, so that one sibling's reference never stands
// for another's.
void NoteSubselectReach(TokenRecord& word, int32_t reach, int32_t& outerDistance);

// Binds the names of one level from start to end and those of its subselects; entries holds
// the entryCount tables in scope, and nextSlot the slot the next table takes.
int32_t BindNames(QueryParser& p, int32_t& start, int32_t end, int32_t& depth, int32_t& entryCount,
                  int32_t& nextSlot, TableEntry* entries, int32_t& outerDistance);

}  // namespace qarn
