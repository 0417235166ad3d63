/*
 * Keeps a stack of live test spaces through current_. Each constructor pushes and each destructor
 * pops, so spaces must end in the reverse order of their creation. The static Allocate and Release
 * handed out in the StoreSpace always work on the newest space. Allocate takes an exact-size chunk
 * from the free lists or else bumps top_. Release fills the block and files it under its chunk
 * size for reuse.
 */
#include "storage/test_space_fixture.h"

#include <cstdlib>
#include <cstring>

namespace qarn {

TestSpace* TestSpace::current_ = nullptr;

TestSpace::TestSpace(uint32_t bytes)
    : previous_(current_), base_(static_cast<uint8_t*>(std::malloc(bytes))), capacity_(bytes) {
    space_ = StoreSpace{base_, &TestSpace::Allocate, &TestSpace::Release};
    current_ = this;
}

TestSpace::~TestSpace() {
    std::free(base_);
    current_ = previous_;
}

uint32_t TestSpace::SizeWord(const void* block) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(block) - 4, sizeof(word));
    return word;
}

void* TestSpace::Allocate(uint32_t bytes) {
    TestSpace* s = current_;
    if (s->allowance_ == 0) return nullptr;
    if (s->allowance_ > 0) --s->allowance_;
    // Adds the 4-byte size word to the request and rounds up to 8: 10 bytes give (10 + 11) & ~7 =
    // 16, and 20 give 24. The 64-bit math keeps a request near 4 GiB from wrapping.
    uint64_t chunk = (uint64_t{bytes} + 11) & ~uint64_t{7};
    if (chunk < 16) chunk = 16;
    uint8_t* block = nullptr;
    auto reuse = s->free_.find(static_cast<uint32_t>(chunk));
    if (reuse != s->free_.end() && !reuse->second.empty()) {
        block = reuse->second.back();
        reuse->second.pop_back();
    } else {
        // Offset 0 never holds a block, so no block's link is 0.
        if (s->top_ + chunk + 8 > s->capacity_) return nullptr;
        block = s->base_ + s->top_ + 8;
        s->top_ += static_cast<uint32_t>(chunk);
        uint32_t word = static_cast<uint32_t>(chunk) | 1;
        std::memcpy(block - 4, &word, sizeof(word));
    }
    ++s->liveBlocks_;
    return block;
}

void TestSpace::Release(void* block) {
    if (block == nullptr) return;
    TestSpace* s = current_;
    uint32_t chunk = SizeWord(block) & ~uint32_t{7};
    std::memset(block, 0xDD, chunk - 8);
    s->free_[chunk].push_back(static_cast<uint8_t*>(block));
    --s->liveBlocks_;
}

}  // namespace qarn
