// Transactions: the instance's changes kept on the pending lists of the tables it holds for
// writing until a commit publishes them or a rollback undoes them.
#pragma once

namespace qarn {

class Instance;

// Ends the instance's work on its LockList under the held database mutex: publishes (or
// undoes) the pending lists of the tables it still owns for writing, frees the cursor, gives
// back every lock and leaves the transaction.
void EndTransaction(Instance* in, bool commit);
// Before a statement that changes data runs in a transaction: every XML table the instance
// holds for writing keeps its copy for a rollback (node rows change in place, so the pending
// lists cannot take them back in document order). False with the instance's error set (7 or
// 8) when a copy cannot be had; the statement then does not run.
bool KeepDocumentImages(Instance* in);

}  // namespace qarn
