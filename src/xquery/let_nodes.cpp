// Reading a LET variable's run of node addresses.
#include "xquery/let_nodes.h"

#include "interp/row_access.h"
#include "storage/table_access.h"

namespace qarn {

StoredRow* LetNodeWalk::Next() {
    if (Row_ == nullptr || Table_ == nullptr) return nullptr;
    // A null first column counts as the closing 0, so the run ends there as well.
    const uint64_t address = RowIsNull(Row_, 0) ? 0 : static_cast<uint64_t>(RowGetInt64(Row_, Table_->FieldOffsets[0]));
    if (address == 0) {
        // Clearing the row makes every later call return null without reading past the closing
        // row.
        Row_ = nullptr;
        return nullptr;
    }
    Row_ = NextRow(Table_, Row_);
    return reinterpret_cast<StoredRow*>(static_cast<uintptr_t>(address));
}

}  // namespace qarn
