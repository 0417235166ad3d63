// A store space for the storage tests: one malloc'd range with a simple allocator inside it.
// Blocks come 8-aligned with the heap's size word in the 4 bytes before them (chunk size with
// the low bits, chunk size minus 8 being the request for multiples of 8). Released blocks are
// filled with 0xDD so that a use after release shows, and only exact sizes are reused. The
// newest live space serves the allocations.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "storage/store_space.h"

namespace qarn {

class TestSpace {
public:
    explicit TestSpace(uint32_t bytes = 64u << 20);
    ~TestSpace();
    TestSpace(const TestSpace&) = delete;
    TestSpace& operator=(const TestSpace&) = delete;

    const StoreSpace& Space() const { return space_; }
    // The next n allocations succeed, every later one fails; -1 lifts the limit.
    void FailAfter(int64_t allocations) { allowance_ = allocations; }
    uint32_t LiveBlocks() const { return liveBlocks_; }
    static uint32_t SizeWord(const void* block);

private:
    static void* Allocate(uint32_t bytes);
    static void Release(void* block);

    static TestSpace* current_;
    TestSpace* previous_;
    uint8_t* base_;
    uint32_t capacity_;
    uint32_t top_ = 0;
    uint32_t liveBlocks_ = 0;
    int64_t allowance_ = -1;
    std::map<uint32_t, std::vector<uint8_t*>> free_;
    StoreSpace space_;
};

}  // namespace qarn
