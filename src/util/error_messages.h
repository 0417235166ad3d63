// Error numbers and their fixed messages.
#pragma once

#include "util/error_list.h"

namespace qarn {

constexpr int kErrorTextBufferSize = 256;

// The message of a number, or "Unknown Error code"; the text is static.
const char* ErrorMessageOf(int number);

// True for the numbers the engine adds beside the bands of the message table.
bool IsEngineOwnNumber(int number);

// Copies the message of a number into this thread's error text buffer (zero-filled first)
// and returns the buffer, which the thread's next call overwrites.
char* GetErrorText(int number);

// True for the numbers that say memory ran out (a store's heap, a result's text, the XML
// loader or parser) rather than that the input was wrong.
bool IsOutOfMemoryNumber(int number);

// Maps an Expat error code to a number of the XML band.
int XmlErrorToCode(int expatCode);

}  // namespace qarn
