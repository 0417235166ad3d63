// The sort keys and the sort kernels of ORDER BY (see sort_kernels.h). The eight kernels are
// one quicksort over a key order: each order says when an entry sorts strictly before another,
// and a descending order is its ascending one turned round. The sort of texts by words runs
// the same quicksort over an order that answers as the text order does for every pair, so it
// moves the entries exactly as the text kernels would, equal texts included; it only spares
// most comparisons the trip to texts that lie all over memory. The kernels for the first rows
// run the same quicksort but leave the parts that lie wholly past the places wanted.
#include "interp/sort_kernels.h"

#include <cstring>

#include "interp/row_access.h"
#include "parser/token_record.h"
#include "storage/table_model.h"
#include "util/strings.h"

namespace qarn {
namespace {

// Ranges whose bounds lie fewer than this apart are sorted by insertion.
constexpr ptrdiff_t kInsertionSpan = 13;

// Each order also says when two keys are one key, as SortKeysEqual does.
struct Int64Asc {
    static bool Before(const SortEntry& a, const SortEntry& b) { return a.Key.Int < b.Key.Int; }
    static bool Same(const SortEntry& a, const SortEntry& b) { return a.Key.Int == b.Key.Int; }
};
struct UInt64Asc {
    static bool Before(const SortEntry& a, const SortEntry& b) { return a.Key.Bits < b.Key.Bits; }
    static bool Same(const SortEntry& a, const SortEntry& b) { return a.Key.Bits == b.Key.Bits; }
};
struct DoubleAsc {
    static bool Before(const SortEntry& a, const SortEntry& b) { return a.Key.Real < b.Key.Real; }
    static bool Same(const SortEntry& a, const SortEntry& b) { return a.Key.Real == b.Key.Real; }
};
struct StringAsc {
    static bool Before(const SortEntry& a, const SortEntry& b) { return StrCompare(a.Key.Text, b.Key.Text) < 0; }
    static bool Same(const SortEntry& a, const SortEntry& b) { return StrCompare(a.Key.Text, b.Key.Text) == 0; }
};
// Entries whose Key.Text points past the bytes their range shares and whose TextWord holds
// the next 8 (see TextWordAt): different words order the texts as their bytes would; equal
// words end both texts when their last byte is a terminator, else the bytes after them decide.
struct TextWordAsc {
    static bool Before(const SortEntry& a, const SortEntry& b) {
        if (a.TextWord != b.TextWord) return a.TextWord < b.TextWord;
        if ((a.TextWord & 0xFF) == kEndedByte) return false;
        return StrCompare(a.Key.Text + 8, b.Key.Text + 8) < 0;
    }
    static bool Same(const SortEntry& a, const SortEntry& b) {
        return a.TextWord == b.TextWord &&
               ((a.TextWord & 0xFF) == kEndedByte || StrCompare(a.Key.Text + 8, b.Key.Text + 8) == 0);
    }
    static constexpr uint64_t kEndedByte = 0x80;
};
template <typename Ascending>
struct Descending {
    static bool Before(const SortEntry& a, const SortEntry& b) { return Ascending::Before(b, a); }
    static bool Same(const SortEntry& a, const SortEntry& b) { return Ascending::Same(a, b); }
};

template <typename Order>
void InsertionSort(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) {
    for (ptrdiff_t k = lo + 1; k <= hi; ++k) {
        SortEntry moving = e[k];
        ptrdiff_t m = k - 1;
        // Only entries strictly after the moving one give way: equal keys keep their order.
        for (; m >= lo && Order::Before(moving, e[m]); --m) e[m + 1] = e[m];
        e[m + 1] = moving;
    }
}

// Splits lo..hi around its middle entry and returns where that entry ends: every entry
// before it is not after it, every entry behind it not before it. Both scans stop on keys
// equal to the pivot, so a range of equal keys splits in the middle.
template <typename Order>
ptrdiff_t Partition(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) {
    const ptrdiff_t middle = lo + ((hi - lo) >> 1);
    const SortEntry pivot = e[middle];
    e[middle] = e[lo];
    ptrdiff_t i = lo + 1, j = hi;
    for (;;) {
        while (i < j && Order::Before(e[i], pivot)) ++i;
        if (i > j) break;
        while (j >= i && Order::Before(pivot, e[j])) --j;
        if (i >= j) break;
        SortEntry swap = e[i];
        e[i] = e[j];
        e[j] = swap;
        ++i;
        --j;
    }
    e[lo] = e[j];
    e[j] = pivot;
    return j;
}

// Recursion takes the smaller part and the loop the larger, so the depth stays logarithmic.
template <typename Order>
void QuickSort(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) {
    while (lo < hi) {
        if (hi - lo < kInsertionSpan) {
            InsertionSort<Order>(e, lo, hi);
            return;
        }
        ptrdiff_t p = Partition<Order>(e, lo, hi);
        if (p - lo <= hi - p) {
            QuickSort<Order>(e, lo, p - 1);
            lo = p + 1;
        } else {
            QuickSort<Order>(e, p + 1, hi);
            hi = p - 1;
        }
    }
}

// The parts of a sort left alone because they lie wholly at or past the places wanted. Each
// part is sorted by the full sort within itself and independently of every other, so leaving
// it changes nothing before it, and sorting it later gives what the full sort gives. A part
// that finds no room here is sorted at once.
struct LeftParts {
    static constexpr int kRoom = 64;
    ptrdiff_t Lo[kRoom], Hi[kRoom];
    int Count = 0;
};

// The quicksort above, but a part that starts at or past limit is noted in `left`, not sorted.
template <typename Order>
void QuickSortBelow(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi, ptrdiff_t limit, LeftParts& left) {
    while (lo < hi) {
        if (lo >= limit) {
            if (left.Count == LeftParts::kRoom) {
                QuickSort<Order>(e, lo, hi);
                return;
            }
            left.Lo[left.Count] = lo;
            left.Hi[left.Count++] = hi;
            return;
        }
        if (hi - lo < kInsertionSpan) {
            InsertionSort<Order>(e, lo, hi);
            return;
        }
        ptrdiff_t p = Partition<Order>(e, lo, hi);
        if (p - lo <= hi - p) {
            QuickSortBelow<Order>(e, lo, p - 1, limit, left);
            lo = p + 1;
        } else {
            QuickSortBelow<Order>(e, p + 1, hi, limit, left);
            hi = p - 1;
        }
    }
}

// Sorts lo..hi so far that lo..limit-1 hold what the full sort puts there; with ties, so far
// that every entry equal to the one at limit - 1 stands where the full sort puts it as well.
// Returns the end of the places so sorted. Those equal entries lie past limit now (what lies
// there is what the full sort puts there, in another order), and the full sort puts them
// right after it, so the sort goes on to limit plus their number.
template <typename Order>
ptrdiff_t QuickSortFirst(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi, ptrdiff_t limit, bool ties) {
    if (limit > hi) {
        QuickSort<Order>(e, lo, hi);
        return hi + 1;
    }
    if (limit <= lo) return lo;
    LeftParts left;
    QuickSortBelow<Order>(e, lo, hi, limit, left);
    if (!ties) return limit;
    ptrdiff_t equal = 0;
    for (ptrdiff_t i = limit; i <= hi; ++i) equal += Order::Same(e[i], e[limit - 1]) ? 1 : 0;
    const ptrdiff_t further = limit + equal;
    LeftParts beyond;
    for (int i = 0; i < left.Count; ++i)
        if (left.Lo[i] < further) QuickSortBelow<Order>(e, left.Lo[i], left.Hi[i], further, beyond);
    return further;
}

// The 8 bytes of a text from `at`, the first the most significant, with the terminator and
// any place after it read as 0; each byte's top bit is flipped, so the words' unsigned order
// is the texts' order by signed bytes, and a terminator becomes TextWordAsc::kEndedByte.
uint64_t TextWordAt(const char* at) {
    uint64_t word = 0;
    int i = 0;
    for (; i < 8 && at[i] != 0; ++i) word = (word << 8) | static_cast<uint8_t>(at[i]);
    for (; i < 8; ++i) word <<= 8;
    return word ^ 0x8080808080808080u;
}

// How many leading bytes a text shares with the reference, at most `limit`. The reference has
// no terminator among its first `limit` bytes, so the scan stops at the text's.
size_t SharedBytes(const char* text, const char* reference, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] == reference[n]) ++n;
    return n;
}

// Points each entry's text past the bytes shared by all of them and fills its word; returns
// their number. A sample of the entries proposes the shared bytes; where an entry shares fewer,
// the pass runs again with what every entry shares, which the first pass has measured.
size_t LoadTextWords(SortEntry* e, size_t count) {
    constexpr size_t kSamples = 16, kAhead = 16;
    const char* reference = e[0].Key.Text;
    size_t shared = StrLength(reference);
    for (size_t s = 1; s < kSamples && shared > 0; ++s)
        shared = SharedBytes(e[s * (count - 1) / (kSamples - 1)].Key.Text, reference, shared);
    for (;;) {
        size_t least = shared;
        for (size_t i = 0; i < count; ++i) {
            if (i + kAhead < count) __builtin_prefetch(e[i + kAhead].Key.Text);
            const char* text = e[i].Key.Text;
            const size_t n = SharedBytes(text, reference, shared);
            if (n < least) least = n;
            // A text that shares fewer bytes may end before the proposed word: the pass is
            // run again anyway.
            if (least == shared) e[i].TextWord = TextWordAt(text + shared);
        }
        if (least == shared) break;
        shared = least;
    }
    for (size_t i = 0; i < count; ++i) e[i].Key.Text += shared;
    return shared;
}

// Below this many entries the words cost more than the texts they spare.
constexpr size_t kTextWordsFrom = 64;

uint64_t ReadWord(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

void SortInt64Asc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<Int64Asc>(e, lo, hi); }
void SortInt64Desc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<Descending<Int64Asc>>(e, lo, hi); }
void SortUInt64Asc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<UInt64Asc>(e, lo, hi); }
void SortUInt64Desc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<Descending<UInt64Asc>>(e, lo, hi); }
void SortDoubleAsc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<DoubleAsc>(e, lo, hi); }
void SortDoubleDesc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<Descending<DoubleAsc>>(e, lo, hi); }
void SortStringAsc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<StringAsc>(e, lo, hi); }
void SortStringDesc(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi) { QuickSort<Descending<StringAsc>>(e, lo, hi); }

void SortTextsByWords(SortEntry* e, size_t count, bool ascending) { SortTextsByWordsFirst(e, count, ascending, count, false); }

size_t SortTextsByWordsFirst(SortEntry* e, size_t count, bool ascending, size_t limit, bool ties) {
    const ptrdiff_t hi = static_cast<ptrdiff_t>(count) - 1, first = static_cast<ptrdiff_t>(limit);
    if (count < kTextWordsFrom) {
        if (count < 2) return count;
        return static_cast<size_t>(ascending ? QuickSortFirst<StringAsc>(e, 0, hi, first, ties)
                                             : QuickSortFirst<Descending<StringAsc>>(e, 0, hi, first, ties));
    }
    const uint32_t isNull = e[0].IsNull, run = e[0].Run;
    const size_t shared = LoadTextWords(e, count);
    const ptrdiff_t sorted = ascending ? QuickSortFirst<TextWordAsc>(e, 0, hi, first, ties)
                                       : QuickSortFirst<Descending<TextWordAsc>>(e, 0, hi, first, ties);
    for (size_t i = 0; i < count; ++i) {
        e[i].Key.Text -= shared;
        e[i].IsNull = isNull;
        e[i].Run = run;
    }
    return static_cast<size_t>(sorted);
}

namespace {

// The kernels ORDER BY runs for text keys: the same order as SortStringAsc and SortStringDesc.
template <bool Ascending>
ptrdiff_t SortTextFirstByWords(SortEntry* e, ptrdiff_t lo, ptrdiff_t hi, ptrdiff_t limit, bool ties) {
    if (hi <= lo) return hi + 1;
    if (limit <= lo) return lo;
    const size_t count = static_cast<size_t>(hi - lo) + 1;
    return lo + static_cast<ptrdiff_t>(SortTextsByWordsFirst(e + lo, count, Ascending, static_cast<size_t>(limit - lo), ties));
}

}  // namespace

FirstPlacesKernel SortKernelOf(int32_t kind, bool ascending) {
    switch (kind) {
        case SORT_KEY_INT64: case SORT_KEY_BOOLEAN:
            return ascending ? QuickSortFirst<Int64Asc> : QuickSortFirst<Descending<Int64Asc>>;
        case SORT_KEY_COUNTER:
            return ascending ? QuickSortFirst<UInt64Asc> : QuickSortFirst<Descending<UInt64Asc>>;
        case SORT_KEY_DOUBLE:
            return ascending ? QuickSortFirst<DoubleAsc> : QuickSortFirst<Descending<DoubleAsc>>;
        case SORT_KEY_TEXT:
            return ascending ? SortTextFirstByWords<true> : SortTextFirstByWords<false>;
        default:
            return nullptr;
    }
}

int32_t SortKindOfType(int32_t type) {
    // Counters sort as their own kind; an XML node is no sort key.
    if (type == TK_COUNTER) return SORT_KEY_COUNTER;
    if (type == TK_XML_NODE) return SORT_KEY_NONE;
    switch (StorageClassOfType(type)) {
        case SC_INT64: return SORT_KEY_INT64;
        case SC_DOUBLE: return SORT_KEY_DOUBLE;
        case SC_STRING: return SORT_KEY_TEXT;
        case SC_BOOL: return SORT_KEY_BOOLEAN;
        case SC_BLOB: return SORT_KEY_BINARY;
        default: return SORT_KEY_NONE;
    }
}

int32_t LoadSortKey(SortEntry* entry, const uint8_t* base, uint32_t column, int32_t type) {
    const int32_t kind = SortKindOfType(type);
    const bool computed = type == TK_INTEGER_LITERAL || type == TK_FLOAT_LITERAL || type == TK_STRING_LITERAL;
    if (computed) {
        // The field is the value itself, a text its block's offset from the first field.
        if (kind == SORT_KEY_TEXT) entry->Key.Text = reinterpret_cast<const char*>(base + entry->Key.Bits + 4);
        return kind;
    }
    switch (kind) {
        case SORT_KEY_INT64: case SORT_KEY_COUNTER: case SORT_KEY_DOUBLE:
            entry->Key.Bits = ReadWord(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(entry->Key.Bits)));
            break;
        case SORT_KEY_TEXT: {
            // The field's low word is the text block's offset in the row: {u32 length; bytes; 0}.
            uint32_t offset;
            std::memcpy(&offset, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(entry->Key.Bits)), sizeof offset);
            entry->Key.Text = reinterpret_cast<const char*>(base + offset + 4);
            break;
        }
        case SORT_KEY_BOOLEAN: {
            const auto* row = reinterpret_cast<const StoredRow*>(base);
            uint64_t bit = column < kMaxColumns ? uint64_t{1} << (column % 64) : 0;
            uint64_t word = column < kMaxColumns ? row->BoolMap[column / 64] : 0;
            // The masked word compares as a signed number: bit 63 makes true sort first.
            entry->Key.Bits = word & bit;
            break;
        }
        default:
            entry->Key.Bits = 0;
            break;
    }
    return kind;
}

int32_t SortKeysEqual(const SortEntry& a, const SortEntry& b, int32_t kind) {
    switch (kind) {
        case SORT_KEY_DOUBLE:
            // As the kernels compare: 0.0 and -0.0 are one key.
            return a.Key.Real == b.Key.Real ? 1 : 0;
        case SORT_KEY_TEXT:
            return std::strcmp(a.Key.Text, b.Key.Text) == 0 ? 1 : 0;
        default:
            return a.Key.Bits == b.Key.Bits ? 1 : 0;
    }
}

}  // namespace qarn
