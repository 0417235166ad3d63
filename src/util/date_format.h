// Writing DateTimeTicks as text by a pattern: the output patterns of dates, date-times and
// times (the instance's settings, passed in here).
//
// A pattern is runs of equal pattern letters, quoted literal text and other bytes:
//   D DD DDD DDDD      day of the month, "%d" / "%02d", abbreviated / full day-of-week name
//   M MM MMM MMMM      month, "%d" / "%02d", abbreviated / full month name
//   Y YY YYYY          year "%d", year modulo 100 "%02d", year "%04d"
//   q                  quarter;  w ww  day of the year / 7 + 1
//   h hh               hour of the 12-hour clock (13..23 become 1..11; 0 and 12 stay)
//   H HH  m mm  s ss   hour of the 24-hour clock, minute, second, "%d" / "%02d"
//   l ll  u uu  n nn   millisecond, microsecond, hundreds of nanoseconds, "%d" / "%03d"
//   t tt               first character of the AM/PM designator / the whole designator
//   g...               nothing
// A run of any other length writes "???". Text between single quotes is copied without the
// quotes; every other byte is copied as it is.
#pragma once

#include <cstdint>

#include "util/date_text.h"
#include "util/date_ticks.h"

namespace qarn {

constexpr int32_t kFormattedDateSize = 256;  // the output buffers of the callers

// Writes the text of ticks into out, cut to outSize - 1 bytes, and ends it with a zero byte.
// Returns the length written.
int32_t FormatDateTime(DateTimeText* scratch, char* out, int32_t outSize, const char* pattern, DateTimeTicks ticks);

}  // namespace qarn
