// The keyword table and its lookup. Words compare as signed bytes up to the first difference,
// a shorter word sorting before every longer one it begins.
#include "parser/keyword_table.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace qarn {

// TableInOrder below checks at compile time that the words stay sorted and appear once each; the
// codes come back from lookups as they are written here.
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
        // Bytes compare as signed chars, the same order that TableInOrder expects the table to
        // keep.
        int a = static_cast<signed char>(entry[i]);
        int b = static_cast<signed char>(word[i]);
        // When the entry is shorter, its zero byte meets a nonzero byte of the word, so "as" sorts
        // before "asc".
        if (a != b) return a - b;   // the entry's terminating zero sorts first
    }
    // All length bytes matched, so the entry is equal only if it ends there; a longer entry such
    // as "asc" against "as" sorts after.
    return entry[length] == 0 ? 0 : 1;
}

constexpr uint32_t WordLength(const char* word) {
    uint32_t n = 0;
    while (word[n] != 0) ++n;
    return n;
}

constexpr bool TableInOrder() {
    // Each word must sort strictly after the one before it; a duplicate compares as 0 and fails
    // the assertion.
    for (int i = 1; i < kKeywordCount; ++i) {
        const char* word = KeywordTable[i].Word;
        if (CompareWord(KeywordTable[i - 1].Word, word, WordLength(word)) >= 0) return false;
    }
    return true;
}
// Kept in byte order, so that a word written twice shows.
static_assert(TableInOrder(), "the keywords must stay in byte order, each once");

// The keywords by a hash of their padded bytes, read as two words, in a table of slots four
// times their number with linear probing: a word is compared with one entry, rarely two, as
// two words, instead of being searched for by halves. Each slot holds an entry's position plus
// one, 0 when empty.
constexpr uint32_t kKeywordSlots = 512;
// Four slots per keyword keep the table at most a quarter full, so each probe run ends soon at an
// empty slot. A power of two lets & wrap the probe position.
static_assert(kKeywordSlots >= 4 * kKeywordCount && (kKeywordSlots & (kKeywordSlots - 1)) == 0);
// The slots store the position plus one in a byte, so the count must stay below 255.
static_assert(kKeywordCount < UINT8_MAX, "keyword positions no longer fit the slots' bytes");

// The eight bytes from `at` as the machine loads them.
constexpr uint64_t WordAt(const char* bytes, uint32_t at) {
    // At run time the bytes are copied as one load; during constant evaluation memcpy is not used,
    // so the same value is built byte by byte in native order. Slots made at compile time
    // therefore match lookups at run time. Reading at 8 needs at least 16 bytes in each padded
    // word.
    if (!std::is_constant_evaluated()) {
        uint64_t v;
        std::memcpy(&v, bytes + at, sizeof v);
        return v;
    }
    uint64_t v = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
        v |= uint64_t{static_cast<uint8_t>(bytes[at + i])} << shift;
    }
    return v;
}

constexpr uint32_t KeywordSlot(uint64_t low, uint64_t high) {
    const uint64_t h = low * 0x9E3779B97F4A7C15u ^ high * 0xC2B2AE3D27D4EB4Fu;
    // The shift keeps the top nine bits of the mixed hash, one of the 512 slots.
    return static_cast<uint32_t>(h >> 55) & (kKeywordSlots - 1);
}

struct PaddedKeywords {
    char Bytes[kKeywordCount][kPaddedWordBytes] = {};
};

constexpr PaddedKeywords MakePaddedKeywords() {
    PaddedKeywords padded;
    for (int i = 0; i < kKeywordCount; ++i)
        for (uint32_t j = 0; KeywordTable[i].Word[j] != 0; ++j) padded.Bytes[i][j] = KeywordTable[i].Word[j];
    return padded;
}
constexpr PaddedKeywords kPaddedKeywords = MakePaddedKeywords();

struct KeywordSlots {
    uint8_t Entry[kKeywordSlots] = {};
};

constexpr KeywordSlots MakeKeywordSlots() {
    KeywordSlots slots;
    for (int i = 0; i < kKeywordCount; ++i) {
        const char* word = kPaddedKeywords.Bytes[i];
        uint32_t h = KeywordSlot(WordAt(word, 0), WordAt(word, 8));
        while (slots.Entry[h] != 0) h = (h + 1) & (kKeywordSlots - 1);
        slots.Entry[h] = static_cast<uint8_t>(i + 1);
    }
    return slots;
}
constexpr KeywordSlots kKeywordSlotTable = MakeKeywordSlots();

constexpr uint32_t LongestKeyword() {
    uint32_t longest = 0;
    for (const Keyword& k : KeywordTable) longest = WordLength(k.Word) > longest ? WordLength(k.Word) : longest;
    return longest;
}
static_assert(LongestKeyword() == kMaxKeywordLength);

}  // namespace

int32_t LookupKeyword(const char* word, uint32_t length) {
    // An empty word or one longer than every keyword cannot match, and is refused before the copy.
    if (length == 0 || length > kMaxKeywordLength) return 0;
    char padded[kPaddedWordBytes] = {};
    std::memcpy(padded, word, length);
    return LookupPaddedKeyword(padded);
}

int32_t LookupPaddedKeyword(const char (&word)[kPaddedWordBytes]) {
    const uint64_t low = WordAt(word, 0);
    const uint64_t high = WordAt(word, 8);
    // Probes from the hashed slot until an empty slot shows that the word is absent. The search
    // always ends, because the table is never full.
    for (uint32_t h = KeywordSlot(low, high);; h = (h + 1) & (kKeywordSlots - 1)) {
        const uint32_t entry = kKeywordSlotTable.Entry[h];
        if (entry == 0) return 0;
        const char* padded = kPaddedKeywords.Bytes[entry - 1];
        // Both padded halves must match, which means the same bytes and the same length, since no
        // keyword contains a zero byte. The match is byte-exact, so case is not folded here.
        if (WordAt(padded, 0) == low && WordAt(padded, 8) == high) return KeywordTable[entry - 1].Code;
    }
}

const char* KeywordOfCode(int32_t code) {
    // A linear search that gives the first word with the code, or nullptr if no word has it.
    for (const Keyword& k : KeywordTable)
        if (k.Code == code) return k.Word;
    return nullptr;
}

}  // namespace qarn
