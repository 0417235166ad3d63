// The records every layer reads directly: the table descriptor with its row lists, locks and
// column layout, the stored row with its link words, the null row, and the column values that
// callers hand to the stores. The stored records have one byte layout on every build and in
// the database file (little-endian, links as offsets from the store's base).
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/region_keep.h"
#include "storage/store_space.h"
#include "util/flag_bits.h"

namespace qarn {

// A 64-bit word at a 4-aligned position: the descriptor's column sets sit at offsets that are
// 4 modulo 8, and the file format fixes them there. Read such a word by value (a template
// taking a reference, std::min or a test macro, would assume 8-byte alignment).
typedef uint64_t Word64At4 __attribute__((aligned(4)));

constexpr uint32_t kMaxColumns = 256;
constexpr uint32_t kMaxNameLength = 64;
constexpr uint32_t kCompositeIndexSlots = 6;
// Composite index masks hold one bit per column, so only the first 64 columns can take part.
constexpr uint32_t kCompositeColumnLimit = 64;
// The declared size of a text type given without a size.
constexpr uint32_t kUnsizedText = 0x80000000u;
// Where the first 8-byte field of a row lies, after the flags and the two maps.
constexpr uint32_t kFirstFieldOffset = 72;

enum StorageClass : uint32_t {
    SC_INT64 = 1,    // signed integer; also dates, times and date-times as ticks
    SC_COUNTER = 2,  // the counter value; high word 0 when the store generated it
    SC_BLOB = 3,     // field: record offset of {u32 length; bytes}
    SC_STRING = 4,   // field: record offset of {u32 length; bytes; zero byte}
    SC_DOUBLE = 5,   // IEEE 754 double
    SC_BOOL = 6,     // no field: the column's bit in the boolean map
};

enum TableKind : uint32_t {
    TABLE_KIND_XML = 1,
    TABLE_KIND_SQL = 2,
    TABLE_KIND_PERSISTENT_XML = 4,
};
static_assert(DisjointBits({TABLE_KIND_XML, TABLE_KIND_SQL, TABLE_KIND_PERSISTENT_XML}));

// A doubly linked list of rows; first and last are the links of the rows' link words.
struct RowList {
    Link First;
    Link Last;
    uint32_t Count;
};
static_assert(sizeof(RowList) == 12);
static_assert(offsetof(RowList, First) == 0 && offsetof(RowList, Last) == 4 &&
              offsetof(RowList, Count) == 8);

struct TableDescriptor {
    RowList Committed;
    RowList PendingInsert;  // rows inserted inside an open transaction
    RowList PendingDelete;  // rows deleted inside it, and before-images of rows updated in it
    Link TableSideBlock;    // the null row
    uint32_t Counter;       // last counter value; in an XML table the last node id
    uint32_t NameCounter;   // last name id given out (XML tables)
    uint32_t ColumnCount;
    uint32_t ReaderCount;
    uint32_t WriterOwner;
    uint32_t StorageClasses[kMaxColumns];
    uint32_t DeclaredSizes[kMaxColumns];
    uint32_t FieldOffsets[kMaxColumns];
    int32_t TypeKeywords[kMaxColumns];
    Word64At4 MultiSet[4];   // ".M": single-column non-unique indexes
    Word64At4 UniqueSet[4];  // ".U": single-column unique indexes
    Word64At4 MultiMasks[kCompositeIndexSlots];   // ".SM": composite non-unique indexes
    Word64At4 UniqueMasks[kCompositeIndexSlots];  // ".SU": composite unique indexes
    Word64At4 NotNullSet[4];
    uint32_t Shared;
    uint32_t KindFlags;
    char Name[kMaxNameLength + 1];  // upper case
    char TableIdText[9];
    char ColumnNames[kMaxColumns][kMaxNameLength + 1];
    // XML tables: nonzero while the leading name rows may hold names a statement interned
    // (storage/node_rows.h); 0 in every other table.
    uint8_t StatementNames;
    // XML tables: nonzero while every node row holds the places of its TOKEN and PATH keys
    // in their chains (storage/node_key_places.h); 0 in tables from before they were kept.
    uint8_t NodeKeyPlaces;
};
static_assert(sizeof(TableDescriptor) == 21072);
static_assert(alignof(TableDescriptor) == 4);
static_assert(offsetof(TableDescriptor, Committed) == 0);
static_assert(offsetof(TableDescriptor, PendingInsert) == 12);
static_assert(offsetof(TableDescriptor, PendingDelete) == 24);
static_assert(offsetof(TableDescriptor, TableSideBlock) == 36);
static_assert(offsetof(TableDescriptor, Counter) == 40);
static_assert(offsetof(TableDescriptor, NameCounter) == 44);
static_assert(offsetof(TableDescriptor, ColumnCount) == 48);
static_assert(offsetof(TableDescriptor, ReaderCount) == 52);
static_assert(offsetof(TableDescriptor, WriterOwner) == 56);
static_assert(offsetof(TableDescriptor, StorageClasses) == 60);
static_assert(offsetof(TableDescriptor, DeclaredSizes) == 1084);
static_assert(offsetof(TableDescriptor, FieldOffsets) == 2108);
static_assert(offsetof(TableDescriptor, TypeKeywords) == 3132);
static_assert(offsetof(TableDescriptor, MultiSet) == 4156);
static_assert(offsetof(TableDescriptor, UniqueSet) == 4188);
static_assert(offsetof(TableDescriptor, MultiMasks) == 4220);
static_assert(offsetof(TableDescriptor, UniqueMasks) == 4268);
static_assert(offsetof(TableDescriptor, NotNullSet) == 4316);
static_assert(offsetof(TableDescriptor, Shared) == 4348);
static_assert(offsetof(TableDescriptor, KindFlags) == 4352);
static_assert(offsetof(TableDescriptor, Name) == 4356);
static_assert(offsetof(TableDescriptor, TableIdText) == 4421);
static_assert(offsetof(TableDescriptor, ColumnNames) == 4430);
static_assert(offsetof(TableDescriptor, StatementNames) == 21070);
static_assert(offsetof(TableDescriptor, NodeKeyPlaces) == 21071);

enum RowFlag : uint64_t {
    ROW_INSERTED = 1,  // inserted or rewritten in the open transaction, on the pending-insert list
    ROW_MARKED = 2,    // scratch mark of the XML node-set operations
    ROW_DELETED = 4,   // removed while a row set still points to it
    // The table store's own bit, which no other layer sets or reads: the row lies on its
    // table's pending-delete list (deleted in the open transaction, parked by a mark-delete, or
    // the before-image of an update). Set when the row goes onto that list, cleared when it
    // leaves it (rollback restores it, commit frees it or, when a row set holds it, lets it go).
    ROW_PENDING_DELETE = 8,
    // Also the table store's own: the row is part of an XML table's copy as it was before the
    // open transaction changed it (on the pending-delete list, with ROW_PENDING_DELETE).
    ROW_DOCUMENT_IMAGE = 16,
};
static_assert(DisjointBits({ROW_INSERTED, ROW_MARKED, ROW_DELETED, ROW_PENDING_DELETE, ROW_DOCUMENT_IMAGE}));

// The two words directly before a row's record.
struct RowLink {
    Link Next;
    Link Prev;
};
static_assert(sizeof(RowLink) == 8);
static_assert(offsetof(RowLink, Next) == 0 && offsetof(RowLink, Prev) == 4);

// The head of a row's record; a row handle points here. The 8-byte fields of the columns that
// are not SC_BOOL follow in column order, then the 8-aligned text and binary blocks.
struct StoredRow {
    uint64_t RowFlags;
    uint64_t NullMap[4];
    uint64_t BoolMap[4];
};
static_assert(sizeof(StoredRow) == kFirstFieldOffset);
static_assert(offsetof(StoredRow, RowFlags) == 0 && offsetof(StoredRow, NullMap) == 8 &&
              offsetof(StoredRow, BoolMap) == 40);

inline RowLink* LinkOfRow(StoredRow* row) {
    return reinterpret_cast<RowLink*>(reinterpret_cast<uint8_t*>(row) - sizeof(RowLink));
}
inline StoredRow* RowOfLink(RowLink* link) {
    return reinterpret_cast<StoredRow*>(reinterpret_cast<uint8_t*>(link) + sizeof(RowLink));
}
inline void SetRowFlags(StoredRow* row, uint64_t flags) { Put(row->RowFlags, flags); }
// Sets or clears the scratch mark of the XML node-set operations (not kept: region_keep.h).
inline void MarkRow(StoredRow* row, bool on) {
    KeepScratch(&row->RowFlags, sizeof row->RowFlags);
    if (on) row->RowFlags |= ROW_MARKED;
    else row->RowFlags &= ~uint64_t{ROW_MARKED};
}

// The null row: a block read as a record from its first byte, every NULL bit set and every
// field zero, so that each column reads as NULL. Nothing writes to it after it is made.
constexpr uint32_t kNullRowBytes = 8 + kFirstFieldOffset + 8 * kMaxColumns;
static_assert(kNullRowBytes == 2128);
void InitNullRow(void* block);

// A value handed to a row insert or update. A working object: Data points at the caller's
// bytes (8 bytes for SC_INT64, SC_COUNTER and SC_DOUBLE, the text or binary bytes otherwise);
// for SC_BOOL the value itself is the pointer being non-null. Insert: length 0, or length 1
// with IsNull 1, is NULL. Update: length 0 with IsNull 0 leaves the column, length 1 with
// IsNull 1 sets NULL.
struct ColumnValue {
    const void* Data;
    uint32_t Length;
    uint32_t IsNull;
};
static_assert(sizeof(ColumnValue) == sizeof(void*) + 8);
static_assert(offsetof(ColumnValue, Length) == sizeof(void*));

// Column sets: column c is bit c mod 64 of word c / 64.
inline bool ColumnSetHas(const Word64At4* set, uint32_t column) {
    return column < kMaxColumns && ((set[column / 64] >> (column % 64)) & 1) != 0;
}
inline void ColumnSetAdd(Word64At4* set, uint32_t column) {
    if (column >= kMaxColumns) return;
    Keep(&set[column / 64], sizeof(uint64_t));
    set[column / 64] |= uint64_t{1} << (column % 64);
}
inline bool RowMapHas(const uint64_t* map, uint32_t column) {
    return column < kMaxColumns && ((map[column / 64] >> (column % 64)) & 1) != 0;
}

// The column is the lowest of a composite mask: an index over the mask can search by it.
inline bool LeadsCompositeMask(uint64_t mask, uint32_t column) {
    return column < kCompositeColumnLimit && ((mask >> column) & 1) != 0 &&
           (mask & ((uint64_t{1} << column) - 1)) == 0;
}

// Adds a column to a composite index mask; a column the mask cannot hold (64 or above) is
// refused with 123.
bool CompositeMaskAdd(uint64_t* mask, uint32_t column, int* error);
// Enters a mask in the first free slot of the unique or non-unique list; a seventh mask of
// one kind is refused with 166, an empty mask with 120.
bool AddCompositeIndex(TableDescriptor* table, bool unique, uint64_t mask, int* error);

// Writes the field offsets from the storage classes of the first ColumnCount columns: 72 for
// the first column that is not SC_BOOL, 8 more for each following one, 0 for SC_BOOL.
void AssignFieldOffsets(TableDescriptor* table);

// One column of a fixed schema (the catalog's tables, XML tables).
struct ColumnSchema {
    const char* Name;
    int32_t TypeKeyword;
    uint32_t StorageClass;
};
// Gives a descriptor these columns, declared size 0, with their field offsets.
void SetTableColumns(TableDescriptor* table, const ColumnSchema* columns, uint32_t count);

// Bytes of the data block of a text or binary value of the given length.
inline uint64_t StringBlockBytes(uint32_t length) { return (uint64_t{length} + 12) & ~uint64_t{7}; }
inline uint64_t BlobBlockBytes(uint32_t length) { return (uint64_t{length} + 11) & ~uint64_t{7}; }

// The IsNull word of a text or binary value of no bytes that is not NULL: an entry of length 0
// otherwise means NULL to an insert and "leave the column" to an update.
constexpr uint32_t kValueEmpty = 2;

// True when an insert takes the value as NULL (a counter column is never NULL).
inline bool InsertValueIsNull(uint32_t storageClass, const ColumnValue& value) {
    if (storageClass == SC_COUNTER || value.IsNull == kValueEmpty) return false;
    return value.Length == 0 || (value.Length == 1 && value.IsNull == 1);
}

// The size of the row block (link words included) that an insert of these values allocates,
// computed in 64 bits so that no length can wrap it.
uint64_t RowBlockBytes(const TableDescriptor* table, const ColumnValue* values);
// The size of a stored row's block (link words included), from the offsets and lengths it
// holds: up to the end of its last data block, whichever heap it lies in. For a row an insert
// built, what RowBlockBytes gave.
uint64_t StoredRowBlockBytes(const TableDescriptor* table, const StoredRow* row);

// The descriptor's identity in its store: its offset from the store's base as upper-case
// hexadecimal without leading zeros. Unique among the store's live tables and the same in
// every process and in the database file.
void SetTableIdText(TableDescriptor* table, const StoreSpace& space);
void FormatTableIdText(Link offset, char (&text)[9]);

inline uint32_t GetTableCounter(const TableDescriptor* table) { return table->Counter; }

}  // namespace qarn
