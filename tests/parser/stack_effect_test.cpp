// Stack pictures read as counts: plain words count, the variable marks make a side variable,
// program words and blocks are no entries, and a picture without its "--" does not read.
#include <gtest/gtest.h>

#include "parser/stack_effect.h"

namespace qarn {
namespace {

// Short name for the count that a variable side reads as, so each case below stays on one line;
// the cases show a trailing "?", "*" or "...", or a "|" between alternatives, making its side read
// as V instead of a number.
constexpr int32_t V = kVariableCount;

TEST(StackEffect, PicturesReadAsCounts) {
    struct Case {
        const char* Picture;
        int32_t Pops, Pushes;
        bool Valid;
    };
    // Words in square brackets or braces add nothing to either side, extra spaces are ignored, and
    // "--" must stand as a word of its own: "a--b" and "a --- b" fail just as a picture without it
    // does, and so does the empty string.
    const Case cases[] = {
        {"--", 0, 0, true},
        {"s start length -- s", 3, 1, true},
        {"[word] -- v", 0, 1, true},
        {"{predicate} --", 0, 0, true},
        {"hidden? {items} {block} --", V, 0, true},
        {"column value... -- flag", V, 1, true},
        {"target* name --", V, 0, true},
        {"a b -- flag|column value", 2, V, true},
        {"  key   {having}  --  ", 1, 0, true},
        {"a b", 0, 0, false},
        {"a--b", 0, 0, false},
        {"a --- b", 0, 0, false},
        {"", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Picture);
        const StackEffect e = ReadStackPicture(c.Picture);
        EXPECT_EQ(e.Valid, c.Valid);
        // The counts of a picture that does not read are left unchecked, so ReadStackPicture may
        // leave anything in them.
        if (!c.Valid) continue;
        EXPECT_EQ(e.Pops, c.Pops);
        EXPECT_EQ(e.Pushes, c.Pushes);
    }
    // A null picture reads as invalid rather than being dereferenced.
    EXPECT_FALSE(ReadStackPicture(nullptr).Valid);
}

TEST(StackEffect, EveryOpcodeOfTheListHasAPicture) {
    // These checks run at compile time, so OpcodeStackEffect and HasFixedEffect must stay usable
    // in constant expressions.
    static_assert(OpcodeStackEffect(OP_MID).Pops == 3 && OpcodeStackEffect(OP_MID).Pushes == 1);
    static_assert(HasFixedEffect(OpcodeStackEffect(OP_END)));
    static_assert(!HasFixedEffect(OpcodeStackEffect(OP_DELETE_NODES)));
    int pictures = 0;
    // Every opcode number below kOpcodeCount is tried; a number without a picture gives nullptr
    // and is neither counted nor read.
    for (uintptr_t n = 0; n < kOpcodeCount; ++n) {
        const char* picture = OpcodeStackPicture(n);
        if (picture == nullptr) continue;
        ++pictures;
        EXPECT_TRUE(ReadStackPicture(picture).Valid) << n;
    }
    // The exact count pins the table: adding or removing a picture fails here until this number
    // changes with it.
    EXPECT_EQ(pictures, 224);
    EXPECT_EQ(OpcodeStackPicture(0), nullptr);
    EXPECT_EQ(OpcodeStackPicture(237), nullptr);
    // Asking at kOpcodeCount itself must give nullptr, so the lookup has to bound its index rather
    // than read one past the table.
    EXPECT_EQ(OpcodeStackPicture(kOpcodeCount), nullptr);
}

}  // namespace
}  // namespace qarn
