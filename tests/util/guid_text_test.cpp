// GUIDs as text both ways.
#include <gtest/gtest.h>

#include <cstring>

#include "util/guid_text.h"

namespace qarn {
namespace {

// Compares against a value-initialised Guid, which tells a refused parse, which leaves zeros, from
// one that was read.
bool IsZero(const Guid& g) {
    static const Guid zero = {};
    return std::memcmp(&g, &zero, sizeof g) == 0;
}

TEST(GuidText, FormatsUpperCaseWithTheFieldsAsNumbers) {
    // Data1 prints as 8 hex digits and Data2 and Data3 as 4 each, with leading zeros kept, then
    // the 8 bytes split into groups of 2 and 6.
    Guid g = {0x0123ABCDu, 0x4E5F, 0x0007, {0x89, 0xAB, 0x00, 0x01, 0x02, 0xFE, 0xDC, 0xBA}};
    char out[kGuidTextLength + 1];
    // The '#' fill makes STREQ fail unless FormatGuidString writes its terminator.
    std::memset(out, '#', sizeof out);
    FormatGuidString(&g, out);
    EXPECT_STREQ(out, "{0123ABCD-4E5F-0007-89AB-000102FEDCBA}");

    Guid zero = {};
    FormatGuidString(&zero, out);
    EXPECT_STREQ(out, "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidText, ParsesEitherCaseAndReadsBackWhatWasWritten) {
    Guid g;
    ParseGuidString("{0123abcd-4e5f-0007-89ab-000102fedcba}", &g);
    EXPECT_EQ(g.Data1, 0x0123ABCDu);
    EXPECT_EQ(g.Data2, 0x4E5F);
    EXPECT_EQ(g.Data3, 0x0007);
    const uint8_t bytes[8] = {0x89, 0xAB, 0x00, 0x01, 0x02, 0xFE, 0xDC, 0xBA};
    EXPECT_EQ(std::memcmp(g.Data4, bytes, 8), 0);

    char text[kGuidTextLength + 1];
    FormatGuidString(&g, text);
    Guid back;
    ParseGuidString(text, &back);
    EXPECT_EQ(std::memcmp(&g, &back, sizeof g), 0);
}

// The Guid is filled with 0x5A first, so a refused text must zero it to pass, and every valid case
// has a nonzero value. The first three groups accept fewer digits, but the last two must give
// whole byte pairs, eight bytes in all.
TEST(GuidText, ParseTable) {
    const struct { const char* text; bool valid; uint32_t data1; } cases[] = {
        {"{0123ABCD-4E5F-0007-89AB-000102FEDCBA", true, 0x0123ABCDu},   // closing brace optional
        {"{1-2-3-4-5}", false, 0},                                       // bytes come in pairs
        {"{1-2-3-0405-060708090A0B}", true, 1},                          // shorter groups read
        {"{0123ABCD-4E5F-0007-89AB-000102FEDC}", false, 0},              // the last group lacks a byte
        {"0123ABCD-4E5F-0007-89AB-000102FEDCBA}", false, 0},             // opening brace required
        {"{0123ABCD 4E5F-0007-89AB-000102FEDCBA}", false, 0},
        {"", false, 0},
        {"{123456789-4E5F-0007-89AB-000102FEDCBA}", false, 0},           // 9 digits do not fit 8
    };
    for (const auto& c : cases) {
        Guid g;
        std::memset(&g, 0x5A, sizeof g);
        ParseGuidString(c.text, &g);
        EXPECT_EQ(!IsZero(g), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(g.Data1, c.data1) << c.text;
        }
    }
}

}  // namespace
}  // namespace qarn
