// Escaping of the five XML characters and the length it adds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "util/xml_escape.h"

namespace qarn {
namespace {

TEST(XmlEscape, ExtraLengthAndCopyAgree) {
    const struct { const char* text; uint64_t extra; const char* escaped; } cases[] = {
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
        uint64_t written = XmlEscapeCopy(out, c.text);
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

TEST(XmlEscape, CountsDoNotWrapOnLongTexts) {
    // Half a billion quotes add more than 2^31 bytes; counts that wide cannot wrap on any text
    // the address space holds, and that is too large to build here, so the types stand for it.
    static_assert(std::is_same_v<decltype(XmlEscapeExtraLength(nullptr, nullptr)), uint64_t>);
    static_assert(std::is_same_v<decltype(XmlEscapeCopy(nullptr, nullptr)), uint64_t>);

    const size_t repeats = 100000;
    std::string text;
    for (size_t i = 0; i < repeats; ++i) text += "\"'&<>x";
    const uint64_t extra = repeats * (5 + 5 + 4 + 3 + 3);
    std::vector<char> scratch(text.size());
    EXPECT_EQ(XmlEscapeExtraLength(scratch.data(), text.c_str()), extra);
    std::vector<char> out(text.size() + extra + 1, '#');
    EXPECT_EQ(XmlEscapeCopy(out.data(), text.c_str()), text.size() + extra);
    EXPECT_EQ(std::string(out.end() - 10, out.end()), "&lt;&gt;x#");
}

}  // namespace
}  // namespace qarn
