// The names written dates show. The test systems run an English locale, so both builds give
// the same names; the Windows build reads them from the system.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/locale_names.h"

namespace qarn {
namespace {

// Days are numbered from 1 for Sunday to 7 for Saturday, and the full-name call returns the name's
// length, for example 9 for "Wednesday".
TEST(LocaleNames, DaysFromSundayOn) {
    const char* full[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const char* abbreviated[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char name[kLocaleNameSize];
    for (int32_t day = 1; day <= 7; ++day) {
        EXPECT_EQ(LocaleDayName(day, false, name), static_cast<int32_t>(std::strlen(full[day - 1])));
        EXPECT_STREQ(name, full[day - 1]);
        // Only the text is checked for the abbreviated form; its return value is not.
        LocaleDayName(day, true, name);
        EXPECT_STREQ(name, abbreviated[day - 1]);
    }
    // A day number outside 1 to 7 gives 0 and an empty name; for day 8 only the 0 is checked.
    EXPECT_EQ(LocaleDayName(0, false, name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(LocaleDayName(8, true, name), 0);
}

TEST(LocaleNames, MonthsAndDesignators) {
    const char* full[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
    const char* abbreviated[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char name[kLocaleNameSize];
    for (int32_t month = 1; month <= 12; ++month) {
        LocaleMonthName(month, false, name);
        EXPECT_STREQ(name, full[month - 1]);
        LocaleMonthName(month, true, name);
        EXPECT_STREQ(name, abbreviated[month - 1]);
    }
    // Month 13 returns 0 as well; the buffer's contents are not checked here.
    EXPECT_EQ(LocaleMonthName(13, false, name), 0);
    // false asks for the morning designator and true for the afternoon one; the return value is
    // the length, 2 for "AM".
    EXPECT_EQ(LocaleDesignator(false, name), 2);
    EXPECT_STREQ(name, "AM");
    LocaleDesignator(true, name);
    EXPECT_STREQ(name, "PM");
}

}  // namespace
}  // namespace qarn
