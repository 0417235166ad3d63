// Token arrays and the run's cache of them (see token_array.h).
#include "xml/token_array.h"

#include <cstring>

#include "storage/local_store.h"
#include "storage/node_rows.h"
#include "storage/table_access.h"
#include "util/error_messages.h"

namespace qarn {

TokenArray* BuildTokenArray(const TableDescriptor* table, uint32_t* error) {
    StoredRow* first = FirstRow(table);
    if (first == nullptr) {
        *error = ERR_TOKEN_ARRAY_EMPTY_TABLE;
        return nullptr;
    }
    // Sized by the name counter, not by the first row's NameId: names a statement dropped
    // leave holes, and every NameId given out has its entry.
    const uint32_t count = table->NameCounter;
    const uint64_t bytes = sizeof(TokenArray) + uint64_t{count} * sizeof(TokenName);
    auto* array = bytes > 0x7FFFFF00u ? nullptr : static_cast<TokenArray*>(LocalStoreAlloc(bytes));
    if (array == nullptr) {
        *error = ERR_OUT_OF_LOCAL_MEMORY;
        return nullptr;
    }
    array->Table = table;
    array->Count = count;
    array->Names = reinterpret_cast<TokenName*>(array + 1);
    std::memset(array->Names, 0, uint64_t{count} * sizeof(TokenName));
    for (StoredRow* row = first; row != nullptr && NodeLevel(row) == 0; row = NextRow(table, row)) {
        int64_t token = NodeToken(row);
        uint32_t length = 0;
        const char* name = NodeValue(row, &length);
        if (token < 1 || token > count || name == nullptr) continue;
        array->Names[token - 1] = TokenName{name, length};
    }
    return array;
}

void FreeTokenArray(TokenArray* array) { LocalStoreFree(array); }

const TokenArray* TokenArraySet::Get(const TableDescriptor* table, uint32_t* error) {
    TokenArray* newest = nullptr;
    TokenArray** freeEntry = nullptr;
    for (TokenArray*& entry : Arrays) {
        if (entry == nullptr) {
            if (freeEntry == nullptr) freeEntry = &entry;
        } else if (entry->Table == table) {
            newest = entry;
        }
    }
    if (newest != nullptr && newest->Count == table->NameCounter) return newest;
    // A table whose names grew during the run gets a new array beside its old one, which
    // whoever holds it may still read.
    if (freeEntry == nullptr) {
        *error = ERR_TOKEN_ARRAY_CACHE_FULL;
        return nullptr;
    }
    TokenArray* array = BuildTokenArray(table, error);
    if (array == nullptr) return nullptr;
    *freeEntry = array;
    ++Held;
    return array;
}

void TokenArraySet::Forget(const TableDescriptor* table) {
    for (TokenArray*& entry : Arrays) {
        if (entry != nullptr && entry->Table == table) {
            FreeTokenArray(entry);
            entry = nullptr;
            --Held;
        }
    }
}

// Every run clears the set twice and almost never holds an array, so an empty set is not
// walked, and empty entries cost no call.
void TokenArraySet::Clear() {
    if (Held == 0) return;
    for (TokenArray*& entry : Arrays) {
        if (entry == nullptr) continue;
        FreeTokenArray(entry);
        entry = nullptr;
    }
    Held = 0;
}

const TokenName* NodeName(const TokenArray* array, uint64_t nameId, uint32_t* error) {
    const TokenName* name = array == nullptr ? nullptr : array->Name(nameId);
    if (name == nullptr) *error = ERR_NODE_NAME_MISSING;
    return name;
}

}  // namespace qarn
