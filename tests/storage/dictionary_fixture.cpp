/*
 * A fixture that makes a fresh dictionary in the fixture's space for each test and frees it
 * afterwards, plus helpers that walk the dictionary's structures from its root. AllValues collects
 * the values stored under each trie root, and the count helpers follow the free-node list, the
 * free-dup list, a chain of pool blocks, and every trie node reachable from the roots.
 * ExpectNoNodeLost joins the counts: each node in every node pool must either sit in a trie or lie
 * on the free list.
 */
#include "storage/dictionary_fixture.h"

#include "util/error_messages.h"

namespace qarn {

void DictionaryFixture::SetUp() {
    int error = 0;
    DictRoot* root = Dictionary::Create(space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, &error);
    ASSERT_NE(root, nullptr);
    // dict_ is a raw owning pointer; TearDown deletes it and resets it to null.
    dict_ = new Dictionary(space_.Space(), root, ERR_OUT_OF_LOCAL_MEMORY);
}

void DictionaryFixture::TearDown() {
    delete dict_;
    dict_ = nullptr;
}

std::vector<Link> DictionaryFixture::AllValues() {
    std::vector<Link> out;
    for (Link root : dict_->Root()->Roots) {
        // Each root gets its own ValueArray, which is released once its entries have been turned
        // into Links through LinkOf.
        ValueArray values{&space_.Space(), ERR_OUT_OF_LOCAL_MEMORY, nullptr, 0, 0};
        int error = 0;
        // EXPECT rather than ASSERT lets the other roots still be collected after one fails.
        EXPECT_TRUE(dict_->CollectValues(root, &values, &error));
        for (uint32_t i = 0; i < values.Count; ++i) out.push_back(space_.Space().LinkOf(values.Data[i]));
        values.Release();
    }
    return out;
}

uint32_t DictionaryFixture::FreeNodeCount() {
    uint32_t n = 0;
    // Free nodes are chained through their Eq field, and a Link of 0 ends the chain.
    for (Link l = dict_->Root()->FreeNodes; l != 0; l = dict_->At<DictNode>(l)->Eq) ++n;
    return n;
}

uint32_t DictionaryFixture::FreeDupCount() {
    uint32_t n = 0;
    // Free dup nodes are chained through Next instead.
    for (Link l = dict_->Root()->FreeDups; l != 0; l = dict_->At<DupNode>(l)->Next) ++n;
    return n;
}

uint32_t DictionaryFixture::PoolCount(Link head) {
    uint32_t n = 0;
    // head may be the start of any pool chain; the blocks are linked through Next until 0.
    for (Link l = head; l != 0; l = dict_->At<DictPoolBlock>(l)->Next) ++n;
    return n;
}

uint32_t DictionaryFixture::TrieNodeCount() {
    uint32_t n = 0;
    std::vector<Link> stack;
    for (Link root : dict_->Root()->Roots) {
        if (root != 0) stack.push_back(root);
    }
    // An explicit stack keeps a deep trie from needing deep recursion.
    while (!stack.empty()) {
        DictNode* node = dict_->At<DictNode>(stack.back());
        stack.pop_back();
        ++n;
        if (node->Lo != 0) stack.push_back(node->Lo);
        if (node->Hi != 0) stack.push_back(node->Hi);
        // Eq is followed as a child only when Character is nonzero; a node with a zero Character
        // does not have its Eq followed.
        if (node->Character != 0 && node->Eq != 0) stack.push_back(node->Eq);
    }
    return n;
}

void DictionaryFixture::ExpectNoNodeLost() {
    // With 2 node pools, for example, trie nodes plus free nodes must equal 2 * kPoolNodes; a
    // leaked node, or a node both in a trie and on the free list, breaks the equality.
    EXPECT_EQ(TrieNodeCount() + FreeNodeCount(), PoolCount(dict_->Root()->NodePools) * kPoolNodes);
}

}  // namespace qarn
