// The allocation entry points over the local store's heap: errors reported to the caller,
// the store's space, Expat parsing with the memory suite, and release at close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/local_store.h"
#include "storage/xml_memory_suite.h"
#include "util/error_messages.h"

namespace qarn {
namespace {

// The fixture releases the whole heap after each test, so blocks a test leaves allocated (the
// close test keeps 100 of them) never reach the next test's usage figures.
class LocalStoreMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseLocalStoreHeap(); }
    // Only the third usage figure is returned; the peak and held figures are read into locals and
    // dropped.
    uint32_t InUse() {
        uint32_t peak, held, inUse;
        GetLocalStoreUsage(&peak, &held, &inUse);
        return inUse;
    }
};

TEST_F(LocalStoreMemoryTest, FailuresReportOutOfLocalMemoryAndKeepTheBlock) {
    int32_t error = 0;
    char* p = static_cast<char*>(LocalStoreAlloc(16, &error));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(error, 0);
    std::memcpy(p, "kept", 5);
    // A SIZE_MAX request cannot be met, so it takes the failure path and must set
    // ERR_OUT_OF_LOCAL_MEMORY.
    EXPECT_EQ(LocalStoreAlloc(SIZE_MAX, &error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    // The error is cleared so the next expectation proves that the realloc set it again, rather
    // than leaving the earlier value.
    error = 0;
    EXPECT_EQ(LocalStoreRealloc(p, SIZE_MAX, &error), nullptr);
    EXPECT_EQ(error, ERR_OUT_OF_LOCAL_MEMORY);
    // A failed realloc leaves the original block valid, with its content unchanged.
    EXPECT_STREQ(p, "kept");
    EXPECT_EQ(LocalStoreAlloc(SIZE_MAX), nullptr);  // no out-parameter: null only
    // Growing from 16 to 5000 bytes carries the old content into the new block.
    p = static_cast<char*>(LocalStoreRealloc(p, 5000, &error));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "kept");
    LocalStoreFree(p);
    LocalStoreFree(nullptr);
}

TEST_F(LocalStoreMemoryTest, SpaceLinksReachEveryBlockFromTheBase) {
    StoreSpace space = LocalStoreSpace();
    ASSERT_NE(space.Base, nullptr);
    void* small = space.Allocate(40);
    void* large = space.Allocate(0x100000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    for (void* p : {small, large}) {
        Link link = space.LinkOf(p);
        EXPECT_NE(link, 0u);
        EXPECT_EQ(space.At<void>(link), p);
    }
    // A second call yields the same base, so every space handed out lies over the one heap.
    EXPECT_EQ(LocalStoreSpace().Base, space.Base);
    space.Release(small);
    space.Release(large);
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(LocalStoreMemoryTest, ExpatParsesWithTheSuiteAndGivesEverythingBack) {
    XML_Parser parser = XML_ParserCreate_MM(nullptr, &XmlMemorySuite, nullptr);
    ASSERT_NE(parser, nullptr);
    // Creating the parser already allocates through the suite, so usage is above zero before
    // anything is parsed.
    EXPECT_GT(InUse(), 0u);
    int elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(
        parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(data); },
        [](void*, const XML_Char*) {});
    std::string text = "<r>";
    for (int i = 0; i < 2000; ++i) text += "<item a=\"" + std::to_string(i) + "\">value</item>";
    text += "</r>";
    ASSERT_EQ(XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1), XML_STATUS_OK);
    // The root plus the 2000 items give 2001 start-handler calls.
    EXPECT_EQ(elements, 2001);
    XML_ParserFree(parser);
    // Freeing the parser must return every block the suite handed out during parsing.
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(LocalStoreMemoryTest, CloseReleasesTheHeapAndStatisticsStartAgain) {
    for (int i = 0; i < 100; ++i) ASSERT_NE(LocalStoreAlloc(1000), nullptr);
    uint32_t peak, held, inUse;
    GetLocalStoreUsage(&peak, &held, &inUse);
    // Strictly more than the 100 x 1000 = 100000 requested bytes, so the in-use figure also counts
    // each block's overhead.
    EXPECT_GT(inUse, 100000u);
    ReleaseLocalStoreHeap();
    EXPECT_EQ(TheLocalStore.Heap.Region.RegionBase, nullptr);
    GetLocalStoreUsage(&peak, &held, &inUse);
    // After the release, peak, held and in use all start again from zero.
    EXPECT_EQ(peak + held + inUse, 0u);
    void* p = LocalStoreAlloc(8);
    ASSERT_NE(p, nullptr);
    GetLocalStoreUsage(&peak, &held, &inUse);
    // On a fresh heap an 8-byte request counts as 16 bytes in use, and the peak equals what is
    // held.
    EXPECT_EQ(inUse, 16u);
    EXPECT_EQ(peak, held);
}

}  // namespace
}  // namespace qarn
