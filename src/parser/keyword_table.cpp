// The keyword table and its lookup. Words compare as signed bytes up to the first difference,
// a shorter word sorting before every longer one it begins.
#include "parser/keyword_table.h"

namespace qarn {

constexpr Keyword KeywordTable[kKeywordCount] = {
    {"after", -132},     {"all", -110},       {"and", -79},        {"any", -111},
    {"as", -60},         {"asc", -116},       {"attribute", -134}, {"avg", -322},
    {"before", -133},    {"between", -109},   {"blob", -80},       {"bool", -81},
    {"boolean", -76},    {"by", -54},         {"char", -47},       {"character", -82},
    {"charindex", -318}, {"children", -160},  {"contains", -129},  {"count", -321},
    {"counter", -83},    {"create", -71},     {"cross", -169},     {"currency", -84},
    {"date", -85},       {"datetime", -86},   {"delete", -72},     {"desc", -117},
    {"distinct", -305},  {"document", -128},  {"double", -87},     {"drop", -59},
    {"exists", -113},    {"false", -121},     {"first", -144},     {"float", -88},
    {"for", -122},       {"from", -62},       {"full", -166},      {"grab", -174},
    {"group", -77},      {"guid", -163},      {"having", -115},    {"in", -74},
    {"index", -104},     {"inner", -165},     {"insert", -46},     {"int", -89},
    {"integer", -90},    {"into", -52},       {"is", -78},         {"join", -168},
    {"key", -55},        {"last", -143},      {"left", -309},      {"let", -126},
    {"like", -108},      {"load", -124},      {"long", -91},       {"longbinary", -92},
    {"lower", -303},     {"ltrim", -301},     {"max", -325},       {"mid", -311},
    {"min", -324},       {"name", -145},      {"natural", -164},   {"nchar", -316},
    {"near", -175},      {"node", -141},      {"not", -100},       {"null", -101},
    {"number", -50},     {"on", -171},        {"or", -107},        {"order", -114},
    {"outer", -167},     {"percent", -162},   {"position", -142},  {"primary", -102},
    {"real", -57},       {"regexp", -312},    {"regindex", -319},  {"rename", -137},
    {"replace", -135},   {"return", -130},    {"right", -310},     {"root", -158},
    {"rtrim", -302},     {"save", -125},      {"select", -61},     {"set", -56},
    {"shared", -105},    {"short", -93},      {"single", -94},     {"smallint", -95},
    {"some", -112},      {"sqlavg", -150},    {"sqlcount", -151},  {"sqldistinct", -152},
    {"sqlmax", -153},    {"sqlmin", -154},    {"sqlsum", -155},    {"sqltable", -157},
    {"substring", -317}, {"sum", -323},       {"table", -103},     {"text", -96},
    {"time", -97},       {"to", -138},        {"to_date", -306},   {"to_number", -307},
    {"top", -161},       {"true", -120},      {"union", -170},     {"unique", -75},
    {"update", -51},     {"upper", -304},     {"using", -172},     {"values", -118},
    {"varchar", -98},    {"where", -70},      {"with", -136},      {"yesno", -99},
};

namespace {

// <0, 0, >0 as the table word sorts before, equal to, or after the given word.
constexpr int CompareWord(const char* entry, const char* word, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        int a = static_cast<signed char>(entry[i]);
        int b = static_cast<signed char>(word[i]);
        if (a != b) return a - b;   // the entry's terminating zero sorts first
    }
    return entry[length] == 0 ? 0 : 1;
}

constexpr uint32_t WordLength(const char* word) {
    uint32_t n = 0;
    while (word[n] != 0) ++n;
    return n;
}

constexpr bool TableInOrder() {
    for (int i = 1; i < kKeywordCount; ++i) {
        const char* word = KeywordTable[i].Word;
        if (CompareWord(KeywordTable[i - 1].Word, word, WordLength(word)) >= 0) return false;
    }
    return true;
}
static_assert(TableInOrder(), "the search by halves needs the keywords in byte order");

// The entries that begin with each first byte (all keywords begin with a lower-case letter):
// a word's search by halves runs over those alone, a handful instead of the whole table.
struct FirstByteRanges {
    uint8_t Begin[128] = {};
    uint8_t End[128] = {};
};
// End holds one past the last entry, so the whole table must count within a byte.
static_assert(kKeywordCount <= UINT8_MAX, "keyword positions no longer fit FirstByteRanges' bytes");

constexpr FirstByteRanges MakeFirstByteRanges() {
    FirstByteRanges r;
    for (int i = kKeywordCount - 1; i >= 0; --i) {
        const auto first = static_cast<uint8_t>(KeywordTable[i].Word[0]);
        if (r.End[first] == 0) r.End[first] = static_cast<uint8_t>(i + 1);
        r.Begin[first] = static_cast<uint8_t>(i);
    }
    return r;
}
constexpr FirstByteRanges kFirstByteRanges = MakeFirstByteRanges();

}  // namespace

int32_t LookupKeyword(const char* word, uint32_t length) {
    const auto first = static_cast<uint8_t>(length != 0 ? word[0] : 0);
    if (first >= 128) return 0;
    int lo = kFirstByteRanges.Begin[first];
    int hi = static_cast<int>(kFirstByteRanges.End[first]) - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = CompareWord(KeywordTable[mid].Word, word, length);
        if (c == 0) return KeywordTable[mid].Code;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return 0;
}

const char* KeywordOfCode(int32_t code) {
    for (const Keyword& k : KeywordTable)
        if (k.Code == code) return k.Word;
    return nullptr;
}

}  // namespace qarn
