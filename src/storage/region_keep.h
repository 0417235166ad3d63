// Keeping the bytes of a store into the shared region before it is made: the one call every
// store into a record goes through (the journal that keeps them is region_journal.h). While this
// process holds the database mutex, the range below is the region and its journal's intent;
// otherwise it is empty, and Keep costs one test.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qarn {

extern uintptr_t KeepLow;
extern uintptr_t KeepHigh;
void KeepRegionBytes(const void* at, uint32_t bytes);

// Call before every store into a store's record; stores elsewhere (the local store) pass.
inline void Keep(const void* at, uint32_t bytes) {
    uintptr_t p = reinterpret_cast<uintptr_t>(at);
    if (p >= KeepLow && p < KeepHigh) KeepRegionBytes(at, bytes);
}

template <class T>
inline void Put(T& field, std::type_identity_t<T> value) {
    Keep(&field, sizeof field);
    field = value;
}

// The forms for code written once for either store that knows which one it works on: a record
// of the local store never lies in the region, so there the test is left out.
template <bool Shared>
inline void KeepIn(const void* at, uint32_t bytes) {
    if constexpr (Shared) Keep(at, bytes);
}
template <bool Shared, class T>
inline void PutIn(T& field, std::type_identity_t<T> value) {
    KeepIn<Shared>(&field, sizeof field);
    field = value;
}

// Scratch marks that a statement sets and clears again under the mutex are not kept: a holder
// that dies leaves them, and whoever takes the mutex over clears them. A journal that checks
// its steps keeps them too, so that its check holds.
extern bool KeepScratchStores;
inline void KeepScratch(const void* at, uint32_t bytes) {
    if (KeepScratchStores) Keep(at, bytes);
}

}  // namespace qarn
