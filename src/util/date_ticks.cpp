// Joining and splitting DateTimeTicks.
//
// Day numbers count from 0000-01-01 (day 0); 1601-01-01, where ticks start, is day 584754.
// Ticks before 1601 are negative, so the split divides with rounding towards minus infinity:
// the second of the day and the sub-second units then never come out negative, and the split
// stays the inverse of the join across the whole range.
#include "util/date_ticks.h"

namespace qarn {
namespace {

constexpr int64_t kDayNumberOf1601 = 584754;
constexpr int32_t kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
    int64_t r = a % b;
    return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

}  // namespace

int32_t DaysInMonth(int32_t year, int32_t month) {
    if (month < 1 || month > 12) return 0;
    return kDaysBefore[month] - kDaysBefore[month - 1] + (month == 2 ? IsLeapYear(year) : 0);
}

DateTimeTicks DateTimeToTicks(const DateRecord* r) {
    int32_t y = r->Year;
    uint32_t month = static_cast<uint32_t>(r->Month);
    if (y > kMaxDateYear || y < -kMaxDateYear || month == 0 || month > 12) return INVALID_TICKS;

    // Each field is below 2^32, so these sums stay far inside 64 bits.
    uint64_t n = uint64_t{static_cast<uint32_t>(r->Nanosecond)} + 50;
    uint64_t micro = uint64_t{static_cast<uint32_t>(r->Microsecond)} + n / 1000;
    uint64_t m = uint64_t{static_cast<uint32_t>(r->Millisecond)} + micro / 1000;
    uint64_t s = uint64_t{static_cast<uint32_t>(r->Second)} + m / 1000;
    uint64_t i = uint64_t{static_cast<uint32_t>(r->Minute)} + s / 60;
    uint64_t h = uint64_t{static_cast<uint32_t>(r->Hour)} + i / 60;

    int64_t d = int64_t{365} * y + y / 4 - y / 100 + y / 400 + kDaysBefore[month - 1] + int64_t{r->Day} +
                static_cast<int64_t>(h / 24);
    if (month <= 2 && IsLeapYear(y)) d -= 1;
    d -= kDayNumberOf1601;

    int64_t seconds = d * 86400 + static_cast<int64_t>((h % 24) * 3600 + (i % 60) * 60 + s % 60);
    int64_t fraction = static_cast<int64_t>((m % 1000) * 10000 + (micro % 1000) * 10 + (n / 100) % 10);
    int64_t ticks;
    // Extreme years, days or hours leave the 64-bit count: refuse them rather than wrap.
    if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) || __builtin_add_overflow(ticks, fraction, &ticks))
        return INVALID_TICKS;
    return ticks;
}

void TicksToDateTime(DateTimeTicks ticks, DateRecord* r) {
    int64_t units = FloorMod(ticks, kTicksPerSecond);
    int64_t seconds = FloorDiv(ticks, kTicksPerSecond);
    int64_t secondOfDay = FloorMod(seconds, 86400);
    int64_t d = FloorDiv(seconds, 86400) + kDayNumberOf1601;

    r->DayOfWeek = static_cast<int32_t>(FloorMod(d - 1, 7) + 1);

    // Gregorian cycles: 400 years of 146097 days, whose first century (its year 0 a leap
    // year) has 36525 days and the others 36524; in a century other than the first, the
    // first four-year block (its year 0 not a leap year) has 1460 days, the others 1461.
    int64_t cycle = FloorDiv(d, 146097);
    int64_t rest = d - cycle * 146097;
    int64_t century = 0;
    if (rest >= 36525) {
        century = 1 + (rest - 36525) / 36524;
        rest = (rest - 36525) % 36524;
    }
    int64_t quad = 0;
    bool firstYearLeap = true;
    if (century == 0) {
        quad = rest / 1461;
        rest %= 1461;
    } else if (rest < 1460) {
        firstYearLeap = false;
    } else {
        quad = 1 + (rest - 1460) / 1461;
        rest = (rest - 1460) % 1461;
    }
    int64_t yearInQuad = 0;
    if (!firstYearLeap) {
        yearInQuad = rest / 365;
        rest %= 365;
    } else if (rest >= 366) {
        yearInQuad = 1 + (rest - 366) / 365;
        rest = (rest - 366) % 365;
    }
    bool leap = firstYearLeap && yearInQuad == 0;
    int32_t year = static_cast<int32_t>(cycle * 400 + century * 100 + quad * 4 + yearInQuad);
    int32_t dayOfYear = static_cast<int32_t>(rest) + 1;

    int32_t month;
    int32_t day;
    if (leap && dayOfYear == 60) {
        month = 2;
        day = 29;
    } else {
        int32_t common = leap && dayOfYear > 60 ? dayOfYear - 1 : dayOfYear;
        month = common / 32 + 1;
        while (common > kDaysBefore[month]) ++month;
        day = common - kDaysBefore[month - 1];
    }

    r->Year = year;
    r->Month = month;
    r->Day = day;
    r->Hour = static_cast<int32_t>(secondOfDay / 3600);
    r->Minute = static_cast<int32_t>(secondOfDay / 60 % 60);
    r->Second = static_cast<int32_t>(secondOfDay % 60);
    r->Millisecond = static_cast<int32_t>(units / 10 / 1000);
    r->Microsecond = static_cast<int32_t>(units / 10 % 1000);
    r->Nanosecond = static_cast<int32_t>(units % 10 * 100);
    r->DayOfYear = dayOfYear;
}

}  // namespace qarn
