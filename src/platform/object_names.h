// Names of the kernel objects that every process of the database opens: the base name, or
// the base name behind the "Global\" prefix where the namespace probe asks for it, with a
// digit at index 8 that tells the objects apart (1 the mutex, 2 the region's control object,
// 3 the region).
#pragma once

#include <cstddef>

namespace qarn::platform {

constexpr char kMutexDigit = '1';
constexpr char kControlDigit = '2';
constexpr char kRegionDigit = '3';
constexpr size_t kObjectNameSize = 64;

// Writes the name of one object into a buffer of kObjectNameSize bytes.
void FormObjectName(bool globalPrefix, char digit, char* out);

// Appends a text to every name this process forms, so that test programs running side by
// side each have a namespace of their own. For tests only; the engine never calls it.
void SetObjectNameSuffix(const char* suffix);

}  // namespace qarn::platform
