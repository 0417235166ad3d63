// ORDER BY: reorders the nodes of the result in place. The first key sorts every row; each
// later key sorts only the runs of rows that are equal on all keys before it. Rows whose key
// is NULL go behind the others, in both directions. The rows themselves never move: each key
// fills an array of entries holding the key by value, the kernels sort that, and at the end
// the result takes the array's order. A TOP that follows the sort is done here: every key then
// sorts only as far as the rows kept need, which leaves them as the whole sort would, equal
// keys included. A sort that fails leaves the result as it was.
#include "interp/order_by.h"

#include <cstring>

#include "interp/distinct_top.h"
#include "interp/interpreter.h"
#include "interp/row_access.h"
#include "interp/sort_kernels.h"
#include "parser/opcode_table.h"
#include "storage/local_store.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// Runs of up to this many rows, whose nodes and rows fit in a core's second-level cache, are
// fetched while their nodes are copied; longer ones while their entries are filled.
constexpr size_t kPrefetchedRun = 2048;

// Where a key's value lives in each node of the result.
enum KeySource : uint32_t {
    KEY_IN_TUPLE_ROW,       // the stored row of a slot of a tuple node
    KEY_IN_PROJECTED_ROW,   // a projected field holding the address of a stored row's field
    KEY_IN_PROJECTED_VALUE, // a projected field holding the value itself
};

struct ResolvedKey {
    KeySource Source;
    int32_t Kind;
    bool Ascending;
    int32_t Type;          // the column's type code
    uint32_t Slot;         // KEY_IN_TUPLE_ROW
    uint32_t Column;       // the source column in its table
    uint32_t FieldOffset;  // of the source column in its row
    uint32_t Field;        // the projected field's index
};

// Matches a key to the result and reads its type; 0 after setting the run error.
bool ResolveKey(Interpreter& in, const RowSet& set, const TokenRecord* key, ResolvedKey* out) {
    *out = ResolvedKey{};
    out->Ascending = (key->Flags & TF_ASCENDING) != 0;
    const int32_t columns = set.ColumnCount;
    int32_t position = columns;
    if (key->Type == TK_INTEGER_LITERAL) {
        if (key->IntValue < 1 || key->IntValue > columns) return in.Fail(ERR_ORDER_BY_COLUMN_NOT_PROJECTED);
        position = static_cast<int32_t>(key->IntValue - 1);
    } else if (key->Type == TK_IDENTIFIER && key->Descriptor != nullptr && key->Column < kMaxColumns &&
               key->Slot >= 0) {
        for (int32_t c = 0; c < columns && position == columns; ++c)
            if (set.ColumnSourceColumns[c] == static_cast<int32_t>(key->Column) &&
                set.ColumnSlots[c] == static_cast<uint32_t>(key->Slot))
                position = c;
    } else {
        return in.Fail(ERR_INTERPRETER_OPERAND);
    }
    if (position == columns) {
        // A column the result does not show: a tuple node still holds its row.
        out->Type = key->Descriptor->TypeKeywords[key->Column];
        out->Slot = static_cast<uint32_t>(key->Slot);
        out->Column = key->Column;
        out->FieldOffset = key->Descriptor->FieldOffsets[key->Column];
        out->Source = KEY_IN_TUPLE_ROW;
    } else {
        out->Type = set.ColumnTypes[position];
        out->Slot = set.ColumnSlots[position];
        out->Column = static_cast<uint32_t>(set.ColumnSourceColumns[position]);
        out->FieldOffset = set.ColumnFieldOffsets[position];
        out->Field = static_cast<uint32_t>(position);
        out->Source = !set.Projected                           ? KEY_IN_TUPLE_ROW
                      : set.ColumnSourceColumns[position] >= 0 ? KEY_IN_PROJECTED_ROW
                                                               : KEY_IN_PROJECTED_VALUE;
    }
    out->Kind = SortKindOfType(out->Type);
    if (out->Kind == SORT_KEY_BINARY) return in.Fail(ERR_ORDER_BY_BINARY_COLUMN);
    if (set.Projected && position == columns) return in.Fail(ERR_ORDER_BY_POSITION_EXCEEDED);
    if (out->Source == KEY_IN_TUPLE_ROW &&
        (out->Slot >= kMaxTableSlots || out->Slot >= static_cast<uint32_t>(set.SlotCount)))
        return in.Fail(ERR_INTERPRETER_OPERAND);
    return true;
}

// The entry of a node under a key: its key loaded, or NULL. Run numbers are the caller's.
SortEntry EntryOf(RowNode* node, const ResolvedKey& key) {
    SortEntry entry{};
    entry.Node = node;
    const StoredRow* row = nullptr;
    uint64_t field = 0;
    if (key.Source == KEY_IN_TUPLE_ROW) {
        row = TupleRows(node)[key.Slot];
        field = row != nullptr ? reinterpret_cast<uintptr_t>(row) + key.FieldOffset : 0;
    } else {
        std::memcpy(&field, NodePayload(node) + 8 * static_cast<size_t>(key.Field), sizeof field);
        if (key.Source == KEY_IN_PROJECTED_VALUE) {
            // Only a text field can say NULL: a computed number holding NULL is a 0.
            if (key.Type == TK_STRING_LITERAL && field == 0) {
                entry.IsNull = 1;
                return entry;
            }
            entry.Key.Bits = field;
            LoadSortKey(&entry, NodePayload(node), 0, key.Type);
            return entry;
        }
        if (field != 0) row = reinterpret_cast<const StoredRow*>(static_cast<uintptr_t>(field) - key.FieldOffset);
    }
    if (row == nullptr || RowIsNull(row, key.Column)) {
        entry.IsNull = 1;
        return entry;
    }
    entry.Key.Bits = field;
    LoadSortKey(&entry, reinterpret_cast<const uint8_t*>(row), key.Column, key.Type);
    return entry;
}

SortEntry* NewEntryArray(size_t count) {
    uint64_t bytes = uint64_t{count} * sizeof(SortEntry);
    if (bytes > 0xFFFF0000u) return nullptr;
    return static_cast<SortEntry*>(LocalStoreAlloc(static_cast<size_t>(bytes)));
}

// Walks in sorted order meet nodes and rows anywhere in memory: ask for the node some places
// ahead, and for the row of a nearer one, whose node has arrived by then. Always inlined: a
// compiler that finds a called function does nothing but prefetch drops the call.
template <typename NodeAt>
[[gnu::always_inline]] inline void PrefetchAhead(NodeAt nodeAt, size_t at, size_t count, const ResolvedKey* key) {
    constexpr size_t kNodeDistance = 16, kRowDistance = 8;
    if (at + kNodeDistance < count) __builtin_prefetch(NodePayload(nodeAt(at + kNodeDistance)));
    if (key == nullptr || at + kRowDistance >= count) return;
    RowNode* node = nodeAt(at + kRowDistance);
    const uint8_t* row = nullptr;
    if (key->Source == KEY_IN_TUPLE_ROW) {
        row = reinterpret_cast<const uint8_t*>(TupleRows(node)[key->Slot]);
    } else if (key->Source == KEY_IN_PROJECTED_ROW) {
        uint64_t field;
        std::memcpy(&field, NodePayload(node) + 8 * static_cast<size_t>(key->Field), sizeof field);
        row = field != 0 ? reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(field) - key->FieldOffset) : nullptr;
    }
    if (row == nullptr) return;
    __builtin_prefetch(row);   // the NULL map
    __builtin_prefetch(row + key->FieldOffset);
}

// Writes the entries of count nodes under a key into out[0..count) (the non-NULL ones from the
// front in node order, the NULL ones from the back) and sorts the non-NULL part as far as the
// kernel's limit and ties say (see FirstPlacesKernel); returns the end of the places that hold
// what the full sort gives. The nodes are nodes[0..count), or without that array the list from
// `first` on; a run too long for what a copy of its nodes asked for to stay in cache asks for
// its nodes and rows as it goes.
size_t FillAndSort(SortEntry* out, size_t count, uint32_t run, const ResolvedKey& key, FirstPlacesKernel kernel,
                   size_t limit, bool ties, RowNode* const* nodes, RowNode* first) {
    size_t front = 0, back = count;
    auto nodeAt = [nodes](size_t i) { return nodes[i]; };
    const bool prefetch = nodes != nullptr && count > kPrefetchedRun;
    for (size_t i = 0; i < count; ++i) {
        RowNode* node = first;
        if (nodes != nullptr) node = nodes[i];
        else first = first->Next;
        if (prefetch) PrefetchAhead(nodeAt, i, count, &key);
        SortEntry entry = EntryOf(node, key);
        entry.Run = run;
        out[entry.IsNull ? --back : front++] = entry;
    }
    // The NULL entries keep the order they were written in, so the places past a limit that
    // reaches them are sorted by the full sort of what lies before them.
    if (kernel == nullptr || front < 2 || limit > front) {
        if (kernel != nullptr && front > 1) kernel(out, 0, static_cast<ptrdiff_t>(front) - 1, static_cast<ptrdiff_t>(front), false);
        return count;
    }
    return static_cast<size_t>(kernel(out, 0, static_cast<ptrdiff_t>(front) - 1, static_cast<ptrdiff_t>(limit), ties));
}

// Puts the nodes in entry order. Tuple nodes all carry payloads of one size, so the payloads
// are moved instead: the list keeps its nodes in the order they lie in memory, which the
// cursor's walk and the set's release then follow. Payloads no larger than an entry are
// gathered into the entry array itself (payload i ends before entry i + 1 begins, so each
// entry is read before it is overwritten); larger ones need an array of their own. Projected
// nodes, each of its own size, are relinked.
// With kept below count only the first kept entries take their places, and the other nodes
// leave the list (the TOP that follows the sort).
void ApplyOrder(RowSet* set, SortEntry* entries, size_t count, size_t kept, uint32_t tuplePayload) {
    auto entryNode = [entries](size_t i) { return entries[i].Node; };
    uint8_t* payloads = nullptr;
    if (!set->Projected && tuplePayload > 0) {
        uint64_t bytes = uint64_t{kept} * tuplePayload;
        if (tuplePayload <= sizeof(SortEntry))
            payloads = reinterpret_cast<uint8_t*>(entries);
        else if (bytes <= 0xFFFF0000u)
            payloads = static_cast<uint8_t*>(LocalStoreAlloc(static_cast<size_t>(bytes)));
    }
    if (payloads != nullptr) {
        for (size_t i = 0; i < kept; ++i) {
            PrefetchAhead(entryNode, i, kept, nullptr);
            RowNode* node = entries[i].Node;
            std::memcpy(payloads + i * tuplePayload, NodePayload(node), tuplePayload);
        }
        size_t i = 0;
        for (RowNode* node = set->Nodes.First; i < kept; node = node->Next, ++i)
            std::memcpy(NodePayload(node), payloads + i * tuplePayload, tuplePayload);
        if (payloads != reinterpret_cast<uint8_t*>(entries)) LocalStoreFree(payloads);
        while (set->Nodes.Count > kept) DropRowNode(set, set->Nodes.Last);
        return;
    }
    // Without room for the payloads the nodes are relinked, which needs none.
    NodeList& list = set->Nodes;
    list.First = kept > 0 ? entries[0].Node : nullptr;
    list.Last = kept > 0 ? entries[kept - 1].Node : nullptr;
    for (size_t i = 0; i < kept; ++i) {
        PrefetchAhead(entryNode, i, kept, nullptr);
        entries[i].Node->Prev = i > 0 ? entries[i - 1].Node : nullptr;
        entries[i].Node->Next = i + 1 < kept ? entries[i + 1].Node : nullptr;
    }
    if (kept == count) return;
    list.Count = static_cast<uint32_t>(kept);
    if (set->BorrowedNodes != 0) return;
    for (size_t i = kept; i < count; ++i) FreeUnlinkedRowNode(set, entries[i].Node);
}

// The operand of a TOP that directly follows the sort, whose rows the sort then keeps itself;
// null when none does.
const TokenRecord* FollowingTop(const Interpreter& in) {
    const uintptr_t* next = in.ProgramCounter;
    if (next == nullptr || next[0] != HandlerWord(OP_PUSH) || next[2] != HandlerWord(OP_TOP)) return nullptr;
    return reinterpret_cast<const TokenRecord*>(next[1]);
}

}  // namespace

// ORDER BY
int32_t OpOrderBy(Interpreter& in) {
    // The keys, the first on top.
    const TokenRecord* keys[kValueStackEntries];
    uint32_t keyCount = 0;
    while (in.StackTop != in.ValueStack) {
        auto* key = reinterpret_cast<const TokenRecord*>(in.PopValue());
        if (key == nullptr) break;
        keys[keyCount++] = key;
    }
    RowSet* set = in.ResultSet;
    if (keyCount == 0 || set == nullptr || set->Nodes.Count < 2) return 1;
    const size_t count = set->Nodes.Count;
    // Under a TOP only the first rows need their places: every key sorts as far as they need,
    // which gives them exactly as the whole sort would, and the others go.
    const TokenRecord* top = FollowingTop(in);
    const int64_t topRows = top != nullptr ? TopRowCount(*top, set->Nodes.Count) : INT64_MAX;
    const size_t kept = topRows < 0 ? 0 : topRows < static_cast<int64_t>(count) ? static_cast<size_t>(topRows) : count;

    ResolvedKey key;
    if (!ResolveKey(in, *set, keys[0], &key)) return 0;
    SortEntry* entries = NewEntryArray(count);
    if (entries == nullptr) return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
    // The places that hold what the whole sort gives; later keys look no further.
    size_t sorted = FillAndSort(entries, count, 0, key, SortKernelOf(key.Kind, key.Ascending), kept, keyCount > 1,
                                nullptr, set->Nodes.First);

    // Later keys rewrite each run in place from a copy of its nodes: small runs copy them to
    // the stack, larger ones to a heap array kept for the rest of the keys.
    RowNode* inlineNodes[256];
    RowNode** runNodes = inlineNodes;
    auto entryNode = [entries](size_t i) { return entries[i].Node; };
    size_t runCapacity = sizeof inlineNodes / sizeof inlineNodes[0];
    auto release = [&]() {
        LocalStoreFree(entries);
        if (runNodes != inlineNodes) LocalStoreFree(runNodes);
    };
    for (uint32_t k = 1; k < keyCount; ++k) {
        const int32_t earlierKind = key.Kind;
        if (!ResolveKey(in, *set, keys[k], &key)) {
            release();
            return 0;
        }
        const FirstPlacesKernel kernel = SortKernelOf(key.Kind, key.Ascending);
        const bool ties = k + 1 < keyCount;
        uint32_t run = 0;
        size_t reached = sorted;
        for (size_t start = 0; start < kept && start < sorted;) {
            // A run: entries of one earlier run, all NULL or all equal on the earlier key. The
            // run that holds the last row kept ends within the places sorted: they hold every
            // entry equal to it on the earlier keys.
            size_t end = start + 1;
            const SortEntry& first = entries[start];
            while (end < sorted && entries[end].Run == first.Run && entries[end].IsNull == first.IsNull &&
                   (first.IsNull != 0 || SortKeysEqual(entries[end - 1], entries[end], earlierKind) != 0))
                ++end;
            const size_t length = end - start;
            if (length > runCapacity) {
                uint64_t bytes = uint64_t{length} * sizeof(RowNode*);
                void* grown = bytes <= 0xFFFF0000u ? LocalStoreAlloc(static_cast<size_t>(bytes)) : nullptr;
                if (grown == nullptr) {
                    release();
                    return in.FailRun(ERR_OUT_OF_LOCAL_MEMORY);
                }
                if (runNodes != inlineNodes) LocalStoreFree(runNodes);
                runNodes = static_cast<RowNode**>(grown);
                runCapacity = length;
            }
            for (size_t i = start; i < end; ++i) {
                if (length <= kPrefetchedRun) PrefetchAhead(entryNode, i, count, &key);
                runNodes[i - start] = entries[i].Node;
            }
            const size_t runLimit = end > kept ? kept - start : length;
            reached = start + FillAndSort(entries + start, length, ++run, key, length > 1 ? kernel : nullptr,
                                          runLimit, ties, runNodes, nullptr);
            start = end;
        }
        sorted = reached;
    }
    if (runNodes != inlineNodes) LocalStoreFree(runNodes);

    ApplyOrder(set, entries, count, kept, in.TuplePayloadSize);
    LocalStoreFree(entries);
    // The TOP is done: its operand and its handler are passed over.
    if (kept < count) in.ProgramCounter += 3;
    return 1;
}

}  // namespace qarn
