// Names of written dates on POSIX: the English ones, as the C locale has them, kept here so
// that neither the environment nor an installed locale changes what the engine writes.
#include "platform/locale_names.h"

namespace qarn {
namespace {

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kDayAbbreviations[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int32_t CopyName(const char* name, char* out) {
    int32_t n = 0;
    for (; name[n] != 0 && n < kLocaleNameSize - 1; ++n) out[n] = name[n];
    out[n] = 0;
    return n;
}

}  // namespace

int32_t LocaleDayName(int32_t dayOfWeek, bool abbreviated, char* out) {
    if (dayOfWeek < 1 || dayOfWeek > 7) return CopyName("", out);
    return CopyName(abbreviated ? kDayAbbreviations[dayOfWeek - 1] : kDayNames[dayOfWeek - 1], out);
}

int32_t LocaleMonthName(int32_t month, bool abbreviated, char* out) {
    if (month < 1 || month > 12) return CopyName("", out);
    return CopyName(abbreviated ? kMonthAbbreviations[month - 1] : kMonthNames[month - 1], out);
}

int32_t LocaleDesignator(bool afternoon, char* out) { return CopyName(afternoon ? "PM" : "AM", out); }

}  // namespace qarn
