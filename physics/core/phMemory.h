// Engine memory: one process-wide pair of allocation hooks, 16-byte aligned
// blocks on top of them, the allocator interface that containers draw their
// nodes from, fixed-size pools, and scoped scratch buffers.
//
// Nothing here locks: the engine runs on the thread that drives it.
#ifndef PH_CORE_MEMORY_H
#define PH_CORE_MEMORY_H

#include <cstddef>
#include <new>

// The host's hooks. The malloc hook gets a byte count and returns a block;
// the free hook gets back exactly the pointer the malloc hook returned and
// the byte count that was asked of it.
typedef void* (*phMallocHook)(int sizeInBytes);
typedef void (*phFreeHook)(void* ptr, int sizeInBytes);

// Installs the pair for the whole process (the last installation serves
// every world). A null hook restores that hook's default (the system malloc,
// and the system free ignoring the byte count).
void phSetMemoryAllocators(phMallocHook mallocHook, phFreeHook freeHook);
void phGetMemoryAllocators(phMallocHook* mallocHook, phFreeHook* freeHook);

// A block of at least `size` bytes, 16-byte aligned: the hook is asked for
// size + 32 bytes; the block starts at the raw pointer rounded down to 16,
// plus 32. The raw pointer and size + 32 are kept just below the block.
// Size 0 gives null and calls no hook. A hook that fails (returns null) is
// fatal: a message goes to standard error and the process aborts, since no
// engine caller can go on without its memory.
void* phMalloc(std::size_t size);
// Gives a phMalloc block back through the free hook; null is ignored.
void phFree(void* ptr);

// The allocator interface containers make their nodes with. The base
// implementation maps straight onto phMalloc/phFree.
class phMemoryAllocator {
public:
    phMemoryAllocator() {}
    virtual ~phMemoryAllocator();
    virtual void* malloc(unsigned long size);
    virtual void free(void* ptr);

    static void* operator new(std::size_t size) { return phMalloc(size); }
    static void* operator new(std::size_t, void* where) { return where; }
    static void operator delete(void* ptr) { phFree(ptr); }
    static void operator delete(void*, void*) {}

private:
    phMemoryAllocator(const phMemoryAllocator&) = delete;
    phMemoryAllocator& operator=(const phMemoryAllocator&) = delete;
};

// The one default allocator (plain phMalloc/phFree), made on first call and
// kept until the engine's teardown at exit.
phMemoryAllocator* phGetDefaultAllocator();

// One block of a pool: how many elements were handed out of it (in slot
// order) and its memory. Moving a block hands the memory over; a block that
// still owns memory when destroyed gives it back through phFree.
struct InternalPoolBlock {
    int m_count;
    char* m_memory;

    InternalPoolBlock() : m_count(0), m_memory(nullptr) {}
    InternalPoolBlock(InternalPoolBlock&& other) : m_count(other.m_count), m_memory(other.m_memory) {
        other.m_memory = nullptr;
    }
    ~InternalPoolBlock() { phFree(m_memory); }

private:
    InternalPoolBlock(const InternalPoolBlock&) = delete;
    InternalPoolBlock& operator=(const InternalPoolBlock&) = delete;
};

// A pool of fixed-size elements carved out of blocks. Every list and tree
// type keeps one for its nodes. Elements are 16-byte aligned and handed out
// last-freed first; when the last element comes back every block is given
// back at once. Pools register themselves and the registry destroys the
// ones still alive at exit, newest first.
class phPoolBaseAllocator : public phMemoryAllocator {
public:
    // elementSize is rounded up to a multiple of 16; a block holds
    // (blockKB x 1024) / element size elements, at least one.
    static phPoolBaseAllocator* Create(int elementSize, int blockKB);

    ~phPoolBaseAllocator() override;
    // The size argument is ignored: every element has the pool's size.
    void* malloc(unsigned long size) override;
    void free(void* ptr) override;

    // Read-outs of the pool's state record.
    int GetElementSize() const;
    int GetElementsPerBlock() const;
    int GetBlockBytes() const;
    int GetUsed() const;
    int GetBlockCount() const;

    struct State;

protected:
    phPoolBaseAllocator(int elementSize, int blockKB);

private:
    State* m_state;
};

// A scratch block from phMalloc, given back when the buffer goes out of
// scope.
class phStackBuffer {
public:
    explicit phStackBuffer(std::size_t size) : m_ptr(phMalloc(size)), m_size(size) {}
    ~phStackBuffer() { phFree(m_ptr); }

    void* GetBuffer() const { return m_ptr; }
    std::size_t GetSize() const { return m_size; }
    template <class T>
    T* As() const {
        return static_cast<T*>(m_ptr);
    }

private:
    phStackBuffer(const phStackBuffer&) = delete;
    phStackBuffer& operator=(const phStackBuffer&) = delete;

    void* m_ptr;
    std::size_t m_size;
};

// ---- lifetime of the engine's process-wide state -------------------------
// The name registry, the cache of released object memory, the node pools of
// every container type, their registry and the default allocator live until
// program exit and must go in one fixed order, after every static object
// that may still hold engine memory. Every file that includes an engine
// header holds one anchor (constructed before the file's own static objects,
// so destroyed after them); the last anchor to go tears the state down:
// object cache, name registry, pools (newest first), default allocator.
struct phCoreLifetime {
    phCoreLifetime();
    ~phCoreLifetime();
};
static phCoreLifetime s_phCoreLifetimeAnchor;

// True once the teardown at exit has run. Memory released after it goes
// straight back through phFree.
bool phCoreTornDown();

#endif
