// The message of every error number. One number space serves every layer of the engine;
// each number has exactly one fixed text, kept letter for letter (trailing blanks included),
// because hosts compare and display these texts.
#include "util/error_messages.h"

#include <cstring>

namespace qarn {
namespace {

struct ErrorMessage {
    int number;
    const char* text;  // nullptr: QARN_NO_TEXT
    bool own;
};

#define QARN_NO_TEXT nullptr
#define QARN_ERROR_MESSAGE(number, name, kind, text) {number, text, kOwn##kind},
constexpr bool kOwnBAND = false;
constexpr bool kOwnOWN = true;
// Sorted by number: ErrorMessageOf searches it by halves.
constexpr ErrorMessage kErrorMessageTable[] = {QARN_ERRORS(QARN_ERROR_MESSAGE)};
#undef QARN_ERROR_MESSAGE
#undef QARN_NO_TEXT

constexpr int kErrorMessageCount = sizeof(kErrorMessageTable) / sizeof(kErrorMessageTable[0]);

constexpr bool TableIsSorted() {
    for (int i = 1; i < kErrorMessageCount; ++i)
        if (kErrorMessageTable[i - 1].number >= kErrorMessageTable[i].number) return false;
    return true;
}
static_assert(TableIsSorted(), "the message table must be sorted by number without repeats");

// The buffer is per thread: a host that asks from two threads gets each its own text.
thread_local char ErrorTextBuffer[kErrorTextBufferSize];

const ErrorMessage* Find(int number) {
    int lo = 0, hi = kErrorMessageCount - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int at = kErrorMessageTable[mid].number;
        if (at == number) return &kErrorMessageTable[mid];
        if (at < number)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

}  // namespace

const char* ErrorMessageOf(int number) {
    const ErrorMessage* m = Find(number);
    return m != nullptr && m->text != nullptr ? m->text : "Unknown Error code";
}

bool IsEngineOwnNumber(int number) {
    const ErrorMessage* m = Find(number);
    return m != nullptr && m->own;
}

bool IsOutOfMemoryNumber(int number) {
    return number == ERR_OUT_OF_LOCAL_MEMORY || number == ERR_OUT_OF_SHARED_MEMORY || number == ERR_RESULT_MEMORY ||
           number == ERR_XML_LOAD_MEMORY || number == ERR_XML_PARSER_MEMORY;
}

char* GetErrorText(int number) {
    std::memset(ErrorTextBuffer, 0, sizeof ErrorTextBuffer);
    const char* text = ErrorMessageOf(number);
    std::strncpy(ErrorTextBuffer, text, sizeof ErrorTextBuffer - 1);
    return ErrorTextBuffer;
}

int XmlErrorToCode(int expatCode) {
    // The parser's codes 1 to 22 run from 1005 on, 23 to 27 from 1031 on (1027 to 1030 are taken).
    if (expatCode >= 1 && expatCode <= 22) return ERR_XML_PARSER_MEMORY - 1 + expatCode;
    if (expatCode >= 23 && expatCode <= 27) return ERR_XML_UNEXPECTED_STATE - 23 + expatCode;
    return ERR_XML_PARSER_INTERNAL;
}

}  // namespace qarn
