#include "core/phMemory.h"

#include "core/phInternal.h"
#include "core/phKeptBlocks.h"
#include "core/phList.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void* DefaultMallocHook(int sizeInBytes) { return std::malloc(static_cast<std::size_t>(sizeInBytes)); }
void DefaultFreeHook(void* ptr, int) { std::free(ptr); }

phMallocHook g_mallocHook = DefaultMallocHook;
phFreeHook g_freeHook = DefaultFreeHook;

// Bytes the hook is asked for beyond the caller's size: room to align the
// block to 16 and to keep the raw pointer and the asked size below it.
constexpr std::size_t kBlockOverhead = 32;

phLazyInstance<phMemoryAllocator> g_defaultAllocator;

typedef phList<phPoolBaseAllocator*> PoolRegistry;
phLazyInstance<PoolRegistry> g_poolRegistry;

// Constant-initialised, so valid before any dynamic initialisation runs.
int g_lifetimeAnchors = 0;
bool g_tornDown = false;

// The registry's own nodes come from the default allocator.
PoolRegistry& GetPoolRegistry() { return g_poolRegistry.Get(phGetDefaultAllocator()); }

[[noreturn]] void OutOfMemory(const char* format, std::size_t size) {
    std::fprintf(stderr, format, size);
    std::abort();
}

}  // namespace

void phSetMemoryAllocators(phMallocHook mallocHook, phFreeHook freeHook) {
    // A pair is installed whole: a custom malloc with the default free (or
    // the other way round) would hand blocks to the wrong owner.
    if (!mallocHook || !freeHook) {
        mallocHook = DefaultMallocHook;
        freeHook = DefaultFreeHook;
    }
    // Kept scratch blocks go back through the hooks that made them.
    if (mallocHook != g_mallocHook || freeHook != g_freeHook) phReleaseKeptBlocks();
    g_mallocHook = mallocHook;
    g_freeHook = freeHook;
}

void phGetMemoryAllocators(phMallocHook* mallocHook, phFreeHook* freeHook) {
    if (mallocHook) *mallocHook = g_mallocHook;
    if (freeHook) *freeHook = g_freeHook;
}

void* phMalloc(std::size_t size) {
    if (size == 0) return nullptr;
    if (size > static_cast<std::size_t>(INT_MAX) - kBlockOverhead)
        OutOfMemory("phMalloc: %zu bytes is more than the memory hooks can be asked for\n", size);
    std::size_t total = size + kBlockOverhead;
    void* raw = g_mallocHook(static_cast<int>(total));
    if (!raw) OutOfMemory("phMalloc: the memory hook gave no block for %zu bytes\n", size);
    std::uintptr_t block = (reinterpret_cast<std::uintptr_t>(raw) & ~static_cast<std::uintptr_t>(15)) + kBlockOverhead;
    std::uintptr_t* header = reinterpret_cast<std::uintptr_t*>(block);
    header[-1] = reinterpret_cast<std::uintptr_t>(raw);
    header[-2] = total;
    return reinterpret_cast<void*>(block);
}

void phFree(void* ptr) {
    if (!ptr) return;
    const std::uintptr_t* header = static_cast<const std::uintptr_t*>(ptr);
    void* raw = reinterpret_cast<void*>(header[-1]);
    int total = static_cast<int>(header[-2]);
    g_freeHook(raw, total);
}

// ---- allocator interface -------------------------------------------------

phMemoryAllocator::~phMemoryAllocator() {}
void* phMemoryAllocator::malloc(unsigned long size) { return phMalloc(size); }
void phMemoryAllocator::free(void* ptr) { phFree(ptr); }

phMemoryAllocator* phGetDefaultAllocator() { return &g_defaultAllocator.Get(); }

// ---- pools -----------------------------------------------------------------

struct phPoolBaseAllocator::State {
    explicit State(phMemoryAllocator* blockNodes) : m_blocks(blockNodes) {}

    phList<InternalPoolBlock> m_blocks;  // newest block first
    int m_used;
    int m_blockBytes;
    int m_elementsPerBlock;
    int m_elementSize;
    void* m_freeList;  // each free element's first word points to the next

    void ReleaseBlocks() {
        m_blocks.RemoveAll();
        m_freeList = nullptr;
    }
};

phPoolBaseAllocator* phPoolBaseAllocator::Create(int elementSize, int blockKB) {
    phPoolBaseAllocator* pool = new phPoolBaseAllocator(elementSize, blockKB);
    GetPoolRegistry().Addtop(pool);
    return pool;
}

phPoolBaseAllocator::phPoolBaseAllocator(int elementSize, int blockKB) {
    // An element must hold at least the free-list link.
    if (elementSize < 1) elementSize = 1;
    if (blockKB < 0) blockKB = 0;
    m_state = new (phMalloc(sizeof(State))) State(phGetDefaultAllocator());
    State& s = *m_state;
    s.m_used = 0;
    s.m_elementSize = (elementSize + 15) & ~15;
    int kilobytes = blockKB * 1024;
    s.m_elementsPerBlock = kilobytes / s.m_elementSize;
    if (s.m_elementsPerBlock == 0) s.m_elementsPerBlock = 1;
    s.m_blockBytes = s.m_elementSize * s.m_elementsPerBlock;
    if (s.m_blockBytes < kilobytes) s.m_blockBytes = kilobytes;
    s.m_freeList = nullptr;
}

phPoolBaseAllocator::~phPoolBaseAllocator() {
    if (PoolRegistry* registry = g_poolRegistry.Peek()) {
        for (PoolRegistry::phListNode* node = registry->GetFirst(); node; node = node->GetNext()) {
            if (node->GetInfo() == this) {
                registry->Remove(node);
                break;
            }
        }
    }
    m_state->ReleaseBlocks();
    m_state->~State();
    phFree(m_state);
}

void* phPoolBaseAllocator::malloc(unsigned long) {
    State& s = *m_state;
    s.m_used++;
    if (s.m_freeList) {
        void* element = s.m_freeList;
        s.m_freeList = *static_cast<void**>(element);
        return element;
    }
    phList<InternalPoolBlock>::phListNode* head = s.m_blocks.GetFirst();
    if (!head || head->GetInfo().m_count == s.m_elementsPerBlock) {
        head = s.m_blocks.Addtop();
        head->GetInfo().m_memory = static_cast<char*>(phMalloc(static_cast<std::size_t>(s.m_blockBytes)));
    }
    InternalPoolBlock& block = head->GetInfo();
    char* element =
        block.m_memory + static_cast<std::size_t>(block.m_count) * static_cast<std::size_t>(s.m_elementSize);
    block.m_count++;
    return element;
}

void phPoolBaseAllocator::free(void* ptr) {
    if (!ptr) return;
    State& s = *m_state;
    *static_cast<void**>(ptr) = s.m_freeList;
    s.m_freeList = ptr;
    if (--s.m_used == 0) s.ReleaseBlocks();
}

int phPoolBaseAllocator::GetElementSize() const { return m_state->m_elementSize; }
int phPoolBaseAllocator::GetElementsPerBlock() const { return m_state->m_elementsPerBlock; }
int phPoolBaseAllocator::GetBlockBytes() const { return m_state->m_blockBytes; }
int phPoolBaseAllocator::GetUsed() const { return m_state->m_used; }
int phPoolBaseAllocator::GetBlockCount() const { return m_state->m_blocks.GetCount(); }

// ---- teardown at exit --------------------------------------------------------

phCoreLifetime::phCoreLifetime() { g_lifetimeAnchors++; }

phCoreLifetime::~phCoreLifetime() {
    if (--g_lifetimeAnchors != 0 || g_tornDown) return;
    // Objects first (their caches hold tree and list nodes), then the pools
    // that those nodes came from, newest first, then the default allocator.
    InternalRef::Teardown();
    InternalCRC::Teardown();
    phReleaseKeptBlocks();
    if (PoolRegistry* registry = g_poolRegistry.Peek()) {
        while (PoolRegistry::phListNode* node = registry->GetFirst()) {
            phPoolBaseAllocator* pool = node->GetInfo();
            registry->Remove(node);
            delete pool;
        }
        g_poolRegistry.Destroy();
    }
    g_tornDown = true;
    g_defaultAllocator.Destroy();
}

bool phCoreTornDown() { return g_tornDown; }
