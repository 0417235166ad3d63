// Token arrays: the name texts of one XML table indexed by NameId - 1, for the code that writes
// or copies nodes and reads their names; and the cache that keeps the arrays built during one
// run, for up to 32 tables. Entries point into the table's name rows (in the shared view for a
// shared table), so an array lives for one run and no longer than the names it shows.
#pragma once

#include <cstdint>

#include "storage/table_model.h"

namespace qarn {

constexpr uint32_t kTokenArrayCacheEntries = 32;

struct TokenName {
    const char* Text;  // null: no name row holds this NameId
    uint32_t Length;
};

// One block in the local heap: the header, then Count entries.
struct TokenArray {
    const TableDescriptor* Table;
    uint32_t Count;  // the table's name counter when the array was built
    TokenName* Names;

    // The name of a NameId, or null when the array holds none for it.
    const TokenName* Name(uint64_t nameId) const {
        if (nameId == 0 || nameId > Count || Names[nameId - 1].Text == nullptr) return nullptr;
        return &Names[nameId - 1];
    }
};

// The name of a NameId in an array, or null with 853 when the array holds none for it (or
// there is no array).
const TokenName* NodeName(const TokenArray* array, uint64_t nameId, uint32_t* error);

// The array of a table's names, or null with 817 (the table has no row) or 7.
TokenArray* BuildTokenArray(const TableDescriptor* table, uint32_t* error);
void FreeTokenArray(TokenArray* array);

// The arrays built during one run. An array is built once per table and run, and again when
// names were interned since.
struct TokenArraySet {
    TokenArray* Arrays[kTokenArrayCacheEntries];
    uint32_t Held;  // entries of Arrays that hold an array

    // The table's array, or null with 817, 7 or 852.
    const TokenArray* Get(const TableDescriptor* table, uint32_t* error);
    // Frees the table's array, for code that drops the table's name rows or the table.
    void Forget(const TableDescriptor* table);
    // Frees every array.
    void Clear();
};

}  // namespace qarn
