// The local heap beside the C library's malloc and free, on the same allocation patterns:
// many small blocks of one size, and a working set of mixed sizes replaced at random.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "storage/local_heap.h"

namespace {

using qarn::LocalHeap;

struct HeapAllocator {
    LocalHeap heap{};
    ~HeapAllocator() { qarn::LocalHeapReleaseRegions(heap); }
    void* Alloc(size_t n) { return qarn::LocalHeapAlloc(heap, n); }
    void Free(void* p) { qarn::LocalHeapFree(heap, p); }
};

struct SystemAllocator {
    void* Alloc(size_t n) { return std::malloc(n); }
    void Free(void* p) { std::free(p); }
};

// Allocates a batch of equal small blocks, then frees them all.
template <class A>
void SmallFixed(benchmark::State& state) {
    A a;
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(4096);
    for (auto _ : state) {
        for (void*& p : blocks) {
            p = a.Alloc(size);
            *static_cast<char*>(p) = 1;
        }
        for (void* p : blocks) a.Free(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

// Keeps a working set of blocks between 8 bytes and 4 KB (a few up to 64 KB) and replaces
// one at random per step.
template <class A>
void MixedSizes(benchmark::State& state) {
    A a;
    std::mt19937 rng(7);
    std::vector<size_t> sizes(1 << 16);
    for (size_t& n : sizes) n = rng() % 100 < 97 ? 8 + rng() % 4088 : 4096 + rng() % 61440;
    std::vector<void*> live(static_cast<size_t>(state.range(0)));
    size_t next = 0;
    for (void*& p : live) p = a.Alloc(sizes[next++ & 0xFFFF]);
    for (auto _ : state) {
        size_t i = rng() % live.size();
        a.Free(live[i]);
        live[i] = a.Alloc(sizes[next++ & 0xFFFF]);
        *static_cast<char*>(live[i]) = 1;
    }
    for (void* p : live) a.Free(p);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(SmallFixed, HeapAllocator)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(SmallFixed, SystemAllocator)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(MixedSizes, HeapAllocator)->Arg(1000)->Arg(20000);
BENCHMARK_TEMPLATE(MixedSizes, SystemAllocator)->Arg(1000)->Arg(20000);

}  // namespace
