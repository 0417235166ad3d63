// The key filter of a join's nested loop: two bytes per row of side B, drawn from the row's join
// key, so that each row of side A finds the few B rows whose key may equal its own by comparing
// the first bytes sixteen at a time, and then the second byte, and compares whole keys only
// where both agree (one row in 65536 whose key differs). Keys that compare equal draw the
// same byte: numbers by value whatever their class (an integer and the double equal to it), texts
// by their bytes to the first zero byte and their length. Rows are visited in B's order, so the
// loop finds the partners it would find testing every row, in the same order.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qarn {

struct StoredRow;

class JoinKeyFilter {
public:
    JoinKeyFilter() = default;
    JoinKeyFilter(const JoinKeyFilter&) = delete;
    JoinKeyFilter& operator=(const JoinKeyFilter&) = delete;
    ~JoinKeyFilter();

    // Whether keys of these two classes have bytes: numbers with numbers, texts with texts.
    static bool Handles(uint32_t classA, uint32_t classB);
    // The two bytes of a row's non-NULL key column (the first in the high half); a NULL key may
    // draw any, as it meets no row.
    static uint16_t MarkOf(const StoredRow* row, uint32_t fieldOffset, uint32_t storageClass);

    // Room for count rows; false when the local heap is exhausted.
    bool Reserve(uint32_t count);
    void Set(uint32_t index, uint16_t mark) {
        bytes_[index] = static_cast<uint8_t>(mark >> 8);
        checks_[index] = static_cast<uint8_t>(mark);
    }
    bool Ready() const { return bytes_ != nullptr; }

    // Calls each(index) for every row whose mark is the given one, in row order, until each
    // returns false; returns false then.
    template <class Each>
    bool Scan(uint16_t mark, Each each) const {
        const uint8_t byte = static_cast<uint8_t>(mark >> 8), check = static_cast<uint8_t>(mark);
        auto visit = [&](uint32_t index) { return checks_[index] != check || each(index); };
        uint32_t i = 0;
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
        for (; i + 32 <= count_; i += 32) {
            __m128i low = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + i)), wanted);
            __m128i high = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + i + 16)), wanted);
            if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0) continue;
            uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(low)) |
                            static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
            for (; hits != 0; hits &= hits - 1)
                if (!visit(i + static_cast<uint32_t>(__builtin_ctz(hits)))) return false;
        }
#else
        // Eight bytes per word: a word holding the byte has a zero byte after the exclusive or,
        // and the test below is never false for such a word (it may be true for others).
        const uint64_t ones = 0x0101010101010101ull, wanted = ones * byte;
        for (; i + 8 <= count_; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes_ + i, sizeof word);
            word ^= wanted;
            if (((word - ones) & ~word & (ones << 7)) == 0) continue;
            for (uint32_t k = 0; k < 8; ++k)
                if (bytes_[i + k] == byte && !visit(i + k)) return false;
        }
#endif
        for (; i < count_; ++i)
            if (bytes_[i] == byte && !visit(i)) return false;
        return true;
    }

private:
    uint8_t* bytes_ = nullptr;   // count_ first bytes, then count_ second bytes
    uint8_t* checks_ = nullptr;
    uint32_t count_ = 0;
};

}  // namespace qarn
