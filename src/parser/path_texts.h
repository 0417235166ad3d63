// The path texts of a statement: the arena that receives their encoded forms and the document
// names, the variables met inside paths, and the end of the sub-token lists the path texts are
// lexed into. XQuery fills them; SQL reads the paths of XML columns through them too.
#pragma once

#include <cstdint>

namespace qarn {

constexpr int kPathVariableListSize = 17;

struct PathTexts {
    char* PathArena;
    uint32_t PathArenaUsed;
    uint32_t PathArenaSize;
    uint32_t PathVariableList[kPathVariableListSize];
    uint32_t PathVariableCount;
    uint32_t SubTokenEnd;               // first record after the path sub-token lists
};

}  // namespace qarn
