// Escaping of the five XML characters and the length it adds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/xml_escape.h"

namespace qarn {
namespace {

TEST(XmlEscape, ExtraLengthAndCopyAgree) {
    const struct { const char* text; int32_t extra; const char* escaped; } cases[] = {
        {"a<b", 3, "a&lt;b"},
        {"\"'&<>", 5 + 5 + 4 + 3 + 3, "&quot;&apos;&amp;&lt;&gt;"},
        {"plain", 0, "plain"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        char scratch[32] = {};
        EXPECT_EQ(XmlEscapeExtraLength(scratch, c.text), c.extra) << c.text;
        char out[64];
        std::memset(out, '#', sizeof out);
        int32_t written = XmlEscapeCopy(out, c.text);
        EXPECT_EQ(written, static_cast<int32_t>(std::strlen(c.text)) + c.extra);
        EXPECT_EQ(std::string(out, written), c.escaped);
        EXPECT_EQ(out[written], '#') << "no zero byte is written";
    }
}

TEST(XmlEscape, ScratchHoldsTheTextWhenNothingNeedsEscaping) {
    char scratch[8];
    std::memset(scratch, '#', sizeof scratch);
    EXPECT_EQ(XmlEscapeExtraLength(scratch, "abc"), 0);
    EXPECT_EQ(std::string(scratch, 4), "abc#");

    std::memset(scratch, '#', sizeof scratch);
    EXPECT_EQ(XmlEscapeExtraLength(scratch, "a&b"), 4);
    EXPECT_EQ(std::string(scratch, 3), "a#b");  // the escaped byte's place is left alone
}

}  // namespace
}  // namespace qarn
