// A test base with a fresh dictionary in a test space, and the counts the storage tests check
// it by: stored values, free nodes, pool blocks and nodes in the trie.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "storage/dictionary.h"
#include "storage/test_space_fixture.h"

namespace qarn {

class DictionaryFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every stored value (as its link) in trie order, root link by root link.
    std::vector<Link> AllValues();
    uint32_t FreeNodeCount();
    uint32_t FreeDupCount();
    uint32_t PoolCount(Link head);
    uint32_t TrieNodeCount();
    // Every node of every pool is either in the trie or on the free list.
    void ExpectNoNodeLost();

    TestSpace space_;
    Dictionary* dict_ = nullptr;
};

}  // namespace qarn
