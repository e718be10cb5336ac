// Scratch blocks kept from one build for the next: reuse, the bounds on
// what is kept, and the way kept blocks go back through the hooks.
#include "core/phKeptBlocks.h"

#include "CountingHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1u << 20;

class PhKeptBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { phReleaseKeptBlocks(); }
    void TearDown() override { phReleaseKeptBlocks(); }
};

}  // namespace

TEST_F(PhKeptBlocksTest, AGivenBlockServesTheNextRequestItHolds) {
    bool fresh = false;
    void* first = phTakeBlock(kMiB, &fresh);
    EXPECT_TRUE(fresh);
    std::memset(first, 0x5a, kMiB);
    phGiveBlock(first);
    EXPECT_EQ(phKeptBlockCount(), 1);
    EXPECT_GE(phKeptBytes(), kMiB);

    // A slightly smaller request (the next course, a few faces less) gets
    // the same block, not a new one.
    void* again = phTakeBlock(kMiB - 1000, &fresh);
    EXPECT_EQ(again, first);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(phKeptBlockCount(), 0);

    // A request the block does not hold, and one far smaller than it, get
    // new blocks; the kept one stays for a request of its size.
    phGiveBlock(again);
    void* larger = phTakeBlock(2 * kMiB, &fresh);
    EXPECT_TRUE(fresh);
    void* smaller = phTakeBlock(100 * 1024, &fresh);
    EXPECT_TRUE(fresh);
    EXPECT_NE(larger, first);
    EXPECT_NE(smaller, first);
    EXPECT_EQ(phKeptBlockCount(), 1);
    phGiveBlock(larger);
    phGiveBlock(smaller);
    EXPECT_EQ(phKeptBlockCount(), 3);

    // Among blocks that hold a request the smallest is taken.
    EXPECT_EQ(phTakeBlock(kMiB), first);
    phGiveBlock(first);
}

TEST_F(PhKeptBlocksTest, SmallBlocksAndNullAreNotKept) {
    bool fresh = false;
    void* small = phTakeBlock(kKeptBlockMinimum - 1, &fresh);
    EXPECT_TRUE(fresh);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small) % 16, 0u);
    phGiveBlock(small);
    phGiveBlock(nullptr);
    EXPECT_EQ(phKeptBlockCount(), 0);
    EXPECT_EQ(phTakeBlock(0, &fresh), nullptr);
}

TEST_F(PhKeptBlocksTest, WhatIsKeptStaysWithinBothBoundsOldestGoingFirst) {
    // More blocks than may be kept.
    std::vector<void*> blocks;
    for (int i = 0; i < kKeptBlockCount + 5; i++) blocks.push_back(phTakeBlock(kKeptBlockMinimum));
    for (void* block : blocks) phGiveBlock(block);
    EXPECT_EQ(phKeptBlockCount(), kKeptBlockCount);
    // The newest are the ones kept.
    std::vector<void*> taken;
    for (int i = 0; i < kKeptBlockCount; i++) taken.push_back(phTakeBlock(kKeptBlockMinimum));
    EXPECT_EQ(phKeptBlockCount(), 0);
    for (void* block : taken) EXPECT_NE(std::find(blocks.begin() + 5, blocks.end(), block), blocks.end());
    for (void* block : taken) phGiveBlock(block);
    phReleaseKeptBlocks();

    // More bytes than may be kept: the oldest make room.
    const std::size_t large = kKeptBlockBytes / 3 + kMiB;  // two fit, three do not
    void* a = phTakeBlock(large);
    void* b = phTakeBlock(large);
    void* c = phTakeBlock(large);
    void* d = phTakeBlock(large);
    phGiveBlock(a);
    phGiveBlock(b);
    phGiveBlock(c);
    phGiveBlock(d);
    EXPECT_LE(phKeptBytes(), kKeptBlockBytes);
    EXPECT_EQ(phKeptBlockCount(), 2);
    bool fresh = true;
    void* again = phTakeBlock(large, &fresh);
    EXPECT_FALSE(fresh);
    EXPECT_TRUE(again == c || again == d);
    phGiveBlock(again);

    // A block larger than the whole bound is never kept.
    phReleaseKeptBlocks();
    phGiveBlock(phTakeBlock(kKeptBlockBytes + kMiB));
    EXPECT_EQ(phKeptBlockCount(), 0);
}

TEST_F(PhKeptBlocksTest, KeptBlocksGoBackThroughTheHooksThatMadeThem) {
    {
        ScopedCountingHooks hooks;
        phGiveBlock(phTakeBlock(kMiB));
        EXPECT_EQ(CountingHooks::mallocCalls, 1);
        EXPECT_EQ(CountingHooks::freeCalls, 0);
        EXPECT_EQ(phKeptBlockCount(), 1);
    }  // the default hooks come back: the kept block goes first
    EXPECT_EQ(CountingHooks::freeCalls, 1);
    EXPECT_EQ(CountingHooks::bytesOut, 0);
    EXPECT_EQ(phKeptBlockCount(), 0);

    // Installing the pair in use again (a new world does) keeps them.
    phGiveBlock(phTakeBlock(kMiB));
    phSetMemoryAllocators(nullptr, nullptr);
    EXPECT_EQ(phKeptBlockCount(), 1);
}

TEST_F(PhKeptBlocksTest, ThreadsTakeAndGiveSideBySide) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++) {
                const std::size_t bytes = kKeptBlockMinimum * static_cast<std::size_t>(1 + (i + t) % 5);
                unsigned char* block = static_cast<unsigned char*>(phTakeBlock(bytes));
                block[0] = block[bytes - 1] = static_cast<unsigned char>(t);
                EXPECT_EQ(block[0], static_cast<unsigned char>(t));
                phGiveBlock(block);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(phKeptBlockCount(), kKeptBlockCount);
    EXPECT_LE(phKeptBytes(), kKeptBlockBytes);
}

TEST_F(PhKeptBlocksTest, AKeptArrayIsWritableAndGoesBackKept) {
    {
        phKeptArray<int> array(100000);
        for (int i = 0; i < 100000; i++) array[i] = i;
        EXPECT_EQ(array[99999], 99999);
    }
    EXPECT_EQ(phKeptBlockCount(), 1);
}
