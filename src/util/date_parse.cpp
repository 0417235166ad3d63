// Reading dates, times and date-times from text.
//
// Fields are cut the way the C tokenizer cuts them, each call with its own separator set:
// separators of that set before the field are skipped, the field ends at the next one, and
// that one byte is used up. Our own cutter keeps its place in the scratch object, so two
// threads can read dates at once. Month names are the fixed English ones, whatever the
// locale, so text written anywhere reads back the same.
#include "util/date_parse.h"

#include <cstring>

#include "util/error_list.h"
#include "util/number_text.h"
#include "util/strings.h"

namespace qarn {
namespace {

// A set of separator bytes, one lookup per byte read; the zero byte is in none.
struct SeparatorSet {
    bool Of[256] = {};
};
constexpr SeparatorSet MakeSeparators(const char* bytes) {
    SeparatorSet set;
    for (const char* b = bytes; *b != 0; ++b) set.Of[static_cast<unsigned char>(*b)] = true;
    return set;
}

constexpr SeparatorSet kDateSeparators = MakeSeparators(" ,-./");
constexpr SeparatorSet kLastDateSeparators = MakeSeparators(" ,-./T");
constexpr SeparatorSet kClockSeparators = MakeSeparators(" :");
constexpr SeparatorSet kSecondSeparators = MakeSeparators(" :.");
constexpr SeparatorSet kFractionSeparators = MakeSeparators(" .");
constexpr SeparatorSet kTrailingSeparators = MakeSeparators(" :,-./");

const char* const kMonthNames[24] = {
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

bool IsSeparator(char c, const SeparatorSet& set) { return set.Of[static_cast<unsigned char>(c)]; }

// Starts cutting at text (or goes on where the last cut stopped when text is null).
char* NextToken(DateTimeText* scratch, char* text, const SeparatorSet& separators) {
    char* p = text != nullptr ? text : scratch->TokenNext;
    if (p == nullptr) return nullptr;
    while (IsSeparator(*p, separators)) ++p;
    if (*p == 0) {
        scratch->TokenNext = p;
        return nullptr;
    }
    char* start = p;
    while (*p != 0 && !IsSeparator(*p, separators)) ++p;
    if (*p != 0) *p++ = 0;
    scratch->TokenNext = p;
    return start;
}

// Copies the text into the scratch; false when it is too long (or the length negative).
bool CopyText(DateTimeText* scratch, const char* text, int32_t length) {
    if (static_cast<uint32_t>(length) >= static_cast<uint32_t>(kDateTextLimit)) return false;
    std::memcpy(scratch->Copy, text, static_cast<size_t>(length));
    scratch->Copy[length] = 0;
    for (char*& field : scratch->Fields) field = nullptr;
    scratch->TokenNext = nullptr;
    return true;
}

int32_t FieldValue(const char* field) { return field != nullptr ? ParseInt32(field) : 0; }

DateTimeTicks Fail(int32_t* error, int32_t number) {
    *error = number;
    return INVALID_TICKS;
}

struct DateFields {
    int32_t Year, Month, Day;
};

// Where the order puts the year, the month and the day among the three date fields; false for
// an order that is none of the three.
struct FieldPlaces {
    int32_t Year, Month, Day;
};
bool PlacesOf(int32_t order, FieldPlaces* places) {
    switch (order) {
        case DATE_ORDER_MDY: *places = {2, 0, 1}; return true;
        case DATE_ORDER_YMD: *places = {0, 1, 2}; return true;
        case DATE_ORDER_DMY: *places = {2, 1, 0}; return true;
        default: return false;
    }
}

// Years below 100 are those from 1940 to 2039.
int32_t FullYear(int32_t year) { return year < 100 ? year + (year < 40 ? 2000 : 1900) : year; }

// Takes year, month and day from the three date fields by the order; 0 or an error number.
int32_t ReadDateFields(char* const* fields, int32_t order, DateFields* out) {
    FieldPlaces at;
    if (!PlacesOf(order, &at)) return ERR_DATE_ORDER_UNKNOWN;
    const char* monthField = fields[at.Month];
    if (IsAsciiLetter(monthField[0])) {
        out->Month = 0;
        for (int32_t i = 0; i < 24 && out->Month == 0; ++i)
            if (StrEqualNoCase(monthField, kMonthNames[i])) out->Month = i % 12 + 1;
        if (out->Month == 0) return ERR_DATE_MONTH_NAME;
    } else {
        out->Month = ParseInt32(monthField);
    }
    out->Day = ParseInt32(fields[at.Day]);
    out->Year = FullYear(ParseInt32(fields[at.Year]));
    return 0;
}

bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }

// A date of three fields of digits alone ("2006-03-24", "24.03.2006 10:30"), read in place:
// their values (wrapped to 32 bits, as ParseInt32 reads them) by the order, or false for any
// other text, which the cutter reads. Separators before a field are passed over as the cutter
// passes them; what follows the third field's separator is not read by either.
bool ReadDigitDate(const char* text, int32_t length, int32_t order, DateFields* out) {
    int32_t values[3];
    int32_t at = 0;
    for (int32_t& value : values) {
        while (at < length && IsSeparator(text[at], kDateSeparators)) ++at;
        if (at == length || !IsDigitByte(text[at])) return false;
        uint32_t v = 0;
        for (; at < length && IsDigitByte(text[at]); ++at) v = v * 10 + static_cast<uint32_t>(text[at] - '0');
        if (at < length && !IsSeparator(text[at], kDateSeparators)) return false;
        value = static_cast<int32_t>(v);
    }
    FieldPlaces places;
    if (!PlacesOf(order, &places)) return false;
    out->Month = values[places.Month];
    out->Day = values[places.Day];
    out->Year = FullYear(values[places.Year]);
    return true;
}

bool DayFitsMonth(const DateFields& date) {
    if (static_cast<uint32_t>(date.Month) - 1 >= 12) return false;
    uint32_t day = static_cast<uint32_t>(date.Day);
    return day >= 1 && day <= static_cast<uint32_t>(DaysInMonth(date.Year, date.Month));
}

DateRecord RecordOf(int32_t year, int32_t month, int32_t day) {
    DateRecord r = {};
    r.Year = year;
    r.Month = month;
    r.Day = day;
    return r;
}

// Cuts the optional second and fractions after the minute; false when more follows them.
bool SplitTimeTail(DateTimeText* scratch) {
    char** f = scratch->Fields;
    f[FIELD_SECOND] = NextToken(scratch, nullptr, kSecondSeparators);
    f[FIELD_MILLISECOND] = NextToken(scratch, nullptr, kFractionSeparators);
    f[FIELD_MICROSECOND] = NextToken(scratch, nullptr, kFractionSeparators);
    f[FIELD_NANOSECOND] = NextToken(scratch, nullptr, kFractionSeparators);
    return NextToken(scratch, nullptr, kTrailingSeparators) == nullptr;
}

void ReadTimeFields(char* const* fields, DateRecord* r) {
    r->Hour = FieldValue(fields[FIELD_HOUR]);
    r->Minute = FieldValue(fields[FIELD_MINUTE]);
    r->Second = FieldValue(fields[FIELD_SECOND]);
    r->Millisecond = FieldValue(fields[FIELD_MILLISECOND]);
    r->Microsecond = FieldValue(fields[FIELD_MICROSECOND]);
    r->Nanosecond = FieldValue(fields[FIELD_NANOSECOND]);
}

}  // namespace

int32_t SplitDateTimeTokens(DateTimeText* scratch, char* text) {
    char** f = scratch->Fields;
    for (int32_t i = 0; i < FIELD_COUNT; ++i) f[i] = nullptr;
    f[FIELD_DATE_1] = NextToken(scratch, text, kDateSeparators);
    if (f[FIELD_DATE_1] == nullptr) return 0;
    f[FIELD_DATE_2] = NextToken(scratch, nullptr, kDateSeparators);
    f[FIELD_DATE_3] = NextToken(scratch, nullptr, kLastDateSeparators);
    f[FIELD_HOUR] = NextToken(scratch, nullptr, kClockSeparators);
    f[FIELD_MINUTE] = NextToken(scratch, nullptr, kClockSeparators);
    for (int32_t i = FIELD_DATE_1; i <= FIELD_MINUTE; ++i)
        if (f[i] == nullptr) return 0;
    return SplitTimeTail(scratch) ? 1 : 0;
}

DateTimeTicks ParseDate(DateTimeText* scratch, const char* text, int32_t length, int32_t order, int32_t* error) {
    if (static_cast<uint32_t>(length) >= static_cast<uint32_t>(kDateTextLimit)) return Fail(error, ERR_DATE_STRING);
    // Most dates are digits between separators: they need no copy to cut.
    DateFields date;
    if (!ReadDigitDate(text, length, order, &date)) {
        if (!CopyText(scratch, text, length)) return Fail(error, ERR_DATE_STRING);
        char** f = scratch->Fields;
        f[FIELD_DATE_1] = NextToken(scratch, scratch->Copy, kDateSeparators);
        f[FIELD_DATE_2] = NextToken(scratch, nullptr, kDateSeparators);
        f[FIELD_DATE_3] = NextToken(scratch, nullptr, kDateSeparators);
        if (f[FIELD_DATE_3] == nullptr) return Fail(error, ERR_DATE_FORMAT);
        if (int32_t failure = ReadDateFields(f, order, &date)) return Fail(error, failure);
    }
    if (!DayFitsMonth(date)) return Fail(error, ERR_DATE_VALUE);
    DateRecord r = RecordOf(date.Year, date.Month, date.Day);
    DateTimeTicks ticks = DateTimeToTicks(&r);
    if (ticks == INVALID_TICKS) return Fail(error, ERR_YEAR_INVALID);
    return ticks;
}

DateTimeTicks ParseDateTime(DateTimeText* scratch, const char* text, int32_t length, int32_t order, int32_t* error) {
    if (!CopyText(scratch, text, length)) return Fail(error, ERR_DATETIME_STRING_LENGTH);
    if (!SplitDateTimeTokens(scratch, scratch->Copy)) return Fail(error, ERR_DATETIME_STRING);

    DateFields date;
    if (int32_t failure = ReadDateFields(scratch->Fields, order, &date)) return Fail(error, failure);
    if (!DayFitsMonth(date)) return Fail(error, ERR_DATETIME_VALUE);
    DateRecord r = RecordOf(date.Year, date.Month, date.Day);
    // The date alone tells a year the count cannot hold from time fields that carry too far.
    if (DateTimeToTicks(&r) == INVALID_TICKS) return Fail(error, ERR_YEAR_INVALID);
    ReadTimeFields(scratch->Fields, &r);
    DateTimeTicks ticks = DateTimeToTicks(&r);
    if (ticks == INVALID_TICKS) return Fail(error, ERR_DATETIME_VALUE);
    return ticks;
}

DateTimeTicks ParseTime(DateTimeText* scratch, const char* text, int32_t length, int32_t* error) {
    if (!CopyText(scratch, text, length)) return Fail(error, ERR_TIME_STRING_LENGTH);
    if (length < 5) return Fail(error, ERR_TIME_STRING);
    char** f = scratch->Fields;
    f[FIELD_HOUR] = NextToken(scratch, scratch->Copy, kClockSeparators);
    f[FIELD_MINUTE] = NextToken(scratch, nullptr, kClockSeparators);
    if (f[FIELD_MINUTE] == nullptr || !SplitTimeTail(scratch)) return Fail(error, ERR_TIME_STRING);

    DateRecord r = RecordOf(1971, 1, 1);
    ReadTimeFields(f, &r);
    if (static_cast<uint32_t>(r.Hour) >= 24 || static_cast<uint32_t>(r.Minute) >= 60 ||
        static_cast<uint32_t>(r.Second) >= 60)
        return Fail(error, ERR_TIME_VALUE);
    DateTimeTicks ticks = DateTimeToTicks(&r);
    if (ticks == INVALID_TICKS) return Fail(error, ERR_TIME_VALUE);
    return ticks;
}

}  // namespace qarn
