// The names that written dates show: day and month names and the AM/PM designators, taken
// from the system's default locale on Windows and fixed English on POSIX, where the engine
// reads no locale of its own.
#pragma once

#include <cstdint>

namespace qarn {

constexpr int32_t kLocaleNameSize = 128;

// Each writes a zero-ended name of fewer than kLocaleNameSize bytes into out (an empty text
// when the system has none) and returns its length.
// dayOfWeek: 1 Sunday .. 7 Saturday.
int32_t LocaleDayName(int32_t dayOfWeek, bool abbreviated, char* out);
// month: 1 January .. 12 December.
int32_t LocaleMonthName(int32_t month, bool abbreviated, char* out);
// The designator of hours below 12 (AM), or of the others (PM).
int32_t LocaleDesignator(bool afternoon, char* out);

}  // namespace qarn
