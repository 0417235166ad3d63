// Forming the kernel object names (see object_names.h).
#include "platform/object_names.h"

#include <cstring>

namespace qarn::platform {

namespace {
constexpr char kBaseName[] = "Pelzomk4t";
constexpr char kGlobalPrefix[] = "Global\\";
constexpr size_t kSuffixSize = 24;
char NameSuffix[kSuffixSize] = {};
}  // namespace

void SetObjectNameSuffix(const char* suffix) {
    // Clearing the buffer first and copying at most 23 bytes keeps the suffix zero-ended; a null
    // suffix leaves it empty.
    std::memset(NameSuffix, 0, sizeof NameSuffix);
    if (suffix != nullptr) std::strncpy(NameSuffix, suffix, sizeof NameSuffix - 1);
}

void FormObjectName(bool globalPrefix, char digit, char* out) {
    // Zeroing the whole buffer supplies the terminator, since no copy below writes one; at most 7
    // + 9 + 23 = 39 of the 64 bytes get written.
    std::memset(out, 0, kObjectNameSize);
    size_t length = 0;
    if (globalPrefix) {
        std::memcpy(out, kGlobalPrefix, sizeof kGlobalPrefix - 1);
        length = sizeof kGlobalPrefix - 1;
    }
    std::memcpy(out + length, kBaseName, sizeof kBaseName - 1);
    length += sizeof kBaseName - 1;
    // Byte 8 is counted from the buffer's start, whether or not the prefix was written.
    out[8] = digit;
    std::memcpy(out + length, NameSuffix, std::strlen(NameSuffix));
}

}  // namespace qarn::platform
