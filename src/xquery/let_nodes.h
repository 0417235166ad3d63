// The nodes a LET variable bound to a node sequence holds in one tuple. Its LET table keeps a
// run of rows per tuple, each carrying the address of one node, closed by a row holding 0; the
// tuple's slot names the run's first row. Comparisons, aggregates and path values read a LET
// variable's nodes through this one reader.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

// The nodes of one run, in the order the LET bound them.
class LetNodeWalk {
public:
    LetNodeWalk() = default;
    // From the run's first row; a null row is a tuple without the variable, which holds no node.
    LetNodeWalk(const TableDescriptor* letTable, const StoredRow* first) : Table_(letTable), Row_(first) {}
    // The next node; null after the run's closing row.
    StoredRow* Next();

private:
    const TableDescriptor* Table_ = nullptr;
    const StoredRow* Row_ = nullptr;
};

}  // namespace qarn
