// The scratch object of date and time text: the copy of one text under reading, the places of
// its fields, and, while a value is written by a pattern, the split value and the run
// counters. The caller keeps it on its own stack; nothing in it outlives a call.
#pragma once

#include <cstdint>

#include "util/date_ticks.h"

namespace qarn {

constexpr int32_t kDateTextLimit = 64;      // texts of 64 bytes or more are refused

// Where each field of a date-time text lies, in the order SplitDateTimeTokens cuts them.
enum DateTimeField : int32_t {
    FIELD_DATE_1 = 0,
    FIELD_DATE_2,
    FIELD_DATE_3,
    FIELD_HOUR,
    FIELD_MINUTE,
    FIELD_SECOND,
    FIELD_MILLISECOND,
    FIELD_MICROSECOND,
    FIELD_NANOSECOND,
    FIELD_COUNT
};

// The pattern letters of FormatDateTime, one run counter each.
enum FormatLetter : int32_t {
    FMT_DAY = 0,     // D
    FMT_MONTH,       // M
    FMT_YEAR,        // Y
    FMT_QUARTER,     // q
    FMT_WEEK,        // w
    FMT_HOUR12,      // h
    FMT_HOUR24,      // H
    FMT_MINUTE,      // m
    FMT_SECOND,      // s
    FMT_MILLISECOND, // l
    FMT_MICROSECOND, // u
    FMT_NANOSECOND,  // n
    FMT_DESIGNATOR,  // t
    FMT_IGNORED,     // g
    FMT_LETTER_COUNT
};

struct DateTimeText {
    // Reading: the zero-ended copy and its fields (null when absent).
    char Copy[kDateTextLimit];
    char* Fields[FIELD_COUNT];
    char* TokenNext;  // where the next field is looked for

    // Writing: the split value, the run counters and the output so far.
    DateRecord Value;
    int32_t Counters[FMT_LETTER_COUNT];
    char* Out;
    int32_t OutSize;
    int32_t OutLength;
};

}  // namespace qarn
