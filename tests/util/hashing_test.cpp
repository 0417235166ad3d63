// The two hash functions, whose values fix the bucket order of hashed results.
#include <gtest/gtest.h>

#include "util/hashing.h"

namespace qarn {
namespace {

TEST(Hashing, StringHashTakesSignedBytesAndDropsTheCarry) {
    EXPECT_EQ(HashString(""), 0u);
    EXPECT_EQ(HashString("a"), 194u);
    EXPECT_EQ(HashString("ab"), 320u);
    // 0xFF widens to 0xFFFFFFFF: (0 ^ -1) << 1.
    EXPECT_EQ(HashString("\xFF"), 0xFFFFFFFEu);
    // Only the last 32 bytes reach the top bit; older ones are shifted out.
    EXPECT_EQ(HashString("x0123456789abcdef0123456789abcdef"), HashString("y0123456789abcdef0123456789abcdef"));
}

TEST(Hashing, IntHashShiftsTheWord) {
    uint32_t words[] = {0, 1, 0x80000001u, 0x12345678u};
    uint32_t hashes[] = {0, 2, 2, 0x2468ACF0u};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(HashInt(&words[i]), hashes[i]);
}

}  // namespace
}  // namespace qarn
