// Names of written dates on Windows: read from the system's default locale each time, so a
// change of the system's settings shows in the next value written.
#include "platform/locale_names.h"

#include <windows.h>

namespace qarn {
namespace {

int32_t ReadLocaleText(LCTYPE type, int32_t size, char* out) {
    out[0] = 0;
    int length = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, type, out, size);
    if (length <= 0) {
        out[0] = 0;
        return 0;
    }
    out[size - 1] = 0;
    int32_t n = 0;
    while (out[n] != 0) ++n;
    return n;
}

}  // namespace

int32_t LocaleDayName(int32_t dayOfWeek, bool abbreviated, char* out) {
    if (dayOfWeek < 1 || dayOfWeek > 7) {
        out[0] = 0;
        return 0;
    }
    // The locale numbers its days from Monday (1) to Sunday (7).
    LCTYPE first = abbreviated ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1;
    return ReadLocaleText(first + static_cast<LCTYPE>((dayOfWeek + 5) % 7), kLocaleNameSize, out);
}

int32_t LocaleMonthName(int32_t month, bool abbreviated, char* out) {
    if (month < 1 || month > 12) {
        out[0] = 0;
        return 0;
    }
    LCTYPE first = abbreviated ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1;
    return ReadLocaleText(first + static_cast<LCTYPE>(month - 1), kLocaleNameSize - 1, out);
}

int32_t LocaleDesignator(bool afternoon, char* out) {
    return ReadLocaleText(afternoon ? LOCALE_S2359 : LOCALE_S1159, kLocaleNameSize - 1, out);
}

}  // namespace qarn
