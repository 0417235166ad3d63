// Checks for flag words, made at compile time: every value of a word is one bit, and no two
// values share one. A word's list of names gives the names a listing prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace qarn {

struct FlagName {
    uint64_t Bit;
    const char* Name;
};

// Adds one value to the bits seen so far; false if it is no single bit or one seen already.
constexpr bool TakeBit(uint64_t& seen, uint64_t bit) {
    if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
    seen |= bit;
    return true;
}

constexpr bool DisjointBits(std::initializer_list<uint64_t> bits) {
    uint64_t seen = 0;
    for (uint64_t b : bits)
        if (!TakeBit(seen, b)) return false;
    return true;
}

template <size_t N>
constexpr bool DisjointBits(const FlagName (&names)[N]) {
    uint64_t seen = 0;
    for (const FlagName& n : names)
        if (!TakeBit(seen, n.Bit)) return false;
    return true;
}

}  // namespace qarn
