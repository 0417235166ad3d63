// What an opcode does to the value stack, read from the stack picture of its line in the
// opcode list: the listings print the picture, checks compare a handler's run with the count.
#pragma once

#include <cstdint>

#include "parser/opcodes.h"

namespace qarn {

// The entries one run of an opcode pops and pushes; kVariableCount where the number depends
// on the operands. Valid is false for a picture without its "--".
struct StackEffect {
    int32_t Pops;
    int32_t Pushes;
    bool Valid;
};

constexpr int32_t kVariableCount = -1;

namespace stack_picture {

constexpr bool IsSpace(char c) { return c == ' '; }

// The count of one side: plain words count one each; a word with "...", "*", "?" or "|"
// makes the side variable; [word] and {block} are no stack entries.
constexpr int32_t CountSide(const char* from, const char* to) {
    int32_t count = 0;
    bool variable = false;
    for (const char* p = from; p < to;) {
        while (p < to && IsSpace(*p)) ++p;
        if (p == to) break;
        const char* end = p;
        while (end < to && !IsSpace(*end)) ++end;
        if (*p != '[' && *p != '{') {
            ++count;
            for (const char* c = p; c < end; ++c)
                if (*c == '.' || *c == '*' || *c == '?' || *c == '|') variable = true;
        }
        p = end;
    }
    return variable ? kVariableCount : count;
}

}  // namespace stack_picture

constexpr StackEffect ReadStackPicture(const char* picture) {
    if (picture == nullptr) return StackEffect{0, 0, false};
    const char* end = picture;
    while (*end != 0) ++end;
    for (const char* p = picture; p + 1 < end; ++p) {
        const bool before = p == picture || stack_picture::IsSpace(p[-1]);
        const bool after = p + 2 == end || stack_picture::IsSpace(p[2]);
        if (p[0] == '-' && p[1] == '-' && before && after)
            return StackEffect{stack_picture::CountSide(picture, p), stack_picture::CountSide(p + 2, end), true};
    }
    return StackEffect{0, 0, false};
}

// The picture of an opcode's line, or null for a number without one.
constexpr const char* OpcodeStackPicture(uintptr_t opcode) {
    switch (opcode) {
#define QARN_OPCODE_PICTURE(n, name, result, argc, a1, a2, a3, thunk, picture) \
    case n:                                                                    \
        return picture;
        QARN_OPCODES(QARN_OPCODE_PICTURE)
#undef QARN_OPCODE_PICTURE
        default: return nullptr;
    }
}

constexpr StackEffect OpcodeStackEffect(uintptr_t opcode) { return ReadStackPicture(OpcodeStackPicture(opcode)); }

// Pops and pushes both fixed: a run of the opcode changes the depth by Pushes - Pops.
constexpr bool HasFixedEffect(const StackEffect& e) {
    return e.Valid && e.Pops != kVariableCount && e.Pushes != kVariableCount;
}

}  // namespace qarn
