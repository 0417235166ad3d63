// Indexes a handler builds once for its statement and finds again on its later calls: a handler
// of a correlated subselect runs once per outer row, in a nested run of its own, and keeps what
// it built in the statement's outermost run (the keeper), keyed by the code word of the
// instruction that built it. Each index goes with its own release function when the keeper's
// run ends.
#pragma once

#include <cstdint>

namespace qarn {

struct KeptIndex {
    const uintptr_t* Code;
    void* Data;
    void (*Release)(void* data);
};

struct KeptIndexes {
    // A statement has few such instructions; one that finds no room builds its index again.
    static constexpr uint32_t kEntries = 8;

    KeptIndex Entries[kEntries];
    uint32_t Count;

    void* Find(const uintptr_t* code) const {
        for (uint32_t i = 0; i < Count; ++i)
            if (Entries[i].Code == code) return Entries[i].Data;
        return nullptr;
    }
    // False when every entry is taken: the caller keeps the index to itself.
    bool Keep(const uintptr_t* code, void* data, void (*release)(void*)) {
        if (Count == kEntries) return false;
        Entries[Count++] = KeptIndex{code, data, release};
        return true;
    }
    void ReleaseAll() {
        for (uint32_t i = 0; i < Count; ++i) Entries[i].Release(Entries[i].Data);
        Count = 0;
    }
};

}  // namespace qarn
