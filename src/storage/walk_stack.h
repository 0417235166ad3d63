// The pending entries of a trie walk that loops instead of recursing: the first entries live
// in the stack object, more in a block of a store's heap that doubles as it fills. Stores into
// the block are kept (region_keep.h), as it may lie in the shared region.
#pragma once

#include <cstdint>
#include <cstring>

#include "storage/region_keep.h"
#include "storage/store_space.h"

namespace qarn {

template <class Entry, uint32_t kInline>
class WalkStack {
public:
    WalkStack(const StoreSpace& space, int outOfMemory) : space_(space), outOfMemory_(outOfMemory) {}
    ~WalkStack() {
        if (data_ != inline_) space_.Release(data_);
    }
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;

    bool Push(const Entry& entry, int* error) {
        if (size_ == capacity_ && !Grow(error)) return false;
        Keep(&data_[size_], sizeof(Entry));
        data_[size_++] = entry;
        return true;
    }
    bool Empty() const { return size_ == 0; }
    Entry Pop() { return data_[--size_]; }

private:
    bool Grow(int* error) {
        uint64_t bytes = uint64_t{capacity_} * 2 * sizeof(Entry);
        void* block = bytes > 0xFFFFFFF0u ? nullptr : space_.Allocate(static_cast<uint32_t>(bytes));
        if (block == nullptr) {
            *error = outOfMemory_;
            return false;
        }
        Keep(block, static_cast<uint32_t>(bytes));
        std::memcpy(block, data_, size_ * sizeof(Entry));
        if (data_ != inline_) space_.Release(data_);
        data_ = static_cast<Entry*>(block);
        capacity_ *= 2;
        return true;
    }

    const StoreSpace& space_;
    int outOfMemory_;
    Entry inline_[kInline];
    Entry* data_ = inline_;
    uint32_t capacity_ = kInline;
    uint32_t size_ = 0;
};

}  // namespace qarn
