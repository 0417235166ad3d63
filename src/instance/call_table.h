// The table of a call that works on one table by itself (import, export, insert): found by the
// name the host gave and locked by LockTableForCall. The wait for the lock lets the database
// go, so a table dropped or renamed meanwhile is looked up again by that name: the call ends
// early only when the name no longer finds a table that the call can take.
#pragma once

#include "instance/instance.h"
#include "instance/table_locks.h"

namespace qarn {

// How often a call looks its table up again before it gives up with the time-out.
constexpr int kTableLookupRounds = 8;

// `find` returns the table, or null with the call's error. The result is the locked table,
// with an earlier error left in place, or null with the instance's error.
template <class Find>
TableDescriptor* FindAndLockTableForCall(Instance* in, Find find, bool write, uint32_t* before) {
    const int32_t earlier = in->ErrorNumber;
    for (int round = 0; round < kTableLookupRounds; ++round) {
        in->ErrorNumber = earlier;
        TableDescriptor* table = find();
        if (table == nullptr) return nullptr;
        bool changed = false;
        if (LockTableForCall(in, table, write, before, &changed)) return table;
        if (!changed) return nullptr;
    }
    return nullptr;   // the time-out's number stays
}

}  // namespace qarn
