// Index key texts and index maintenance over a store's dictionary.
#include "storage/index_keys.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "storage/chain_links.h"
#include "storage/node_rows.h"
#include "storage/region_journal.h"
#include "util/error_list.h"

namespace qarn {
namespace {

constexpr char kNullValueText = 0x01;

uint32_t ColumnLimit(const TableDescriptor* table) {
    return table->ColumnCount < kMaxColumns ? table->ColumnCount : kMaxColumns;
}

// The index of the first zero byte of eight bytes read as a word in memory order; 8 when none
// is zero. A byte above the first zero may be marked too, so only the lowest mark counts.
uint32_t FirstZeroByte(uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t marks = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
        return marks == 0 ? 8 : static_cast<uint32_t>(std::countr_zero(marks)) / 8;
    } else {
        uint32_t n = 0;
        unsigned char bytes[8];
        std::memcpy(bytes, &word, sizeof bytes);
        while (n < 8 && bytes[n] != 0) ++n;
        return n;
    }
}

uint32_t BoundedLength(const char* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

const uint8_t* RowBytes(const StoredRow* row) { return reinterpret_cast<const uint8_t*>(row); }

uint64_t RowField(const StoredRow* row, uint32_t fieldOffset) {
    uint64_t field;
    std::memcpy(&field, RowBytes(row) + fieldOffset, sizeof(field));
    return field;
}

bool AppendCompositeValues(IndexKey& key, const TableDescriptor* table, const StoredRow* row,
                           uint64_t mask) {
    uint32_t limit = ColumnLimit(table);
    for (uint32_t c = 0; c < kCompositeColumnLimit && c < limit; ++c) {
        if (((mask >> c) & 1) != 0 && !key.AppendRowValue(table, row, c)) return false;
    }
    return true;
}

// Calls visit(key, unique, built) for every index key of the row in the order keys are added;
// built is false for a key that would pass 255 bytes. Stops when visit returns false.
template <class Visit>
bool ForEachRowKey(const TableDescriptor* table, const StoredRow* row, Visit visit) {
    // The name rows of an XML table are found by their name keys, never by index: whatever
    // puts one back (a rollback, an insert), TOKEN and PATH lookups return node rows only.
    if ((table->KindFlags & TABLE_KIND_XML) != 0 && NodeLevel(row) == 0) return true;
    uint32_t limit = ColumnLimit(table);
    // Masks are taken in slot order from the first, but a descriptor that holds one index
    // alone (the keys of a new index) may leave slots before it empty.
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        if (table->UniqueMasks[i] == 0) continue;
        IndexKey key;
        bool built = key.BeginIndex(table, ".SU", i) &&
                     AppendCompositeValues(key, table, row, table->UniqueMasks[i]);
        if (!visit(key, true, built)) return false;
    }
    for (uint32_t c = 0; c < limit; ++c) {
        if (!ColumnSetHas(table->UniqueSet, c)) continue;
        IndexKey key;
        bool built = key.BeginIndex(table, ".U", c) && key.AppendRowValue(table, row, c);
        if (!visit(key, true, built)) return false;
    }
    for (uint32_t c = 0; c < limit; ++c) {
        if (!ColumnSetHas(table->MultiSet, c)) continue;
        IndexKey key;
        bool built = key.BeginIndex(table, ".M", c) && key.AppendRowValue(table, row, c);
        if (!visit(key, false, built)) return false;
    }
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        if (table->MultiMasks[i] == 0) continue;
        IndexKey key;
        bool built = key.BeginIndex(table, ".SM", i) &&
                     AppendCompositeValues(key, table, row, table->MultiMasks[i]);
        if (!visit(key, false, built)) return false;
    }
    return true;
}

// A chain node of the row, not yet in any chain, or null with the error set.
DupNode* ChainNodeOf(Dictionary& dictionary, StoredRow* row, int* error) {
    DupNode* node = dictionary.TakeDupNode(error);
    if (node == nullptr) return nullptr;
    node->Count = 1;
    node->Row = dictionary.Space().LinkOf(row);
    node->Next = 0;
    return node;
}

// Puts the row at the head of the key's chain, making the key when it is new.
bool AddToChain(Dictionary& dictionary, const IndexKey& key, StoredRow* row, int* error) {
    DupNode* node = ChainNodeOf(dictionary, row, error);
    if (node == nullptr) return false;
    DictNode* terminal = nullptr;
    int insertError = 0;
    if (dictionary.Insert(key.Text(), node, &terminal, &insertError)) return true;
    if (insertError != ERR_KEY_EXISTS) {
        dictionary.ReleaseDupNode(node);
        *error = insertError;
        return false;
    }
    LinkAtHead(dictionary.Space(), terminal, node);
    return true;
}

// Takes this row's node out of the key's chain; the key goes with the last node.
void RemoveFromChain(Dictionary& dictionary, const IndexKey& key, Link row) {
    int ignored = 0;
    DictNode* terminal = dictionary.LookupNode(key.Text(), &ignored);
    if (terminal == nullptr) return;
    const StoreSpace& space = dictionary.Space();
    auto* head = space.At<DupNode>(terminal->Eq);
    if (head == nullptr) return;
    const ChainPlace place = FindChainPlace(space, terminal, row);
    if (place.Node == nullptr) return;
    NoteChainRemoval(space, terminal, place);
    if (place.Previous == nullptr) {
        if (head->Next == 0) {
            dictionary.Delete(key.Text(), &ignored);
        } else {
            // Kept whole: the new head is the next node to leave when rows go newest first.
            auto* next = space.At<DupNode>(head->Next);
            Keep(next, sizeof *next);
            next->Count = head->Count > 0 ? head->Count - 1 : 0;
            Put(terminal->Eq, head->Next);
        }
        dictionary.ReleaseDupNode(head);
        return;
    }
    // Kept whole: the node before is the next to leave when rows go oldest first.
    Keep(place.Previous, sizeof *place.Previous);
    place.Previous->Next = place.Node->Next;
    if (head->Count > 0) Put(head->Count, head->Count - 1);
    dictionary.ReleaseDupNode(place.Node);
}

}  // namespace

void RepointChainRow(Dictionary& dictionary, const IndexKey& key, Link oldRow, Link newRow) {
    int ignored = 0;
    DictNode* terminal = dictionary.LookupNode(key.Text(), &ignored);
    if (terminal == nullptr) return;
    const StoreSpace& space = dictionary.Space();
    const ChainPlace place = FindChainPlace(space, terminal, oldRow);
    if (place.Node == nullptr) return;
    Put(place.Node->Row, newRow);
    NoteChainRowChange(space, terminal, place, oldRow);
}

namespace {

// The value text of a lookup, written by the column's class.
bool AppendProbeValue(IndexKey& key, uint32_t storageClass, const KeyProbe& value) {
    switch (storageClass) {
        case SC_INT64:
        case SC_COUNTER:
            return key.AppendDecimal(value.IntValue);
        case SC_STRING:
            return value.Text == nullptr ||
                   key.Append(value.Text, BoundedLength(value.Text, value.Length));
        case SC_DOUBLE:
            return key.AppendDouble(value.DoubleValue);
        default:
            return true;
    }
}

bool BuildProbeKey(IndexKey& key, const TableDescriptor* table, const char* kind, uint32_t column,
                   const KeyProbe& value) {
    if (column >= ColumnLimit(table)) return false;
    return key.BeginIndex(table, kind, column) &&
           AppendProbeValue(key, table->StorageClasses[column], value);
}

void** CollectBelow(const Dictionary& dictionary, const DictNode* node, const StoreSpace& arrays,
                    int arraysOutOfMemory, uint32_t* count, int* error) {
    ValueArray values{&arrays, arraysOutOfMemory, nullptr, 0, 0};
    if (!values.Reserve(1024, error) ||
        !dictionary.CollectValues(dictionary.Space().LinkOf(node), &values, error)) {
        values.Release();
        return nullptr;
    }
    return values.Take(count);
}

// The index a NEAR scan walks: the column's own unique or non-unique index, else the first
// composite index (unique ones first) whose lowest column it is; Composite when that index
// holds more columns than this one.
struct NearIndex {
    const char* Kind;
    uint32_t Number;
    bool Unique;
    bool Composite;
};

bool NearIndexOf(const TableDescriptor* table, uint32_t column, NearIndex* index) {
    if (ColumnSetHas(table->UniqueSet, column)) {
        *index = NearIndex{".U", column, true, false};
        return true;
    }
    if (ColumnSetHas(table->MultiSet, column)) {
        *index = NearIndex{".M", column, false, false};
        return true;
    }
    // A mask of one column keys its values alone, as the column's own index would.
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        const uint64_t mask = table->UniqueMasks[i];
        if (LeadsCompositeMask(mask, column)) {
            *index = NearIndex{".SU", i, true, std::popcount(mask) > 1};
            return true;
        }
    }
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) {
        const uint64_t mask = table->MultiMasks[i];
        if (LeadsCompositeMask(mask, column)) {
            *index = NearIndex{".SM", i, false, std::popcount(mask) > 1};
            return true;
        }
    }
    return false;
}

bool HasColumnBelow(const Word64At4* set, uint32_t limit) {
    for (uint32_t c = 0; c < limit; ++c) {
        if (ColumnSetHas(set, c)) return true;
    }
    return false;
}

bool DeleteKind(Dictionary& dictionary, const TableDescriptor* table, const char* kind,
                bool unique, int* error) {
    IndexKey prefix;
    const char* id = table->TableIdText;
    if (!prefix.Append(id, BoundedLength(id, sizeof(table->TableIdText) - 1)) ||
        !prefix.Append(kind, static_cast<uint32_t>(std::strlen(kind)))) {
        return true;
    }
    return dictionary.DeletePrefix(prefix.Text(), unique, error);
}

}  // namespace

bool IndexKey::Append(const char* bytes, uint32_t count) {
    if (count > kMaxKeyLength - length_) return false;
    std::memcpy(text_ + length_, bytes, count);
    length_ += count;
    text_[length_] = 0;
    return true;
}

bool IndexKey::AppendDecimal(int64_t value) {
    // 20 bytes hold any 64-bit decimal; with that much room the digits go in place.
    constexpr uint32_t kLongestDecimal = 20;
    if (length_ + kLongestDecimal <= kMaxKeyLength) {
        char* end = std::to_chars(text_ + length_, text_ + length_ + kLongestDecimal, value).ptr;
        *end = 0;
        length_ = static_cast<uint32_t>(end - text_);
        return true;
    }
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    return Append(digits, static_cast<uint32_t>(result.ptr - digits));
}

bool IndexKey::AppendDouble(double value) {
    // Six decimals in fixed notation, the same bytes on every build and in every locale; the
    // largest doubles need 316 characters, which no key can take.
    char digits[400];
    auto result = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return false;
    return Append(digits, static_cast<uint32_t>(result.ptr - digits));
}

bool IndexKey::BeginIndex(const TableDescriptor* table, const char* kind, uint32_t number) {
    // The identity (8 bytes at most), the kind (one of the four marks of 3 bytes at most), the
    // number (10 digits at most) and the dot are written in place under one check.
    uint32_t kindLength = 0;
    while (kindLength <= 3 && kind[kindLength] != 0) ++kindLength;
    if (kindLength > 3 || length_ > kMaxKeyLength - (sizeof(table->TableIdText) - 1 + 3 + 10 + 1)) return false;
    char* out = text_ + length_;
    // The identity's 8 bytes go as one word, and its length is where its first zero byte is
    // (the bytes after it are overwritten next).
    static_assert(sizeof(table->TableIdText) - 1 == sizeof(uint64_t));
    uint64_t id;
    std::memcpy(&id, table->TableIdText, sizeof id);
    std::memcpy(out, &id, sizeof id);
    out += FirstZeroByte(id);
    for (uint32_t i = 0; i < kindLength; ++i) *out++ = kind[i];
    out = std::to_chars(out, out + 10, number).ptr;
    *out++ = '.';
    *out = 0;
    length_ = static_cast<uint32_t>(out - text_);
    return true;
}

bool IndexKey::AppendRowValue(const TableDescriptor* table, const StoredRow* row, uint32_t column) {
    if (RowMapHas(row->NullMap, column)) return Append(&kNullValueText, 1);
    uint32_t fieldOffset = table->FieldOffsets[column];
    switch (table->StorageClasses[column]) {
        case SC_INT64:
        case SC_COUNTER:
            return AppendDecimal(static_cast<int64_t>(RowField(row, fieldOffset)));
        case SC_STRING: {
            const uint8_t* block = RowBytes(row) + RowField(row, fieldOffset);
            uint32_t length;
            std::memcpy(&length, block, sizeof(length));
            const char* bytes = reinterpret_cast<const char*>(block + sizeof(length));
            return Append(bytes, BoundedLength(bytes, length));
        }
        case SC_DOUBLE: {
            uint64_t bits = RowField(row, fieldOffset);
            double value;
            std::memcpy(&value, &bits, sizeof(value));
            return AppendDouble(value);
        }
        default:
            return true;
    }
}

bool AddRowKeys(Dictionary& dictionary, StoredRow* row, const TableDescriptor* table, int* error) {
    return ForEachRowKey(table, row, [&](const IndexKey& key, bool unique, bool built) {
        if (!built) {
            *error = ERR_KEY_TOO_LONG;
            return false;
        }
        if (unique) return dictionary.Insert(key.Text(), row, nullptr, error);
        return AddToChain(dictionary, key, row, error);
    });
}

uint32_t RowKeyBytes(const StoredRow* row, const TableDescriptor* table) {
    uint32_t bytes = 0;
    ForEachRowKey(table, row, [&](const IndexKey& key, bool, bool) {
        bytes += key.Length() + 1;
        return true;
    });
    return bytes;
}

uint32_t IndexCount(const TableDescriptor* table, bool unique) {
    // Asked for every row a journaled change writes; a table's few indexes leave most words 0,
    // which need no count (without a popcount instruction it is a call).
    const Word64At4* set = unique ? table->UniqueSet : table->MultiSet;
    const Word64At4* masks = unique ? table->UniqueMasks : table->MultiMasks;
    uint32_t count = 0;
    for (uint32_t w = 0; w < 4; ++w) {
        if (set[w] != 0) count += static_cast<uint32_t>(std::popcount(uint64_t{set[w]}));
    }
    for (uint32_t i = 0; i < kCompositeIndexSlots; ++i) count += masks[i] != 0 ? 1u : 0u;
    return count;
}

uint32_t RowKeyBytesAtMost(const TableDescriptor* table) {
    return (IndexCount(table, true) + IndexCount(table, false)) * (kMaxKeyLength + 1);
}

bool AddNewMultiKeyAt(Dictionary& dictionary, StoredRow* row, const TableDescriptor* table, uint32_t column,
                      Link* end, int* error) {
    IndexKey key;
    if (!key.BeginIndex(table, ".M", column) || !key.AppendRowValue(table, row, column)) {
        *error = ERR_KEY_TOO_LONG;
        return false;
    }
    if (!AddToChain(dictionary, key, row, error)) return false;
    int ignored = 0;
    *end = dictionary.Space().LinkOf(dictionary.LookupNode(key.Text(), &ignored));
    return true;
}

void RemoveRowKeys(Dictionary& dictionary, StoredRow* row, const TableDescriptor* table) {
    Link link = dictionary.Space().LinkOf(row);
    ForEachRowKey(table, row, [&](const IndexKey& key, bool unique, bool built) {
        if (!built) return true;  // a key that long was never added
        int ignored = 0;
        if (!unique) {
            RemoveFromChain(dictionary, key, link);
        } else if (DictNode* terminal = dictionary.LookupNode(key.Text(), &ignored);
                   terminal != nullptr && terminal->Eq == link) {
            dictionary.Delete(key.Text(), &ignored);
        }
        return true;
    });
}

StoredRow* LookupUniqueKey(const Dictionary& dictionary, const TableDescriptor* table,
                           uint32_t column, const KeyProbe& value) {
    IndexKey key;
    if (!BuildProbeKey(key, table, ".U", column, value)) return nullptr;
    int ignored = 0;
    DictNode* terminal = dictionary.LookupNode(key.Text(), &ignored);
    return terminal == nullptr ? nullptr : dictionary.At<StoredRow>(terminal->Eq);
}

StoredRow** LookupIndexRows(const Dictionary& dictionary, const TableDescriptor* table,
                            uint32_t column, const KeyProbe& value, const StoreSpace& arrays,
                            int arraysOutOfMemory, uint32_t* count, int* error) {
    *count = 0;
    IndexKey key;
    if (!BuildProbeKey(key, table, ".M", column, value)) return nullptr;
    int ignored = 0;
    DictNode* terminal = dictionary.LookupNode(key.Text(), &ignored);
    if (terminal == nullptr) return nullptr;
    auto* head = dictionary.At<DupNode>(terminal->Eq);
    if (head == nullptr || head->Count == 0) return nullptr;
    uint32_t total = head->Count;
    uint64_t bytes = (uint64_t{total} + 1) * sizeof(StoredRow*);
    auto* rows = bytes > 0xFFFFFFF0u ? nullptr
                                     : static_cast<StoredRow**>(arrays.Allocate(static_cast<uint32_t>(bytes)));
    if (rows == nullptr) {
        *error = arraysOutOfMemory;
        return nullptr;
    }
    Keep(rows, static_cast<uint32_t>(bytes));
    // The chain runs newest first; filling from the end lists the rows oldest first.
    uint32_t slot = total;
    for (DupNode* node = head; node != nullptr && slot > 0; node = dictionary.At<DupNode>(node->Next)) {
        rows[--slot] = dictionary.At<StoredRow>(node->Row);
    }
    if (slot > 0) std::memmove(rows, rows + slot, (total - slot) * sizeof(StoredRow*));
    *count = total - slot;
    return rows;
}

uint32_t IndexKeyRows(const Dictionary& dictionary, const TableDescriptor* table, uint32_t column,
                      const StoredRow* row) {
    IndexKey key;
    if (column >= ColumnLimit(table) || !key.BeginIndex(table, ".M", column) || !key.AppendRowValue(table, row, column))
        return 0;
    int ignored = 0;
    DictNode* terminal = dictionary.LookupNode(key.Text(), &ignored);
    if (terminal == nullptr) return 0;
    const auto* head = dictionary.At<DupNode>(terminal->Eq);
    return head == nullptr ? 0 : head->Count;
}

void** ScanIndexPrefix(const Dictionary& dictionary, const TableDescriptor* table,
                       uint32_t column, const KeyProbe& text, const StoreSpace& arrays,
                       int arraysOutOfMemory, uint32_t* count, int* error) {
    *count = 0;
    NearIndex index;
    if (column >= ColumnLimit(table) || !NearIndexOf(table, column, &index)) return nullptr;
    IndexKey key;
    if (!key.BeginIndex(table, index.Kind, index.Number)) return nullptr;
    // The walk stays below the index's own keys: where none continues its prefix, no key of
    // another index or table is a neighbour.
    bool complete = false;
    if (dictionary.DescendText(key.Text(), key.Length(), &complete) == nullptr || !complete) return nullptr;
    // A text that would make the key pass 255 bytes continues no stored key.
    const uint32_t textLength = text.Text != nullptr ? BoundedLength(text.Text, text.Length) : 0;
    if (textLength > 0 && !key.Append(text.Text, textLength)) return nullptr;
    DictNode* node = dictionary.DescendText(key.Text(), key.Length(), &complete);
    // A composite key runs on into the next columns' values, so only the keys that continue
    // the whole text can hold a value that does.
    if (node == nullptr || (index.Composite && !complete)) return nullptr;
    ValueArray values{&arrays, arraysOutOfMemory, nullptr, 0, 0};
    ValueArray rows{&arrays, arraysOutOfMemory, nullptr, 0, 0};
    bool ok = values.Reserve(1024, error) &&
              dictionary.CollectValues(dictionary.Space().LinkOf(node), &values, error);
    auto keep = [&](StoredRow* row) {
        // A NULL is near no text.
        if (row == nullptr || RowMapHas(row->NullMap, column)) return true;
        if (index.Composite) {
            IndexKey own;
            if (!own.AppendRowValue(table, row, column) || own.Length() < textLength ||
                std::memcmp(own.Text(), text.Text, textLength) != 0)
                return true;
        }
        return rows.Append(row, error);
    };
    for (uint32_t i = 0; ok && i < values.Count; ++i) {
        if (index.Unique) {
            ok = keep(static_cast<StoredRow*>(values.Data[i]));
            continue;
        }
        // A chain lists its rows newest first; each key's rows come oldest first, as a lookup
        // gives them.
        auto* head = static_cast<DupNode*>(values.Data[i]);
        const uint32_t first = rows.Count;
        for (DupNode* n = head; ok && n != nullptr; n = dictionary.At<DupNode>(n->Next))
            ok = keep(dictionary.At<StoredRow>(n->Row));
        if (ok) std::reverse(rows.Data + first, rows.Data + rows.Count);
    }
    values.Release();
    if (!ok) {
        rows.Release();
        return nullptr;
    }
    return rows.Take(count);
}

void** ScanIndexGroups(const Dictionary& dictionary, const TableDescriptor* table,
                       uint32_t column, const StoreSpace& arrays, int arraysOutOfMemory,
                       uint32_t* count, uint8_t** linkBase, int* error) {
    *count = 0;
    *linkBase = dictionary.Space().Base;
    IndexKey key;
    if (column >= ColumnLimit(table) || !key.BeginIndex(table, ".M", column)) return nullptr;
    bool complete = false;
    DictNode* node = dictionary.DescendText(key.Text(), key.Length(), &complete);
    if (node == nullptr || !complete) return nullptr;
    return CollectBelow(dictionary, node, arrays, arraysOutOfMemory, count, error);
}

bool DeleteIndexKeyTrees(Dictionary& dictionary, const TableDescriptor* table, int* error) {
    uint32_t limit = ColumnLimit(table);
    if (table->UniqueMasks[0] != 0 && !DeleteKind(dictionary, table, ".SU", true, error)) return false;
    if (HasColumnBelow(table->UniqueSet, limit) && !DeleteKind(dictionary, table, ".U", true, error)) {
        return false;
    }
    if (HasColumnBelow(table->MultiSet, limit) && !DeleteKind(dictionary, table, ".M", false, error)) {
        return false;
    }
    if (table->MultiMasks[0] != 0 && !DeleteKind(dictionary, table, ".SM", false, error)) return false;
    return true;
}

}  // namespace qarn
