// Dates and times as one signed 64-bit number: `DateTimeTicks` counts 100-nanosecond units
// since 1601-01-01 00:00:00 on the Gregorian calendar carried backwards, without time zone.
// A date carries the time 00:00, a time carries the date 1971-01-01. `DateRecord` is the
// broken-down form hosts pass in and get back.
#pragma once

#include <cstdint>

#include "qarn.h"

namespace qarn {

using DateTimeTicks = int64_t;
using DateRecord = QARN_DateRecord;

// What every conversion that fails gives.
constexpr DateTimeTicks INVALID_TICKS = INT64_MIN;

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr int32_t kMaxDateYear = 29000;

static_assert(sizeof(DateRecord) == 44, "eleven 32-bit fields on every build");

// 1 when y is a leap year of the Gregorian calendar.
inline int32_t IsLeapYear(int32_t y) { return (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 1 : 0; }
int32_t DaysInMonth(int32_t year, int32_t month);

// Joins the first nine fields; day and time fields past their range carry into the next unit,
// the time fields taken as unsigned, the nanosecond rounded to a multiple of 100. Gives
// INVALID_TICKS for a month outside 1..12, a year outside -29000..29000, or a value that a
// 64-bit count cannot hold.
DateTimeTicks DateTimeToTicks(const DateRecord* r);
// Fills all eleven fields. The exact inverse of the join for every date from 0000-01-01 on.
void TicksToDateTime(DateTimeTicks ticks, DateRecord* r);

}  // namespace qarn
