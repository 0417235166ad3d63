// XML escaping of text values: the five characters that XML output may not carry bare.
#pragma once

#include <cstdint>

namespace qarn {

// How many bytes XmlEscapeCopy adds to text (5 for `"` and `'`, 4 for `&`, 3 for `<` and `>`).
// Every byte that needs no escape is copied to scratch at its own index, so when the answer
// is 0 scratch holds the text, without a zero byte; scratch must hold StrLength(text) bytes.
// The count is 64-bit so that it cannot wrap for any text the address space can hold.
uint64_t XmlEscapeExtraLength(char* scratch, const char* text);
// Copies text with the five characters escaped; writes no zero byte. Returns the bytes written.
uint64_t XmlEscapeCopy(char* dst, const char* text);

}  // namespace qarn
