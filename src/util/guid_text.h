// GUIDs as text: the 38-character form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in which GUID
// columns are stored, upper-case on output, either case on input.
#pragma once

#include <cstdint>

#include "qarn.h"

namespace qarn {

using Guid = QARN_GUID;
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes on every build");

constexpr int32_t kGuidTextLength = 38;

// Reads the groups of at most 8, 4, 4, 2+2 and 6x2 hexadecimal digits; the closing brace may
// be missing. When any group cannot be read the GUID is all zero bytes.
void ParseGuidString(const char* text, Guid* guid);
// Writes the 38 characters and a zero byte: out holds 39 bytes.
void FormatGuidString(const Guid* guid, char* out);

}  // namespace qarn
