// The string dictionary: key order, limits, deletes, pools and memory failures, and a
// randomized run against std::map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/dictionary_fixture.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

class DictionaryTest : public DictionaryFixture {
protected:
    bool Put(const std::string& key, Link value) {
        int error = 0;
        bool ok = dict_->InsertRaw(key.c_str(), value, nullptr, &error);
        last_error_ = error;
        return ok;
    }
    Link Get(const std::string& key) {
        int error = 0;
        return dict_->LookupRaw(key.c_str(), &error);
    }

    int last_error_ = 0;
};

TEST_F(DictionaryTest, OneByteKeyIsARootLinkToATerminal) {
    ASSERT_TRUE(Put("A", 77));
    DictNode* node = dict_->At<DictNode>(dict_->Root()->Roots[65]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Character, 0);
    EXPECT_EQ(node->Eq, 77u);
    EXPECT_EQ(node->Lo, 0u);
    EXPECT_EQ(node->Hi, 0u);
}

TEST_F(DictionaryTest, ScanOrderFollowsSignedBytesAndTheTerminalRule) {
    struct Case {
        std::vector<std::string> inserted;
        std::vector<std::string> collected;
    };
    const Case cases[] = {
        // Where one key ends and another continues, the one stored first decides.
        {{"AB", "AB5"}, {"AB5", "AB"}},
        {{"AB5", "AB"}, {"AB", "AB5"}},
        {{"AB", "ABz"}, {"AB", "ABz"}},
        // The end of the stored key sorts between 63 and 64.
        {{"AB", "AB?", "AB@"}, {"AB?", "AB", "AB@"}},
        // A continuation with a byte of 128 or more sorts before the shorter key.
        {{"AB", "AB\xC8"}, {"AB\xC8", "AB"}},
        // Siblings compare as signed bytes.
        {{"Az", "A\x80", "Aa", "A\xFF", "A5"}, {"A\x80", "A\xFF", "A5", "Aa", "Az"}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        std::map<Link, std::string> names;
        for (size_t i = 0; i < c.inserted.size(); ++i) {
            ASSERT_TRUE(Put(c.inserted[i], static_cast<Link>(8 * (i + 1))));
            names[static_cast<Link>(8 * (i + 1))] = c.inserted[i];
        }
        std::vector<std::string> got;
        for (Link v : AllValues()) got.push_back(names[v]);
        EXPECT_EQ(got, c.collected) << c.inserted[0] << " then " << c.inserted[1];
    }
}

TEST_F(DictionaryTest, KeysTheLayoutCannotHoldAreRefusedAndChangeNothing) {
    const std::string longest = "K" + std::string(254, 'x');
    ASSERT_TRUE(Put(longest, 8));
    EXPECT_EQ(Get(longest), 8u);
    uint32_t freeBefore = FreeNodeCount();
    struct Case {
        std::string key;
        int error;
    };
    const Case refused[] = {
        {"", ERR_KEY_NOT_STORABLE},
        {"\x7F" "abc", ERR_KEY_NOT_STORABLE},
        {"\x80" "abc", ERR_KEY_NOT_STORABLE},
        {"\xFF", ERR_KEY_NOT_STORABLE},
        {longest + "y", ERR_KEY_TOO_LONG},
        {"K" + std::string(1000, 'x'), ERR_KEY_TOO_LONG},
        // The length is told before the first byte.
        {"\x80" + std::string(300, 'x'), ERR_KEY_TOO_LONG},
    };
    for (const Case& c : refused) {
        int error = 0;
        EXPECT_FALSE(dict_->InsertRaw(c.key.c_str(), 16, nullptr, &error));
        EXPECT_EQ(error, c.error);
        error = 0;
        EXPECT_EQ(dict_->LookupNode(c.key.c_str(), &error), nullptr);
        EXPECT_EQ(error, c.error);
        error = 0;
        EXPECT_FALSE(dict_->Delete(c.key.c_str(), &error));
        EXPECT_EQ(error, c.error);
        error = 0;
        EXPECT_FALSE(dict_->DeletePrefix(c.key.c_str(), true, &error));
        EXPECT_EQ(error, c.error);
    }
    int error = 0;
    EXPECT_FALSE(dict_->InsertRaw(nullptr, 16, nullptr, &error));
    EXPECT_EQ(error, ERR_KEY_NOT_STORABLE);
    error = 0;
    EXPECT_FALSE(dict_->DeletePrefix("K", true, &error)) << "a prefix needs two bytes";
    EXPECT_EQ(error, ERR_KEY_NOT_STORABLE);
    EXPECT_EQ(FreeNodeCount(), freeBefore);
    EXPECT_EQ(Get(longest), 8u);
}

TEST_F(DictionaryTest, ExistingKeyHandsBackItsTerminalAndKeepsItsValue) {
    ASSERT_TRUE(Put("Name", 8));
    DictNode* existing = nullptr;
    int error = 0;
    EXPECT_FALSE(dict_->InsertRaw("Name", 16, &existing, &error));
    EXPECT_EQ(error, ERR_KEY_EXISTS);
    ASSERT_NE(existing, nullptr);
    EXPECT_EQ(existing->Eq, 8u);
    EXPECT_EQ(existing, dict_->LookupNode("Name", &error));
    EXPECT_EQ(Get("Nam"), 0u);
    EXPECT_EQ(Get("Names"), 0u);
}

TEST_F(DictionaryTest, DeletingKeysWithLoAndHiSubtreesKeepsTheOthers) {
    // "Am" is stored first, so at its position every later sibling lies in its lo or hi
    // subtree, and "A" ends at a terminal with subtrees of its own.
    const std::vector<std::string> keys = {"Am", "Af", "At", "Ab", "Ah", "Ap", "Az", "A",
                                           "Amx", "Am1", "Amz", "A5", "Aq"};
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(Put(keys[i], static_cast<Link>(8 * (i + 1))));
    for (const std::string victim : {"Am", "A", "At", "Af"}) {
        int error = 0;
        ASSERT_TRUE(dict_->Delete(victim.c_str(), &error));
        EXPECT_EQ(Get(victim), 0u) << victim;
    }
    size_t remaining = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == "Am" || keys[i] == "A" || keys[i] == "At" || keys[i] == "Af") continue;
        EXPECT_EQ(Get(keys[i]), 8 * (i + 1)) << keys[i];
        ++remaining;
    }
    EXPECT_EQ(AllValues().size(), remaining);
    int error = 0;
    EXPECT_TRUE(dict_->Delete("Absent", &error));
    EXPECT_EQ(AllValues().size(), remaining);
    ExpectNoNodeLost();
}

TEST_F(DictionaryTest, PrefixDeleteRemovesOneKindOfKeyWithItsChains) {
    auto chain = [&](int rows) {
        int error = 0;
        Link head = 0;
        for (int i = 0; i < rows; ++i) {
            DupNode* node = dict_->TakeDupNode(&error);
            node->Count = static_cast<uint32_t>(i + 1);
            node->Row = 8;
            node->Next = head;
            head = space_.Space().LinkOf(node);
        }
        return head;
    };
    const uint32_t freeDups = FreeDupCount();
    ASSERT_TRUE(Put("1A2B3C.M0.5", chain(2)));
    ASSERT_TRUE(Put("1A2B3C.M0.6", chain(1)));
    ASSERT_TRUE(Put("1A2B3C.M12.x", chain(3)));
    const std::vector<std::string> kept = {"1A2B3C.SM0.56", "1A2B3C.U0.5", "1A2B3C.SU1.5",
                                           "1A2B3C.T.item", "1A2B3.M0.5", "1A2B3CD.M0.5",
                                           "1A2B3C"};
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_TRUE(Put(kept[i], static_cast<Link>(8 * (i + 1))));
    EXPECT_EQ(FreeDupCount(), freeDups - 6);

    int error = 0;
    ASSERT_TRUE(dict_->DeletePrefix("1A2B3C.M", false, &error));
    EXPECT_EQ(Get("1A2B3C.M0.5"), 0u);
    EXPECT_EQ(Get("1A2B3C.M0.6"), 0u);
    EXPECT_EQ(Get("1A2B3C.M12.x"), 0u);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(Get(kept[i]), 8 * (i + 1)) << kept[i];
    EXPECT_EQ(FreeDupCount(), freeDups);
    EXPECT_EQ(AllValues().size(), kept.size());

    // A prefix no key has changes nothing; a unique prefix delete leaves the DupNodes alone.
    ASSERT_TRUE(dict_->DeletePrefix("1A2B3C.Q", true, &error));
    ASSERT_TRUE(dict_->DeletePrefix("1A2B3C.SU", true, &error));
    EXPECT_EQ(Get("1A2B3C.SU1.5"), 0u);
    EXPECT_EQ(AllValues().size(), kept.size() - 1);
    EXPECT_EQ(FreeDupCount(), freeDups);
    ExpectNoNodeLost();
}

// Chains of interleaved rows over three pools: after two of them go back, the free list holds
// every free node once, pool by pool in address order, and no node of the chain that stays.
TEST_F(DictionaryTest, FreeDupsAreOrderedByPlaceAfterChainsWentBack) {
    int error = 0;
    Link heads[3] = {};
    std::vector<DupNode*> kept;
    for (int i = 0; i < 3 * static_cast<int>(kPoolNodes) - 100; ++i) {
        DupNode* node = dict_->TakeDupNode(&error);
        ASSERT_NE(node, nullptr);
        node->Row = 8;
        node->Count = 1;
        node->Next = heads[i % 3];
        heads[i % 3] = space_.Space().LinkOf(node);
        if (i % 3 == 1) kept.push_back(node);
    }
    EXPECT_EQ(dict_->DupCapacity(), uint64_t{3} * kPoolNodes);
    dict_->ReleaseDupChain(heads[2]);
    dict_->ReleaseDupChain(heads[0]);
    const uint32_t free = FreeDupCount();
    dict_->OrderFreeDups();
    EXPECT_EQ(FreeDupCount(), free);
    // Within a pool every node comes after the one before it.
    const uint8_t* previous = nullptr;
    uint32_t descents = 0;
    for (Link link = dict_->Root()->FreeDups; link != 0;) {
        auto* node = dict_->At<DupNode>(link);
        EXPECT_EQ(node->Row, 0u);
        if (previous != nullptr && reinterpret_cast<const uint8_t*>(node) < previous) ++descents;
        previous = reinterpret_cast<const uint8_t*>(node);
        link = node->Next;
    }
    EXPECT_LE(descents, 2u);
    for (const DupNode* node : kept) EXPECT_EQ(node->Row, 8u);
    // The kept chain still runs through all its nodes.
    uint32_t length = 0;
    for (Link link = heads[1]; link != 0; link = dict_->At<DupNode>(link)->Next) ++length;
    EXPECT_EQ(length, kept.size());
    // What is taken next comes from the free list in its new order.
    DupNode* taken = dict_->TakeDupNode(&error);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(FreeDupCount(), free - 1);
}

TEST_F(DictionaryTest, PoolGrowsByOneBlockAtThe4097thNode) {
    EXPECT_EQ(FreeNodeCount(), kPoolNodes);
    EXPECT_EQ(PoolCount(dict_->Root()->NodePools), 1u);
    // Keys "Z" + 3 letters take at most 4 nodes each; then each 3-byte prefix of one of
    // them takes exactly one (its terminal), which empties the list exactly.
    uint32_t n = 0;
    std::string key = "Zaaa";
    while (FreeNodeCount() >= 4) {
        key[1] = static_cast<char>('a' + n / 676);
        key[2] = static_cast<char>('a' + n / 26 % 26);
        key[3] = static_cast<char>('a' + n % 26);
        ASSERT_TRUE(Put(key, 8));
        ++n;
    }
    for (uint32_t i = 0; FreeNodeCount() > 0; i += 26) {
        ASSERT_TRUE(Put(std::string("Z") + static_cast<char>('a' + i / 676) +
                            static_cast<char>('a' + i / 26 % 26), 8));
    }
    EXPECT_EQ(PoolCount(dict_->Root()->NodePools), 1u);
    ASSERT_TRUE(Put("Xq", 8));
    EXPECT_EQ(PoolCount(dict_->Root()->NodePools), 2u);
    EXPECT_EQ(FreeNodeCount(), kPoolNodes - 2);
    ExpectNoNodeLost();
}

TEST_F(DictionaryTest, PoolThatCannotGrowFailsTheInsertAndLeavesTheTrie) {
    ASSERT_TRUE(Put("Kept", 8));
    for (uint32_t i = 0; FreeNodeCount() > 3; ++i) ASSERT_TRUE(Put("Fill" + std::to_string(i), 16));
    const uint32_t freeBefore = FreeNodeCount();
    const std::vector<Link> before = AllValues();
    space_.FailAfter(1);  // the pool descriptor is allocated, its block is not
    const uint32_t liveBefore = space_.LiveBlocks();
    EXPECT_FALSE(Put("Kept-and-a-longer-branch", 24));
    EXPECT_EQ(last_error_, ERR_OUT_OF_LOCAL_MEMORY);
    space_.FailAfter(-1);
    EXPECT_EQ(space_.LiveBlocks(), liveBefore) << "the descriptor goes back when its block fails";
    EXPECT_EQ(FreeNodeCount(), freeBefore);
    EXPECT_EQ(AllValues(), before);
    EXPECT_EQ(Get("Kept-and-a-longer-branch"), 0u);
    ExpectNoNodeLost();

    space_.FailAfter(0);
    for (uint32_t i = 0; FreeDupCount() > 0; ++i) {
        int error = 0;
        ASSERT_NE(dict_->TakeDupNode(&error), nullptr);
    }
    int error = 0;
    EXPECT_EQ(dict_->TakeDupNode(&error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);

    space_.FailAfter(-1);
    EXPECT_TRUE(Put("Kept-and-a-longer-branch", 24));
    EXPECT_EQ(Get("Kept"), 8u);
}

TEST_F(DictionaryTest, CreateReportsEveryFailedAllocation) {
    for (int allowed = 0; allowed < 5; ++allowed) {
        TestSpace small;
        small.FailAfter(allowed);
        int error = 0;
        DictRoot* root = Dictionary::Create(small.Space(), ERR_OUT_OF_SHARED_MEMORY, &error);
        EXPECT_EQ(root, nullptr) << allowed;
        EXPECT_EQ(error, ERR_OUT_OF_SHARED_MEMORY);
        EXPECT_EQ(small.LiveBlocks(), 0u);
    }
}

TEST_F(DictionaryTest, CollectValuesReportsAFullHeap) {
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(Put("C" + std::to_string(i), 8));
    ValueArray values{&space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, nullptr, 0, 0};
    space_.FailAfter(0);
    int error = 0;
    EXPECT_FALSE(dict_->CollectValues(dict_->Root()->Roots['C'], &values, &error));
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    space_.FailAfter(-1);
    values.Release();
}

// Keys "a"*p + c for every position p and byte c make a trie whose paths run through long hi
// chains at every one of 255 positions: far deeper than a recursive walk could go on a small
// thread stack.
TEST_F(DictionaryTest, DeepTrieIsWalkedFreedAndEmptiedWithoutRecursion) {
    uint32_t keys = 0;
    for (uint32_t p = 0; p < kMaxKeyLength; ++p) {
        for (int c = 1; c <= 126; ++c) {
            std::string key(p, 'a');
            key.push_back(static_cast<char>(c));
            if (Put(key, 8 * (keys + 1))) ++keys;
        }
    }
    EXPECT_EQ(keys, kMaxKeyLength * 126);
    ValueArray values{&space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, nullptr, 0, 0};
    int error = 0;
    ASSERT_TRUE(dict_->CollectValues(dict_->Root()->Roots['a'], &values, &error));
    uint32_t collected = values.Count;
    values.Release();
    for (Link root : dict_->Root()->Roots) {
        if (root != 0 && root != dict_->Root()->Roots['a']) ++collected;  // one-byte keys
    }
    EXPECT_EQ(collected, keys);
    EXPECT_NE(Get(std::string(254, 'a') + "z"), 0u);

    ASSERT_TRUE(dict_->Delete(std::string(200, 'a').c_str(), &error));
    ASSERT_TRUE(dict_->DeletePrefix(std::string(100, 'a').c_str(), true, &error));
    EXPECT_EQ(Get(std::string(150, 'a') + "b"), 0u);
    EXPECT_NE(Get(std::string(99, 'a') + "b"), 0u);
    ASSERT_TRUE(dict_->DeletePrefix("aa", true, &error));
    for (int c = 1; c <= 126; ++c) {
        ASSERT_TRUE(dict_->Delete(std::string(1, static_cast<char>(c)).c_str(), &error));
        ASSERT_TRUE(dict_->Delete((std::string("a") + static_cast<char>(c)).c_str(), &error));
    }
    EXPECT_EQ(TrieNodeCount(), 0u);
    ExpectNoNodeLost();
}

std::string RandomKey(std::mt19937& rng, const std::string& alphabet, size_t maxLength) {
    static const char kFirst[] = {'A', 'B', '1', 'z'};
    std::string key(1, kFirst[rng() % 4]);
    size_t length = 1 + rng() % maxLength;
    while (key.size() < length) key.push_back(alphabet[rng() % alphabet.size()]);
    return key;
}

// Insert, delete, prefix delete and lookup against std::map with a fixed seed; every few
// hundred steps the whole content and the node accounting are checked.
TEST_F(DictionaryTest, RandomOperationsAgreeWithStdMap) {
    std::mt19937 rng(20261215);
    // Bytes on both sides of the terminal rule's 63/64 split and above 127.
    const std::string alphabet = std::string("AB5?@z") + '\x01' + '\x80' + '\xC8' + '\xFF';
    std::map<std::string, Link> model;
    Link nextValue = 8;
    size_t peak = 0;
    for (int step = 0; step < 30000; ++step) {
        std::string key = RandomKey(rng, alphabet, 6);
        uint32_t op = rng() % 100;
        // Deletes and lookups aim at a stored key half of the time.
        if (op >= 45 && rng() % 2 == 0 && !model.empty()) {
            auto near = model.lower_bound(key);
            key = near == model.end() ? model.begin()->first : near->first;
        }
        int error = 0;
        if (op < 45) {
            bool fresh = model.find(key) == model.end();
            DictNode* existing = nullptr;
            bool ok = dict_->InsertRaw(key.c_str(), nextValue, &existing, &error);
            ASSERT_EQ(ok, fresh) << step;
            if (fresh) {
                model[key] = nextValue;
                nextValue += 8;
            } else {
                ASSERT_EQ(error, ERR_KEY_EXISTS);
                ASSERT_EQ(existing->Eq, model[key]);
            }
        } else if (op < 70) {
            ASSERT_TRUE(dict_->Delete(key.c_str(), &error));
            ASSERT_EQ(Get(key), 0u);
            model.erase(key);
        } else if (op < 72 && key.size() >= 2) {
            std::string prefix = key.substr(0, std::min<size_t>(key.size(), 2 + rng() % 2));
            ASSERT_TRUE(dict_->DeletePrefix(prefix.c_str(), true, &error));
            for (auto it = model.begin(); it != model.end();) {
                it = it->first.compare(0, prefix.size(), prefix) == 0 ? model.erase(it) : std::next(it);
            }
        } else {
            auto it = model.find(key);
            ASSERT_EQ(Get(key), it == model.end() ? 0u : it->second) << step;
        }
        if (step % 500 == 499) {
            std::vector<Link> values = AllValues();
            std::sort(values.begin(), values.end());
            std::vector<Link> expected;
            for (auto& entry : model) expected.push_back(entry.second);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(values, expected) << step;
            peak = std::max(peak, model.size());
            for (auto& entry : model) ASSERT_EQ(Get(entry.first), entry.second);
            ExpectNoNodeLost();
        }
    }
    EXPECT_GT(peak, 500u) << "the run keeps a trie of some size";
}

// In a set where no key is a prefix of another, scans give exactly the signed-byte order,
// whatever the order of inserts and deletes.
TEST_F(DictionaryTest, PrefixFreeKeysScanInSignedByteOrder) {
    std::mt19937 rng(7);
    const std::string alphabet = std::string("AB5?@z") + '\x01' + '\x80' + '\xC8' + '\xFF';
    auto signedLess = [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return static_cast<int8_t>(x) < static_cast<int8_t>(y); });
    };
    std::map<std::string, Link, decltype(signedLess)> model(signedLess);
    Link nextValue = 8;
    for (int step = 0; step < 4000; ++step) {
        std::string key = "Q";
        for (int i = 0; i < 4; ++i) key.push_back(alphabet[rng() % alphabet.size()]);
        int error = 0;
        if (rng() % 3 != 0) {
            if (dict_->InsertRaw(key.c_str(), nextValue, nullptr, &error)) model[key] = nextValue, nextValue += 8;
        } else {
            ASSERT_TRUE(dict_->Delete(key.c_str(), &error));
            model.erase(key);
        }
    }
    std::vector<Link> expected;
    for (auto& entry : model) expected.push_back(entry.second);
    EXPECT_EQ(AllValues(), expected);
}

}  // namespace
}  // namespace qarn
