// FLWOR statements: their sources, bindings, WHERE plan, RETURN list and ORDER BY keys.
#pragma once

#include <cstdint>

#include "builder/where_term.h"
#include "parser/token_record.h"

namespace qarn {

class CodeBuilder;
struct TableDescriptor;

// A binding's kept predicate terms end with kind 0; a first kind of kTermListFalse marks them
// false.
constexpr uint32_t kTermListFalse = 0xFFFFFFFFu;

struct FlworState {
    WhereTerm Terms[kTermEntries];
    WhereTerm* Ordered[kTermEntries + 1];
    bool WhereFalse;
    int32_t OrMode;
    int32_t BindingCount;
    WhereTerm BindingTerms[kTermEntries + 1];
    // The ORDER BY keys are result columns: the positions its paths stand for, read while the
    // statement runs, and the words of the columns made for paths that are no RETURN item.
    TokenRecord OrderPositions[kMaxOrderKeys];
    int32_t OrderPositionCount;
    uintptr_t OrderItemWords[kMaxOrderKeys][3];
    // The hash joins written (where their opcode stands, and the table of the variable whose
    // nodes they hash): a statement that changes rows, or that fills the table itself, runs
    // them as the plain node filters they stand for.
    static constexpr int32_t kMaxJoinSites = 16;
    int32_t JoinSites[kMaxJoinSites];
    const TableDescriptor* JoinTables[kMaxJoinSites];
    int32_t JoinSiteCount;
};

int32_t CompileXqlLoadSource(CodeBuilder& b);
// The SQL tables a FLWOR statement reads as XML go to the statement's table list.
int32_t CompileXqlSqlSource(CodeBuilder& b, TableDescriptor** tables);
int32_t CompileXqlForTables(CodeBuilder& b, TableDescriptor** tables);
int32_t CompileXqlBinding(CodeBuilder& b);
int32_t PlanXqlWhere(CodeBuilder& b);
int32_t EmitXqlWhere(CodeBuilder& b);
int32_t CompileXqlReturn(CodeBuilder& b);
TokenRecord* CollectOwnPredicates(CodeBuilder& b, uintptr_t closing, uintptr_t nodeTest);
// At the end of a build: the hash joins of a statement that changes rows (writes), or over a
// table the statement makes or fills itself, become the plain node filters they stand for.
void SettleJoinSites(CodeBuilder& b, bool writes);

}  // namespace qarn
