// Joining a DateRecord into DateTimeTicks and splitting it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "util/date_fixture.h"
#include "util/date_ticks.h"

namespace qarn {
namespace {

DateTimeTicks Join(DateRecord r) { return DateTimeToTicks(&r); }

// Tick 0 is 1601-01-01, and a tick is 100 ns: 1970-01-01 lies 11644473600 seconds later, and times
// 10^7 that gives 116444736000000000. Days and hours out of range carry, and day 0 is the last day
// of the month before. Nanoseconds round to the nearest tick, 149 to 1 and 150 to 2.
TEST(DateTicks, JoinTable) {
    const struct { DateRecord r; DateTimeTicks ticks; } cases[] = {
        {Record(1601, 1, 1), 0},
        {Record(1970, 1, 1), 116444736000000000LL},
        {Record(1971, 1, 1), 116760096000000000LL},
        {Record(2000, 2, 29, 12, 30, 15, 250), 125963010152500000LL},
        {Record(1, 1, 1), -504911232000000000LL},
        {Record(2000, 2, 30), Join(Record(2000, 3, 1))},        // days carry into the month
        {Record(2006, 3, 24, 24), Join(Record(2006, 3, 25))},   // hour 24 is the next day
        {Record(2006, 3, 24, 0, 0, 0, 0, 0, 149), Join(Record(2006, 3, 24)) + 1},
        {Record(2006, 3, 24, 0, 0, 0, 0, 0, 150), Join(Record(2006, 3, 24)) + 2},
        {Record(2006, 3, 24, 0, 0, 0, 0, 999, 950), Join(Record(2006, 3, 24, 0, 0, 0, 1))},
        {Record(2006, 3, 24, 0, 0, 59, 999, 999, 999), Join(Record(2006, 3, 24, 0, 1))},
        {Record(2006, 3, 0), Join(Record(2006, 2, 28))},
        {Record(29000, 12, 31, 23, 59, 59, 999, 999, 900), Join(Record(29000, 12, 31)) + kTicksPerDay - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Join(c.r), c.ticks) << c.r.Year << "-" << c.r.Month << "-" << c.r.Day << " " << c.r.Hour;
}

// Months outside 1 to 12 and years beyond 29000 in either direction are refused outright. The
// second group passes those checks but overflows the 64-bit tick count.
TEST(DateTicks, RefusedRecordsGiveInvalidTicks) {
    const DateRecord refused[] = {
        Record(2006, 13, 1), Record(2006, 0, 1), Record(2006, -1, 1), Record(29001, 1, 1), Record(-29001, 1, 1),
        // Values the record accepts but a 64-bit count cannot hold.
        Record(-29000, 1, 1), Record(-28000, 6, 1), Record(29000, 12, 31, -1), Record(2006, 1, INT32_MAX),
        Record(2006, 1, INT32_MIN),
    };
    for (const DateRecord& r : refused) EXPECT_EQ(Join(r), INVALID_TICKS) << r.Year << "-" << r.Month;
    // Large but holdable fields carry and are accepted.
    EXPECT_EQ(Join(Record(2006, 1, 1, 100000000)), Join(Record(2006, 1, 1)) + int64_t{100000000} * 3600 * kTicksPerSecond);
    // Millisecond -1 is read as 4294967295 ms at 10000 ticks each, so it still fits near the top
    // of the range, where hour -1 at the same date is refused.
    EXPECT_EQ(Join(Record(29000, 12, 31, 0, 0, 0, -1)),
              Join(Record(29000, 12, 31)) + int64_t{0xFFFFFFFF} * 10000);  // the time fields are unsigned
    // Year -27000 is inside the range the tick count holds.
    EXPECT_NE(Join(Record(-27000, 1, 1)), INVALID_TICKS);
}

// The last two fields are the day of the year and the day of the week, with Sunday as 1. Tick -1
// is the last 100 ns of 1600, a leap year, and -432000000000 ticks is 43200 s, half a day before
// tick 0. Year 0 is a leap year and 1900 is not, so 1900-03-01 is day 60.
TEST(DateTicks, SplitTable) {
    const struct { DateTimeTicks ticks; DateRecord r; } cases[] = {
        {0, {1601, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2}},
        {Join(Record(2000, 12, 31)), {2000, 12, 31, 0, 0, 0, 0, 0, 0, 366, 1}},
        {125963010152500000LL + 1234, {2000, 2, 29, 12, 30, 15, 250, 123, 400, 60, 3}},
        {Join(Record(2006, 3, 24, 9, 5)), {2006, 3, 24, 9, 5, 0, 0, 0, 0, 83, 6}},
        {-1, {1600, 12, 31, 23, 59, 59, 999, 999, 900, 366, 1}},
        {-432000000000LL, {1600, 12, 31, 12, 0, 0, 0, 0, 0, 366, 1}},
        {Join(Record(0, 1, 1)), {0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 7}},
        {Join(Record(0, 2, 29, 6)), {0, 2, 29, 6, 0, 0, 0, 0, 0, 60, 3}},
        {Join(Record(1900, 3, 1)), {1900, 3, 1, 0, 0, 0, 0, 0, 0, 60, 5}},
    };
    for (const auto& c : cases) {
        DateRecord r;
        TicksToDateTime(c.ticks, &r);
        // Reads the eleven fields as one int32_t array from Year on, which takes DateRecord to lay
        // them out that way.
        const int32_t* got = &r.Year;
        const int32_t* want = &c.r.Year;
        for (int f = 0; f < 11; ++f) EXPECT_EQ(got[f], want[f]) << "ticks " << c.ticks << " field " << f;
    }
}

// Even ticks far outside the accepted years must split into fields within their ranges.
TEST(DateTicks, SplitStaysInsideItsFieldsAtTheEndsOfTheRange) {
    for (DateTimeTicks t : {INT64_MIN, INT64_MIN + 1, INT64_MAX}) {
        DateRecord r;
        TicksToDateTime(t, &r);
        EXPECT_TRUE(r.Month >= 1 && r.Month <= 12) << t;
        EXPECT_TRUE(r.Day >= 1 && r.Day <= 31) << t;
        EXPECT_TRUE(r.DayOfWeek >= 1 && r.DayOfWeek <= 7) << t;
        EXPECT_TRUE(r.Hour >= 0 && r.Hour < 24) << t;
    }
}

// Every date from 0000-01-01 to the largest year splits into the fields that joined it, and
// every tick count in that range joins back from its split.
TEST(DateTicks, JoinAndSplitAreInversesOverRandomDates) {
    std::mt19937_64 random(20061203);
    const DateTimeTicks first = Join(Record(0, 1, 1));
    // The last tick of the largest year; 900 ns is the last whole tick in that second.
    const DateTimeTicks last = Join(Record(kMaxDateYear, 12, 31, 23, 59, 59, 999, 999, 900));
    std::uniform_int_distribution<int64_t> anyTicks(first, last);
    std::uniform_int_distribution<int32_t> anyYear(0, kMaxDateYear);
    for (int i = 0; i < 20000; ++i) {
        DateTimeTicks t = anyTicks(random);
        DateRecord r;
        TicksToDateTime(t, &r);
        ASSERT_EQ(DateTimeToTicks(&r), t) << "ticks " << t;

        int32_t y = anyYear(random);
        int32_t mo = static_cast<int32_t>(random() % 12) + 1;
        int32_t d = static_cast<int32_t>(random() % DaysInMonth(y, mo)) + 1;
        DateRecord in = Record(y, mo, d, static_cast<int32_t>(random() % 24), static_cast<int32_t>(random() % 60),
                               static_cast<int32_t>(random() % 60), static_cast<int32_t>(random() % 1000),
                               static_cast<int32_t>(random() % 1000), static_cast<int32_t>(random() % 10) * 100);
        DateTimeTicks joined = DateTimeToTicks(&in);
        ASSERT_NE(joined, INVALID_TICKS);
        DateRecord out;
        TicksToDateTime(joined, &out);
        const int32_t* a = &in.Year;
        const int32_t* b = &out.Year;
        // Only the nine fields a record is built from are compared; the two derived fields are
        // checked next.
        for (int f = 0; f < 9; ++f) ASSERT_EQ(a[f], b[f]) << y << "-" << mo << "-" << d << " field " << f;

        // The day of the week and of the year follow from the day before.
        DateRecord before;
        TicksToDateTime(Join(Record(y, mo, d)) - 1, &before);
        // The day of the week follows the one of the day before, with 7 wrapping to 1. The day of
        // the year counts up, except on January 1.
        EXPECT_EQ(out.DayOfWeek, before.DayOfWeek % 7 + 1);
        EXPECT_EQ(out.DayOfYear, mo == 1 && d == 1 ? 1 : before.DayOfYear + 1);
    }
}

}  // namespace
}  // namespace qarn
