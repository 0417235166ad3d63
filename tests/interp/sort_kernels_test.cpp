// The sort kernels over entry arrays of every size class: each kernel orders by its own key
// comparison and direction, loses and repeats no entry, keeps equal keys in order where it
// sorts by insertion, and sorts a subrange without touching what lies outside it; the kernels
// that sort only the first places give them as the full ones do; and the equality that cuts
// runs for later keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "interp/sort_kernels.h"
#include "util/strings.h"

namespace qarn {
namespace {

struct KernelCase {
    const char* Name;
    SortKernel Kernel;
    int32_t Kind;
    bool Ascending;
};

const KernelCase kKernels[] = {
    {"Int64Asc", SortInt64Asc, SORT_KEY_INT64, true},     {"Int64Desc", SortInt64Desc, SORT_KEY_INT64, false},
    {"UInt64Asc", SortUInt64Asc, SORT_KEY_COUNTER, true}, {"UInt64Desc", SortUInt64Desc, SORT_KEY_COUNTER, false},
    {"DoubleAsc", SortDoubleAsc, SORT_KEY_DOUBLE, true},  {"DoubleDesc", SortDoubleDesc, SORT_KEY_DOUBLE, false},
    {"StringAsc", SortStringAsc, SORT_KEY_TEXT, true},    {"StringDesc", SortStringDesc, SORT_KEY_TEXT, false},
};

// -1, 0 or 1: how a sorts against b by the kernel kind's comparison, ascending.
int Compare(const SortEntry& a, const SortEntry& b, int32_t kind) {
    switch (kind) {
        case SORT_KEY_INT64: return a.Key.Int < b.Key.Int ? -1 : a.Key.Int > b.Key.Int;
        case SORT_KEY_COUNTER: return a.Key.Bits < b.Key.Bits ? -1 : a.Key.Bits > b.Key.Bits;
        case SORT_KEY_DOUBLE: return a.Key.Real < b.Key.Real ? -1 : a.Key.Real > b.Key.Real;
        default: return StrCompare(a.Key.Text, b.Key.Text);
    }
}

// Few distinct keys, so that equal keys abound; signs and the top bit vary.
std::vector<SortEntry> RandomEntries(size_t n, int32_t kind, std::mt19937& random, std::vector<std::string>& texts) {
    static const uint64_t words[] = {0, 1, 2, 7, 0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u, 0xFFFFFFFFFFFFFFFFu};
    static const double reals[] = {-1e300, -2.5, -0.5, 0.0, 0.5, 3.0, 1e300};
    static const char* strings[] = {"", "A", "B", "a", "ab", "abc", "\xC3\xA9", "\x80", "z"};
    std::vector<SortEntry> entries(n);
    texts.assign(n, std::string());
    for (size_t i = 0; i < n; ++i) {
        SortEntry& e = entries[i];
        e.Node = reinterpret_cast<RowNode*>(i + 1);   // the entry's identity
        if (kind == SORT_KEY_DOUBLE) {
            e.Key.Real = reals[random() % 7];
        } else if (kind == SORT_KEY_TEXT) {
            texts[i] = strings[random() % 9];
            e.Key.Text = texts[i].c_str();
        } else {
            e.Key.Bits = words[random() % 7];
        }
    }
    return entries;
}

std::vector<uintptr_t> Identities(const std::vector<SortEntry>& entries) {
    std::vector<uintptr_t> ids;
    for (const SortEntry& e : entries) ids.push_back(reinterpret_cast<uintptr_t>(e.Node));
    return ids;
}

TEST(SortKernels, EveryKernelOrdersEverySizeByItsComparison) {
    std::mt19937 random(11);
    for (const KernelCase& k : kKernels) {
        for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{12}, size_t{13}, size_t{14}, size_t{15},
                         size_t{100}, size_t{5000}}) {
            std::vector<std::string> texts;
            std::vector<SortEntry> entries = RandomEntries(n, k.Kind, random, texts);
            std::vector<SortEntry> expected = entries;
            // Insertion sorts (13 entries or fewer) keep equal keys in order: compare exactly.
            std::stable_sort(expected.begin(), expected.end(), [&](const SortEntry& a, const SortEntry& b) {
                return k.Ascending ? Compare(a, b, k.Kind) < 0 : Compare(a, b, k.Kind) > 0;
            });
            k.Kernel(entries.data(), 0, static_cast<ptrdiff_t>(n) - 1);
            if (n <= 13) {
                EXPECT_EQ(Identities(entries), Identities(expected)) << k.Name << " n=" << n;
                continue;
            }
            for (size_t i = 1; i < n; ++i) {
                int order = Compare(entries[i - 1], entries[i], k.Kind);
                ASSERT_TRUE(k.Ascending ? order <= 0 : order >= 0) << k.Name << " n=" << n << " at " << i;
            }
            std::vector<uintptr_t> got = Identities(entries), want = Identities(expected);
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << k.Name << " n=" << n;
        }
    }
}

// Sorted, reversed and constant input: the middle pivot splits each evenly, and recursion on
// the smaller part keeps the stack shallow even for a long run of one key.
TEST(SortKernels, PresortedAndConstantInputs) {
    const size_t n = 200000;
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<SortEntry> entries(n);
        for (size_t i = 0; i < n; ++i) {
            entries[i].Key.Int = shape == 0 ? static_cast<int64_t>(i) : shape == 1 ? -static_cast<int64_t>(i) : 4;
            entries[i].Node = reinterpret_cast<RowNode*>(i + 1);
        }
        SortInt64Asc(entries.data(), 0, static_cast<ptrdiff_t>(n) - 1);
        for (size_t i = 1; i < n; ++i) ASSERT_LE(entries[i - 1].Key.Int, entries[i].Key.Int) << shape;
    }
}

TEST(SortKernels, SortsOnlyTheRangeGiven) {
    std::vector<SortEntry> entries(40);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].Key.Int = 100 - static_cast<int64_t>(i);
    SortInt64Asc(entries.data(), 5, 34);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i < 5 || i > 34) EXPECT_EQ(entries[i].Key.Int, 100 - static_cast<int64_t>(i)) << i;
        else EXPECT_EQ(entries[i].Key.Int, 100 - 34 + static_cast<int64_t>(i) - 5) << i;
    }
}

// Texts compared by the words of their bytes after what the range shares come out in exactly
// the string kernels' order, equal texts included: words that differ, texts that end inside
// the word, equal words with different bytes after them, signed bytes, empty texts, a shared
// run that the sample overstates, and every entry's text, NULL mark and run as they were.
TEST(SortKernels, TextsByWordsKeepTheStringKernelsOrder) {
    const std::string shared(40, 'p');
    struct Case {
        const char* Name;
        std::vector<std::string> Texts;   // drawn at random for every entry...
        std::string Sampled;              // ...but every sampled one, when not empty
    } cases[] = {
        {"short texts and signed bytes", {"", "A", "a", "ab", "abc", "\xC3\xA9", "\x80", "\x7F", "z"}, ""},
        {"a long shared run",
         {shared, shared + "a", shared + "ab", shared + "\xC3", shared + "abcdefgh", shared + "abcdefg"}, ""},
        {"equal words, different after",
         {shared + "12345678", shared + "12345678a", shared + "12345678b", shared + "12345678\x90",
          shared + "12345678ab", shared + "1234567"},
         ""},
        {"one text only", {"same text"}, ""},
        {"the sample shares more than the rest",
         {"name 1", "name 12", "name 2", "nam", "other", "name 123456789"},
         "name 123456789abc"},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        for (size_t n : {size_t{2}, size_t{63}, size_t{64}, size_t{65}, size_t{300}, size_t{5000}}) {
            for (bool ascending : {true, false}) {
                std::vector<std::string> texts(n);
                for (size_t i = 0; i < n; ++i) texts[i] = c.Texts[random() % c.Texts.size()];
                // The entries LoadTextWords samples: 16 spread from the first to the last.
                if (!c.Sampled.empty())
                    for (size_t s = 0; s < 16; ++s) texts[s * (n - 1) / 15] = c.Sampled;
                std::vector<SortEntry> entries(n);
                for (size_t i = 0; i < n; ++i) {
                    entries[i].Node = reinterpret_cast<RowNode*>(i + 1);
                    entries[i].Key.Text = texts[i].c_str();
                    entries[i].Run = 9;
                }
                std::vector<SortEntry> expected = entries;
                (ascending ? SortStringAsc : SortStringDesc)(expected.data(), 0, static_cast<ptrdiff_t>(n) - 1);
                SortTextsByWords(entries.data(), n, ascending);
                EXPECT_EQ(Identities(entries), Identities(expected)) << c.Name << " n=" << n << " " << ascending;
                for (const SortEntry& e : entries) {
                    ASSERT_EQ(e.Key.Text, texts[reinterpret_cast<uintptr_t>(e.Node) - 1].c_str()) << c.Name;
                    ASSERT_EQ(e.IsNull, 0u) << c.Name;
                    ASSERT_EQ(e.Run, 9u) << c.Name;
                }
            }
        }
    }
}

// The kernels ORDER BY runs under a TOP put in the first places exactly what the full kernels
// put there, equal keys included, with ties also every entry equal to the last of them, and
// keep every entry; the texts through their words, short and long ranges.
TEST(SortKernels, FirstPlacesKernelsGiveTheFullSortsFirstPlaces) {
    std::mt19937 random(23);
    for (const KernelCase& k : kKernels) {
        const FirstPlacesKernel first = SortKernelOf(k.Kind, k.Ascending);
        ASSERT_NE(first, nullptr) << k.Name;
        for (size_t n : {size_t{2}, size_t{13}, size_t{40}, size_t{63}, size_t{64}, size_t{500}, size_t{6000}}) {
            std::vector<std::string> texts;
            const std::vector<SortEntry> input = RandomEntries(n, k.Kind, random, texts);
            std::vector<SortEntry> full = input;
            k.Kernel(full.data(), 0, static_cast<ptrdiff_t>(n) - 1);
            for (size_t limit : {size_t{0}, size_t{1}, size_t{5}, size_t{13}, n / 3, n - 1, n, n + 4}) {
                for (bool ties : {false, true}) {
                    std::vector<SortEntry> entries = input;
                    const ptrdiff_t hi = static_cast<ptrdiff_t>(n) - 1;
                    const auto sorted = static_cast<size_t>(first(entries.data(), 0, hi, static_cast<ptrdiff_t>(limit), ties));
                    const std::string where = std::string(k.Name) + " n=" + std::to_string(n) + " limit=" +
                                              std::to_string(limit) + (ties ? " ties" : "");
                    ASSERT_GE(sorted, std::min(limit, n)) << where;
                    ASSERT_LE(sorted, n) << where;
                    if (ties && limit > 0 && limit < n) {
                        // Nothing past the places sorted equals the last place wanted.
                        for (size_t i = sorted; i < n; ++i)
                            ASSERT_EQ(SortKeysEqual(full[limit - 1], full[i], k.Kind), 0) << where << " at " << i;
                    }
                    std::vector<SortEntry> head(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(sorted));
                    std::vector<SortEntry> want(full.begin(), full.begin() + static_cast<ptrdiff_t>(sorted));
                    EXPECT_EQ(Identities(head), Identities(want)) << where;
                    std::vector<uintptr_t> got = Identities(entries), all = Identities(input);
                    std::sort(got.begin(), got.end());
                    std::sort(all.begin(), all.end());
                    ASSERT_EQ(got, all) << where;
                }
            }
        }
    }
}

TEST(SortKernels, KeysEqualByKind) {
    SortEntry a{}, b{};
    struct Case {
        int32_t Kind;
        uint64_t A, B;
        bool Equal;
    } cases[] = {
        {SORT_KEY_INT64, 5, 5, true},
        {SORT_KEY_INT64, 0, 1, false},
        {SORT_KEY_COUNTER, 0x8000000000000000u, 0x8000000000000000u, true},
        {SORT_KEY_BOOLEAN, 0, 0x40, false},
        {SORT_KEY_NONE, 0, 0, true},
    };
    for (const Case& c : cases) {
        a.Key.Bits = c.A;
        b.Key.Bits = c.B;
        EXPECT_EQ(SortKeysEqual(a, b, c.Kind), c.Equal ? 1 : 0) << c.Kind << " " << c.A << " " << c.B;
    }
    // Doubles as the kernels compare them: the two zeros are one key, a NaN equals nothing.
    a.Key.Real = 0.0;
    b.Key.Real = -0.0;
    EXPECT_EQ(SortKeysEqual(a, b, SORT_KEY_DOUBLE), 1);
    b.Key.Real = 0.25;
    EXPECT_EQ(SortKeysEqual(a, b, SORT_KEY_DOUBLE), 0);
    a.Key.Real = b.Key.Real = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(SortKeysEqual(a, b, SORT_KEY_DOUBLE), 0);
    // Texts by their bytes up to the terminator, wherever they lie.
    std::string x = "abc", y = "abc", z = "abd";
    a.Key.Text = x.c_str();
    b.Key.Text = y.c_str();
    EXPECT_EQ(SortKeysEqual(a, b, SORT_KEY_TEXT), 1);
    b.Key.Text = z.c_str();
    EXPECT_EQ(SortKeysEqual(a, b, SORT_KEY_TEXT), 0);
}

}  // namespace
}  // namespace qarn
