// The two hash functions of the seen-sets and hash tables that key on text or on a word, and
// the one of the caches a load keeps by name or path.
// Their values decide bucket order, which results of hashed grouping follow, so they stay
// exactly as they are.
#pragma once

#include <cstdint>

namespace qarn {

// h = (h XOR signed byte) shifted left by 1 for every byte, from 0; the carry out is dropped.
uint32_t HashString(const char* s);
// The word shifted left by 1.
uint32_t HashInt(const uint32_t* p);
// FNV-1a over length bytes: spreads names that differ in one byte over all the bits.
uint32_t HashBytes(const char* bytes, uint32_t length);

}  // namespace qarn
