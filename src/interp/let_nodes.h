// The nodes a LET variable bound to a node sequence holds in one tuple. Its LET table keeps a
// run of rows per tuple, each carrying the address of one node, closed by a row holding 0; the
// tuple's slot names the run's first row. Comparisons, aggregates and path values read a LET
// variable's nodes through this one reader.
#pragma once

#include <cstdint>

#include "parser/token_record.h"
#include "storage/table_model.h"

namespace qarn {

// A LET variable whose table was made for a node sequence: the rows of any other LET table
// are numbers, not node addresses.
inline bool HoldsLetNodes(const TokenRecord& operand) {
    return (operand.Flags & TF_LET_VARIABLE) != 0 && operand.LetTable != nullptr &&
           operand.LetTable->TypeKeywords[0] == TK_XML_NODE;
}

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
