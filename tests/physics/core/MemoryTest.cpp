// The allocation hooks, aligned blocks, pools and scratch buffers.
#include "core/phMemory.h"

#include "CountingHooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A hook pair over a fixed arena: the malloc hook hands out the arena at a
// chosen offset, so every alignment of the raw pointer can be tried.
struct ArenaHooks {
    // The 64-byte alignment makes the offset alone decide where the raw pointer falls relative to
    // a 16-byte boundary: offset 5 always gives an address that is 5 past one.
    alignas(64) static inline unsigned char arena[4096];
    static inline std::size_t offset = 0;
    static inline int askedSize = 0;
    static inline void* freedPtr = nullptr;
    static inline int freedSize = 0;
    static inline int calls = 0;

    // Each call hands out the same bytes again, so a test may hold only one live block from this
    // hook at a time.
    static void* Malloc(int size) {
        calls++;
        askedSize = size;
        return arena + offset;
    }
    static void Free(void* ptr, int size) {
        calls++;
        freedPtr = ptr;
        freedSize = size;
    }
};

class PhMallocTest : public ::testing::Test {
protected:
    // The hooks are global state that outlives a test. Passing two nulls puts the defaults back,
    // so later tests don't allocate from the arena.
    void TearDown() override { phSetMemoryAllocators(nullptr, nullptr); }
};

}  // namespace

TEST_F(PhMallocTest, BlocksAreAlignedAndTheHooksSeeTheRawBlock) {
    phSetMemoryAllocators(ArenaHooks::Malloc, ArenaHooks::Free);
    // 48 offsets run through each remainder modulo 16 three times.
    for (std::size_t offset = 0; offset < 48; offset++) {
        ArenaHooks::offset = offset;
        void* raw = ArenaHooks::arena + offset;
        void* block = phMalloc(40);
        std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
        std::uintptr_t rawAddress = reinterpret_cast<std::uintptr_t>(raw);
        EXPECT_EQ(address % 16, 0u) << offset;
        // Exactly one multiple of 16 lies between 17 and 32 bytes past the raw pointer, so these
        // bounds fix the block's address. Offset 0 gives a gap of 32, offset 1 a gap of 31, offset
        // 15 a gap of 17 and offset 16 again 32. With at most 32 bytes in front, the 40 requested
        // bytes still fit in the 72 asked for.
        EXPECT_GE(address - rawAddress, 17u) << offset;
        EXPECT_LE(address - rawAddress, 32u) << offset;
        EXPECT_EQ(ArenaHooks::askedSize, 40 + 32);
        phFree(block);
        // phFree is given only the aligned block, so the raw pointer and the full size must be
        // recoverable from it.
        EXPECT_EQ(ArenaHooks::freedPtr, raw) << offset;
        EXPECT_EQ(ArenaHooks::freedSize, 40 + 32);
    }
}

TEST_F(PhMallocTest, ZeroSizeAndNullPointerCallNoHook) {
    phSetMemoryAllocators(ArenaHooks::Malloc, ArenaHooks::Free);
    // The counter is static and keeps its value from earlier tests, so it is cleared before
    // counting.
    ArenaHooks::calls = 0;
    EXPECT_EQ(phMalloc(0), nullptr);
    phFree(nullptr);
    EXPECT_EQ(ArenaHooks::calls, 0);
}

TEST_F(PhMallocTest, AHalfPairInstallsTheDefaults) {
    phSetMemoryAllocators(ArenaHooks::Malloc, nullptr);
    phMallocHook mallocHook;
    phFreeHook freeHook;
    phGetMemoryAllocators(&mallocHook, &freeHook);
    EXPECT_NE(mallocHook, &ArenaHooks::Malloc);
    // Comparing pointers covers the malloc hook only. A full round trip with no counted call shows
    // that the arena hook isn't used for the allocation either.
    ArenaHooks::calls = 0;
    void* block = phMalloc(64);
    phFree(block);
    EXPECT_EQ(ArenaHooks::calls, 0);
}

namespace {
void* FailingMalloc(int) { return nullptr; }
// Needed to make a complete pair: with a null free hook the defaults would be installed and
// FailingMalloc would never run.
void NoFree(void*, int) {}
}  // namespace

TEST_F(PhMallocTest, AFailingHookIsReportedNotWrittenThrough) {
    // The statement runs in a child process, so the failing hooks set there don't reach this one.
    EXPECT_DEATH(
        {
            phSetMemoryAllocators(FailingMalloc, NoFree);
            phMalloc(128);
        },
        "phMalloc: the memory hook gave no block for 128 bytes");
    // 1 << 40 is 1099511627776, far beyond the int size a hook takes, so the request has to be
    // refused before any hook is called.
    EXPECT_DEATH(phMalloc(static_cast<std::size_t>(1) << 40), "phMalloc: 1099511627776 bytes is more than");
}

TEST(PhMemoryAllocator, DefaultAllocatorIsOneObjectOverPhMalloc) {
    phMemoryAllocator* allocator = phGetDefaultAllocator();
    EXPECT_EQ(allocator, phGetDefaultAllocator());
    ScopedCountingHooks hooks;
    void* block = allocator->malloc(24);
    EXPECT_EQ(CountingHooks::mallocCalls, 1);
    allocator->free(block);
    EXPECT_EQ(CountingHooks::freeCalls, 1);
}

TEST(PhPool, GeometryOfElementsAndBlocks) {
    struct Case {
        int requested, blockKB;
        int elementSize, perBlock, blockBytes;
    };
    // Element sizes round up to a multiple of 16, so 100 becomes 112. A block holds as many as
    // fit, at least one: 16384 / 112 gives 146, which fill 16352 bytes, and the block still takes
    // the full 16384.
    const Case cases[] = {
        {40, 4, 48, 85, 4096},  // 85 x 48 = 4080 bytes, raised to 4 KB
        {48, 4, 48, 85, 4096},      {64, 4, 64, 64, 4096},
        {7968, 4, 7968, 1, 7968},  // larger than a block: one element each
        {100, 16, 112, 146, 16384}, {1, 4, 16, 256, 4096},
    };
    for (const Case& c : cases) {
        phPoolBaseAllocator* pool = phPoolBaseAllocator::Create(c.requested, c.blockKB);
        EXPECT_EQ(pool->GetElementSize(), c.elementSize) << c.requested;
        EXPECT_EQ(pool->GetElementsPerBlock(), c.perBlock) << c.requested;
        EXPECT_EQ(pool->GetBlockBytes(), c.blockBytes) << c.requested;
        EXPECT_EQ(pool->GetBlockCount(), 0);  // blocks are made on demand
        delete pool;
    }
}

TEST(PhPool, FillsABlockBeforeStartingTheNext) {
    phPoolBaseAllocator* pool = phPoolBaseAllocator::Create(40, 4);
    std::vector<char*> elements;
    for (int i = 0; i < 85; i++) elements.push_back(static_cast<char*>(pool->malloc(40)));
    EXPECT_EQ(pool->GetBlockCount(), 1);
    for (int i = 0; i < 85; i++) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(elements[i]) % 16, 0u);
        EXPECT_EQ(elements[i], elements[0] + 48 * i);  // slots in order
    }
    // 85 slots of 48 bytes use 4080 of 4096, leaving no room for an 86th.
    elements.push_back(static_cast<char*>(pool->malloc(40)));
    EXPECT_EQ(pool->GetBlockCount(), 2);
    EXPECT_EQ(pool->GetUsed(), 86);
    for (char* element : elements) pool->free(element);
    EXPECT_EQ(pool->GetUsed(), 0);
    delete pool;
}

TEST(PhPool, LargeElementsGetABlockEach) {
    ScopedCountingHooks hooks;
    phPoolBaseAllocator* pool = phPoolBaseAllocator::Create(7968, 4);
    // Creating the pool may itself go through the hooks, so only calls after this point are
    // compared.
    int before = CountingHooks::mallocCalls;
    // Size 0 still takes a whole element here, whereas phMalloc(0) gives null.
    void* a = pool->malloc(0);
    void* b = pool->malloc(0);
    EXPECT_EQ(pool->GetBlockCount(), 2);
    // Each block is its memory plus its list node: two system blocks each.
    EXPECT_EQ(CountingHooks::mallocCalls - before, 4);
    pool->free(a);
    pool->free(b);
    delete pool;
}

TEST(PhPool, FreedElementsComeBackLastFreedFirst) {
    phPoolBaseAllocator* pool = phPoolBaseAllocator::Create(32, 4);
    void* first = pool->malloc(32);
    void* second = pool->malloc(32);
    void* third = pool->malloc(32);
    // The third element stays in use, so the pool never becomes empty and keeps its block. Freeing
    // second and then first puts first at the head of the reuse order.
    pool->free(second);
    pool->free(first);
    EXPECT_EQ(pool->malloc(32), first);
    EXPECT_EQ(pool->malloc(32), second);
    EXPECT_EQ(pool->GetBlockCount(), 1);
    pool->free(first);
    pool->free(second);
    pool->free(third);
    delete pool;
}

TEST(PhPool, LastElementBackReleasesEveryBlock) {
    ScopedCountingHooks hooks;
    phPoolBaseAllocator* pool = phPoolBaseAllocator::Create(256, 4);
    std::vector<void*> elements;
    for (int i = 0; i < 40; i++) elements.push_back(pool->malloc(256));  // 16 per block: 3 blocks
    EXPECT_EQ(pool->GetBlockCount(), 3);
    long long outstanding = CountingHooks::bytesOut;
    // One element is held back: 39 of 40 are returned, which leaves two of the three blocks with
    // no element in use.
    for (int i = 0; i < 39; i++) pool->free(elements[static_cast<std::size_t>(i)]);
    EXPECT_EQ(pool->GetBlockCount(), 3);  // not empty yet: nothing goes back
    EXPECT_EQ(CountingHooks::bytesOut, outstanding);
    pool->free(elements.back());
    EXPECT_EQ(pool->GetBlockCount(), 0);
    // The drop must exceed the 12288 bytes of the three blocks because their list nodes and
    // allocation overhead go back as well.
    EXPECT_LT(CountingHooks::bytesOut, outstanding - 3 * 4096);

    // The next element starts a fresh block at its first slot.
    void* fresh = pool->malloc(256);
    EXPECT_EQ(pool->GetBlockCount(), 1);
    void* next = pool->malloc(256);
    // Adjacent slots show that the elements are carved from the new block, not taken from a list
    // of slots in the released ones.
    EXPECT_EQ(static_cast<char*>(next), static_cast<char*>(fresh) + 256);
    pool->free(fresh);
    pool->free(next);
    delete pool;
    EXPECT_EQ(CountingHooks::bytesOut, 0);  // the pool object and its state too
}

TEST(PhStackBuffer, GivesItsBlockBackAtScopeEnd) {
    // Declared outside the inner scope so that the hooks are still counting when the buffer is
    // destroyed.
    ScopedCountingHooks hooks;
    {
        phStackBuffer buffer(1000);
        ASSERT_NE(buffer.GetBuffer(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.GetBuffer()) % 16, 0u);
        // Writes the last of the 1000 requested bytes.
        buffer.As<char>()[999] = 1;
        EXPECT_EQ(CountingHooks::mallocCalls, 1);
        EXPECT_EQ(CountingHooks::freeCalls, 0);
    }
    EXPECT_EQ(CountingHooks::freeCalls, 1);
    EXPECT_EQ(CountingHooks::bytesOut, 0);
}
