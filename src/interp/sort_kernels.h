// The sort keys of ORDER BY and the kernels that sort them: one entry per result row holding
// the row's key by value, the kinds a key can take, how a key is read out of a stored row or a
// projected field, eight quicksorts, one per key comparison and direction, and the sort of
// texts by words of their bytes held in the entries, which keeps the text kernels' order; and
// the kernels that sort only a result's first places. The kernels move entries only; they
// never touch the rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/row_set.h"

namespace qarn {

// Key kinds, by the type code they are named after.
enum SortKeyKind : int32_t {
    SORT_KEY_NONE = 0,        // no sorting by this key (a computed NULL column)
    SORT_KEY_INT64 = -89,     // signed integers, dates and times
    SORT_KEY_COUNTER = -83,   // counters, compared unsigned
    SORT_KEY_DOUBLE = -87,    // floating-point numbers
    SORT_KEY_TEXT = -47,      // texts, by signed bytes
    SORT_KEY_BOOLEAN = -81,   // the row's boolean-map word masked to the column's bit
    SORT_KEY_BINARY = 1,      // a binary column, which no key may be
};

struct SortEntry {
    union {
        int64_t Int;
        uint64_t Bits;
        double Real;
        const char* Text;   // zero-terminated
    } Key;
    RowNode* Node;
    union {
        struct {
            uint32_t IsNull;   // 1: the key is NULL and Key is 0
            uint32_t Run;      // 0 under the first key; under a later one the run of rows equal before it
        };
        // Only while SortTextsByWords runs: the text's bytes it compares first (see there).
        uint64_t TextWord;
    };
};
static_assert(sizeof(SortEntry) == 24);

// The kind of a key column's type code: a declared type keyword of a table column or the value
// type of a computed one.
int32_t SortKindOfType(int32_t type);

// Turns the word in the entry's key into the sort key and returns the key's kind. For a column
// of a stored row (type a declared type keyword) the key holds the address of the column's
// 8-byte field and base is the row; for a computed projected column the key holds the field
// itself and base is the node's first field, from which a text field counts its block.
int32_t LoadSortKey(SortEntry* entry, const uint8_t* base, uint32_t column, int32_t type);

// 1 when two keys of a kind are equal, else 0.
int32_t SortKeysEqual(const SortEntry& a, const SortEntry& b, int32_t kind);

// Kernels: sort entries lo to hi (inclusive). Ranges of 12 or fewer entries apart are sorted
// by insertion, which keeps equal keys in their order; larger ones are partitioned around
// their middle entry, which does not.
using SortKernel = void (*)(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortInt64Asc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortInt64Desc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortUInt64Asc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortUInt64Desc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortDoubleAsc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortDoubleDesc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortStringAsc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);
void SortStringDesc(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi);

// Sorts count entries of text keys into exactly the order SortStringAsc or SortStringDesc
// gives them, equal keys included, but compares most pairs without reading their texts: the
// bytes every text of the range shares are skipped, the next 8 of each are copied into the
// entry as a word whose unsigned order is their order, and only entries of equal words that
// go on past them compare the rest. Every entry must be non-NULL and carry the IsNull and Run
// of the first, which the entries hold again at the end.
void SortTextsByWords(SortEntry* entries, size_t count, bool ascending);
// The same, but only the places a FirstPlacesKernel with this limit and ties sorts (below).
size_t SortTextsByWordsFirst(SortEntry* entries, size_t count, bool ascending, size_t limit, bool ties);

// A kernel for the first rows of a sorted result (a TOP after ORDER BY): it leaves in places
// lo to limit - 1 exactly the entries the full kernel of its kind and direction puts there,
// equal keys included, and with ties also every entry whose key equals that at limit - 1 in
// the place the full kernel gives it. It returns the end of the places so sorted (hi + 1, a
// full sort, when limit passes hi); the entries after them are those the full sort puts
// there, in another order. Its cost grows with the entries and with the places sorted.
using FirstPlacesKernel = ptrdiff_t (*)(SortEntry* entries, ptrdiff_t lo, ptrdiff_t hi, ptrdiff_t limit, bool ties);

// The kernel ORDER BY runs for a key kind and direction; null for SORT_KEY_NONE. A text key's
// kernel sorts by words (SortTextsByWords), so its entries must carry one IsNull and Run.
FirstPlacesKernel SortKernelOf(int32_t kind, bool ascending);

}  // namespace qarn
