// The two hash functions of the seen-sets and hash tables that key on text or on a word, and
// the one of the caches a load keeps by name or path.
// Their values decide bucket order, which results of hashed grouping follow, so they stay
// exactly as they are.
#pragma once

#include <cstdint>
#include <cstring>

namespace qarn {

// h = (h XOR signed byte) shifted left by 1 for every byte, from 0; the carry out is dropped.
uint32_t HashString(const char* s);
// The word shifted left by 1.
uint32_t HashInt(const uint32_t* p);
// Over length bytes, eight at a time, each word folded in by a multiply, the length first and
// a mix at the end: spreads names that differ in one byte or in length over all the bits. A
// load hashes every name and PATH it meets, so it is inline and takes whole words; its values
// decide only where a load's caches keep an entry, so they may differ between builds.
inline uint32_t HashBytes(const char* bytes, uint32_t length) {
    uint64_t h = 0x9E3779B97F4A7C15u * (uint64_t{length} + 1);
    for (; length >= 8; bytes += 8, length -= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
    }
    // The last one to seven bytes in one word: two loads of four that overlap, or the first,
    // middle and last byte, which between them take every byte.
    if (length >= 4) {
        uint32_t first, last;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&last, bytes + length - 4, sizeof last);
        h = (h ^ (first | uint64_t{last} << 32)) * 0xFF51AFD7ED558CCDu;
    } else if (length != 0) {
        const auto byte = [&](uint32_t i) { return uint64_t{static_cast<uint8_t>(bytes[i])}; };
        h = (h ^ (byte(0) | byte(length / 2) << 8 | byte(length - 1) << 16)) * 0xFF51AFD7ED558CCDu;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace qarn
