// Reading dates, times and date-times in the three input orders, with their error numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/date_fixture.h"
#include "util/date_parse.h"
#include "util/error_list.h"

namespace qarn {
namespace {

// Holds what a reader returned and what it left in its error argument. error starts at 0, so a
// reader that leaves it alone reads as success.
struct Outcome {
    DateTimeTicks ticks;
    int32_t error;
};

// Each helper passes strlen as the length, so the readers see the text without its terminator.
Outcome Date(const char* text, int32_t order) {
    DateTimeText scratch;
    Outcome o = {0, 0};
    o.ticks = ParseDate(&scratch, text, static_cast<int32_t>(std::strlen(text)), order, &o.error);
    return o;
}

Outcome DateTime(const char* text, int32_t order) {
    DateTimeText scratch;
    Outcome o = {0, 0};
    o.ticks = ParseDateTime(&scratch, text, static_cast<int32_t>(std::strlen(text)), order, &o.error);
    return o;
}

Outcome Time(const char* text) {
    DateTimeText scratch;
    Outcome o = {0, 0};
    o.ticks = ParseTime(&scratch, text, static_cast<int32_t>(std::strlen(text)), &o.error);
    return o;
}

// A valid date padded with spaces to 64 bytes, so only its length can make a reader refuse it.
// Each of the three readers gives its own length error for it.
const char kSixtyFour[] = "03/24/2006                                                      ";
static_assert(sizeof kSixtyFour - 1 == 64);

// Two-digit years of 39 and below fall in the 2000s, and those of 40 and above fall in the 1900s.
// "0099" reads as 99, so four digits with a small value still follow this rule.
TEST(DateParse, DatesInEachOrder) {
    const struct { const char* text; int32_t order; DateTimeTicks ticks; } cases[] = {
        {"03/24/2006", DATE_ORDER_MDY, At(2006, 3, 24)},
        {"3-24-06", DATE_ORDER_MDY, At(2006, 3, 24)},
        {"March 24, 2006", DATE_ORDER_MDY, At(2006, 3, 24)},
        {"mar 24 06", DATE_ORDER_MDY, At(2006, 3, 24)},
        {"  ,03//24..2006", DATE_ORDER_MDY, At(2006, 3, 24)},   // runs of separators count as one
        {"03/24/2006 10:30", DATE_ORDER_MDY, At(2006, 3, 24)},  // what follows the date is not read
        {"2006.03.24", DATE_ORDER_YMD, At(2006, 3, 24)},
        {"2006 Mar 24", DATE_ORDER_YMD, At(2006, 3, 24)},
        {"24.03.2006", DATE_ORDER_DMY, At(2006, 3, 24)},
        {"24 march 39", DATE_ORDER_DMY, At(2039, 3, 24)},
        {"24 march 40", DATE_ORDER_DMY, At(1940, 3, 24)},
        {"24 SEPTEMBER 0099", DATE_ORDER_DMY, At(1999, 9, 24)},
        {"02/29/2000", DATE_ORDER_MDY, At(2000, 2, 29)},
        {"12x/31y/1999z", DATE_ORDER_MDY, At(1999, 12, 31)},    // fields read up to their digits
    };
    // A success must give the ticks and also leave error at 0.
    for (const auto& c : cases) {
        Outcome o = Date(c.text, c.order);
        EXPECT_EQ(o.ticks, c.ticks) << c.text;
        EXPECT_EQ(o.error, 0) << c.text;
    }
}

// Every refused date has its own error number. The orders 0 and 4 lie outside the three known
// orders, and years such as 30000, or values past int32, are refused as years.
TEST(DateParse, DateErrors) {
    const struct { const char* text; int32_t order; int32_t error; } cases[] = {
        {"02/29/2001", DATE_ORDER_MDY, ERR_DATE_VALUE},
        {"13/01/2006", DATE_ORDER_MDY, ERR_DATE_VALUE},
        {"00/01/2006", DATE_ORDER_MDY, ERR_DATE_VALUE},
        {"04/31/2006", DATE_ORDER_MDY, ERR_DATE_VALUE},
        {"01/4294967295/2006", DATE_ORDER_MDY, ERR_DATE_VALUE},  // reads as -1
        {"Foo 1 2006", DATE_ORDER_MDY, ERR_DATE_MONTH_NAME},
        {"Marc 1 2006", DATE_ORDER_MDY, ERR_DATE_MONTH_NAME},
        {kSixtyFour, DATE_ORDER_MDY, ERR_DATE_STRING},
        {"03/24", DATE_ORDER_MDY, ERR_DATE_FORMAT},
        {"", DATE_ORDER_MDY, ERR_DATE_FORMAT},
        {"03/24/2006", 4, ERR_DATE_ORDER_UNKNOWN},
        {"03/24/2006", 0, ERR_DATE_ORDER_UNKNOWN},
        {"01/01/30000", DATE_ORDER_MDY, ERR_YEAR_INVALID},
        {"2147483647-01-01", DATE_ORDER_YMD, ERR_YEAR_INVALID},
    };
    // A refused input must come with INVALID_TICKS, not only with an error number.
    for (const auto& c : cases) {
        Outcome o = Date(c.text, c.order);
        EXPECT_EQ(o.ticks, INVALID_TICKS) << c.text;
        EXPECT_EQ(o.error, c.error) << c.text;
    }
}

// A date of digit fields reads as the same date with a "+" before each field, which ParseInt32
// passes over but which sends the text down the cutting path: both readings must agree, in
// value and in error, whatever the digits, the separators, the tail and the order.
TEST(DateParse, DigitDatesReadAsCutDatesDo) {
    // The fields cover zero, the month and day edges, the two-digit year edges, five-digit years,
    // and values past 32 bits.
    const char* const fields[] = {"0", "1", "02", "12", "13", "29", "30", "31", "39", "40", "99", "100",
                                  "2000", "2100", "30000", "4294967295", "4294967297", "99999999999"};
    const char* const separators[] = {"-", "/", ".", " ", ",", "//", " - "};
    const char* const tails[] = {"", " 10:30", "/", "-7", "x"};
    // A fixed linear congruential generator, so the same 4000 texts come up on every run.
    uint32_t seed = 12345;
    auto pick = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 4000; ++i) {
        const char* f[3] = {fields[pick(18)], fields[pick(18)], fields[pick(18)]};
        const char* sep[2] = {separators[pick(7)], separators[pick(7)]};
        // One text in four gets leading separators.
        const std::string lead = pick(4) == 0 ? " ," : "";
        const std::string tail = tails[pick(5)];
        const std::string plain = lead + f[0] + sep[0] + f[1] + sep[1] + f[2] + tail;
        const std::string signed_ = lead + "+" + f[0] + sep[0] + "+" + f[1] + sep[1] + "+" + f[2] + tail;
        // pick(4) gives 0 to 3, so about a quarter of the cases use the unknown order and compare
        // errors rather than dates.
        const int32_t order = static_cast<int32_t>(pick(4));  // 0 is no order
        const Outcome a = Date(plain.c_str(), order), b = Date(signed_.c_str(), order);
        EXPECT_EQ(a.ticks, b.ticks) << plain << " order " << order;
        EXPECT_EQ(a.error, b.error) << plain << " order " << order;
    }
}

// Length 10 stops before the trailing 999, and 16 stops before ":06", so the seconds read as 0.
// Length 5 keeps only "10:30", and a negative length is refused with ERR_DATE_STRING.
TEST(DateParse, ReadsOnlyTheGivenLength) {
    const char text[] = "03/24/2006999";
    DateTimeText scratch;
    int32_t error = 0;
    EXPECT_EQ(ParseDate(&scratch, text, 10, DATE_ORDER_MDY, &error), At(2006, 3, 24));
    EXPECT_EQ(ParseDateTime(&scratch, "01/02/2003 04:05:06", 16, DATE_ORDER_MDY, &error), At(2003, 1, 2, 4, 5));
    EXPECT_EQ(ParseTime(&scratch, "10:30:15", 5, &error), At(1971, 1, 1, 10, 30));
    // The three calls share error, and it is checked once after all of them.
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ParseDate(&scratch, text, -1, DATE_ORDER_MDY, &error), INVALID_TICKS);
    EXPECT_EQ(error, ERR_DATE_STRING);
}

// Time fields carry without checks: hour 25 becomes 1:00 on the next day, and 10:75:61 becomes
// 11:15 plus 61 seconds, which is 11:16:01.
TEST(DateParse, DateTimes) {
    const struct { const char* text; int32_t order; DateTimeTicks ticks; } cases[] = {
        {"2006-03-24T10:30:15.250", DATE_ORDER_YMD, At(2006, 3, 24, 10, 30, 15, 250)},
        {"2006-03-24 10:30", DATE_ORDER_YMD, At(2006, 3, 24, 10, 30)},
        {"03/24/2006 25:00", DATE_ORDER_MDY, At(2006, 3, 25, 1, 0)},
        {"03/24/2006 10:75:61", DATE_ORDER_MDY, At(2006, 3, 24, 11, 16, 1)},
        {"24.03.2006 10:30:15.1.2.3", DATE_ORDER_DMY, At(2006, 3, 24, 10, 30, 15, 1, 2, 3)},
        {"Mar 24 06 9:05", DATE_ORDER_MDY, At(2006, 3, 24, 9, 5)},
        {"03/24/2006 10:30 PM", DATE_ORDER_MDY, At(2006, 3, 24, 10, 30)},  // a field without digits reads as 0
    };
    for (const auto& c : cases) {
        Outcome o = DateTime(c.text, c.order);
        EXPECT_EQ(o.ticks, c.ticks) << c.text;
        EXPECT_EQ(o.error, 0) << c.text;
    }
}

// A date-time needs at least the hour and the minute and at most nine fields. "10:30:15.1.2.3.4"
// and the five numbers after 10:30 both make ten fields.
TEST(DateParse, DateTimeErrors) {
    const struct { const char* text; int32_t order; int32_t error; } cases[] = {
        {"2006-03-24", DATE_ORDER_YMD, ERR_DATETIME_STRING},
        {"2006-03-24 10", DATE_ORDER_YMD, ERR_DATETIME_STRING},
        {"2006-03-24 10:30:15.1.2.3.4", DATE_ORDER_YMD, ERR_DATETIME_STRING},
        {"2006-03-24 10:30 1 2 3 4 5", DATE_ORDER_YMD, ERR_DATETIME_STRING},
        {kSixtyFour, DATE_ORDER_MDY, ERR_DATETIME_STRING_LENGTH},
        {"02/30/2006 10:30", DATE_ORDER_MDY, ERR_DATETIME_VALUE},
        {"13/01/2006 10:30", DATE_ORDER_MDY, ERR_DATETIME_VALUE},
        {"00/01/2006 10:30", DATE_ORDER_MDY, ERR_DATETIME_VALUE},
        {"Foo 1 2006 10:30", DATE_ORDER_MDY, ERR_DATE_MONTH_NAME},
        {"03/24/2006 10:30", 9, ERR_DATE_ORDER_UNKNOWN},
        {"01/01/29001 10:30", DATE_ORDER_MDY, ERR_YEAR_INVALID},
        // Hour -1 is taken as 4294967295 hours: past what the count can hold.
        {"03/24/2006 4294967295:00", DATE_ORDER_MDY, ERR_DATETIME_VALUE},
        {"12/31/29000 0:4294967295:4294967295", DATE_ORDER_MDY, ERR_DATETIME_VALUE},
    };
    for (const auto& c : cases) {
        Outcome o = DateTime(c.text, c.order);
        EXPECT_EQ(o.ticks, INVALID_TICKS) << c.text;
        EXPECT_EQ(o.error, c.error) << c.text;
    }
}

// ParseTime refuses hour 24 and a minute or second of 60, unlike the date-time reader, yet it lets
// milliseconds carry: 4000 ms adds 4 s to 15, giving 19. Texts under five bytes, or of a single
// field, are refused with ERR_TIME_STRING.
TEST(DateParse, Times) {
    const struct { const char* text; DateTimeTicks ticks; int32_t error; } cases[] = {
        {"10:30", At(1971, 1, 1, 10, 30), 0},
        {"23:59:59.999.999.9", At(1971, 1, 1, 23, 59, 59, 999, 999, 9), 0},
        {" 9:05 ", At(1971, 1, 1, 9, 5), 0},
        {"00:00", At(1971, 1, 1), 0},
        {"10:30:15.4000", At(1971, 1, 1, 10, 30, 19), 0},  // fractions carry, unchecked
        {"24:00", INVALID_TICKS, ERR_TIME_VALUE},
        {"10:60", INVALID_TICKS, ERR_TIME_VALUE},
        {"10:30:60", INVALID_TICKS, ERR_TIME_VALUE},
        {"4294967295:00", INVALID_TICKS, ERR_TIME_VALUE},
        {"1:2", INVALID_TICKS, ERR_TIME_STRING},
        {"9:05", INVALID_TICKS, ERR_TIME_STRING},           // under five bytes
        {"10 30", At(1971, 1, 1, 10, 30), 0},
        {"1030 ", INVALID_TICKS, ERR_TIME_STRING},
        {"10:30:15.1.2.3.4", INVALID_TICKS, ERR_TIME_STRING},
        {kSixtyFour, INVALID_TICKS, ERR_TIME_STRING_LENGTH},
    };
    for (const auto& c : cases) {
        Outcome o = Time(c.text);
        EXPECT_EQ(o.ticks, c.ticks) << c.text;
        EXPECT_EQ(o.error, c.error) << c.text;
    }
}

// The nine fields are marked in text order across the -, T, : and . separators. A text with fewer
// fields leaves the later slots null.
TEST(DateParse, SplitMarksEachField) {
    DateTimeText scratch;
    char text[] = "2006-03-24T10:30:15.250.7.8";
    ASSERT_EQ(SplitDateTimeTokens(&scratch, text), 1);
    const char* expected[] = {"2006", "03", "24", "10", "30", "15", "250", "7", "8"};
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(scratch.Fields[i], expected[i]) << i;

    char shortText[] = "1.2.3 4:5";
    ASSERT_EQ(SplitDateTimeTokens(&scratch, shortText), 1);
    EXPECT_EQ(scratch.Fields[FIELD_SECOND], nullptr);
    EXPECT_EQ(scratch.Fields[FIELD_NANOSECOND], nullptr);

    // A text of separators alone has no field and returns 0.
    char empty[] = " ,-";
    EXPECT_EQ(SplitDateTimeTokens(&scratch, empty), 0);
}

}  // namespace
}  // namespace qarn
