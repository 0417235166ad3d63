// How records inside a store address each other. Every link stored in a store record (heap
// chunks, dictionary nodes, table descriptors, rows, row text, the null row) is a u32 offset
// from its store's base, 0 meaning none. The local store's base is the start of the one
// address range its heap reserves; the shared store's base is this process's view of the
// region. So a record has one byte layout on every build, and the code over records is
// written once for both stores, taking the store's space as a parameter.
#pragma once

#include <cstdint>

namespace qarn {

using Link = uint32_t;

struct StoreSpace {
    uint8_t* Base;
    // The store's heap. Blocks are native pointers inside the space; Allocate returns null
    // when the heap is exhausted.
    void* (*Allocate)(uint32_t bytes);
    void (*Release)(void* block);

    template <class T>
    T* At(Link link) const {
        return link == 0 ? nullptr : reinterpret_cast<T*>(Base + link);
    }
    Link LinkOf(const void* p) const {
        return p == nullptr ? 0 : static_cast<Link>(static_cast<const uint8_t*>(p) - Base);
    }
};

}  // namespace qarn
