// What the subselect handlers hand to the other handlers: the value list of an IN subselect.
#pragma once

#include <cstdint>

#include "parser/token_record.h"

namespace qarn {

struct RowSet;

// The largest IN subselect result: 256 rows or more fail the statement with 802.
constexpr uint32_t kMaxInSubselectRows = 255;
constexpr uint32_t ERR_SUBSELECT_MULTIPLE_ROWS = 800;
constexpr uint32_t ERR_SUBSELECT_TYPE_MISMATCH = 801;
constexpr uint32_t ERR_IN_SUBSELECT_TOO_MANY_ROWS = 802;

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

inline bool IsSubselectRecord(const TokenRecord* t) {
    return t != nullptr && (t->Type == TK_SUBSELECT || t->Type == TK_CORRELATED_SUBSELECT);
}

}  // namespace qarn
