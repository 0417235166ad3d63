// Reading dates, times and date-times from text into DateTimeTicks, with the field order of
// dates as a parameter (the instance's input date order). Each parser returns INVALID_TICKS
// and writes an error number through `error` when the text does not convert; it writes
// nothing there on success.
#pragma once

#include <cstdint>

#include "util/date_text.h"
#include "util/date_ticks.h"

namespace qarn {

// The input date orders.
enum InputDateOrderValue : int32_t {
    DATE_ORDER_MDY = 1,
    DATE_ORDER_YMD = 2,
    DATE_ORDER_DMY = 3,
};

// The text need not end with a zero byte: `length` bytes of it are read.
DateTimeTicks ParseDate(DateTimeText* scratch, const char* text, int32_t length, int32_t order, int32_t* error);
DateTimeTicks ParseDateTime(DateTimeText* scratch, const char* text, int32_t length, int32_t order, int32_t* error);
// The time of day on 1971-01-01.
DateTimeTicks ParseTime(DateTimeText* scratch, const char* text, int32_t length, int32_t* error);

// Cuts the zero-ended text in place into the fields of a date-time (three date fields, hour,
// minute, then optional second, millisecond, microsecond, nanosecond) and records them in
// scratch->Fields; nonzero when the text has the five required fields and nothing after the
// last one.
int32_t SplitDateTimeTokens(DateTimeText* scratch, char* text);

}  // namespace qarn
