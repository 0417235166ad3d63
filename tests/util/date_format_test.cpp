// Writing ticks by patterns, every pattern letter, and reading written text back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "util/date_format.h"
#include "util/date_parse.h"
#include "util/date_fixture.h"

namespace qarn {
namespace {

// Fills the buffer with '#' first, so the length check fails unless FormatDateTime wrote a
// terminator at the returned length. A size below kFormattedDateSize tests cutting while the
// buffer itself stays full-sized.
std::string Format(const char* pattern, DateTimeTicks ticks, int32_t size = kFormattedDateSize) {
    DateTimeText scratch;
    char out[kFormattedDateSize];
    std::memset(out, '#', sizeof out);
    int32_t length = FormatDateTime(&scratch, out, size, pattern, ticks);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(out))) << pattern;
    return out;
}

TEST(DateFormat, PatternTable) {
    const DateTimeTicks morning = At(2006, 3, 24, 9, 5);
    const DateTimeTicks afternoon = At(2006, 3, 24, 15, 5, 7, 45, 6, 300);
    // h is the 12-hour hour, yet it writes 0 at 0:30 and 12 at noon; t and tt switch to PM from
    // 12:00 on.
    const struct { const char* pattern; DateTimeTicks ticks; const char* text; } cases[] = {
        {"MM/DD/YYYY hh:mm", morning, "03/24/2006 09:05"},
        {"D.M.YY", morning, "24.3.06"},
        {"hh:mm tt", afternoon, "03:05 PM"},
        {"h:mm t", morning, "9:05 A"},
        {"HH:mm", afternoon, "15:05"},
        {"H:m:s", afternoon, "15:5:7"},
        {"h:mm", At(2006, 3, 24, 0, 30), "0:30"},
        {"hh", At(2006, 3, 24, 12), "12"},
        {"tt", At(2006, 3, 24, 12), "PM"},
        {"tt", At(2006, 3, 24, 11, 59), "AM"},
        {"DDDD, MMMM D", morning, "Friday, March 24"},
        {"DDD MMM", At(2006, 1, 1), "Sun Jan"},
        {"DDDD", At(2006, 3, 25), "Saturday"},
        {"YYY", morning, "???"},
        {"'Q'q YYYY", morning, "Q1 2006"},
        {"q", At(2006, 12, 31), "4"},
        {"YYYY.", morning, "2006."},
        {"MM/DD/YYYY", At(1971, 1, 1, 10, 30), "01/01/1971"},
        {"Y YYYY", At(33, 7, 4), "33 0033"},
        {"YY", At(2000, 1, 1), "00"},
        {"w ww", At(2006, 1, 6), "1 01"},
        {"w ww", At(2006, 1, 7), "2 02"},   // day of the year / 7 + 1
        {"w", At(2000, 12, 31), "53"},
        {"s.l.u.n", afternoon, "7.45.6.300"},
        {"ss.ll.uu.nn", afternoon, "07.045.006.300"},
        {"nn", At(2006, 3, 24, 0, 0, 0, 0, 0, 0), "000"},
        {"g gg gggggg|", morning, "  |"},
        {"DDDDD MMMMM YYYYY qq www hhh HHH mmm sss lll uuu nnn ttt", morning,
         "??? ??? ??? ??? ??? ??? ??? ??? ??? ??? ??? ??? ???"},
        {"'DD' DD", morning, "DD 24"},
        {"''DD", morning, "24"},             // two quotes write nothing
        {"'it''s'", morning, "its"},
        {"'open", morning, "open"},          // an unclosed quote runs to the end
        {"dd-yy", morning, "dd-yy"},         // lower-case d and y are no letters
        {"MMD", morning, "0324"},
        {"", morning, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, c.ticks), c.text) << c.pattern;
}

// Output stops one byte short of the size to keep the terminator: size 10 holds the 9 letters of
// Wednesday, and size 1 holds only the terminator.
TEST(DateFormat, OutputIsCutAtItsSize) {
    const DateTimeTicks t = At(2006, 9, 27);
    EXPECT_EQ(Format("DDDD MMMM", t, 10), "Wednesday");
    EXPECT_EQ(Format("DDDD MMMM", t, 1), "");
    EXPECT_EQ(Format("YYYY", t, 3), "20");

    // Twelve copies of "Wednesday September " make 240 characters; a 40-byte buffer keeps the
    // first 39 and returns 39 as the length.
    std::string pattern;
    for (int i = 0; i < 12; ++i) pattern += "DDDD MMMM ";
    std::string full = Format(pattern.c_str(), t);
    EXPECT_EQ(full.size(), 20u * 12);  // "Wednesday September "
    DateTimeText scratch;
    char small[40];
    EXPECT_EQ(FormatDateTime(&scratch, small, sizeof small, pattern.c_str(), t), 39);
    EXPECT_EQ(std::string(small), full.substr(0, 39));
}

// Four-digit years are zero-padded for year 0 and are not cut for five-digit years.
TEST(DateFormat, DatesBeforeTheEpochAndExtremeYears) {
    EXPECT_EQ(Format("YYYY-MM-DD HH:mm:ss", At(1600, 12, 31, 23, 59, 59)), "1600-12-31 23:59:59");
    EXPECT_EQ(Format("YYYY-MM-DD DDD", At(0, 1, 1)), "0000-01-01 Sat");
    EXPECT_EQ(Format("YYYY", At(29000, 12, 31)), "29000");
}

// Written text reads back by the matching input order: exactly with a 24-hour pattern; with
// the 12-hour default, afternoon hours come back twelve hours early.
TEST(DateFormat, WrittenTextReadsBackInEachOrder) {
    // Each order gets a date pattern, a 12-hour date-time pattern, and a pattern carrying every
    // field down to the nanoseconds.
    const struct { int32_t order; const char* date; const char* dateTime; const char* exact; } orders[] = {
        {DATE_ORDER_MDY, "MM/DD/YYYY", "MM/DD/YYYY hh:mm", "MMMM D, YYYY HH:mm:ss.ll.uu.nn"},
        {DATE_ORDER_YMD, "YYYY-MM-DD", "YYYY-MM-DD hh:mm", "YYYY.MMM.DD'T'HH:mm:ss.ll.uu.nn"},
        {DATE_ORDER_DMY, "DD.MM.YYYY", "DD.MM.YYYY hh:mm", "D MMM YYYY H:m:s.l.u.n"},
    };
    // The fixed seed makes every run read the same 6000 dates.
    std::mt19937 random(1104);
    for (const auto& o : orders) {
        for (int i = 0; i < 2000; ++i) {
            int32_t y = static_cast<int32_t>(random() % (kMaxDateYear - 100 + 1)) + 100;
            int32_t mo = static_cast<int32_t>(random() % 12) + 1;
            int32_t d = static_cast<int32_t>(random() % DaysInMonth(y, mo)) + 1;
            int32_t h = static_cast<int32_t>(random() % 24), mi = static_cast<int32_t>(random() % 60);
            int32_t s = static_cast<int32_t>(random() % 60), ms = static_cast<int32_t>(random() % 1000);
            // Nanoseconds come in steps of 100, the finest step the ticks hold, so the exact
            // pattern can read back equal.
            int32_t us = static_cast<int32_t>(random() % 1000), ns = static_cast<int32_t>(random() % 10) * 100;
            const DateTimeTicks t = At(y, mo, d, h, mi, s, ms, us, ns);
            DateTimeText scratch;
            int32_t error = 0;

            std::string text = Format(o.date, t);
            ASSERT_EQ(ParseDate(&scratch, text.c_str(), static_cast<int32_t>(text.size()), o.order, &error),
                      At(y, mo, d))
                << text;

            // hh writes h - 12 after noon with no AM or PM mark, so the reader gets 3 for 15:00,
            // while 12 and 0 stay as they are.
            text = Format(o.dateTime, t);
            ASSERT_EQ(ParseDateTime(&scratch, text.c_str(), static_cast<int32_t>(text.size()), o.order, &error),
                      At(y, mo, d, h > 12 ? h - 12 : h, mi))
                << text;

            text = Format(o.exact, t);
            ASSERT_EQ(ParseDateTime(&scratch, text.c_str(), static_cast<int32_t>(text.size()), o.order, &error), t)
                << text;

            // ParseTime puts the time on 1971-01-01.
            text = Format("hh:mm", t);
            ASSERT_EQ(ParseTime(&scratch, text.c_str(), static_cast<int32_t>(text.size()), &error),
                      At(1971, 1, 1, h > 12 ? h - 12 : h, mi))
                << text;
            // error is reset each round and must still be 0 after all four reads.
            ASSERT_EQ(error, 0);
        }
    }
}

}  // namespace
}  // namespace qarn
