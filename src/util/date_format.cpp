// Writing DateTimeTicks by a pattern.
//
// The walk keeps at most one run of a pattern letter pending and writes it when a different
// byte arrives. Literal bytes never wait behind a run (a literal byte always differs from the
// letter before it, so it writes the run first), so they go straight to the output.
#include "util/date_format.h"

#include "platform/locale_names.h"
#include "util/number_text.h"

namespace qarn {
namespace {

FormatLetter LetterOf(char c) {
    switch (c) {
        case 'D': return FMT_DAY;
        case 'M': return FMT_MONTH;
        case 'Y': return FMT_YEAR;
        case 'q': return FMT_QUARTER;
        case 'w': return FMT_WEEK;
        case 'h': return FMT_HOUR12;
        case 'H': return FMT_HOUR24;
        case 'm': return FMT_MINUTE;
        case 's': return FMT_SECOND;
        case 'l': return FMT_MILLISECOND;
        case 'u': return FMT_MICROSECOND;
        case 'n': return FMT_NANOSECOND;
        case 't': return FMT_DESIGNATOR;
        case 'g': return FMT_IGNORED;
        default: return FMT_LETTER_COUNT;
    }
}

void AppendBytes(DateTimeText* s, const char* bytes, int32_t count) {
    for (int32_t i = 0; i < count && s->OutLength < s->OutSize - 1; ++i) s->Out[s->OutLength++] = bytes[i];
    s->Out[s->OutLength] = 0;
}

void AppendText(DateTimeText* s, const char* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    AppendBytes(s, text, n);
}

// printf's "%0*d": the sign, then zeros up to the width, then the digits.
void AppendNumber(DateTimeText* s, int32_t value, int32_t width) {
    char digits[kInt32TextSize];
    int32_t length = Int32ToDecimal(value, digits);
    const char* magnitude = digits;
    if (value < 0) {
        AppendBytes(s, "-", 1);
        ++magnitude;
    }
    for (int32_t pad = width - length; pad > 0; --pad) AppendBytes(s, "0", 1);
    AppendBytes(s, magnitude, length - (value < 0 ? 1 : 0));
}

// A run of length 1 or 2 of a plain number: "%d" or the given width.
void AppendShortRun(DateTimeText* s, int32_t run, int32_t value, int32_t width) {
    if (run > 2)
        AppendText(s, "???");
    else
        AppendNumber(s, value, run == 2 ? width : 0);
}

void ResetFormatCounters(DateTimeText* s) {
    for (int32_t& counter : s->Counters) counter = 0;
}

// A number for runs of 1 and 2, the abbreviated or full name for 3 and 4.
void FormatNamedPart(DateTimeText* s, int32_t run, int32_t number, int32_t (*nameOf)(int32_t, bool, char*),
                     int32_t which) {
    char name[kLocaleNameSize];
    if (run <= 2) {
        AppendShortRun(s, run, number, 2);
    } else if (run <= 4) {
        nameOf(which, run == 3, name);
        AppendText(s, name);
    } else {
        AppendText(s, "???");
    }
}

void FormatDayPart(DateTimeText* s, int32_t run) {
    FormatNamedPart(s, run, s->Value.Day, LocaleDayName, s->Value.DayOfWeek);
}

void FormatMonthPart(DateTimeText* s, int32_t run) {
    FormatNamedPart(s, run, s->Value.Month, LocaleMonthName, s->Value.Month);
}

void FormatAmPm(DateTimeText* s, int32_t run) {
    char designator[kLocaleNameSize];
    if (run > 2) {
        AppendText(s, "???");
        return;
    }
    int32_t length = LocaleDesignator(s->Value.Hour >= 12, designator);
    AppendBytes(s, designator, run == 1 && length > 0 ? 1 : length);
}

// Writes the pending run, if any, and zeroes the counters.
void FormatFlushToken(DateTimeText* s) {
    const DateRecord& v = s->Value;
    for (int32_t letter = 0; letter < FMT_LETTER_COUNT; ++letter) {
        int32_t run = s->Counters[letter];
        if (run == 0) continue;
        switch (letter) {
            case FMT_DAY: FormatDayPart(s, run); break;
            case FMT_MONTH: FormatMonthPart(s, run); break;
            case FMT_YEAR:
                if (run == 1)
                    AppendNumber(s, v.Year, 0);
                else if (run == 2)
                    AppendNumber(s, v.Year % 100, 2);
                else if (run == 4)
                    AppendNumber(s, v.Year, 4);
                else
                    AppendText(s, "???");
                break;
            case FMT_QUARTER:
                if (run == 1)
                    AppendNumber(s, (v.Month - 1) / 3 + 1, 0);
                else
                    AppendText(s, "???");
                break;
            case FMT_WEEK: AppendShortRun(s, run, v.DayOfYear / 7 + 1, 2); break;
            case FMT_HOUR12: AppendShortRun(s, run, v.Hour > 12 ? v.Hour - 12 : v.Hour, 2); break;
            case FMT_HOUR24: AppendShortRun(s, run, v.Hour, 2); break;
            case FMT_MINUTE: AppendShortRun(s, run, v.Minute, 2); break;
            case FMT_SECOND: AppendShortRun(s, run, v.Second, 2); break;
            case FMT_MILLISECOND: AppendShortRun(s, run, v.Millisecond, 3); break;
            case FMT_MICROSECOND: AppendShortRun(s, run, v.Microsecond, 3); break;
            case FMT_NANOSECOND: AppendShortRun(s, run, v.Nanosecond, 3); break;
            case FMT_DESIGNATOR: FormatAmPm(s, run); break;
            default: break;  // g writes nothing
        }
    }
    ResetFormatCounters(s);
}

}  // namespace

int32_t FormatDateTime(DateTimeText* scratch, char* out, int32_t outSize, const char* pattern, DateTimeTicks ticks) {
    if (outSize <= 0) return 0;
    DateTimeText* s = scratch;
    TicksToDateTime(ticks, &s->Value);
    s->Out = out;
    s->OutSize = outSize;
    s->OutLength = 0;
    out[0] = 0;
    ResetFormatCounters(s);

    bool pending = false;
    bool quoted = false;
    char previous = 0;
    for (const char* p = pattern; *p != 0; previous = *p++) {
        char c = *p;
        if (pending && c != previous) {
            FormatFlushToken(s);
            pending = false;
        }
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                AppendBytes(s, p, 1);
            continue;
        }
        FormatLetter letter = LetterOf(c);
        if (c == '\'') {
            quoted = true;
        } else if (letter != FMT_LETTER_COUNT) {
            ++s->Counters[letter];
            pending = true;
        } else {
            AppendBytes(s, p, 1);
        }
    }
    if (pending) FormatFlushToken(s);
    return s->OutLength;
}

}  // namespace qarn
