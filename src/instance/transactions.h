// Transactions: the instance's changes kept on the pending lists of the tables it holds for
// writing until a commit publishes them or a rollback undoes them.
#pragma once

namespace qarn {

class Instance;

// Ends the instance's work on its LockList under the held database mutex: publishes (or
// undoes) the pending lists of the tables it still owns for writing, frees the cursor, gives
// back every lock and leaves the transaction.
void EndTransaction(Instance* in, bool commit);

}  // namespace qarn
