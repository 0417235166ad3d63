// Insert and exact lookup of a million index-key-like strings in the store dictionary, beside
// std::map and std::unordered_map over the same keys in the same run. The dictionary runs over
// a store space of its own: one reserved range with a bump allocator (nothing is freed while
// a dictionary is filled).
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/dictionary.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// Each run stores up to one million keys; duplicates dropped in Keys() can leave fewer.
constexpr size_t kKeys = 1000000;
// Four GiB of address space, mapped with MAP_NORESERVE so pages take memory only once they are
// touched.
constexpr uint64_t kArenaBytes = uint64_t{1} << 32;

// A bump allocator over that one range: top is the offset of the next free byte, and blocks are
// never given back.
struct Arena {
    uint8_t* base = nullptr;
    uint64_t top = 8;

    // The range is mapped on the first call; if mmap fails, base stays null, each later call tries
    // again, and Allocate returns nullptr.
    static Arena& Get() {
        static Arena arena;
        if (arena.base == nullptr) {
            void* range = mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            arena.base = range == MAP_FAILED ? nullptr : static_cast<uint8_t*>(range);
        }
        return arena;
    }
    static void* Allocate(uint32_t bytes) {
        Arena& a = Get();
        // The request plus a four-byte header, rounded up to a multiple of 8 and at least 16: 13
        // bytes give (13 + 11) & ~7 = 24, and 3 bytes give 16.
        uint64_t chunk = std::max<uint64_t>((uint64_t{bytes} + 11) & ~uint64_t{7}, 16);
        if (a.base == nullptr || a.top + chunk + 8 > kArenaBytes) return nullptr;
        uint8_t* block = a.base + a.top + 8;
        // The header word just before the block holds the chunk size with its low bit set; because
        // the size is a multiple of 8, that bit is free.
        uint32_t word = static_cast<uint32_t>(chunk) | 1;
        std::memcpy(block - 4, &word, sizeof(word));
        // Consecutive blocks lie back to back, each next header filling the four bytes after the
        // previous block.
        a.top += chunk;
        return block;
    }
    // Release does nothing: FillDictionary reclaims all memory at once by resetting top.
    static void Release(void*) {}
    // Allocate and Release are static, so every StoreSpace made here shares the single arena
    // returned by Get().
    StoreSpace Space() { return StoreSpace{base, &Arena::Allocate, &Arena::Release}; }
};

// Keys as a table's indexes make them: unique integer keys and non-unique text keys.
const std::vector<std::string>& Keys() {
    static std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        out.reserve(kKeys);
        std::mt19937_64 rng(42);
        for (size_t i = 0; i < kKeys; ++i) {
            if (i % 2 == 0) {
                // rng() >> 20 keeps 44 bits; subtracting 2^42 gives values from -2^42 up to
                // 3·2^42, so some keys are negative.
                out.push_back("1A2B38.U0." + std::to_string(static_cast<int64_t>(rng() >> 20) - (int64_t{1} << 42)));
            } else {
                out.push_back("1A2B38.M3.customer-" + std::to_string(i * 7919 % kKeys) + "-" +
                              std::to_string(i % 97));
            }
        }
        // Sorting and std::unique remove duplicate strings, and the shuffle with a fixed seed
        // makes every run insert the keys in the same order.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        std::shuffle(out.begin(), out.end(), std::mt19937_64(7));
        return out;
    }();
    return keys;
}

// The lookup order: the same keys, shuffled again.
const std::vector<const std::string*>& Probes() {
    // The pointers refer into the static vector from Keys(), which is never changed after it is
    // built, so they stay valid.
    static std::vector<const std::string*> probes = [] {
        std::vector<const std::string*> out;
        for (const std::string& key : Keys()) out.push_back(&key);
        std::shuffle(out.begin(), out.end(), std::mt19937_64(11));
        return out;
    }();
    return probes;
}

Dictionary FillDictionary() {
    Arena& arena = Arena::Get();
    // Resetting top starts the arena over, which drops any dictionary filled before; a Dictionary
    // from an earlier fill must not be used after this call.
    arena.top = 8;
    int error = 0;
    StoreSpace space = arena.Space();
    DictRoot* root = Dictionary::Create(space, ERR_OUT_OF_LOCAL_MEMORY, &error);
    Dictionary dictionary(space, root, ERR_OUT_OF_LOCAL_MEMORY);
    const auto& keys = Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        // The linked values are 8, 16, 24 and so on, so none of them is zero.
        dictionary.InsertRaw(keys[i].c_str(), static_cast<Link>(8 * (i + 1)), nullptr, &error);
    }
    return dictionary;
}

void BM_DictionaryInsert(benchmark::State& state) {
    // Builds the keys before the timed loop, so their generation is not counted.
    Keys();
    for (auto _ : state) {
        Dictionary dictionary = FillDictionary();
        benchmark::DoNotOptimize(dictionary.Root());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Keys().size()));
    // Arena use after the last fill, which is one dictionary's size because each fill starts from
    // offset 8.
    state.counters["heap_MB"] = static_cast<double>(Arena::Get().top) / (1 << 20);
}

template <class Map>
void BM_MapInsert(benchmark::State& state) {
    const auto& keys = Keys();
    for (auto _ : state) {
        Map map;
        for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], static_cast<Link>(i));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_DictionaryLookup(benchmark::State& state) {
    Dictionary dictionary = FillDictionary();
    const auto& probes = Probes();
    for (auto _ : state) {
        uint64_t sum = 0;
        int error = 0;
        // The error output is not checked; summing the results only keeps the lookups from being
        // optimized away.
        for (const std::string* key : probes) sum += dictionary.LookupRaw(key->c_str(), &error);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * probes.size()));
}

template <class Map>
void BM_MapLookup(benchmark::State& state) {
    const auto& keys = Keys();
    Map map;
    for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], static_cast<Link>(i));
    const auto& probes = Probes();
    for (auto _ : state) {
        uint64_t sum = 0;
        // Calling find and dereferencing the result relies on every probe being a key that was
        // inserted, which holds because Probes() is built from Keys().
        for (const std::string* key : probes) sum += map.find(*key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * probes.size()));
}

using StdMap = std::map<std::string, Link>;
using UnorderedMap = std::unordered_map<std::string, Link>;

BENCHMARK(BM_DictionaryInsert)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapInsert, StdMap)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapInsert, UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryLookup)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapLookup, StdMap)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MapLookup, UnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn
