// The cursor of an instance: the row set its last statement left, the row the host stands on,
// and the text buffer that the memory exports and serialisation hand back, which stays the
// host's to read until the next such call or the cursor's release.
#pragma once

namespace qarn {

struct RowSet;
struct RowNode;

struct CursorState {
    RowSet* Set;
    RowNode* Row;
    char* Buffer;
};

}  // namespace qarn
