// Range scans of a column's index (see index_ranges.h). A walk goes down the trie from the
// first node of the index's values and carries, for each node it stands on, what the bytes
// above it have settled: whether they still equal a bound's first bytes, and for numbers how
// many digits before the point a key below may still have. From that it knows which bytes the
// next position may hold, which tells it whether the lo, eq and hi links can lead to a key in
// the range; only those it follows. The walk is a loop over a stack of pending nodes.
#include "storage/index_ranges.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "storage/walk_stack.h"

namespace qarn {
namespace {

// What the bytes above a node settled. A byte position counts from the first byte of the value.
struct WalkState {
    uint16_t Depth;
    uint16_t MinDigits, MaxDigits;  // numbers: the digits before the point a key may have
    uint8_t Phase;                  // numbers: kSign, kDigits or kDecimals
    uint8_t Tight;                  // kLowTight, kHighTight: the bytes equal the bound's so far
};
constexpr uint8_t kLowTight = 1, kHighTight = 2;
constexpr uint8_t kSign = 0, kDigits = 1, kDecimals = 2;

struct PendingNode {
    Link Node;
    WalkState State;
};

// The byte of a bound at a position as the trie compares it (signed), 0 past its end.
int ByteAt(const char* text, uint32_t length, uint32_t at) {
    return at < length ? static_cast<int8_t>(text[at]) : 0;
}

// Texts: the keys between the bounds by signed bytes, a shorter text before its continuations
// with bytes above 0 and after those with bytes of 128 or more, as the texts compare.
struct TextWalk {
    const char* Low;
    uint32_t LowLength;
    bool LowIncluded;
    const char* High;
    uint32_t HighLength;
    bool HighIncluded;

    WalkState First() const {
        const int tight = (Low != nullptr ? kLowTight : 0) | (High != nullptr ? kHighTight : 0);
        return WalkState{0, 0, 0, 0, static_cast<uint8_t>(tight)};
    }
    // The bytes (0: the key's end) the position may hold lie in lo..hi.
    void Span(const WalkState& s, int* lo, int* hi) const {
        *lo = (s.Tight & kLowTight) != 0 ? ByteAt(Low, LowLength, s.Depth) : -128;
        *hi = (s.Tight & kHighTight) != 0 ? ByteAt(High, HighLength, s.Depth) : 127;
    }
    bool Ends(const WalkState& s) const {
        int lo, hi;
        Span(s, &lo, &hi);
        if (lo > 0 || hi < 0) return false;
        // Ending where a bound ends is that bound.
        if ((s.Tight & kLowTight) != 0 && lo == 0 && !LowIncluded) return false;
        if ((s.Tight & kHighTight) != 0 && hi == 0 && !HighIncluded) return false;
        return true;
    }
    bool Step(const WalkState& s, int c, WalkState* next) const {
        int lo, hi;
        Span(s, &lo, &hi);
        if (c < lo || c > hi) return false;
        *next = s;
        ++next->Depth;
        if (c != lo) next->Tight &= static_cast<uint8_t>(~kLowTight);
        if (c != hi) next->Tight &= static_cast<uint8_t>(~kHighTight);
        return true;
    }
};

// Numbers of one sign by their magnitudes' texts: digits, then (for doubles) the point and six
// decimals. A magnitude with more digits before the point is the larger; among those with as
// many, the texts sort as the magnitudes do. Low and High are the bounds' magnitudes.
struct NumberWalk {
    const char* Low;
    uint32_t LowLength, LowDigits;
    const char* High;
    uint32_t HighLength, HighDigits;
    bool Negative;  // the keys start with "-"
    bool Decimals;  // the digits end in ".", six decimals follow

    WalkState First() const {
        return WalkState{0, static_cast<uint16_t>(LowDigits), static_cast<uint16_t>(HighDigits),
                         Negative ? kSign : kDigits, kLowTight | kHighTight};
    }
    uint32_t At(const WalkState& s) const { return s.Depth - (Negative ? 1u : 0u); }
    int EndOfDigits() const { return Decimals ? '.' : 0; }
    bool MayEndDigits(const WalkState& s) const {
        const uint32_t p = At(s);
        return p >= 1 && s.MinDigits <= p && p <= s.MaxDigits;
    }
    void Span(const WalkState& s, int* lo, int* hi) const {
        if (s.Phase == kSign) {
            *lo = *hi = '-';
            return;
        }
        const uint32_t p = At(s);
        if (s.Phase == kDecimals) {
            *lo = (s.Tight & kLowTight) != 0 ? ByteAt(Low, LowLength, p) : 0;
            *hi = (s.Tight & kHighTight) != 0 ? ByteAt(High, HighLength, p) : '9';
            return;
        }
        const bool digits = p + 1 <= s.MaxDigits, end = MayEndDigits(s);
        // A digit below the low bound's leaves only longer keys, above the high bound's only
        // shorter ones; where those lengths are ruled out, so is the digit.
        int first = '0', last = '9';
        if ((s.Tight & kLowTight) != 0 && LowDigits + 1 > s.MaxDigits && p < LowDigits) first = Low[p];
        if ((s.Tight & kHighTight) != 0 && HighDigits < s.MinDigits + 1u && p < HighDigits) last = High[p];
        *lo = end ? EndOfDigits() : digits ? first : 1;
        *hi = digits ? last : end ? EndOfDigits() : 0;
    }
    bool Ends(const WalkState& s) const {
        if (s.Phase == kDigits) return !Decimals && MayEndDigits(s);
        if (s.Phase != kDecimals) return false;
        const uint32_t p = At(s);
        return ((s.Tight & kLowTight) == 0 || ByteAt(Low, LowLength, p) <= 0) &&
               ((s.Tight & kHighTight) == 0 || ByteAt(High, HighLength, p) >= 0);
    }
    bool Step(const WalkState& s, int c, WalkState* next) const {
        *next = s;
        ++next->Depth;
        const uint32_t p = At(s);
        if (s.Phase == kSign) {
            next->Phase = kDigits;
            return c == '-';
        }
        if (s.Phase == kDecimals) {
            int lo, hi;
            Span(s, &lo, &hi);
            if (c < '0' || c > '9' || c < lo || c > hi) return false;
            if (c != lo) next->Tight &= static_cast<uint8_t>(~kLowTight);
            if (c != hi) next->Tight &= static_cast<uint8_t>(~kHighTight);
            return true;
        }
        if (c == '.' && Decimals) {
            if (!MayEndDigits(s)) return false;
            // Fewer digits than the high bound's: below it, whatever the decimals.
            if (p < HighDigits) next->Tight &= static_cast<uint8_t>(~kHighTight);
            next->Phase = kDecimals;
            return true;
        }
        if (c < '0' || c > '9' || p + 1 > s.MaxDigits) return false;
        uint32_t least = s.MinDigits, most = s.MaxDigits;
        if ((s.Tight & kLowTight) != 0) {
            if (p >= LowDigits || c > Low[p]) next->Tight &= static_cast<uint8_t>(~kLowTight);
            else if (c < Low[p]) {
                least = std::max(least, LowDigits + 1);
                next->Tight &= static_cast<uint8_t>(~kLowTight);
            }
        }
        if ((s.Tight & kHighTight) != 0 && p < HighDigits && c != High[p]) {
            if (c > High[p]) most = std::min(most, HighDigits - 1);
            next->Tight &= static_cast<uint8_t>(~kHighTight);
        }
        if (least > most || p + 1 > most) return false;
        next->MinDigits = static_cast<uint16_t>(least);
        next->MaxDigits = static_cast<uint16_t>(most);
        return true;
    }
};

// The rows of the keys found, each key's rows oldest first.
class FoundRows {
public:
    FoundRows(const Dictionary& dictionary, bool unique, uint32_t most, const StoreSpace& arrays, int outOfMemory)
        : dictionary_(dictionary), unique_(unique), most_(most), rows_{&arrays, outOfMemory, nullptr, 0, 0} {}
    ~FoundRows() { rows_.Release(); }
    FoundRows(const FoundRows&) = delete;
    FoundRows& operator=(const FoundRows&) = delete;

    // False when the rows are too many or cannot be held.
    bool Add(Link value, int* error) {
        if (unique_) return Room(1) && rows_.Append(dictionary_.At<StoredRow>(value), error);
        auto* head = dictionary_.At<DupNode>(value);
        if (head == nullptr) return true;
        if (!Room(head->Count)) return false;
        // A chain lists its rows newest first.
        const uint32_t first = rows_.Count;
        for (DupNode* n = head; n != nullptr; n = dictionary_.At<DupNode>(n->Next))
            if (!rows_.Append(dictionary_.At<StoredRow>(n->Row), error)) return false;
        std::reverse(rows_.Data + first, rows_.Data + rows_.Count);
        return true;
    }
    bool TooMany() const { return tooMany_; }
    void** Take(uint32_t* count) { return rows_.Take(count); }

private:
    bool Room(uint32_t more) {
        tooMany_ = uint64_t{rows_.Count} + more > most_;
        return !tooMany_;
    }

    const Dictionary& dictionary_;
    bool unique_;
    uint32_t most_;
    bool tooMany_ = false;
    ValueArray rows_;
};

// Walks the trie from the node of a value's first byte, adding the rows of every key the walk
// accepts. Bytes compare as signed numbers; at a terminal node, whose character stands for the
// end of a key, bytes below 64 lie on its lo side and the others on its hi side.
template <class Walk>
bool WalkKeys(const Dictionary& dictionary, Link start, const Walk& walk, FoundRows& found,
              const StoreSpace& arrays, int outOfMemory, int* error) {
    WalkStack<PendingNode, 256> pending(arrays, outOfMemory);
    auto push = [&](Link node, const WalkState& state) {
        return node == 0 || pending.Push(PendingNode{node, state}, error);
    };
    if (!push(start, walk.First())) return false;
    while (!pending.Empty()) {
        const PendingNode at = pending.Pop();
        const auto* node = dictionary.At<DictNode>(at.Node);
        const int c = static_cast<int8_t>(node->Character);
        int lo, hi;
        walk.Span(at.State, &lo, &hi);
        if (lo > hi) continue;
        if (c == 0) {
            if (std::max(lo, 64) <= hi && !push(node->Hi, at.State)) return false;
            if (walk.Ends(at.State) && !found.Add(node->Eq, error)) return false;
            if ((lo <= -1 || std::max(lo, 1) <= std::min(hi, 63)) && !push(node->Lo, at.State)) return false;
            continue;
        }
        WalkState next;
        if (hi > c && !push(node->Hi, at.State)) return false;
        if (lo <= c && c <= hi && walk.Step(at.State, c, &next) && next.Depth < kMaxKeyLength &&
            !push(node->Eq, next))
            return false;
        if (lo < c && !push(node->Lo, at.State)) return false;
    }
    return true;
}

// A magnitude's text: the decimal of an integer's, or a double's with six decimals.
struct Magnitude {
    char Text[400];
    uint32_t Length, Digits;

    void Of(uint64_t value) {
        Length = static_cast<uint32_t>(std::to_chars(Text, Text + sizeof Text, value).ptr - Text);
        Digits = Length;
    }
    void Of(double value) {
        auto result = std::to_chars(Text, Text + sizeof Text, std::fabs(value), std::chars_format::fixed, 6);
        Length = static_cast<uint32_t>(result.ptr - Text);
        Digits = static_cast<uint32_t>(std::find(Text, Text + Length, '.') - Text);
    }
};

template <class Number>
bool WalkNumbers(const Dictionary& dictionary, Link start, const Number& lowMagnitude, const Number& highMagnitude,
                 bool negative, bool decimals, FoundRows& found, const StoreSpace& arrays, int outOfMemory,
                 int* error) {
    Magnitude low, high;
    low.Of(lowMagnitude);
    high.Of(highMagnitude);
    const NumberWalk walk{low.Text, low.Length, low.Digits, high.Text, high.Length, high.Digits, negative, decimals};
    return WalkKeys(dictionary, start, walk, found, arrays, outOfMemory, error);
}

// The magnitude of a negative integer, INT64_MIN's included.
uint64_t MagnitudeOf(int64_t negative) { return 0 - static_cast<uint64_t>(negative); }

bool WalkRange(const Dictionary& dictionary, const IndexKey& prefix, Link start, uint32_t storageClass,
               const KeyRange& range, FoundRows& found, const StoreSpace& arrays, int outOfMemory, int* error) {
    switch (storageClass) {
        case SC_INT64: case SC_COUNTER: {
            const int64_t lo = range.LowInt, hi = range.HighInt;
            if (lo < 0 && !WalkNumbers(dictionary, start, MagnitudeOf(std::min<int64_t>(hi, -1)), MagnitudeOf(lo),
                                       true, false, found, arrays, outOfMemory, error))
                return false;
            return hi < 0 || WalkNumbers(dictionary, start, static_cast<uint64_t>(std::max<int64_t>(lo, 0)),
                                         static_cast<uint64_t>(hi), false, false, found, arrays, outOfMemory, error);
        }
        case SC_DOUBLE: {
            constexpr double kLargest = std::numeric_limits<double>::max();
            const double lo = std::max(range.LowReal, -kLargest), hi = std::min(range.HighReal, kLargest);
            // -0.0 and the negatives too small to show in six decimals have the key -0.000000.
            if (lo <= hi && lo <= 0 &&
                !WalkNumbers(dictionary, start, hi < 0 ? -hi : 0.0, -lo, true, true, found, arrays, outOfMemory, error))
                return false;
            if (lo <= hi && hi >= 0 &&
                !WalkNumbers(dictionary, start, lo > 0 ? lo : 0.0, hi, false, true, found, arrays, outOfMemory, error))
                return false;
            // The infinities have keys of their own, which only an open side reaches.
            constexpr double kInfinity = std::numeric_limits<double>::infinity();
            for (const char* infinity : {"-inf", "inf"}) {
                if (infinity[0] == '-' ? range.LowReal != -kInfinity : range.HighReal != kInfinity) continue;
                IndexKey key = prefix;
                int ignored = 0;
                DictNode* terminal = key.Append(infinity, static_cast<uint32_t>(std::strlen(infinity)))
                                         ? dictionary.LookupNode(key.Text(), &ignored) : nullptr;
                if (terminal != nullptr && !found.Add(terminal->Eq, error)) return false;
            }
            return true;
        }
        case SC_STRING: {
            auto bounded = [](const char* text, uint32_t length) {
                uint32_t n = 0;
                while (text != nullptr && n < length && text[n] != 0) ++n;
                return n;
            };
            const TextWalk walk{range.LowText, bounded(range.LowText, range.LowLength), range.LowIncluded,
                                range.HighText, bounded(range.HighText, range.HighLength), range.HighIncluded};
            return WalkKeys(dictionary, start, walk, found, arrays, outOfMemory, error);
        }
        default:
            return true;
    }
}

}  // namespace

RangeScanResult ScanIndexRange(const Dictionary& dictionary, const TableDescriptor* table, uint32_t column,
                               const KeyRange& range, uint32_t most, const StoreSpace& arrays,
                               int arraysOutOfMemory, void*** rows, uint32_t* count, int* error) {
    *rows = nullptr;
    *count = 0;
    const uint32_t limit = table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
    const bool unique = ColumnSetHas(table->UniqueSet, column);
    IndexKey prefix;
    if (column >= limit || (!unique && !ColumnSetHas(table->MultiSet, column)) ||
        !prefix.BeginIndex(table, unique ? ".U" : ".M", column))
        return RANGE_FOUND;
    bool complete = false;
    DictNode* start = dictionary.DescendText(prefix.Text(), prefix.Length(), &complete);
    if (start == nullptr || !complete) return RANGE_FOUND;
    FoundRows found(dictionary, unique, most, arrays, arraysOutOfMemory);
    if (!WalkRange(dictionary, prefix, dictionary.Space().LinkOf(start), table->StorageClasses[column], range, found,
                   arrays, arraysOutOfMemory, error))
        return found.TooMany() ? RANGE_TOO_MANY : RANGE_FAILED;
    *rows = found.Take(count);
    return RANGE_FOUND;
}

}  // namespace qarn
