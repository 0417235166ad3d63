// The subselect handlers and what they hand to the other handlers: a subselect's run, its
// scalar value, the value list of an IN subselect, and the comparisons quantified by ALL or
// ANY.
#pragma once

#include <cstdint>

#include "interp/row_set.h"
#include "parser/token_record.h"

namespace qarn {

struct RowSet;
class Interpreter;

constexpr uint32_t kSubselectCacheEntries = 16;

// What a run keeps of its subselects.
struct SubselectState {
    // The results and values of uncorrelated subselects, by the entry the builder gave each,
    // kept in the keeper's caches until its statement ends; the counters number the subselects
    // of a fragment as they run.
    RowSet* SetCache[kSubselectCacheEntries];
    TokenRecord* ValueCache[kSubselectCacheEntries];
    uint32_t ValueIndex;
    uint32_t SetIndex;
    // OP_ALL or OP_ANY before the subselect value the next comparison meets, else 0.
    uint32_t PendingQuantifier;
    // The interpreter whose caches keep uncorrelated results: the statement's outermost run,
    // so a subselect nested in a correlated one is still run once per statement. A run that
    // no enclosing run handed its keeper keeps its own.
    Interpreter* ResultKeeper;
    // Nested runs made for the keeper's statement, at every depth.
    uint32_t Runs;
    // The interpreter of the last nested run, kept for the next one until the statement's
    // outermost run ends: a correlated subselect runs once per outer row, and a new
    // interpreter is far more to clear than what one run uses. Each kept one may keep its own.
    // Handlers called outside a run (Running false) keep none.
    Interpreter* SpareNested;
};

// The largest IN subselect result: 256 rows or more fail the statement with 802.
constexpr uint32_t kMaxInSubselectRows = 255;

// The non-NULL first-column values of a subselect's rows. Texts point into the result rows,
// which a correlated subselect's list holds (Release) until the list is given back; an
// uncorrelated result stays with the run.
struct SubselectList {
    TokenRecord* Values;  // a local-heap array, or null when the list is empty
    uint32_t Count;
    bool NoRows;          // the subselect returned no row at all
    RowSet* Release;
};

void ReleaseSubselectList(SubselectList& list);

// OP_ALL, OP_ANY and OP_SOME mark the subselect value that follows (Subselects.PendingQuantifier).
int32_t OpSetSubqueryQuantifier(Interpreter& in, int32_t quantifier);
// OP_EXISTS or OP_NOT_EXISTS of the subselect on the stack.
int32_t OpExists(Interpreter& in, int32_t opcode);
// Runs a subselect operand's program (SubselectCode) in an interpreter of its own
// (Subselects.SpareNested) that gets this run's rows as its enclosing rows, so a correlated subselect
// reads the current rows. The result set goes to *result, the caller's to free (FreeRowSet);
// it is never kept for the run, so every call runs the program again. False with RunError 7
// when no interpreter can be had, 18 for an operand without code, else the nested run's own
// error.
bool RunSubselect(Interpreter& in, const TokenRecord& subselect, RowSet** result);
// The value of a scalar subselect converted to a requested kind (a storage class, or 0 for
// its column's own type): TK_NULL for no row or a NULL column, 800 for two rows, 801 for a
// value the kind cannot take. The record lasts until the run ends (an uncorrelated result,
// kept by subselect) or until the fragment's temporaries are taken again.
bool ScalarSubselectValue(Interpreter& in, const TokenRecord& subselect, uint32_t kind, const TokenRecord** value);
// The non-NULL values of an IN subselect, converted to the tested column's class; 802 for
// 256 rows or more. ReleaseSubselectList gives back what the list holds.
bool FetchSubselectList(Interpreter& in, const TokenRecord& subselect, uint32_t storageClass, SubselectList* list);
// A comparison whose operands hold a subselect: quantified by ALL or ANY, or scalar.
int32_t CompareWithSubselect(Interpreter& in, TokenRecord* left, TokenRecord* right, int32_t op);
// Frees the subselect results and values the run kept.
void ReleaseSubselectCaches(Interpreter& in);

// A list that is given back however the handler that fetched it leaves.
struct SubselectListHolder {
    SubselectList List{};
    ~SubselectListHolder() { ReleaseSubselectList(List); }
};

// A subselect's result rows: the kept result of an uncorrelated one (run now when it is not
// kept yet), or a fresh one in *release for the caller to free.
bool SubselectRows(Interpreter& in, const TokenRecord& subselect, RowSet** rows, RowSet** release);
// Column 1 of a result row converted to a storage class or an XML value type of a number (0:
// the column's own type) into out (a text points into the row); 0, or 801 when the kind
// cannot take the column's value.
uint32_t ReadFirstColumn(const RowSet* rows, RowNode* node, uint32_t kind, bool emptyTextIsNull, TokenRecord* out);

// Reads column 1 of every row of a result, converted to the kind, until visit(value) answers
// false; 0, or ReadFirstColumn's error.
template <class Visit>
uint32_t ForEachFirstColumn(RowSet* rows, uint32_t kind, Visit visit);

inline bool IsSubselectRecord(const TokenRecord* t) {
    return t != nullptr && (t->Type == TK_SUBSELECT || t->Type == TK_CORRELATED_SUBSELECT);
}

template <class Visit>
uint32_t ForEachFirstColumn(RowSet* rows, uint32_t kind, Visit visit) {
    if (rows == nullptr || rows->Nodes.First == nullptr) return 0;
    uint32_t error = 0;
    for (RowNode* node = rows->Nodes.First; node != nullptr; node = node->Next) {
        TokenRecord fetched;
        error = ReadFirstColumn(rows, node, kind, false, &fetched);
        if (error != 0 || !visit(static_cast<const TokenRecord&>(fetched))) break;
    }
    return error;
}

}  // namespace qarn
