// Access paths: the index kind a column offers, the priority a single-table term earns by it,
// and the max-heap that puts the terms of a plan in descending priority.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

struct TermHeap {
    WhereTerm* Entries[kTermEntries];
    uint32_t Count;
};

int32_t GetColumnIndexKind(uint32_t column, const TableDescriptor* table);
int32_t RankAccessPath(uintptr_t op, TokenRecord* column, TokenRecord* other);
void TermHeapClear(CodeBuilder& b);
void TermHeapAppend(CodeBuilder& b, WhereTerm* term);
void TermHeapBuild(CodeBuilder& b);
WhereTerm* TermHeapPopMax(CodeBuilder& b);

}  // namespace qarn
