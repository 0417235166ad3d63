// Dates for the date tests, written as their fields.
#pragma once

#include "util/date_ticks.h"

namespace qarn {

// Time fields left out are 0. The last two fields, which TicksToDateTime fills with the day of the
// year and of the week, stay 0 for DateTimeToTicks.
inline DateRecord Record(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
                         int32_t ms = 0, int32_t us = 0, int32_t ns = 0) {
    DateRecord r = {y, mo, d, h, mi, s, ms, us, ns, 0, 0};
    return r;
}

// Yields INVALID_TICKS for any record DateTimeToTicks refuses, so the tables can compare against
// that value.
inline DateTimeTicks At(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
                        int32_t ms = 0, int32_t us = 0, int32_t ns = 0) {
    DateRecord r = Record(y, mo, d, h, mi, s, ms, us, ns);
    return DateTimeToTicks(&r);
}

}  // namespace qarn
