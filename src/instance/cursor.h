// The cursor of an instance: the row set its last statement left, the row the host stands on,
// and the text buffer that the memory exports and serialisation hand back, which stays the
// host's to read until the next such call or the cursor's release. The movement functions,
// the getters and the readers here take no mutex: the table locks that the cursor holds keep
// its rows in place. Another instance can clear those locks (ClearAllLocksOnTable), and then
// the rows may go: the cursor watches the region's count of clears, one compare a call, and
// once one of its tables is known cleared it gives no row again (36).
#pragma once

#include <cstdint>

#include "storage/chain_links.h"

namespace qarn {

class Instance;
struct RowSet;
struct RowNode;
struct StoredRow;
struct TableDescriptor;

// What tells the cursor that its rows are still held: the count of clears it watches (a word
// that stays put for the opening), the value it last knew, and whether it lost its rows.
struct CursorHold {
    const uint32_t* Clears;
    uint32_t Seen;
    uint32_t Lost;
};

// The hold of no cursor, or of one whose caller holds its rows (an attached set).
CursorHold IdleCursorHold();

struct CursorState {
    RowSet* Set;
    RowNode* Row;
    char* Buffer;
    CursorHold Hold;
    // The map of the table's key chains that Update and Delete keep from one call to the next
    // (in the C heap); it goes with the cursor.
    KeptChainLinks Chains;
};

// A row set put in as the cursor, not owned, to be read through the getters for a moment.
// Attaching hands back the cursor it replaced, and detaching puts that one back where it
// stood. (Handlers read a subselect's result by set and node, interp/row_values.h.)
struct CursorPlace {
    RowSet* Set;
    RowNode* Row;
    CursorHold Hold;
};
CursorPlace AttachCursor(Instance* in, RowSet* set);
void DetachCursor(Instance* in, const CursorPlace& previous);

// A statement's result became the cursor: it watches the count of clears from where the
// instance's locks were last checked. Under the mutex.
void HoldCursor(Instance* in);
// The table's lock was cleared: a cursor that reads its rows gives no row again.
void LoseCursorOf(Instance* in, const TableDescriptor* table);
// Under the mutex: whether the cursor lost its rows to a clear, with 36 set when it did.
bool CursorLost(Instance* in);

// Frees the cursor (and the rows a GRAB left to it) and the result buffer; takes no lock. A
// cursor that lost its rows touches none of them: those a GRAB left stay unfreed.
void FreeCursor(Instance* in);
// As FreeCursor, but the cursor's set, its rows still in it, goes to the caller (null when
// there is no cursor).
RowSet* TakeCursorSet(Instance* in);
// The cursor freed and every lock of the LockList given back, as it was taken.
void EndCursorWork(Instance* in);
// Every cursor node that reaches the old row reaches the replacement instead.
void ReplaceCursorRow(Instance* in, const StoredRow* old, StoredRow* replacement);

// A column (0-based, one the cursor's set has) of the current row, read as the getters read
// it (interp/row_values.h); a negative one, a column the getter did not find, reads as none.
int64_t ReadInt64(const Instance* in, int32_t column);
double ReadDouble(const Instance* in, int32_t column);
const char* ReadText(const Instance* in, int32_t column, uint32_t* length);
const void* ReadBlob(const Instance* in, int32_t column, uint32_t* length);
int32_t ReadBool(const Instance* in, int32_t column);
bool ReadTicks(const Instance* in, int32_t column, int64_t* ticks);
int32_t ReadIsNull(const Instance* in, int32_t column);

}  // namespace qarn
