// Listings name a token's flag bits: every bit of either word shows as its own name, the names
// read back to one bit each, and a bit without a name still shows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "parser/postfix_program.h"
#include "parser/token_record.h"
#include "util/bounded_text.h"

namespace qarn {
namespace {

// The operand's description from " flags " on, as a program listing prints it.
std::string FlagsPart(uint32_t flags, uint32_t extra) {
    static char name[] = "a";
    TokenRecord t{};
    t.Type = TK_IDENTIFIER;
    t.Text = name;
    t.Length = 1;
    t.Flags = flags;
    t.ExtraFlags = extra;
    t.ContextName = 1;  // an XQuery operand, whose listing shows its flags
    char buffer[512];
    BoundedText out{buffer, sizeof buffer};
    DescribeOperandRecord(out, &t);
    out.Finish();
    std::string text = buffer;
    size_t at = text.find(" flags ");
    size_t end = text.find(" context ");
    return at == std::string::npos ? text : text.substr(at + 1, end - at - 1);
}

TEST(TokenFlagNames, EachBitShowsAsTheOneNameThatReadsBackToIt) {
    struct Word {
        const FlagName* Names;
        size_t Count;
        bool Extra;
    };
    const Word words[] = {{kTokenFlagNames, std::size(kTokenFlagNames), false},
                          {kTokenExtraFlagNames, std::size(kTokenExtraFlagNames), true}};
    for (const Word& w : words) {
        std::set<std::string> seen;
        for (size_t i = 0; i < w.Count; ++i) {
            const FlagName& n = w.Names[i];
            const uint32_t bit = static_cast<uint32_t>(n.Bit);
            const std::string expected = w.Extra ? std::string("flags none extra ") + n.Name
                                                 : std::string("flags ") + n.Name;
            EXPECT_EQ(FlagsPart(w.Extra ? 0 : bit, w.Extra ? bit : 0), expected);
            EXPECT_TRUE(seen.insert(n.Name).second) << n.Name << " names two bits";
            EXPECT_EQ(std::string(n.Name).find('|'), std::string::npos) << n.Name;
        }
    }
}

TEST(TokenFlagNames, SeveralBitsAndUnnamedBits) {
    const struct {
        uint32_t Flags, Extra;
        const char* Expected;
    } cases[] = {
        {TF_TABLE | TF_SOURCE_DOCUMENT, 0, "flags table|source-document"},
        {TF_SELECT_FIRST | TF_TABLE, TX_OUTER_FULL, "flags table|select-first extra outer-left|outer-full"},
        {0, TX_XML_OPERAND | 0x80000000u, "flags none extra xml-operand|0x80000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FlagsPart(c.Flags, c.Extra), c.Expected);
}

}  // namespace
}  // namespace qarn
