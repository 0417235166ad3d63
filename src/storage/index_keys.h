// A table's indexes: every entry is a text key in its store's dictionary, made of the table's
// identity, the kind and number of the index and the text of the row's values. Unique keys
// (".U", ".SU") map to the row, non-unique keys (".M", ".SM") to a DupNode chain of the rows
// with that value, newest first. Adding and removing a row's keys, the lookups behind index
// access, the prefix and group scans, and the removal of all of a table's keys live here,
// written once for both stores over the dictionary's space.
#pragma once

#include <cstdint>

#include "storage/chain_links.h"
#include "storage/dictionary.h"
#include "storage/table_model.h"

namespace qarn {

// Index key texts are built in a fixed buffer; the length is checked before each append.
class IndexKey {
public:
    // Only the bytes up to the terminator are ever read, so the buffer is not cleared: a
    // lookup builds one key, and 256 zero bytes cost more than its walk's first steps.
    IndexKey() { text_[0] = 0; }
    bool Append(const char* bytes, uint32_t count);
    bool AppendDecimal(int64_t value);
    bool AppendDouble(double value);
    const char* Text() const { return text_; }
    uint32_t Length() const { return length_; }

    // TableIdText, kind (".U", ".M", ".SU", ".SM"), number, ".".
    bool BeginIndex(const TableDescriptor* table, const char* kind, uint32_t number);
    // The text of one column's value in a stored row: 0x01 for NULL, the decimal of an
    // integer or counter, the bytes of a text up to its first zero byte, a double with six
    // decimals, nothing for binaries and booleans.
    bool AppendRowValue(const TableDescriptor* table, const StoredRow* row, uint32_t column);

private:
    char text_[kMaxKeyLength + 1];
    uint32_t length_ = 0;
};

// The value a lookup searches for, as the statement's value record carries it; it is written
// by the column's storage class, not by the value's own type.
struct KeyProbe {
    int64_t IntValue;
    double DoubleValue;
    const char* Text;
    uint32_t Length;
};

// Adds every index key of a row: ".SU" masks, ".U" columns, ".M" columns, ".SM" masks, in that
// order. Fails with 10 (a unique key exists), 30 (a key would pass 255 bytes) or the store's
// memory error; the keys added before the failure stay.
bool AddRowKeys(Dictionary& dictionary, StoredRow* row, const TableDescriptor* table, int* error);

// The bytes of every index key of a row together (what its keys cost to add or to remove).
uint32_t RowKeyBytes(const StoredRow* row, const TableDescriptor* table);
// The table's unique (or non-unique) indexes, of one column and composite: the keys of that kind
// each row holds.
uint32_t IndexCount(const TableDescriptor* table, bool unique);
// The most that can be for any row of the table: each of its keys as long as a key may be.
uint32_t RowKeyBytesAtMost(const TableDescriptor* table);

// Makes a row's chain node the head of the chain that ends at the key's terminal node (Shared
// false: in the local store).
template <bool Shared = true>
inline void LinkAtHead(const StoreSpace& space, DictNode* terminal, DupNode* node) {
    auto* head = space.At<DupNode>(terminal->Eq);
    node->Next = terminal->Eq;
    node->Count = head == nullptr ? 1 : head->Count + 1;
    PutIn<Shared>(terminal->Eq, space.LinkOf(node));
    NoteNewChainHead(space, terminal, node);
}

// AddMultiKeyAt for a key whose end is not known yet.
bool AddNewMultiKeyAt(Dictionary& dictionary, StoredRow* row, const TableDescriptor* table, uint32_t column,
                      Link* end, int* error);

// Adds one non-unique key of a row whose end a caller keeps: *end is the link of the key's
// terminal node in the dictionary, or 0 when not known yet. With 0 the key is built from the
// row's value of the column and added as AddRowKeys adds it, and *end gets its terminal;
// otherwise the row goes at the head of the chain that ends there, and no key is built. A
// terminal stays where it is while the dictionary only gains keys. Errors as AddRowKeys. A
// load adds most of its rows' keys at known ends, so that case is inline (Shared false: in
// the local store).
template <bool Shared = true>
inline bool AddMultiKeyAt(Dictionary& dictionary, StoredRow* row, const TableDescriptor* table, uint32_t column,
                          Link* end, int* error) {
    if (*end == 0) return AddNewMultiKeyAt(dictionary, row, table, column, end, error);
    DupNode* node = dictionary.TakeDupNode<Shared>(error);
    if (node == nullptr) return false;
    node->Row = dictionary.Space().LinkOf(row);
    LinkAtHead<Shared>(dictionary.Space(), dictionary.At<DictNode>(*end), node);
    return true;
}

// Removes the keys of a row as its current values give them. Only entries that hold this row
// are touched: a unique key that maps to another row, or a chain without this row, stays.
void RemoveRowKeys(Dictionary& dictionary, StoredRow* row, const TableDescriptor* table);

// Makes the node of the non-unique key's chain that reaches oldRow reach newRow, which takes
// the old row's place in the chain; nothing when the key or the node is not there.
void RepointChainRow(Dictionary& dictionary, const IndexKey& key, Link oldRow, Link newRow);

// The row whose ".U" key of the column matches the value, or null.
StoredRow* LookupUniqueKey(const Dictionary& dictionary, const TableDescriptor* table,
                           uint32_t column, const KeyProbe& value);

// The results below are arrays of native pointers in the heap the caller names; null with
// count 0 is an empty result, null with the error set a failure (the heap's memory error).

// The rows whose ".M" key of the column matches the value, oldest first.
StoredRow** LookupIndexRows(const Dictionary& dictionary, const TableDescriptor* table,
                            uint32_t column, const KeyProbe& value, const StoreSpace& arrays,
                            int arraysOutOfMemory, uint32_t* count, int* error);

// The rows of the ".M" key of the column that a row holds, as its chain counts them; 0 when
// the row's key is not there.
uint32_t IndexKeyRows(const Dictionary& dictionary, const TableDescriptor* table, uint32_t column,
                      const StoredRow* row);

// Rows (StoredRow pointers) found near the text in the keys of the column's index, in key
// order: those whose keys continue the text, and the neighbours in the subtrees where the walk
// along it stopped, never outside the index. The index is the column's unique one, else its
// non-unique one (each key's rows oldest first), else the first composite index it leads,
// where only values that continue the text count. Rows whose column is NULL are left out.
void** ScanIndexPrefix(const Dictionary& dictionary, const TableDescriptor* table,
                       uint32_t column, const KeyProbe& text, const StoreSpace& arrays,
                       int arraysOutOfMemory, uint32_t* count, int* error);

// The DupNode chain heads (DupNode pointers) of the column's ".M" keys, one per distinct
// value, in key order. Their row and next fields are offsets from *linkBase.
void** ScanIndexGroups(const Dictionary& dictionary, const TableDescriptor* table,
                       uint32_t column, const StoreSpace& arrays, int arraysOutOfMemory,
                       uint32_t* count, uint8_t** linkBase, int* error);

// Removes every ".SU", ".U", ".M" and ".SM" key of the table; its ".T." keys and name key stay.
bool DeleteIndexKeyTrees(Dictionary& dictionary, const TableDescriptor* table, int* error);
inline bool ClearIndexKeys(Dictionary& dictionary, const TableDescriptor* table, int* error) {
    return DeleteIndexKeyTrees(dictionary, table, error);
}

}  // namespace qarn
